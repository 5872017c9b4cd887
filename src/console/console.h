// The console program's own side of a run: what goes to the console alone (the pauses and
// the progress of the permutation tests), the message writer that echoes a text and appends
// it to a file, and the end of a fatal error.
#pragma once

#include <functional>
#include <string>

#include "varisp.h"

namespace varisp {

// Where the program logs its fatal errors: emptied at the start of every run.
inline constexpr const char* kErrorFileName = "error.txt";

// The report's echo on the console: the text on standard output, unchanged.
void echo_on_console(const std::string& text);

// Prints the pause prompt on the console and reads one character (end of input goes on).
void pause_for_return();

// The progress of the permutation tests on the console: the scheme headers and a number
// every nperm / 20 permutations; and that of the passes over all pairs of a large data set.
Progress console_progress(int nperm);

// The progress of the passes over all pairs on the console (never in the report): a line
// naming each pass, then its percentage every tenth.
std::function<bool(const std::string&, double)> pass_progress();

// The end of a fatal error: the message on standard output and at the end of error.txt
// (only on standard output when it is a failure to write), the hint on standard error.
void show_fatal(const FatalError& error);

// The same in a run with options: also on standard error ("varisp: " and the message, with a
// final line feed), where scripts look for it; with quiet there and in error.txt alone.
void show_fatal_with_options(const FatalError& error, bool quiet);

}   // namespace varisp
