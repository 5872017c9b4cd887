// The data file writer: what the reader reads back as the same data set.
#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

#include "input/datafile.h"
#include "input/dataset.h"
#include "numeric/decimal.h"
#include "numeric/message.h"
#include "varisp.h"

namespace varisp {

// The names hold no blank: make_dataset and the reader both keep to the file's rule. A name
// that the reader would take for the END line cannot be written either.
std::vector<Warning> write_dataset(const Dataset& data, const std::string& path) {
    for (const std::string& name : data.indname) {
        if (cut_name(name, kIndNameLength) == "END")
            throw ArgumentError(
                "names", name,
                "is read as the END line that closes the individuals of a data file: rename it");
    }
    std::string text = format("%d\t%d\t", data.nind, data.nvar) + shortest(data.missval);
    for (const std::string& name : data.varname) text += "\t" + name;
    if (data.has_classes) {
        text += "\n" + std::to_string(data.nintervals);
        for (int c = 1; c <= data.nintervals; ++c) text += "\t" + shortest(data.bounds[c]);
    } else {   // what make_classes would take: Sturges' rule
        text += "\n" + std::to_string(-*default_classes(data).equal_count);
    }
    text += "\n";
    for (int i = 0; i < data.nind; ++i) {
        text +=
            data.indname[std::size_t(i)] + "\t" + shortest(data.xcoord[i]) + "\t" + shortest(data.ycoord[i]);
        for (int k = 0; k < data.nvar; ++k) text += "\t" + shortest(data.values[i][k]);
        text += "\n";
    }
    text += "END\n";
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    file.close();
    if (!file) fatal(format("\ncannot write the data file %s (%s)", path.c_str(), std::strerror(errno)));
    return names_cut_when_read(data);
}

}   // namespace varisp
