// Line and field readers of the tab-separated data file. Every fault is fatal and names
// the line number and the file.
#pragma once

#include <cstdio>
#include <string>

namespace varisp {

// One open pass over the data file: its own line counter, the current line (with its line
// end, read whole whatever its length) and the file name for messages.
struct LineReader {
    std::FILE* file = nullptr;
    const std::string* text = nullptr;   // instead of the file: its contents, read once before
    std::size_t at = 0;                  // where the next line begins in text
    std::string filename;
    std::string line;
    int lineno = 0;
    ~LineReader();
};

// Opens the file for a pass; false when it cannot be opened. With contents (a pipe's, read
// once), the pass reads them instead.
bool open_reader(LineReader& reader, const std::string& filename, const std::string* contents = nullptr);

// Reads the next line into reader.line; the counter goes up first.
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

}   // namespace varisp
