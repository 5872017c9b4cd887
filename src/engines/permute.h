// The permutation tests' skeleton, shared by every engine: the job, the permuted statistics
// and where each arrangement's go, the schemes run in the generator's order, a rank's share of
// the permutations and their gathering, and the summaries of every tested statistic.
#pragma once

#include <vector>

#include "engines/observation.h"
#include "engines/schemes.h"
#include "input/dataset.h"
#include "numeric/offset_array.h"
#include "numeric/random.h"
#include "spatial/classes.h"
#include "stats/resample.h"
#include "varisp.h"

namespace varisp {

// What the tests run on; only read.
struct PermutationJob {
    const Dataset& data;
    const ClassTable& classes;
    const Observed& observed;
    const EngineTables& tables;   // of the engine that made `observed`
    int nperm;
    int threads;                    // >= 1; the results do not depend on it
    const Share* share = nullptr;   // a rank of a job: its block of permutations alone
    StopPoll* stop = nullptr;       // polled in every sweep of the engines (RunStopped when it says so)
};

// The permutations this process evaluates, first..last: every one unless the job is shared.
std::pair<int, int> evaluated_permutations(const PermutationJob& job);

// moran[a][k][c][p] for every analysis a, row k and statistic column c: p = 0 the observed
// value, p = 1..nperm the value after permutation p of the scheme that tests it
// (scheme_testing). The tested analyses (first_analysis..nanalyses-1) are filled. geary:
// Geary's c in the same shape for the analysis over all individuals, when the observed
// results have it.
struct PermutedStatistics {
    std::vector<F3Tensor> moran;
    F3Tensor geary;
};

// An engine draws from the generator in the specified order and returns the permuted
// statistics; it changes nothing else.
using PermutationEngine = PermutedStatistics (*)(const PermutationJob& job, Generator& generator,
                                                 const Progress& progress);

// A copy of the observed statistics in entry 0, ready for the engines.
PermutedStatistics make_permstat(const PermutationJob& job);

// Where an arrangement's statistics go: the slot of its permutation p, and its scheme, whose
// tested statistics alone are copied (SchemeRun::tests).
struct Slot {
    int p;
    const SchemeRun& scheme;
};

// Copies what the scheme tests from one permutation's statistics into its slot of permstat.
void store_statistics(const PermutationJob& job, const std::vector<FMatrix>& moran, Slot slot,
                      PermutedStatistics& permstat);

// Copies what the scheme tests from one arrangement's statistics (rows and columns as
// make_moran gives them) into its slot of one tensor of permuted statistics.
void store_permuted(const FMatrix& values, int nvar, int nclass, Slot slot, F3Tensor& permstat);

// The skeleton of every engine: the two schemes in the order of the generator's draws. First
// the permutations of individuals, then, where places are shared, the permutations of groups.
// run_scheme(draw, SchemeRun) evaluates one scheme's permutations first..last, calling
// draw(position_of) for each in turn; those outside this process's share are drawn here and
// passed over, so that each arrangement is the one a whole run evaluates.
template <class RunScheme>
void for_each_scheme(const PermutationJob& job, Generator& generator, const Progress& progress,
                     RunScheme&& run_scheme) {
    const Design& design = job.observed.design;
    const std::pair<int, int> share = evaluated_permutations(job);
    std::vector<int> passed_over(static_cast<std::size_t>(job.data.nind));
    const auto run = [&](auto&& draw, Scheme scheme) {
        if (progress.begin) progress.begin(scheme);
        for (int p = 1; p < share.first; ++p) draw(passed_over.data());
        run_scheme(draw, SchemeRun{scheme, !all_alone(job.data), share.first, share.second});
        for (int p = share.second + 1; p <= job.nperm; ++p) draw(passed_over.data());
    };
    IndividualDraw individuals = make_individual_draw(design);
    run([&](int* position_of) { draw_individuals(design, individuals, generator, position_of); },
        Scheme::individuals);
    if (all_alone(job.data)) return;
    GroupDraw groups = make_group_draw(job.data, design);
    run([&](int* position_of) { draw_groups(design, groups, generator, position_of); }, Scheme::groups);
}

// The whole test: the engine, then the summaries of every tested statistic.
PermutationSummary permutation_tests(const PermutationJob& job, PermutationEngine engine,
                                     Generator& generator, const Progress& progress);

}   // namespace varisp
