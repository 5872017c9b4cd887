// The errors that end a call of the library, thrown from its foundation up and caught by the
// front ends (src/varisp.h brings them to them).
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace varisp {

// A fault of the data or of the files: what() is the message in the program's own words
// (it may begin with a line feed, as the report's messages do). The console program echoes
// it and appends it to error.txt unless log_to_error_file() is false (a failure to write).
class FatalError : public std::runtime_error {
public:
    explicit FatalError(const std::string& message, bool log = true, std::string hint = "")
        : std::runtime_error(message), log_(log), hint_(std::move(hint)) {}
    bool log_to_error_file() const { return log_; }
    // A suggestion beyond the message (the console program shows it on standard error).
    const std::string& hint() const { return hint_; }

private:
    bool log_;
    std::string hint_;
};

// The message of a run that the system refused memory (std::bad_alloc anywhere): front ends
// catch that at their entry points and say this, with no abort.
inline FatalError out_of_memory() {
    return FatalError(
        "\nout of memory: the system refused the memory this run needs (fewer individuals, variables, "
        "permutations or threads need less)");
}

// The progress hook asked to stop the run (its passes over the pairs or its permutation tests).
class RunStopped : public std::runtime_error {
public:
    RunStopped() : std::runtime_error("the run was stopped") {}
};

}   // namespace varisp
