/*
 * Carries one run from the observed statistics to the matrices, writing each part of the report as
 * soon as it is ready. The engine held in the settings supplies both the observing and the
 * permuting function, and the tables left by the first feed the second and later the matrices.
 * With a null report sink the statistics are computed just the same and nothing is written. One
 * stop poll is handed to every stage that passes over the pairs.
 */
#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include "analysis/analysis.h"

#include <algorithm>

#include "engines/specified/specified.h"
#include "numeric/parallel.h"
#include "report/report.h"
#include "spatial/distances.h"

namespace varisp {

bool RunSettings::runs_tests() const { return nperm >= kMinPermutations && nperm <= kMaxPermutations; }

int run_threads(std::optional<int> requested) {
    // A request of 0 becomes 1, and 64 asked on 8 hardware threads becomes 8; VARISP_THREADS plays
    // no part once a number is requested.
    return requested ? std::clamp(*requested, 1, hardware_threads()) : thread_count();
}

namespace {

// The progress of the observed statistics' pass, for its hook, and the run's stop poll.
PassTick observed_tick(const Reporting& how) {
    PassTick tick;
    tick.stop = how.stop;
    if (!how.progress.pass) return tick;
    const auto& pass = how.progress.pass;
    // The hook is captured by reference, so the caller's Reporting must outlive the tick.
    tick.told = [&pass](double fraction) { return pass("observed", fraction); };
    return tick;
}

}   // namespace

Analysis analyse_and_report(const Dataset& data, const ClassTable& classes, const RunSettings& settings,
                            Generator& generator, const Reporting& how) {
    Analysis analysis;
    Observation observation = settings.engine.observe(ObservationJob{
        data, classes, settings.by_type, settings.threads, settings.extra, observed_tick(how)});
    analysis.observed = std::move(observation.observed);
    analysis.tables = std::move(observation.tables);
    const Observed& observed = analysis.observed;
    if (how.out != nullptr) writeresults(*how.out, data, classes, observed);
    if (settings.runs_tests()) {
        PermutationJob job{data,           classes,          observed, *analysis.tables,
                           settings.nperm, settings.threads, how.share};
        job.stop = how.stop;
        analysis.tests = permutation_tests(job, settings.engine.permute, generator, how.progress);
        if (how.out != nullptr) writepvalues(*how.out, data, classes, observed, *analysis.tests);
    }
    analysis.correlations = correlationcoefficients(data, how.stop);
    if (how.out != nullptr) writecorrelations(*how.out, data, analysis.correlations);
    // The pair coefficients come from the specified engine's tables. check_options refuses
    // matrices with the large engine, but a direct caller must keep to that itself.
    if (settings.matrixopt != 0 && how.out != nullptr) {
        FMatrix dist = matrix(0, data.nind, 0, data.nind);
        distancematrix(data.nind, data.xcoord, data.ycoord, data.distance, dist);
        writematrices(*how.out, data, specified_tables(*analysis.tables).paircoef, dist, settings.matrixopt);
    }
    return analysis;
}

}   // namespace varisp
