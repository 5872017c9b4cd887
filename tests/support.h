// Test helpers: a scratch working directory, files, and running the real binary.
#pragma once

#include <string>

#include "numeric/message.h"

namespace varisp::test {

// A fresh temporary directory that is the working directory while the object lives.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    // Writes a file (relative to the directory) and returns its path.
    std::string write(const std::string& name, const std::string& text) const;
    std::string read(const std::string& name) const;
    bool exists(const std::string& name) const;

private:
    std::string dir_, old_cwd_;
};

std::string read_file(const std::string& path);

// The message of the FatalError that f throws, or "(no FatalError)".
template <class F>
std::string fatal_message(F&& f) {
    try {
        f();
    } catch (const FatalError& error) {
        return error.what();
    }
    return "(no FatalError)";
}

struct ProcessResult {
    int status = -1;
    std::string console;   // standard output
    std::string errors;    // standard error
};

// Runs a command line with the given standard input, in the current directory.
ProcessResult run_command(const std::string& command, const std::string& input);

// Runs the varisp binary on DATA with OUT as the output file.
ProcessResult run_varisp(const std::string& data, const std::string& out, const std::string& input);

}   // namespace varisp::test
