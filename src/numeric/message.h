// The message writer through which every recorded piece of text passes, and the fatal path.
#pragma once

#include <stdexcept>
#include <string>

namespace varisp {

inline constexpr const char* kErrorFileName = "error.txt";

// Thrown after a fatal message has been shown and appended to the error file; main turns
// it into exit status 1. Library code never exits the process itself.
class FatalError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Echoes text on standard output, then appends it to the named file (opened, appended and
// closed at every call). If the file cannot be opened or written, prints
// "error in writing <text> : cannot open file" and throws FatalError.
void writemessage(const std::string& filename, const std::string& text);

// writemessage(kErrorFileName, text), then FatalError.
[[noreturn]] void fatal(const std::string& text);

// Ends the run after its messages have been written (throws FatalError).
[[noreturn]] void end_run(const std::string& why);

// printf-style formatting into a string of any length.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void appendf(std::string& out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

}  // namespace varisp
