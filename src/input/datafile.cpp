#include "input/datafile.h"

#include <cmath>

#include "input/fields.h"
#include "input/types.h"
#include "numeric/message.h"

namespace varisp {

void readfirstinfo(Dataset& data) {
    const std::string& inputfile = data.inputfile;
    int& nind = data.nind;
    int& nvar = data.nvar;
    int& nclass = data.nintervals;
    LineReader reader;
    if (!open_reader(reader, inputfile)) fatal(format("\ncannot open inputfile %s", inputfile.c_str()));

    readnextline(reader);
    const char* line = reader.line.c_str();
    const char* pos = parse_int(line, nind);
    if (pos != nullptr) pos = parse_int(pos, nvar);
    if (pos != nullptr) pos = parse_float(pos, data.missval);
    if (pos == nullptr) {
        fatal(
            format("\ncannot read number of ind and loci or the value for missing data on line "
                   "%d from file %s",
                   reader.lineno, inputfile.c_str()));
    }
    if (nind >= kMaxIndividuals) {
        fatal(format("\nNumber of individuals=%d is higher than max allowed=%d", nind, kMaxIndividuals));
    }
    if (nind < kMinIndividuals) {
        fatal(format("\nNumber of individuals=%d is lower than min allowed=%d", nind, kMinIndividuals));
    }
    if (nvar >= kMaxVariables) {
        fatal(format("\nNumber of variables=%d is higher than max allowed=%d", nvar, kMaxVariables));
    }
    if (nvar < kMinVariables) {
        fatal(format("\nNumber of variables=%d is lower than min allowed=%d", nvar, kMinVariables));
    }
    // The names are found by counting tabs: fields 4..3+nvar.
    pos = nextfield(nextfield(line, reader), reader);
    data.varname.assign(std::size_t(nvar), std::string());
    for (int k = 0; k < nvar; ++k) {
        pos = nextfield(pos, reader);
        readstring(pos, data.varname[std::size_t(k)], kVarNameLength, reader);
    }

    readnextline(reader);
    line = reader.line.c_str();
    if (parse_int(line, nclass) == nullptr) {
        fatal(format("\ncannot read number of intervals on line %d from file %s", reader.lineno,
                     inputfile.c_str()));
    }
    if (nclass >= kMaxIntervals) {
        fatal(format("\nNumber of intervals=%d is higher than max allowed=%d", nclass, kMaxIntervals));
    }
    if (nclass < kMinIntervals) {
        fatal(format("\nNumber of intervals=%d is lower than min allowed=%d", nclass, kMinIntervals));
    }
    data.bounds = dvector(0, kMaxBounds);
    for (int c = 0; c <= kMaxBounds; ++c) data.bounds[c] = 0.0;
    pos = line;
    for (int c = 1; c <= nclass; ++c) {
        pos = nextfield(pos, reader);
        readdouble(pos, data.bounds[c], reader);
    }
}

void readsecondinfoI(Dataset& data) {
    const std::string& inputfile = data.inputfile;
    const int nind = data.nind, nvar = data.nvar;
    const float missval = data.missval;
    std::vector<std::string>& indname = data.indname;
    DVector& xcoord = data.xcoord;
    DVector& ycoord = data.ycoord;
    LineReader reader;
    if (!open_reader(reader, inputfile)) fatal("cannot open inputfile in readsecondinfoI");
    readnextline(reader);
    readnextline(reader);
    indname.assign(std::size_t(nind), std::string());
    std::string word;
    for (int i = 0; i < nind; ++i) {
        readnextline(reader);
        const char* line = reader.line.c_str();
        readstring(line, word, kIndNameLength, reader);
        if (word == "END") {
            std::string message = format(
                "\nEND message encountered after only %d individuals on line %d "
                "from file %s",
                i, reader.lineno, inputfile.c_str());
            message += "\nThe following individuals were successfully found";
            for (int j = 0; j < i; ++j) message += "\n" + indname[std::size_t(j)];
            fatal(message);
        }
        indname[std::size_t(i)] = word;
        const char* pos = nextfieldnocheck(line, reader);
        readdouble(pos, xcoord[i], reader);
        pos = nextfield(pos, reader);
        readdouble(pos, ycoord[i], reader);
        // Distances, their squares and sums must stay finite in float and double.
        if (std::fabs(xcoord[i]) > kMaxCoordinate || std::fabs(ycoord[i]) > kMaxCoordinate) {
            fatal(format("\ncoordinate too large (absolute value above 1e18) on line %d from file %s",
                         reader.lineno, inputfile.c_str()));
        }
        const auto row = data.values[i];
        for (int k = 0; k < nvar; ++k) {
            pos = nextfield(pos, reader);
            readfloat(pos, row[k], reader);
            // Squares and float sums of squares of the values must stay finite.
            if (std::fabs(row[k]) > kMaxValue && row[k] != missval) {
                fatal(format("\nvalue too large (absolute value above 1e15) on line %d from file %s",
                             reader.lineno, inputfile.c_str()));
            }
        }
    }
    readnextline(reader);
    readstring(reader.line.c_str(), word, kIndNameLength, reader);
    if (word != "END") {
        std::string message = format(
            "\nEND message not encountered after %d individuals on line %d from "
            "file %s",
            nind, reader.lineno, inputfile.c_str());
        message += "\nCheck the number of individuals in the input file";
        message += "\nThe following individuals were successfully found";
        for (int j = 0; j < nind; ++j) message += "\n" + indname[std::size_t(j)];
        fatal(message);
    }
}

void allocate_dataset(Dataset& data) {
    data.xcoord = dvector(0, data.nind);
    data.ycoord = dvector(0, data.nind);
    data.values = matrix(0, data.nind, 0, data.nvar - 1);
    data.indname.assign(std::size_t(data.nind), std::string());
    if (!data.bounds) {
        data.bounds = dvector(0, kMaxBounds);
        for (int c = 0; c <= kMaxBounds; ++c) data.bounds[c] = 0.0;
    }
}

void derive_types_and_locations(Dataset& data) {
    data.indtype = ivector(0, data.nind);
    data.ntypes =
        findtypes(data.nind, data.indname, data.typename1, data.typename2, data.indtype, data.typecount);
    data.nloc = countlocations(data.nind, data.xcoord, data.ycoord);

    // Missing data per variable, per type as well when there are exactly two names.
    const int nsets = data.two_types() ? 3 : 1;
    data.nmiss.clear();
    for (int t = 0; t < nsets; ++t) data.nmiss.push_back(ivector(0, data.nvar));
    for (int k = 0; k < data.nvar; ++k) {
        for (int t = 0; t < nsets; ++t) data.nmiss[std::size_t(t)][k] = 0;
        for (int i = 0; i < data.nind; ++i) {
            if (data.values[i][k] != data.missval) continue;
            ++data.nmiss[0][k];
            if (nsets == 3) ++data.nmiss[std::size_t(data.indtype[i])][k];
        }
    }
}

Dataset read_dataset(const std::string& inputfile) {
    Dataset data;
    data.inputfile = inputfile;
    readfirstinfo(data);
    allocate_dataset(data);
    readsecondinfoI(data);
    derive_types_and_locations(data);
    return data;
}

}   // namespace varisp
