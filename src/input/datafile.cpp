#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include "input/datafile.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <utility>

#include "input/fields.h"
#include "input/frames.h"
#include "input/types.h"
#include "numeric/message.h"

namespace varisp {

namespace {

constexpr const char* kWholeNumberHint =
    "a number is written whole in its field, with a decimal point (not a comma), and alone there but for a "
    "unit";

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

// The text of the field at pos, without its line end: for a message.
std::string field_text(const char* pos) {
    const char* end = pos;
    while (*end != '\0' && *end != '\t' && *end != '\n') ++end;
    if (end > pos && end[-1] == '\r') --end;
    return std::string(pos, end);
}

// A number field followed by a unit: the first one is named in a warning, the others counted.
void note_unit(Dataset& data, const char* pos, const LineReader& reader) {
    if (data.unit_fields++ > 0) return;
    data.unit_line = reader.lineno;
    data.unit_field = field_text(pos);
    if (data.unit_field.size() > 40) data.unit_field = cut_name(data.unit_field, 40) + "...";
}

// A missing-value code written as a number other than 0 that single precision holds only as
// 0 (1e-50): every value 0 would then count as missing. line: line 1, whose three numbers
// were read.
void refuse_vanishing_code(const char* line, float missval, const LineReader& reader) {
    if (missval != 0.0f) return;
    int count = 0;
    const char* start = parse_int(parse_int(line, count), count);
    while (*start != '\0' && is_blank(*start)) ++start;
    const char* end = start;
    bool nonzero = false;
    for (; *end != '\0' && !is_blank(*end); ++end) {
        if (*end == 'e' || *end == 'E') break;
        nonzero = nonzero || (*end >= '1' && *end <= '9');
    }
    while (*end != '\0' && !is_blank(*end)) ++end;
    if (!nonzero) return;
    fatal(
        format("\nthe value for missing data %s is not 0 but is 0 in single precision (every value 0 "
               "would count as missing) on line %d from file %s",
               quoted_rest(std::string(start, end).c_str()).c_str(), reader.lineno, reader.filename.c_str()));
}

// The fields after the one at pos that hold more than blanks (line 2's bounds beyond its
// count, which are not read), and in first the first of them.
int fields_after(const char* pos, std::string& first) {
    int count = 0;
    for (const char* tab = std::strchr(pos, '\t'); tab != nullptr; tab = std::strchr(tab + 1, '\t')) {
        const char* end = tab + 1;
        while (*end != '\0' && *end != '\t') ++end;
        const char* word = tab + 1;
        while (word < end && is_blank(*word)) ++word;
        const char* last = end;
        while (last > word && is_blank(last[-1])) --last;
        if (word == last) continue;
        if (count++ == 0) first = quoted_rest(std::string(word, last).c_str());
    }
    return count;
}

// The double of a value's decimal text (decimal, one rounding of its own), beside the float the
// reader made of the same text: where the double lies exactly halfway between two floats (and
// the text not), one step towards the reader's float, so that rounding the double to a float
// gives that float again.
double frame_value(double decimal, float value) {
    if (static_cast<float>(decimal) != value) decimal = std::nextafter(decimal, double(value));
    return decimal;
}

}   // namespace

const char* place_fault(double x, double y, Distance distance) {
    // Distances, their squares and sums must stay finite in float and double.
    if (!(std::fabs(x) <= kMaxCoordinate && std::fabs(y) <= kMaxCoordinate))
        return "coordinate too large (absolute value above 1e18)";
    if (distance != Distance::great_circle) return nullptr;
    if (!(y >= -90.0 && y <= 90.0)) return "latitude outside -90..90";
    if (!(x >= -180.0 && x <= 360.0)) return "longitude outside -180..360";
    return nullptr;
}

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

void readfirstinfo(Dataset& data, std::vector<std::string>* written, bool beyond_file_limit, DataText* text) {
    const std::string& inputfile = data.inputfile;
    int& nind = data.nind;
    int& nvar = data.nvar;
    int& nclass = data.nintervals;
    LineReader reader;
    if (!open_reader(reader, inputfile, text)) fatal(format("\ncannot open inputfile %s", inputfile.c_str()));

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
    refuse_vanishing_code(line, data.missval, reader);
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
        if (readdouble(pos, data.bounds[c], reader)) note_unit(data, pos, reader);
    }
    data.line2_ignored = fields_after(pos, data.line2_first_ignored);
}

void readsecondinfoI(Dataset& data, std::vector<std::string>* written, DataText* text) {
    const std::string& inputfile = data.inputfile;
    const int nind = data.nind, nvar = data.nvar;
    const float missval = data.missval;
    std::vector<std::string>& indname = data.indname;
    DVector& xcoord = data.xcoord;
    DVector& ycoord = data.ycoord;
    LineReader reader;
    if (!open_reader(reader, inputfile, text)) fatal("cannot open inputfile in readsecondinfoI");
    reader.last_pass = true;
    readnextline(reader);
    readnextline(reader);
    indname.assign(std::size_t(nind), std::string());
    std::string word, full;
    data.float_error.assign(std::size_t(nvar), 0.0);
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
        if (readdouble(pos, xcoord[i], reader)) note_unit(data, pos, reader);
        pos = nextfield(pos, reader);
        if (readdouble(pos, ycoord[i], reader)) note_unit(data, pos, reader);
        if (const char* fault = place_fault(xcoord[i], ycoord[i], data.distance))
            fatal(format("\n%s on line %d from file %s", fault, reader.lineno, inputfile.c_str()));
        const auto row = data.values[i];
        for (int k = 0; k < nvar; ++k) {
            pos = nextfield(pos, reader);
            double decimal = 0.0;
            try {
                if (readfloat(pos, row[k], reader, &decimal)) note_unit(data, pos, reader);
            } catch (const FatalError& error) {
                // A number cut short (a decimal comma), or text such as NA where a value stands:
                // the file's own code marks missing data.
                if (begins_with_number(pos)) throw FatalError(error.what(), true, kWholeNumberHint);
                throw FatalError(error.what(), true,
                                 format("a missing value is written as the code of line 1 (%g), not as text",
                                        double(missval)));
            }
            if (!value_fits(row[k]) && row[k] != missval)
                fatal(
                    format("\n%s on line %d from file %s", kValueTooLarge, reader.lineno, inputfile.c_str()));
            double& error = data.float_error[std::size_t(k)];
            if (row[k] != missval) error = std::max(error, std::fabs(double(row[k]) - decimal));
            if (!data.decimal_values.empty())
                data.decimal_values[std::size_t(k) * std::size_t(nind) + std::size_t(i)] =
                    row[k] == missval ? double(row[k]) : frame_value(decimal, row[k]);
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

// The tests' fault injection: VARISP_FAULT_PAUSE_AFTER_HEADER=FIFO holds the read after the
// header until the test has opened FIFO for writing and closed it again (replacing the data
// file meanwhile), so that the test knows where the read stands.
void pause_for_test() {
    const char* fifo = std::getenv("VARISP_FAULT_PAUSE_AFTER_HEADER");
    if (fifo == nullptr) return;
    std::ifstream held(fifo, std::ios::binary);
    held.ignore(std::numeric_limits<std::streamsize>::max());
}

}   // namespace

Dataset read_datafile(const std::string& inputfile, std::optional<Distance> distance, bool beyond_file_limit,
                      bool decimal_values) {
    Dataset data;
    data.inputfile = inputfile;
    data.distance = distance.value_or(Distance::euclidean);
    data.distance_chosen = distance.has_value();
    std::vector<std::string> varname_written, indname_written;
    // The file is opened once and its bytes read once: the individuals come from the file the
    // header came from, a pipe (cat data.txt | varisp ... /dev/stdin) like any file.
    DataText text;
    if (!text.open(inputfile)) fatal(format("\ncannot open inputfile %s", inputfile.c_str()));
    readfirstinfo(data, &varname_written, beyond_file_limit, &text);
    pause_for_test();
    allocate_dataset(data);
    if (decimal_values) data.decimal_values.assign(std::size_t(data.nind) * std::size_t(data.nvar), 0.0);
    readsecondinfoI(data, &indname_written, &text);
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

namespace {

// Degrees read as planar coordinates: every x a possible longitude and every y a latitude,
// over more than about a degree, and the distance not chosen.
std::optional<Warning> degrees_warning(const Dataset& data) {
    if (data.distance_chosen || data.distance != Distance::euclidean || data.nind == 0) return std::nullopt;
    double xlow = data.xcoord[0], xhigh = xlow, ylow = data.ycoord[0], yhigh = ylow;
    for (int i = 0; i < data.nind; ++i) {
        const double x = data.xcoord[i], y = data.ycoord[i];
        if (!(x >= -180.0 && x <= 180.0 && y >= -90.0 && y <= 90.0)) return std::nullopt;
        xlow = std::min(xlow, x), xhigh = std::max(xhigh, x);
        ylow = std::min(ylow, y), yhigh = std::max(yhigh, y);
    }
    const double span = std::max(xhigh - xlow, yhigh - ylow);
    if (!(span > kDegreesSpan)) return std::nullopt;
    return Warning{
        WarningKind::degrees,
        format("the coordinates look like longitudes and latitudes in degrees (x within -180..180, "
               "y within -90..90, over %.3g units), but distances are Euclidean: for distances in "
               "km, use {}; choose the distance explicitly to keep it without this warning",
               span),
        "distance", "great-circle"};
}

// Each variable's standard deviation over its present values (two passes, row by row: the
// values are stored by individual); 0 with fewer than two values.
std::vector<double> standard_deviations(const Dataset& data) {
    const auto nvar = std::size_t(data.nvar);
    std::vector<double> sum(nvar, 0.0), squares(nvar, 0.0);
    std::vector<long long> present(nvar, 0);
    for (int i = 0; i < data.nind; ++i) {
        for (std::size_t k = 0; k < nvar; ++k) {
            const float v = data.values[i][int(k)];
            if (v != data.missval) sum[k] += double(v), ++present[k];
        }
    }
    for (std::size_t k = 0; k < nvar; ++k) sum[k] = present[k] > 0 ? sum[k] / double(present[k]) : 0.0;
    for (int i = 0; i < data.nind; ++i) {
        for (std::size_t k = 0; k < nvar; ++k) {
            const float v = data.values[i][int(k)];
            if (v != data.missval) squares[k] += (double(v) - sum[k]) * (double(v) - sum[k]);
        }
    }
    for (std::size_t k = 0; k < nvar; ++k)
        squares[k] = present[k] > 1 ? std::sqrt(squares[k] / double(present[k] - 1)) : 0.0;
    return squares;
}

// Variables whose values single precision cannot hold as written, by more than
// kPrecisionShare of their standard deviation (a large common offset): named, with what to do.
std::optional<Warning> precision_warning(const Dataset& data) {
    const std::vector<double>& errors = data.float_error;
    if (errors.size() != std::size_t(data.nvar) ||
        std::all_of(errors.begin(), errors.end(), [](double e) { return e == 0.0; }))
        return std::nullopt;
    const std::vector<double> sd = standard_deviations(data);
    std::string listed;
    int count = 0;
    for (std::size_t k = 0; k < errors.size(); ++k) {
        if (!(sd[k] > 0.0 && errors[k] > kPrecisionShare * sd[k])) continue;
        listed += format("%s%s (by up to %.3g, %.2g of a standard deviation)", count++ == 0 ? "" : " and ",
                         data.varname[k].c_str(), errors[k], errors[k] / sd[k]);
    }
    if (count == 0) return std::nullopt;
    return Warning{
        WarningKind::precision,
        format("the values of %s lose digits in single precision, in which values are held: "
               "subtract a constant from %s (such as the smallest value; multiply values near 0 by "
               "a power of ten instead), which changes neither Moran's I nor Geary's c nor the "
               "correlations",
               listed.c_str(), count == 1 ? "them" : "each of these variables"),
        "", ""};
}

}   // namespace

std::vector<Warning> data_warnings(const Dataset& data, const std::vector<std::string>& varname_written,
                                   const std::vector<std::string>& indname_written, int row_base) {
    std::vector<Warning> warnings;
    const int n = data.nind;
    const bool file = row_base == 3;
    if (std::optional<Warning> w = degrees_warning(data)) warnings.push_back(std::move(*w));
    if (data.unit_fields > 0) {
        warnings.push_back(
            {WarningKind::units,
             format("a number followed by text on line %d ('%s'%s): the text is ignored, read "
                    "as a unit",
                    data.unit_line, data.unit_field.c_str(),
                    data.unit_fields > 1 ? format(", and %d fields more", data.unit_fields - 1).c_str() : ""),
             "", ""});
    }
    if (std::optional<Warning> w = precision_warning(data)) warnings.push_back(std::move(*w));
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
    if (data.line2_ignored > 0) {
        warnings.push_back(
            {WarningKind::bounds_ignored,
             format(
                 "line 2 of %s gives %d as the number of distance intervals and holds %d more field%s after "
                 "%s (first: '%s'), which %s ignored: write the number of bounds first, or remove them",
                 data.inputfile.c_str(), data.nintervals, data.line2_ignored,
                 data.line2_ignored == 1 ? "" : "s", data.nintervals > 0 ? "its bounds" : "it",
                 data.line2_first_ignored.c_str(), data.line2_ignored == 1 ? "is" : "are"),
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

DatasetPtr read_dataset(const std::string& path, std::optional<Distance> distance, bool beyond_file_limit,
                        bool decimal_values) {
    return std::make_shared<const Dataset>(read_datafile(path, distance, beyond_file_limit, decimal_values));
}

}   // namespace varisp
