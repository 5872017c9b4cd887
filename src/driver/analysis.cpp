/*
 * Takes a data set and its class table through the whole analysis and writes each section of the
 * report as soon as its results exist. The observed results come first because the permutation
 * tests and most of the writers need them. The generator state is passed by reference down to the
 * tests, so the caller's variable is the one they work on. A FatalError partway through leaves the
 * earlier sections already handed to the sink.
 */
#include "driver/analysis.h"

#include <cstdio>

#include "driver/cli.h"
#include "numeric/parallel.h"
#include "report/report.h"
#include "spatial/distances.h"

namespace varisp {

// The tests and run_info both resolve the request here, so the recorded thread count follows the
// same rule as the one used.
int permutation_threads(int requested) { return requested > 0 ? requested : thread_count(); }

// The engine is fixed to permute_fast here, whereas analyse_and_report takes it from its Reporting
// argument.
PermutationSummary run_permutation_tests(const Dataset& data, const ClassTable& classes,
                                         const Observed& observed, const RunOptions& options,
                                         std::int32_t& ranstate, const Progress& progress) {
    const PermutationJob job{data, classes, observed, options.nperm, permutation_threads(options.threads)};
    return permutation_tests(job, permute_fast, ranstate, progress);
}

RunInfo run_info(const Dataset& data, const RunOptions& options, bool seed_from_option) {
    RunInfo info;
    info.version = kVersion;
    info.seed = options.seed.value_or(0);
    info.seed_from_option = seed_from_option;
    // A run whose options call for no tests is recorded with 0 permutations, whatever nperm holds.
    info.nperm = options.runs_tests() ? options.nperm : 0;
    info.by_type = options.by_type;
    info.matrixopt = options.matrixopt;
    info.threads = permutation_threads(options.threads);
    info.distance = data.distance == Distance::great_circle ? "great-circle" : "euclidean";
    return info;
}

Progress console_progress(int nperm) {
    const int every = nperm / 20 > 0 ? nperm / 20 : 1;   // the tests run at least 40
    Progress progress;
    progress.begin = [](int scheme) {
        std::printf(scheme == 1 ? "\nPermutations of individuals\n" : "\nPermutations of groups\n");
    };
    // every is captured by value because the callback outlives this function's locals.
    progress.done = [every](int p) {
        if (p % every == 0) {
            std::printf(" %i", p);
            std::fflush(stdout);
        }
        return true;
    };
    return progress;
}

Analysis analyse_and_report(const Dataset& data, const ClassTable& classes, const RunOptions& options,
                            std::int32_t& ranstate, const Reporting& how) {
    Analysis analysis;
    const int threads = permutation_threads(options.threads);
    analysis.observed = analyse_observed(data, classes, options.by_type, threads);
    const Observed& observed = analysis.observed;
    writeresults(how.out, data, classes, observed);
    // Without tests, analysis.tests stays empty, so callers must check it before reading it.
    if (options.runs_tests()) {
        const PermutationJob job{data, classes, observed, options.nperm, threads};
        analysis.tests = permutation_tests(job, how.engine, ranstate, how.progress);
        writepvalues(how.out, data, classes, observed, *analysis.tests);
    }
    analysis.correlations = correlationcoefficients(data);
    writecorrelations(how.out, data, analysis.correlations);
    if (options.matrixopt != 0) {
        // Distances between individuals are built only for this section, which spares other runs a
        // matrix that grows with the square of nind.
        FMatrix dist = matrix(0, data.nind, 0, data.nind);
        distancematrix(data.nind, data.xcoord, data.ycoord, data.distance, dist);
        writematrices(how.out, data, observed, dist, options.matrixopt);
    }
    return analysis;
}

}   // namespace varisp
