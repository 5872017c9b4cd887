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

// The decimal number that begins the field after white space: optional sign, digits with
// an optional decimal point, optional exponent. Converted once, correctly rounded.
void readfloat(const char* pos, float& value, const LineReader& reader);
void readdouble(const char* pos, double& value, const LineReader& reader);

// Parsing helpers shared with the header reader and the dialogue. Each skips white space
// first and returns the position after what it read, or nullptr when nothing matches.
// Integers saturate at the int range; numbers must be finite in their precision.
const char* parse_int(const char* pos, int& value);
const char* parse_float(const char* pos, float& value);
const char* parse_double(const char* pos, double& value);

bool is_blank(char c);

// How many digits follow the decimal point of the number that begins the field (0 without
// a point).
int decimals_of(const char* pos);   // space, tab, line feed, carriage return, vertical tab, form feed

}   // namespace varisp
