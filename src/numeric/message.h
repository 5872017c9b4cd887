// The message writer through which every recorded piece of text passes, and the fatal path.
#pragma once

#include <string>

#include "varisp.h"

namespace varisp {

inline constexpr const char* kErrorFileName = "error.txt";

// Echoes text on standard output, then appends it to the named file (opened, appended and
// closed at every call). If the file cannot be opened or written, throws FatalError with
// "error in writing <text> : cannot open file", not for the error file.
void writemessage(const std::string& filename, const std::string& text);

// writemessage(out.outputfile, text), without the console echo when out.echo is false.
void writereport(const ReportSink& out, const std::string& text);

// Ends the analysis with a message: throws FatalError(text).
[[noreturn]] void fatal(const std::string& text);

// printf-style formatting into a string of any length.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void appendf(std::string& out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

}   // namespace varisp
