// The console program: the run of one data file with the dialogue.
#pragma once

#include <optional>

namespace varisp {

// The whole run; returns the exit status of a completed run (0). Fatal errors throw
// FatalError (main shows them). seed: the generator seed (the clock's when absent); the
// shipped program always uses the clock.
int run(int argc, char** argv, std::optional<int> seed = std::nullopt);

}   // namespace varisp
