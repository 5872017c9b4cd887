#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include "input/datafile.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <utility>

#include "input/fields.h"
#include "input/frames.h"
#include "input/types.h"
#include "numeric/message.h"

namespace varisp {

namespace {

// The length of the UTF-8 sequence that begins with byte b (0: not a first byte).
int utf8_length(unsigned char b) {
    if (b < 0x80) return 1;
    if (b >= 0xC2 && b <= 0xDF) return 2;
    if (b >= 0xE0 && b <= 0xEF) return 3;
    if (b >= 0xF0 && b <= 0xF4) return 4;
    return 0;
}

bool valid_utf8(const std::string& s) {
    for (std::size_t i = 0; i < s.size();) {
        const int len = utf8_length((unsigned char)s[i]);
        if (len == 0 || i + std::size_t(len) > s.size()) return false;
        for (int k = 1; k < len; ++k) {
            if (((unsigned char)s[i + std::size_t(k)] & 0xC0) != 0x80) return false;
        }
        i += std::size_t(len);
    }
    return true;
}

// The names of the first `found` individuals, one a line. Beyond the file reader's limit of
// individuals the list stops after the first kNamesListed with "... and N more".
std::string names_found(const std::vector<std::string>& indname, int found, int declared) {
    constexpr int kNamesListed = 20;
    const int listed = declared > kMaxIndividuals ? std::min(found, kNamesListed) : found;
    std::string text;
    for (int j = 0; j < listed; ++j) text += "\n" + indname[std::size_t(j)];
    if (listed < found) text += format("\n... and %d more", found - listed);
    return text;
}

// The double of a value's decimal text, beside the float the reader made of the same text:
// where the double lies exactly halfway between two floats (and the text not), one step
// towards the reader's float, so that rounding the double to a float gives that float again.
double decimal_value(const char* pos, float value) {
    double d = 0.0;
    if (parse_double(pos, d) == nullptr) return double(value);
    if (static_cast<float>(d) != value) d = std::nextafter(d, double(value));
    return d;
}

}   // namespace

std::string cut_name(const std::string& name, std::size_t n) {
    if (name.size() <= n || !valid_utf8(name)) return name.substr(0, n);
    std::size_t end = 0;
    while (end < name.size()) {
        const std::size_t next = end + std::size_t(utf8_length((unsigned char)name[end]));
        if (next > n) break;
        end = next;
    }
    return name.substr(0, end);
}

void readfirstinfo(Dataset& data, std::vector<std::string>* written, bool beyond_file_limit,
                   const std::string* contents) {
    const std::string& inputfile = data.inputfile;
    int& nind = data.nind;
    int& nvar = data.nvar;
    int& nclass = data.nintervals;
    LineReader reader;
    if (!open_reader(reader, inputfile, contents))
        fatal(format("\ncannot open inputfile %s", inputfile.c_str()));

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
    if (beyond_file_limit && nind > kMaxLargeIndividuals) {
        fatal(format("\nNumber of individuals=%d is higher than max allowed=%d", nind, kMaxLargeIndividuals));
    }
    if (!beyond_file_limit && nind > kMaxIndividuals) {
        fatal(format("\nNumber of individuals=%d is higher than max allowed=%d", nind, kMaxIndividuals + 1));
    }
    if (nind < kMinIndividuals) {
        fatal(format("\nNumber of individuals=%d is lower than min allowed=%d", nind, kMinIndividuals));
    }
    if (nvar > kMaxVariables) {
        fatal(format("\nNumber of variables=%d is higher than max allowed=%d", nvar, kMaxVariables + 1));
    }
    if (nvar < kMinVariables) {
        fatal(format("\nNumber of variables=%d is lower than min allowed=%d", nvar, kMinVariables));
    }
    // The names are found by counting tabs: fields 4..3+nvar.
    pos = nextfield(nextfield(line, reader), reader);
    data.varname.assign(std::size_t(nvar), std::string());
    std::string full;
    for (int k = 0; k < nvar; ++k) {
        pos = nextfield(pos, reader);
        readstring(pos, full, std::string::npos, reader);
        data.varname[std::size_t(k)] = cut_name(full, kVarNameLength);
        if (written != nullptr) written->push_back(full);
    }

    readnextline(reader);
    line = reader.line.c_str();
    if (parse_int(line, nclass) == nullptr) {
        fatal(format("\ncannot read number of intervals on line %d from file %s", reader.lineno,
                     inputfile.c_str()));
    }
    if (nclass > kMaxClasses) {
        fatal(format("\nNumber of intervals=%d is higher than max allowed=%d", nclass, kMaxClasses + 1));
    }
    if (nclass < -kMaxClasses) {
        fatal(format("\nNumber of intervals=%d is lower than min allowed=%d", nclass, -kMaxClasses));
    }
    data.bounds = dvector(0, kMaxBounds);
    for (int c = 0; c <= kMaxBounds; ++c) data.bounds[c] = 0.0;
    pos = line;
    for (int c = 1; c <= nclass; ++c) {
        pos = nextfield(pos, reader);
        readdouble(pos, data.bounds[c], reader);
    }
}

void readsecondinfoI(Dataset& data, std::vector<std::string>* written, const std::string* contents) {
    const std::string& inputfile = data.inputfile;
    const int nind = data.nind, nvar = data.nvar;
    const float missval = data.missval;
    std::vector<std::string>& indname = data.indname;
    DVector& xcoord = data.xcoord;
    DVector& ycoord = data.ycoord;
    LineReader reader;
    if (!open_reader(reader, inputfile, contents)) fatal("cannot open inputfile in readsecondinfoI");
    readnextline(reader);
    readnextline(reader);
    indname.assign(std::size_t(nind), std::string());
    std::string word, full;
    long long decimals = 0;
    for (int i = 0; i < nind; ++i) {
        readnextline(reader);
        const char* line = reader.line.c_str();
        readstring(line, full, std::string::npos, reader);
        word = cut_name(full, kIndNameLength);
        if (written != nullptr) written->push_back(full);
        if (word == "END") {
            std::string message = format(
                "\nEND message encountered after only %d individuals on line %d "
                "from file %s",
                i, reader.lineno, inputfile.c_str());
            message += "\nThe following individuals were successfully found";
            message += names_found(indname, i, nind);
            fatal(message);
        }
        indname[std::size_t(i)] = word;
        const char* pos = nextfieldnocheck(line, reader);
        readdouble(pos, xcoord[i], reader);
        decimals += decimals_of(pos);
        pos = nextfield(pos, reader);
        readdouble(pos, ycoord[i], reader);
        decimals += decimals_of(pos);
        // Distances, their squares and sums must stay finite in float and double.
        if (std::fabs(xcoord[i]) > kMaxCoordinate || std::fabs(ycoord[i]) > kMaxCoordinate) {
            fatal(format("\ncoordinate too large (absolute value above 1e18) on line %d from file %s",
                         reader.lineno, inputfile.c_str()));
        }
        if (data.distance == Distance::great_circle) {
            if (!(ycoord[i] >= -90.0 && ycoord[i] <= 90.0)) {
                fatal(format("\nlatitude outside -90..90 on line %d from file %s", reader.lineno,
                             inputfile.c_str()));
            }
            if (!(xcoord[i] >= -180.0 && xcoord[i] <= 360.0)) {
                fatal(format("\nlongitude outside -180..360 on line %d from file %s", reader.lineno,
                             inputfile.c_str()));
            }
        }
        const auto row = data.values[i];
        for (int k = 0; k < nvar; ++k) {
            pos = nextfield(pos, reader);
            try {
                readfloat(pos, row[k], reader);
            } catch (const FatalError& error) {
                // Text such as NA where a value stands: the file's own code marks missing data.
                throw FatalError(error.what(), true,
                                 format("a missing value is written as the code of line 1 (%g), not as text",
                                        double(missval)));
            }
            // Squares and float sums of squares of the values must stay finite.
            if (std::fabs(row[k]) > kMaxValue && row[k] != missval) {
                fatal(format("\nvalue too large (absolute value above 1e15) on line %d from file %s",
                             reader.lineno, inputfile.c_str()));
            }
            if (!data.decimal_values.empty())
                data.decimal_values[std::size_t(k) * std::size_t(nind) + std::size_t(i)] =
                    decimal_value(pos, row[k]);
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
        message += names_found(indname, nind, nind);
        fatal(message);
    }
    data.coordinate_decimals = nind > 0 ? double(decimals) / (2.0 * nind) : 0.0;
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

namespace {

// The whole text of a data file that is a pipe, a device or a socket; nothing for a file (or
// what cannot be opened: the reader says so).
std::optional<std::string> contents_of_pipe(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    if (ec || !(fs::is_fifo(st) || fs::is_character_file(st) || fs::is_socket(st))) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}   // namespace

Dataset read_datafile(const std::string& inputfile, Distance distance, bool beyond_file_limit,
                      bool decimal_values) {
    Dataset data;
    data.inputfile = inputfile;
    data.distance = distance;
    std::vector<std::string> varname_written, indname_written;
    // A pipe (cat data.txt | varisp ... /dev/stdin, or <(...)) is read once, then both passes
    // read its text; a file is opened for each pass.
    const std::optional<std::string> piped = contents_of_pipe(inputfile);
    const std::string* contents = piped ? &*piped : nullptr;
    readfirstinfo(data, &varname_written, beyond_file_limit, contents);
    allocate_dataset(data);
    if (decimal_values) data.decimal_values.assign(std::size_t(data.nind) * std::size_t(data.nvar), 0.0);
    readsecondinfoI(data, &indname_written, contents);
    derive_types_and_locations(data);
    data.warnings = data_warnings(data, varname_written, indname_written, 3);
    return data;
}

namespace {

// Names that are different as written but equal once cut: a count of the names involved and
// the first two, for a warning.
std::string cut_names_text(const std::vector<std::string>& written, std::size_t cut, const char* what) {
    std::map<std::string, std::vector<std::size_t>> by_cut;
    for (std::size_t i = 0; i < written.size(); ++i) by_cut[cut_name(written[i], cut)].push_back(i);
    int involved = 0;
    std::pair<std::size_t, std::size_t> first{written.size(), written.size()};
    for (const auto& [name, indices] : by_cut) {
        bool differ = false;
        for (std::size_t i : indices) differ = differ || written[i] != written[indices[0]];
        if (!differ) continue;
        involved += int(indices.size());
        for (std::size_t i : indices) {
            if (written[i] == written[indices[0]]) continue;
            if (indices[0] < first.first || (indices[0] == first.first && i < first.second))
                first = {indices[0], i};
            break;
        }
    }
    if (involved == 0) return "";
    return format(
        "%d %s names are the same once cut to %zu characters (first: '%s' and '%s', both read as '%s')",
        involved, what, cut, written[first.first].c_str(), written[first.second].c_str(),
        cut_name(written[first.first], cut).c_str());
}

}   // namespace

namespace {

// The variables that cannot have a statistic, each with the reason: no value, a single value,
// or every value equal (a variance of 0); empty when there are none.
std::string empty_variables_text(const Dataset& data) {
    std::string listed;
    int count = 0;
    for (int k = 0; k < data.nvar; ++k) {
        int present = 0;
        bool equal = true;
        float first = 0.0f;
        for (int i = 0; i < data.nind; ++i) {
            const float v = data.values[i][k];
            if (v == data.missval) continue;
            if (present++ == 0) first = v;
            equal = equal && v == first;
        }
        if (present >= 2 && !equal) continue;
        const char* why = present == 0 ? "no value" : present == 1 ? "a single value" : "every value equal";
        listed += format("%s%s (%s)", count++ == 0 ? "" : ", ", data.varname[std::size_t(k)].c_str(), why);
    }
    if (count == 0) return "";
    return format("%s %s: %s statistics are empty", count == 1 ? "the variable" : "the variables",
                  listed.c_str(), count == 1 ? "its" : "their");
}

}   // namespace

std::vector<Warning> data_warnings(const Dataset& data, const std::vector<std::string>& varname_written,
                                   const std::vector<std::string>& indname_written, int row_base) {
    std::vector<Warning> warnings;
    const int n = data.nind;
    const bool file = row_base == 3;
    // Degrees read as planar coordinates: every coordinate a possible longitude and latitude,
    // written with as many decimals as positioning devices give.
    if (data.distance == Distance::euclidean && data.coordinate_decimals >= 4.0) {
        bool degrees = true;
        for (int i = 0; i < n && degrees; ++i) {
            degrees = data.xcoord[i] >= -180.0 && data.xcoord[i] <= 360.0 && data.ycoord[i] >= -90.0 &&
                      data.ycoord[i] <= 90.0;
        }
        if (degrees) {
            warnings.push_back({WarningKind::degrees,
                                format("the coordinates look like longitudes and latitudes in degrees (all "
                                       "within range, %.1f decimals on average), but distances are "
                                       "Euclidean: for distances in km, use {}",
                                       data.coordinate_decimals),
                                "distance", "great-circle"});
        }
    }
    // Equal coordinates on lines that are not next to each other: different locations.
    std::map<std::pair<double, double>, int>
        first_run;   // coordinates -> first individual of their first run
    std::map<std::pair<double, double>, int> runs;
    int first_a = -1, first_b = -1;
    for (int i = 0; i < n; ++i) {
        if (i > 0 && same_location_as_previous(data.xcoord, data.ycoord, i)) continue;
        const std::pair<double, double> at{data.xcoord[i], data.ycoord[i]};
        if (++runs[at] == 1) {
            first_run[at] = i;
        } else if (first_a < 0) {
            first_a = first_run[at];
            first_b = i;
        }
    }
    if (first_a >= 0) {
        int involved = 0;
        for (int i = 0; i < n; ++i) involved += runs[{data.xcoord[i], data.ycoord[i]}] > 1;
        warnings.push_back({WarningKind::locations_apart,
                            format("%d individuals share their coordinates with individuals on %s not next "
                                   "to them (first: %s %d and %d); they count as different locations: "
                                   "sort the %s by location to make each one group",
                                   involved, file ? "lines" : "rows", file ? "lines" : "rows",
                                   first_a + row_base, first_b + row_base, file ? "file" : "rows"),
                            "", ""});
    }
    const std::string empty = empty_variables_text(data);
    if (!empty.empty()) warnings.push_back({WarningKind::variables_empty, empty, "", ""});
    if (file) {
        const Warning repeated =
            repeated_names_warning(data.varname, varname_written, !data.decimal_values.empty());
        if (!repeated.text.empty()) warnings.push_back(repeated);
    }
    for (const std::string& w : {cut_names_text(varname_written, kVarNameLength, "variable"),
                                 cut_names_text(indname_written, kIndNameLength, "individual")}) {
        if (!w.empty()) warnings.push_back({WarningKind::names_cut, w, "", ""});
    }
    return warnings;
}

std::vector<Warning> names_cut_when_read(const Dataset& data) {
    std::vector<Warning> warnings;
    for (const std::string& w : {cut_names_text(data.varname, kVarNameLength, "variable"),
                                 cut_names_text(data.indname, kIndNameLength, "individual")}) {
        if (!w.empty())
            warnings.push_back(
                {WarningKind::names_cut, w + ": a data file keeps them whole, but reads them so", "", ""});
    }
    return warnings;
}

}   // namespace varisp
