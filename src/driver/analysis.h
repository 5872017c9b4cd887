// The analysis as a library, for every front end (the console program, a scripted run, the
// R package). A run calls, in order:
//   read_dataset(path)                                  the data set as read   (input/dataset.h)
//   distanceclasses(data)                               the class table        (spatial/classes.h)
//   analyse_observed(data, classes, by_type, threads)   the observed results   (stats/observed.h)
//   run_permutation_tests(...)                          the P value summaries, with progress
//   correlationcoefficients(data)                       the correlations       (stats/correlation.h)
// and the report writers of report/report.h. Every fault throws FatalError carrying the
// program's message; nothing here exits, pauses, asks or writes the error file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "driver/options.h"
#include "driver/permute.h"
#include "input/dataset.h"
#include "numeric/message.h"
#include "numeric/resample.h"
#include "report/tables.h"
#include "spatial/classes.h"
#include "stats/correlation.h"
#include "stats/observed.h"

namespace varisp {

// The generator's state before the first draw of a run seeded with seed (1..2147483646).
inline std::int32_t generator_state(int seed) { return -seed; }

// Threads for the permutation tests: requested when positive, else every hardware thread
// (VARISP_THREADS caps).
int permutation_threads(int requested);

// The permutation tests of the observed results with nperm permutations and the options'
// threads, drawing from ranstate.
PermutationSummary run_permutation_tests(const Dataset& data, const ClassTable& classes,
                                         const Observed& observed, const RunOptions& options,
                                         std::int32_t& ranstate, const Progress& progress);

// What run.tsv records of a run with these options (version, seed, answers, threads,
// distance); the caller adds the output file and the start time.
RunInfo run_info(const Dataset& data, const RunOptions& options, bool seed_from_option);

// The console's progress: the scheme headers and a number every nperm / 20 permutations.
Progress console_progress(int nperm);

// Where and how the report of a run is written.
struct Reporting {
    ReportSink out;
    PermutationEngine engine = permute_fast;
    Progress progress;
};

// What a run computes once its answers are known.
struct Analysis {
    Observed observed;
    std::optional<PermutationSummary> tests;   // when the tests ran
    Correlations correlations;
};

// Everything after the answers are known, as the console program writes it: the observed
// results and their tables, the permutation tests (when options.runs_tests()) and their P
// values, the correlations and, when asked for, the matrices.
Analysis analyse_and_report(const Dataset& data, const ClassTable& classes, const RunOptions& options,
                            std::int32_t& ranstate, const Reporting& how);

}   // namespace varisp
