#include "input/datafile.h"

#include <cmath>

#include "input/fields.h"
#include "numeric/message.h"

namespace varisp {

void readfirstinfo(const std::string& inputfile, int& nind, int& nvar, float& missval,
                   std::vector<std::string>& varname, int& nclass, DVector& maxdist) {
    LineReader reader;
    if (!open_reader(reader, inputfile)) fatal(format("\ncannot open inputfile %s", inputfile.c_str()));

    readnextline(reader);
    const char* line = reader.line.c_str();
    const char* pos = parse_int(line, nind);
    if (pos != nullptr) pos = parse_int(pos, nvar);
    if (pos != nullptr) pos = parse_float(pos, missval);
    if (pos == nullptr) {
        fatal(format("\ncannot read number of ind and loci or the value for missing data on line "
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
    varname.assign(std::size_t(nvar), std::string());
    for (int k = 0; k < nvar; ++k) {
        pos = nextfield(pos, reader);
        readstring(pos, varname[std::size_t(k)], kVarNameLength, reader);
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
    maxdist[0] = 0.0;
    pos = line;
    for (int c = 1; c <= nclass; ++c) {
        pos = nextfield(pos, reader);
        readdouble(pos, maxdist[c], reader);
    }
}

void readsecondinfoI(const std::string& inputfile, int nind, std::vector<std::string>& indname,
                     int nvar, DVector& xcoord, DVector& ycoord, FMatrix& values, float missval) {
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
            writemessage(kErrorFileName,
                         format("\nEND message encountered after only %d individuals on line %d "
                                "from file %s",
                                i, reader.lineno, inputfile.c_str()));
            writemessage(kErrorFileName, "\nThe following individuals were successfully found");
            for (int j = 0; j < i; ++j) writemessage(kErrorFileName, "\n" + indname[std::size_t(j)]);
            end_run("early END");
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
        const auto row = values[i];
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
        writemessage(kErrorFileName,
                     format("\nEND message not encountered after %d individuals on line %d from "
                            "file %s",
                            nind, reader.lineno, inputfile.c_str()));
        writemessage(kErrorFileName, "\nCheck the number of individuals in the input file");
        writemessage(kErrorFileName, "\nThe following individuals were successfully found");
        for (int j = 0; j < nind; ++j) writemessage(kErrorFileName, "\n" + indname[std::size_t(j)]);
        end_run("missing END");
    }
}

}  // namespace varisp
