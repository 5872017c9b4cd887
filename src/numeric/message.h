// Messages: the fatal path and printf-style formatting (the files they go to: numeric/files.h).
#pragma once

#include <string>

#include "numeric/errors.h"
#include "numeric/files.h"

namespace varisp {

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
