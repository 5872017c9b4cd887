// Fuzzes the data-file readers: header, individuals, types and locations.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "input/datafile.h"
#include "input/types.h"
#include "numeric/message.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    varisp::fuzz::set_up();
    const std::string path = varisp::fuzz::write_data_file(data, size);
    try {
        int nind = 0, nvar = 0, nclass = 0;
        float missval = 0;
        std::vector<std::string> varname, indname;
        varisp::DVector maxdist = varisp::dvector(0, 103);
        for (int c = 0; c <= 103; ++c) maxdist[c] = 0.0;
        varisp::readfirstinfo(path, nind, nvar, missval, varname, nclass, maxdist);
        varisp::DVector x = varisp::dvector(0, nind), y = varisp::dvector(0, nind);
        varisp::FMatrix values = varisp::matrix(0, nind, 0, nvar - 1);
        varisp::readsecondinfoI(path, nind, indname, nvar, x, y, values, missval);
        varisp::IVector indtype = varisp::ivector(0, nind);
        std::string t1, t2;
        int typecount[3] = {0, 0, 0};
        varisp::findtypes(nind, indname, t1, t2, indtype, typecount);
        varisp::countlocations(nind, x, y);
    } catch (const varisp::FatalError&) {
    }
    return 0;
}
