// The command line: the two file names and, beyond the program's original two arguments,
// long options for scripted and reproducible runs.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include "input/dataset.h"

namespace varisp {

inline constexpr const char* kVersion = "2.0";

// An option error: what() is one line naming the option and the accepted values.
class UsageError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct CommandLine {
    bool has_options = false;   // without any, the program runs exactly as it always has
    std::string inputfile = "qin.txt", outputfile = "qout.txt";
    bool help = false, version = false;
    std::optional<int> permutations;   // given: no pauses and no questions
    std::optional<bool> by_type;
    std::optional<int> matrices;   // 0 none, 1 averages, 2 all
    std::optional<int> seed;
    int threads = 0;      // 0: the default
    std::string tables;   // a directory, or empty for none
    bool quiet = false;
    Distance distance = Distance::euclidean;
};

// Reads argv. Without options: file names as the program always took them (two or more
// arguments: the first two). With options: none or exactly two file names. Throws
// UsageError.
CommandLine parse_command_line(int argc, const char* const* argv);

// The text of --help.
std::string usage_text();

}   // namespace varisp
