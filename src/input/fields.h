// Line and field readers of the tab-separated data file. Every fault is fatal and names
// the line number and the file.
#pragma once

#include <cstdio>
#include <string>

namespace varisp {

// The longest line a data file may hold: each of the 3 + 99 fields of an individual's line
// (and of line 1 and line 2) with room for 10,000 bytes. Beyond it the reader stops with a
// message, so that endless input without a line end (/dev/zero) ends; with at most 1,000,000
// individuals a file is read for at most that many lines.
inline constexpr std::size_t kMaxLineBytes = std::size_t(3 + 99) * 10000;

// The bytes of a data file, read from the file once, as the passes over it ask for them:
// every pass reads the same bytes from the start, so the header and the individuals come from
// one file even when it is replaced during the read (or is a pipe, which cannot be opened
// twice). What the last pass has read is let go, so that memory stays that of a few lines.
class DataText {
public:
    DataText() = default;
    ~DataText();
    DataText(const DataText&) = delete;
    DataText& operator=(const DataText&) = delete;
    bool open(const std::string& path);   // false when the file cannot be opened
    // The byte at offset (EOF past the end of the file, or where it could not be read).
    int at(std::size_t offset) {
        const std::size_t k = offset - base_;   // wraps around below base_: the slow path says EOF
        return k < bytes_.size() ? static_cast<unsigned char>(bytes_[k]) : read_more(offset);
    }
    bool read_failed() const { return failed_; }
    // The bytes before offset are read by no pass any more.
    void forget_before(std::size_t offset);

private:
    int read_more(std::size_t offset);
    std::FILE* file_ = nullptr;
    std::string bytes_;   // the file's bytes from offset base_
    std::size_t base_ = 0;
    bool ended_ = false, failed_ = false;
};

// One pass over the data file: its own line counter, the current line (with its line end,
// read whole up to kMaxLineBytes) and the file name for messages.
struct LineReader {
    DataText* text = nullptr;   // the file's bytes (own, or shared by the passes of one read)
    DataText own;
    std::size_t at = 0;       // where the next line begins
    bool last_pass = false;   // no pass reads the bytes before `at` again
    std::string filename;
    std::string line;
    int lineno = 0;
};

// Opens the file for a pass; false when it cannot be opened. With shared (opened once for the
// passes of one read), the pass reads its bytes from the start.
bool open_reader(LineReader& reader, const std::string& filename, DataText* shared = nullptr);

// Reads the next line into reader.line; the counter goes up first. A line longer than
// kMaxLineBytes is a fatal error.
void readnextline(LineReader& reader);

// Position just after the next tab at or after pos; nextfield also refuses an empty field.
const char* nextfield(const char* pos, const LineReader& reader);
const char* nextfieldnocheck(const char* pos, const LineReader& reader);

// The first word of the field (cut to n characters).
void readstring(const char* pos, std::string& dest, std::size_t n, const LineReader& reader);

// The decimal number of the field: optional sign, digits with an optional decimal point,
// optional exponent, converted once, correctly rounded. Blanks may stand before it; the rest
// of the field (up to the tab or the line end) may be blank or a word without digit, comma
// or point: a unit, ignored (the readers return true then). Anything else stops the run with
// the cannot-read-float message: an empty or blank field (the number is never looked for
// beyond the field), a decimal comma, a second point or number, a hexadecimal 0x.
// decimal, when given, receives the number in double precision too (one rounding of its own).
bool readfloat(const char* pos, float& value, const LineReader& reader, double* decimal = nullptr);
bool readdouble(const char* pos, double& value, const LineReader& reader);

// Whether the field begins with a number (after blanks), whatever follows it.
bool begins_with_number(const char* pos);

// Parsing helpers shared with the header reader and the dialogue. Each skips white space
// first and returns the position after what it read, or nullptr when nothing matches.
// Integers saturate at the int range; numbers must be finite in their precision.
const char* parse_int(const char* pos, int& value);
const char* parse_float(const char* pos, float& value);

bool is_blank(char c);   // space, tab, line feed, carriage return, vertical tab, form feed

// The rest of a line as a message quotes it: whole up to 200 characters (UTF-8 characters
// where it is valid UTF-8, else bytes), else its first 200 and "...", so that a huge field
// does not make a huge message.
std::string quoted_rest(const char* pos);

}   // namespace varisp
