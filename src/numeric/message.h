// The message writer through which every recorded piece of text passes, and the fatal path.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace varisp {

inline constexpr const char* kErrorFileName = "error.txt";

// Every fatal error of the analysis: what() is the message in the program's own words. The
// caller shows it its own way: the console program echoes it on the console and appends it
// to the error file (log_to_error_file), or only echoes it when the error is that a file
// cannot be written.
class FatalError : public std::runtime_error {
public:
    explicit FatalError(const std::string& message, bool log = true, std::string hint = "")
        : std::runtime_error(message), log_(log), hint_(std::move(hint)) {}
    bool log_to_error_file() const { return log_; }
    // A suggestion for the user beyond the message (the console program: on standard error).
    const std::string& hint() const { return hint_; }

private:
    bool log_;
    std::string hint_;
};

// Echoes text on standard output, then appends it to the named file (opened, appended and
// closed at every call). If the file cannot be opened or written, throws FatalError with
// "error in writing <text> : cannot open file", not for the error file.
void writemessage(const std::string& filename, const std::string& text);

// Where a report goes: appended to the output file and, unless quiet, echoed on the console.
struct ReportSink {
    std::string outputfile;
    bool echo = true;
};

// writemessage(out.outputfile, text), without the console echo when out.echo is false.
void writereport(const ReportSink& out, const std::string& text);

// Ends the analysis with a message: throws FatalError(text).
[[noreturn]] void fatal(const std::string& text);

// The console program's end of a fatal error: the message on the console and, unless it is
// a failure to write, at the end of the error file; a hint on standard error.
void show_fatal(const FatalError& error);

// printf-style formatting into a string of any length.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void appendf(std::string& out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

}   // namespace varisp
