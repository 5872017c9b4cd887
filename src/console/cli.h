// The command line: the two file names and, beyond the program's original two arguments,
// long options for scripted and reproducible runs.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include "varisp.h"

namespace varisp {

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
    std::optional<int> threads;
    std::string tables;   // a directory, or empty for none
    bool quiet = false;
    std::optional<Distance> distance;   // unset: Euclidean, not chosen
    Engine engine = Engine::automatic;
};

// Reads argv: options, then none or exactly two file names (one or three would analyse
// another file than the one meant, or lose one). Throws UsageError for what is not an option
// (an argument beginning with "-" included: -h is --help) or not a value of its kind; the
// library checks the values themselves (options_of, then check_options).
CommandLine parse_command_line(int argc, const char* const* argv);

// The library's options of a command line: what its options give (the dialogue's answers are
// added later); the seed is the given one, else with options one from the system's random
// source, else (the dialogue, as it always was) the clock's.
Options options_of(const CommandLine& cl);

// The text of --help.
std::string usage_text();

// How the command line writes an argument in a message: --by-type yes, --permutations: '7'.
const Spelling& command_line_words();

}   // namespace varisp
