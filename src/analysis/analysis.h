// The run sequence of the library: after the data set and the classes, the observed results
// and their tables, the permutation tests and their P values, the correlations and, when
// asked for, the matrices. analyse() (varisp.h) drives it; the tests, the benchmarks and the
// fuzz targets call it directly to choose the engine (RunSettings::engine).
#pragma once

#include <memory>
#include <optional>

#include "analysis/options.h"
#include "engines/engine.h"
#include "input/dataset.h"
#include "numeric/random.h"
#include "numeric/stop_poll.h"
#include "spatial/classes.h"
#include "stats/correlation.h"
#include "stats/observed.h"
#include "stats/resample.h"
#include "varisp.h"

namespace varisp {

// Threads for a run: requested (at least 1) capped at the hardware threads, or when not
// requested every hardware thread (VARISP_THREADS caps).
int run_threads(std::optional<int> requested);

// Where and how the report of a run is written.
struct Reporting {
    const ReportSink* out = nullptr;   // no report when null
    Progress progress;
    const Share* share = nullptr;   // a rank of a job
    StopPoll* stop = nullptr;       // asked (on the calling thread) in every pass, from progress.go_on
};

// What a run computes.
struct Analysis {
    Observed observed;
    std::unique_ptr<const EngineTables> tables;   // the engine's own (the matrices read the specified one's)
    std::optional<PermutationSummary> tests;      // when the tests ran
    Correlations correlations;
};

// Everything after the answers are known: the observed results, the permutation tests (when
// settings.runs_tests()), the correlations, each written to the report as it is ready, and
// the matrices report when asked for.
Analysis analyse_and_report(const Dataset& data, const ClassTable& classes, const RunSettings& settings,
                            Generator& generator, const Reporting& how);

}   // namespace varisp
