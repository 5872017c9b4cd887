#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include "input/datafile.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <utility>

#include "input/fields.h"
#include "input/types.h"
#include "numeric/message.h"

namespace varisp {

namespace {

constexpr const char* kWholeNumberHint =
    "a number is written whole in its field, with a decimal point (not a comma), and alone there but for a "
    "unit";

// The length of the UTF-8 sequence that begins with byte b (0: not a first byte).
int utf8_length(unsigned char b) {
    // Bytes 0x80 to 0xBF occur only inside a sequence, and 0xC0, 0xC1 and those above 0xF4 never
    // occur in UTF-8, so they all fall through to 0.
    if (b < 0x80) return 1;
    if (b >= 0xC2 && b <= 0xDF) return 2;
    if (b >= 0xE0 && b <= 0xEF) return 3;
    if (b >= 0xF0 && b <= 0xF4) return 4;
    return 0;
}

// Checks the form only: a first byte, then the right number of continuation bytes. Which character
// they encode is not examined. An empty string is valid.
bool valid_utf8(const std::string& s) {
    for (std::size_t i = 0; i < s.size();) {
        const int len = utf8_length((unsigned char)s[i]);
        // A sequence that runs past the end of the string makes it invalid; this test also keeps
        // the index in the loop below within the string.
        if (len == 0 || i + std::size_t(len) > s.size()) return false;
        for (int k = 1; k < len; ++k) {
            // Continuation bytes have the bit pattern 10xxxxxx.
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
    // The choice goes by the declared number, not the number found: a file that declares no more
    // than kMaxIndividuals gets its full list. With a larger declaration and 50 names found, 20
    // are listed and the text ends with "... and 30 more".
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

// Cuts to at most n bytes without splitting a UTF-8 character, so the result can be shorter than
// n: for n = 4, a name of one 1-byte and two 2-byte characters keeps 3 bytes, as the next
// character would end at byte 5. A name that is not valid UTF-8 is cut at byte n exactly. Cutting
// a name that is already cut changes nothing.
std::string cut_name(const std::string& name, std::size_t n) {
    if (name.size() <= n || !valid_utf8(name)) return name.substr(0, n);
    std::size_t end = 0;
    while (end < name.size()) {
        // The length is at least 1 here because valid_utf8 has accepted the whole name; a 0 would
        // keep this loop from ending.
        const std::size_t next = end + std::size_t(utf8_length((unsigned char)name[end]));
        if (next > n) break;
        end = next;
    }
    return name.substr(0, end);
}

namespace {

// The sizes of line 1 within the reader's limits (beyond_file_limit: the large engine's).
void check_sizes(int nind, int nvar, bool beyond_file_limit) {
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
}

// Line 1: the sizes, the missing-value code and the variables' names (fields 4..3+nvar,
// found by counting tabs).
void read_line1(Dataset& data, LineReader& reader, std::vector<std::string>* written,
                bool beyond_file_limit) {
    readnextline(reader);
    const char* line = reader.line.c_str();
    const char* pos = parse_int(line, data.nind);
    if (pos != nullptr) pos = parse_int(pos, data.nvar);
    if (pos != nullptr) pos = parse_float(pos, data.missval);
    if (pos == nullptr) {
        fatal(
            format("\ncannot read number of ind and loci or the value for missing data on line "
                   "%d from file %s",
                   reader.lineno, data.inputfile.c_str()));
    }
    refuse_vanishing_code(line, data.missval, reader);
    check_sizes(data.nind, data.nvar, beyond_file_limit);
    pos = nextfield(nextfield(line, reader), reader);
    data.varname.assign(std::size_t(data.nvar), std::string());
    std::string full;
    for (int k = 0; k < data.nvar; ++k) {
        pos = nextfield(pos, reader);
        readstring(pos, full, std::string::npos, reader);
        data.varname[std::size_t(k)] = cut_name(full, kVarNameLength);
        if (written != nullptr) written->push_back(full);
    }
}

// Line 2: the number of intervals, as many bounds, and the fields after them.
void read_line2(Dataset& data, LineReader& reader) {
    int& nclass = data.nintervals;
    readnextline(reader);
    const char* line = reader.line.c_str();
    if (parse_int(line, nclass) == nullptr) {
        fatal(format("\ncannot read number of intervals on line %d from file %s", reader.lineno,
                     data.inputfile.c_str()));
    }
    if (nclass > kMaxClasses) {
        fatal(format("\nNumber of intervals=%d is higher than max allowed=%d", nclass, kMaxClasses + 1));
    }
    if (nclass < -kMaxClasses) {
        fatal(format("\nNumber of intervals=%d is lower than min allowed=%d", nclass, -kMaxClasses));
    }
    data.bounds = dvector(0, kMaxBounds);
    for (int c = 0; c <= kMaxBounds; ++c) data.bounds[c] = 0.0;
    const char* pos = line;
    for (int c = 1; c <= nclass; ++c) {
        pos = nextfield(pos, reader);
        if (readdouble(pos, data.bounds[c], reader)) note_unit(data, pos, reader);
    }
    data.line2_ignored = fields_after(pos, data.line2_first_ignored);
}

}   // namespace

void readfirstinfo(Dataset& data, std::vector<std::string>* written, bool beyond_file_limit, DataText* text) {
    LineReader reader;
    if (!open_reader(reader, data.inputfile, text))
        fatal(format("\ncannot open inputfile %s", data.inputfile.c_str()));
    read_line1(data, reader, written, beyond_file_limit);
    read_line2(data, reader);
}

namespace {

// The value fields of individual i, from the field before pos on: each checked, its error in
// single precision kept, and its decimal value for a data frame.
void read_values(Dataset& data, const LineReader& reader, const char* pos, int i) {
    const float missval = data.missval;
    const auto row = data.values[i];
    for (int k = 0; k < data.nvar; ++k) {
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
            fatal(format("\n%s on line %d from file %s", kValueTooLarge, reader.lineno,
                         data.inputfile.c_str()));
        double& error = data.float_error[std::size_t(k)];
        if (row[k] != missval) error = std::max(error, std::fabs(double(row[k]) - decimal));
        if (!data.decimal_values.empty())
            data.decimal_values[std::size_t(k) * std::size_t(data.nind) + std::size_t(i)] =
                row[k] == missval ? double(row[k]) : frame_value(decimal, row[k]);
    }
}

// Individual i's line: its name (an END line there is fatal), its coordinates and its values.
void read_individual(Dataset& data, LineReader& reader, int i, std::vector<std::string>* written) {
    readnextline(reader);
    const char* line = reader.line.c_str();
    std::string full;
    readstring(line, full, std::string::npos, reader);
    const std::string word = cut_name(full, kIndNameLength);
    if (written != nullptr) written->push_back(full);
    if (word == "END") {
        std::string message = format(
            "\nEND message encountered after only %d individuals on line %d "
            "from file %s",
            i, reader.lineno, data.inputfile.c_str());
        message += "\nThe following individuals were successfully found";
        message += names_found(data.indname, i, data.nind);
        fatal(message);
    }
    data.indname[std::size_t(i)] = word;
    const char* pos = nextfieldnocheck(line, reader);
    if (readdouble(pos, data.xcoord[i], reader)) note_unit(data, pos, reader);
    pos = nextfield(pos, reader);
    if (readdouble(pos, data.ycoord[i], reader)) note_unit(data, pos, reader);
    if (const char* fault = place_fault(data.xcoord[i], data.ycoord[i], data.distance))
        fatal(format("\n%s on line %d from file %s", fault, reader.lineno, data.inputfile.c_str()));
    read_values(data, reader, pos, i);
}

}   // namespace

void readsecondinfoI(Dataset& data, std::vector<std::string>* written, DataText* text) {
    LineReader reader;
    if (!open_reader(reader, data.inputfile, text)) fatal("cannot open inputfile in readsecondinfoI");
    reader.last_pass = true;
    readnextline(reader);
    readnextline(reader);
    data.indname.assign(std::size_t(data.nind), std::string());
    data.float_error.assign(std::size_t(data.nvar), 0.0);
    for (int i = 0; i < data.nind; ++i) read_individual(data, reader, i, written);
    readnextline(reader);
    std::string word;
    readstring(reader.line.c_str(), word, kIndNameLength, reader);
    if (word != "END") {
        std::string message = format(
            "\nEND message not encountered after %d individuals on line %d from "
            "file %s",
            data.nind, reader.lineno, data.inputfile.c_str());
        message += "\nCheck the number of individuals in the input file";
        message += "\nThe following individuals were successfully found";
        message += names_found(data.indname, data.nind, data.nind);
        fatal(message);
    }
}

// Needs nind and nvar to be set. The contents of the arrays are left for the caller to fill.
void allocate_dataset(Dataset& data) {
    data.xcoord = dvector(0, data.nind);
    data.ycoord = dvector(0, data.nind);
    data.values = matrix(0, data.nind, 0, data.nvar - 1);
    data.indname.assign(std::size_t(data.nind), std::string());
    // Bounds already read by readfirstinfo are kept; creating them again here would lose them. A
    // dataset that has none gets zeros.
    if (!data.bounds) {
        data.bounds = dvector(0, kMaxBounds);
        for (int c = 0; c <= kMaxBounds; ++c) data.bounds[c] = 0.0;
    }
}

// Call this once names, coordinates and values are filled in, and again if they change: everything
// it sets is computed from them.
void derive_types_and_locations(Dataset& data) {
    data.indtype = ivector(0, data.nind);
    data.ntypes =
        findtypes(data.nind, data.indname, data.typename1, data.typename2, data.indtype, data.typecount);
    data.nloc = countlocations(data.nind, data.xcoord, data.ycoord);

    // Missing data per variable, per type as well when there are exactly two names.
    const int nsets = data.two_types() ? 3 : 1;
    // Emptied first, so that a second call replaces the counts instead of appending to them.
    data.nmiss.clear();
    for (int t = 0; t < nsets; ++t) data.nmiss.push_back(ivector(0, data.nvar));
    for (int k = 0; k < data.nvar; ++k) {
        for (int t = 0; t < nsets; ++t) data.nmiss[std::size_t(t)][k] = 0;
        for (int i = 0; i < data.nind; ++i) {
            // A value is missing when it equals the code exactly, as floats; there is no
            // tolerance.
            if (data.values[i][k] != data.missval) continue;
            ++data.nmiss[0][k];
            // Slot 0 counts all individuals and slots 1 and 2 one type each. indtype is used
            // directly as the index, so with two types it must be 1 or 2; a missing value of a
            // type 2 individual adds one to slots 0 and 2.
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

DatasetPtr read_dataset(const std::string& path, std::optional<Distance> distance, bool beyond_file_limit,
                        bool decimal_values) {
    return std::make_shared<const Dataset>(read_datafile(path, distance, beyond_file_limit, decimal_values));
}

}   // namespace varisp
