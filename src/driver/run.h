// The console program: the run of one data file, with the dialogue or from options.
#pragma once

#include <optional>

#include "driver/cli.h"

namespace varisp {

// The run as the program always made it: the dialogue, file names from argv; returns the
// exit status of a completed run (0). Fatal errors throw FatalError (main shows them).
// seed: the generator seed (the clock's when absent); the shipped program uses the clock.
int run(int argc, char** argv, std::optional<int> seed = std::nullopt);

// A run with command-line options: scripted when --permutations is given, else the dialogue.
// Fatal errors throw FatalError; --by-type yes on a file without two types throws UsageError.
int run_with_options(const CommandLine& cl);

}   // namespace varisp
