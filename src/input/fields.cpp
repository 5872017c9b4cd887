/*
 * Turns the bytes of a data file into lines, and lines into words and numbers. open_reader puts a
 * LineReader at the start of a DataText, its own or one shared by two passes, and readnextline
 * fills reader.line. The field functions then walk that text by pointer, so their pointers hold
 * only until the next readnextline reuses the string. The parse functions report failure with a
 * null pointer, the read functions through fatal with line and file name. Only the final pass over
 * a shared DataText may set last_pass, since bytes already read are then let go.
 */
#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include "input/fields.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "numeric/decimal.h"
#include "numeric/message.h"

namespace varisp {

DataText::~DataText() {
    if (file_ != nullptr) std::fclose(file_);
}

bool DataText::open(const std::string& path) {
    file_ = std::fopen(path.c_str(), "rb");
    return file_ != nullptr;
}

// Offsets count from the start of the file, while bytes_ holds only the part from base_ on. Bytes
// are appended until offset is covered or the file ends, which also lets a pipe be read twice, as
// nothing ever seeks.
int DataText::read_more(std::size_t offset) {
    constexpr std::size_t kChunk = std::size_t(64) << 10;
    while (offset >= base_ + bytes_.size() && !ended_) {
        const std::size_t had = bytes_.size();
        bytes_.resize(had + kChunk);
        const std::size_t got = std::fread(bytes_.data() + had, 1, kChunk, file_);
        bytes_.resize(had + got);
        // Only a read of zero bytes ends the file, a short one does not. fread gives 0 for an
        // error as well as for the end, so ferror tells them apart.
        if (got == 0) ended_ = true, failed_ = std::ferror(file_) != 0;
    }
    if (offset < base_ || offset >= base_ + bytes_.size()) return EOF;
    // Unsigned, so that a byte 0xFF comes back as 255 and not as a negative number that could pass
    // for EOF.
    return static_cast<unsigned char>(bytes_[offset - base_]);
}

void DataText::forget_before(std::size_t offset) {
    // Let go in large steps, so that the bytes kept are moved rarely.
    if (offset <= base_ || offset - base_ < bytes_.size() / 2 || offset - base_ < (std::size_t(1) << 20))
        return;
    bytes_.erase(0, offset - base_);
    base_ = offset;
}

// A shared text must already be open: nothing is opened here, and filename then serves the
// messages only. Starting at offset 0 works for a second pass because the first one forgot
// nothing.
bool open_reader(LineReader& reader, const std::string& filename, DataText* shared) {
    reader.filename = filename;
    reader.lineno = 0;
    reader.at = 0;
    reader.text = shared != nullptr ? shared : &reader.own;
    return shared != nullptr || reader.own.open(filename);
}

void readnextline(LineReader& reader) {
    ++reader.lineno;
    reader.line.clear();
    int ch = 0;
    while ((ch = reader.text->at(reader.at)) != EOF) {
        ++reader.at;
        reader.line.push_back(char(ch));
        if (ch == '\n') break;
        // Tested after the line end, so a line may hold kMaxLineBytes bytes and its '\n' besides.
        if (reader.line.size() > kMaxLineBytes) {
            fatal(
                format("\nline %d from file %s is longer than %zu bytes: no line of a data file is (a line "
                       "end missing, or not a data file)",
                       reader.lineno, reader.filename.c_str(), kMaxLineBytes));
        }
    }
    if (reader.last_pass) reader.text->forget_before(reader.at);
    // A UTF-8 byte-order mark (as some editors write at the start of a file) is not data.
    if (reader.lineno == 1 && reader.line.compare(0, 3, "\xEF\xBB\xBF") == 0) reader.line.erase(0, 3);
    // An empty line still holds its '\n', so an empty string at EOF means that no data was left. A
    // last line without a line end is not empty and is passed on.
    if (reader.line.empty() && ch == EOF) {
        if (!reader.text->read_failed()) {
            fatal(format("\nEnd of file encountered before END message on line %d from file %s",
                         reader.lineno, reader.filename.c_str()));
        }
        fatal(format("\ncannot read line %d from file %s", reader.lineno, reader.filename.c_str()));
    }
    // NB: a byte 0 inside a line ends the text the field readers see, as in a C buffer.
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string quoted_rest(const char* pos) {
    constexpr std::size_t kQuoted = 200;
    const std::size_t size = std::strlen(pos);
    if (size <= kQuoted) return std::string(pos, size);
    // The end of the first kQuoted characters: UTF-8 sequences counted whole while they are
    // well formed, bytes as soon as one is not.
    std::size_t end = 0, characters = 0;
    bool utf8 = true;
    while (end < size && characters < kQuoted) {
        const auto b = static_cast<unsigned char>(pos[end]);
        std::size_t len = 1;
        if (utf8 && b >= 0x80)
            len = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
        for (std::size_t k = 1; k < len && utf8; ++k)
            utf8 = end + k < size && (static_cast<unsigned char>(pos[end + k]) & 0xC0) == 0x80;
        if (len == 0 || !utf8) len = 1, utf8 = false;
        end += len;
        ++characters;
    }
    // More than 200 bytes may still be at most 200 characters: 150 letters of two bytes each are
    // 300 bytes and are quoted whole, without the dots.
    if (end >= size) return std::string(pos, size);
    return std::string(pos, end) + "...";
}

static const char* skip_blanks(const char* pos) {
    while (*pos != '\0' && is_blank(*pos)) ++pos;
    return pos;
}

static const char* find_tab(const char* pos, const LineReader& reader) {
    const char* tab = std::strchr(pos, '\t');
    if (tab == nullptr) {
        fatal(format("\ntab not found one column missing on line %d from file %s", reader.lineno,
                     reader.filename.c_str()));
    }
    return tab + 1;
}

const char* nextfield(const char* pos, const LineReader& reader) {
    const char* next = find_tab(pos, reader);
    if (*next == '\t') {
        fatal(
            format("\ntwo consecutive tabs on line %d from file %s", reader.lineno, reader.filename.c_str()));
    }
    return next;
}

// An empty field is let through here. After an individual's name it is the coordinate, which
// readdouble then refuses as unreadable.
const char* nextfieldnocheck(const char* pos, const LineReader& reader) { return find_tab(pos, reader); }

void readstring(const char* pos, std::string& dest, std::size_t n, const LineReader& reader) {
    const char* start = skip_blanks(pos);
    const char* end = start;
    while (*end != '\0' && !is_blank(*end)) ++end;
    if (end == start) {
        fatal(format("\ncannot read string from %s on line %d from file %s", quoted_rest(pos).c_str(),
                     reader.lineno, reader.filename.c_str()));
    }
    dest.assign(start, std::min<std::size_t>(std::size_t(end - start), n));
}

// Length of the longest prefix of s that is a decimal number (0: none).
static std::size_t number_length(const char* s) {
    const char* p = s;
    if (*p == '+' || *p == '-') ++p;
    std::size_t digits = 0;
    while (*p >= '0' && *p <= '9') ++p, ++digits;
    if (*p == '.') {
        ++p;
        while (*p >= '0' && *p <= '9') ++p, ++digits;
    }
    // Digits on one side of the point are enough: "5." and ".5" are numbers, "." and "NA" are not.
    if (digits == 0) return 0;
    // The exponent belongs to the number only if it has a digit: "1e5" has length 3, but "1e+" has
    // length 1.
    if (*p == 'e' || *p == 'E') {
        const char* e = p + 1;
        if (*e == '+' || *e == '-') ++e;
        if (*e >= '0' && *e <= '9') {
            while (*e >= '0' && *e <= '9') ++e;
            p = e;
        }
    }
    return std::size_t(p - s);
}

const char* parse_float(const char* pos, float& value) {
    const char* start = skip_blanks(pos);
    const std::size_t len = number_length(start);
    if (len == 0) return nullptr;
    float v = 0.0f;
    if (!decimal_value(start, start + len, v)) return nullptr;   // one rounding, to float
    value = v;
    return start + len;
}

// Numbers out of range are clamped, not refused, so that the caller's limit check reports them:
// "99999999999" gives 2147483647.
const char* parse_int(const char* pos, int& value) {
    const char* p = skip_blanks(pos);
    bool negative = false;
    if (*p == '+' || *p == '-') negative = (*p++ == '-');
    if (!(*p >= '0' && *p <= '9')) return nullptr;
    long long v = 0;
    while (*p >= '0' && *p <= '9') {
        // v stops growing once it is above INT_MAX, so it cannot overflow however many digits
        // follow. They are still passed over, and the pointer returned stands after the last one.
        if (v <= INT_MAX) v = v * 10 + (*p - '0');
        ++p;
    }
    if (negative) v = -v;
    if (v > INT_MAX) v = INT_MAX;
    if (v < INT_MIN) v = INT_MIN;
    value = int(v);
    return p;
}

namespace {

// The number of a field and what follows it there (see readfloat).
struct NumberField {
    const char* first = nullptr;   // the number's text, [first, last)
    const char* last = nullptr;
    bool readable = false;
    bool unit = false;
};

bool blank_in_field(char c) { return c != '\t' && is_blank(c); }

// Stays within the field at pos, unlike skip_blanks: an empty field gives readable = false instead
// of the next field's number.
NumberField number_field(const char* pos) {
    NumberField f;
    f.first = pos;
    while (blank_in_field(*f.first)) ++f.first;   // never past the tab that ends the field
    f.last = f.first + number_length(f.first);
    if (f.last == f.first) return f;
    const char* digits = f.first + (*f.first == '+' || *f.first == '-' ? 1 : 0);
    // number_length takes only the "0" of a hexadecimal number. Without this test "0xF" would be
    // read as 0 with the unit "xF".
    if (f.last - digits == 1 && *digits == '0' && (*f.last == 'x' || *f.last == 'X')) return f;
    bool blank = true;
    for (const char* p = f.last; *p != '\0' && *p != '\t'; ++p) {
        // A digit, comma or point after the number means that it was cut short: "3,5" would give
        // 3. So "12 m" is read as 12 with a unit, but "5 m2" is refused for its 2.
        if ((*p >= '0' && *p <= '9') || *p == ',' || *p == '.') return f;
        blank = blank && is_blank(*p);
    }
    f.readable = true;
    f.unit = !blank;
    return f;
}

[[noreturn]] void cannot_read_float(const char* pos, const LineReader& reader) {
    fatal(format("\ncannot read float from %s on line %d from file %s", quoted_rest(pos).c_str(),
                 reader.lineno, reader.filename.c_str()));
}

}   // namespace

// Lets read_values choose its hint once readfloat has failed: "3,5" begins with a number and gets
// the one on writing numbers whole, "NA" the one on the missing-value code.
bool begins_with_number(const char* pos) {
    while (blank_in_field(*pos)) ++pos;
    return number_length(pos) > 0;
}

bool readdouble(const char* pos, double& value, const LineReader& reader) {
    const NumberField f = number_field(pos);
    if (!f.readable || !decimal_value(f.first, f.last, value)) cannot_read_float(pos, reader);
    return f.unit;
}

// The float is made straight from the text, since going through a double would round twice and
// could end on a neighbouring float. The double is a second conversion of the same text, and falls
// back to the float if that conversion fails.
bool readfloat(const char* pos, float& value, const LineReader& reader, double* decimal) {
    const NumberField f = number_field(pos);
    if (!f.readable || !decimal_value(f.first, f.last, value)) cannot_read_float(pos, reader);
    if (decimal != nullptr && !decimal_value(f.first, f.last, *decimal)) *decimal = double(value);
    return f.unit;
}

}   // namespace varisp
