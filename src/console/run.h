// The console program: the run of one data file, with the dialogue or from options.
#pragma once

#include "console/cli.h"
#include "console/job.h"

namespace varisp {

// The run of a command line: with --permutations scripted, else the dialogue; file names and
// seed as cl holds them (see options_of). Returns the exit status of a completed run (0).
// Fatal errors throw FatalError (main shows them); an option the library refuses throws
// ArgumentError before anything is written. In a job of several processes (always with
// --permutations) every rank runs it: rank 0 alone writes and speaks, and its report is
// appended when the job is done.
int run_console(const CommandLine& cl, Job& job);

}   // namespace varisp
