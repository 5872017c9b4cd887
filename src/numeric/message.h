// The message writer through which every recorded piece of text passes, and the fatal path.
#pragma once

#include <cstdio>
#include <string>

#include "varisp.h"

namespace varisp {

inline constexpr const char* kErrorFileName = "error.txt";

// Appends text to the named file in one piece: opened once, locked against the other runs of
// the program while it is written (two runs appending to one file never interleave), closed.
// The error file, when it is a pipe that nobody reads, is not waited for. If the file cannot
// be opened or written, throws FatalError with "error in writing <text> : cannot open file",
// not for the error file.
void append_to_file(const std::string& filename, const std::string& text);

// A file appended to in one piece: opened once (made when missing), then, at append, locked
// against the other runs of the program while the text is written, and closed.
class AppendFile {
public:
    AppendFile() = default;
    ~AppendFile();
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;
    // wait_for_reader: a pipe without a reader is waited for; else the open fails (ENXIO).
    bool open(const std::string& filename, bool wait_for_reader = true);
    bool is_open() const;
    bool append(const std::string& text);   // then closed
    bool close();

private:
#if !defined(_WIN32)
    int fd_ = -1;
#else
    std::FILE* file_ = nullptr;
#endif
};

// The same without the error: whether the text was written (wait_for_reader: a pipe without
// a reader is waited for; else such a pipe takes nothing, and that counts as written).
bool append_whole(const std::string& filename, const std::string& text, bool wait_for_reader);

// Empties a regular file (made when missing); a pipe or device is left alone.
void empty_file(const std::string& filename);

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
