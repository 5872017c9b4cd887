// The message writer through which every recorded piece of text passes, and the fatal path.
#pragma once

#include <string>

#include "varisp.h"

namespace varisp {

inline constexpr const char* kErrorFileName = "error.txt";

// Appends text to the named file (opened, appended and closed at every call). If the file
// cannot be opened or written, throws FatalError with "error in writing <text> : cannot open
// file", not for the error file.
void append_to_file(const std::string& filename, const std::string& text);

// The report's message writer: text echoed through out.echo (when given), then appended to
// out.outputfile.
void writereport(const ReportSink& out, const std::string& text);

// Ends the analysis with a message: throws FatalError(text).
[[noreturn]] void fatal(const std::string& text);

// The compiler checks the arguments of printf-style formats (C99 formats with MinGW, whose
// default printf is another one).
#if defined(__MINGW32__)
#define VARISP_PRINTF(f, a) __attribute__((format(gnu_printf, f, a)))
#elif defined(__GNUC__)
#define VARISP_PRINTF(f, a) __attribute__((format(printf, f, a)))
#else
#define VARISP_PRINTF(f, a)
#endif

// printf-style formatting into a string of any length.
std::string format(const char* fmt, ...) VARISP_PRINTF(1, 2);
void appendf(std::string& out, const char* fmt, ...) VARISP_PRINTF(2, 3);

}   // namespace varisp
