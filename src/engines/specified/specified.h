// The specified engine, for up to kMaxIndividuals individuals: a table of every pair's
// coefficients and one of every pair of positions, made once by its observed pass, from which
// its kernel computes Moran's I, the regressions and Geary's c of each arrangement with the
// bits of the literal computation (moran_literal.h); the only engine with analyses by type and
// the matrices.
#pragma once

#include <vector>

#include "engines/permute.h"
#include "engines/specified/moran_kernel.h"
#include "engines/specified/paircoef.h"
#include "engines/specified/position_pairs.h"
#include "engines/specified/specified_geary.h"
#include "numeric/stop_poll.h"

namespace varisp {

// What the engine computes once and reads after every arrangement: the pairwise coefficients,
// the table of pairs of positions (when there is a class), with analyses by type the pairs of
// each analysis, and what Geary's c of every arrangement is made from.
struct SpecifiedTables final : EngineTables {
    PairCoef paircoef;     // rows kfirst..nvar-1, pairs i < j
    PositionPairs pairs;   // per pair of positions, when there is a class
    AnalysisLists lists;   // the pairs of each analysis, with analyses by type
    // With the overall analysis by type (design.overall): analysis 0's own coefficients,
    // from set 0's moments as without types, and the design they are read with (one set,
    // one analysis).
    Design overall_design;
    PairCoef overall_paircoef;
    GearyInput geary_input;   // with Geary's c (Observed::has_geary)
    Engine engine() const override { return Engine::specified; }
};

// The tables of an observation of this engine (std::bad_cast for another engine's).
inline const SpecifiedTables& specified_tables(const EngineTables& tables) {
    return dynamic_cast<const SpecifiedTables&>(tables);
}

// The kernels' view of the observed results (nclass >= 1).
inline KernelInput kernel_input(const Observed& observed, const SpecifiedTables& tables, int nclass,
                                StopPoll* stop = nullptr) {
    return KernelInput{tables.pairs, tables.paircoef, observed.design, nclass, tables.lists, stop};
}

// The kernels' view of the overall analysis by type: analysis 0 alone, on its own coefficients.
inline KernelInput overall_kernel_input(const SpecifiedTables& tables, int nclass, StopPoll* stop = nullptr) {
    return KernelInput{tables.pairs, tables.overall_paircoef, tables.overall_design, nclass, tables.lists,
                       stop};
}

// The whole observed analysis of the data set on the given classes; the pairwise coefficients
// are computed on up to `threads` threads (the results do not depend on them). With extra,
// also the statistics beyond the report. stop, when given, is polled in every pass over the
// pairs (RunStopped when it says so).
Observation analyse_observed(const Dataset& data, const ClassTable& classes, bool by_type, int threads = 1,
                             bool extra = false, StopPoll* stop = nullptr);

// The engine's tests: the position-pair tables of the observed results, pair-major
// coefficients read once per group of arrangements, groups evaluated on job.threads threads.
// Gives bit-identical statistics, progress and generator state to its literal form.
PermutedStatistics permute_specified(const PermutationJob& job, Generator& generator,
                                     const Progress& progress);

// The engine in its literal form, one step after the other: recomputes the distance matrix
// and Moran's I after every permutation. The oracle of the differential test and the
// baseline of the benchmarks.
PermutedStatistics permute_literal(const PermutationJob& job, Generator& generator, const Progress& progress);

// With Geary's c (job.observed.has_geary): c of the arrangement from its Moran's I, stored
// into its slot of permstat.geary as store_statistics stores what the scheme tests. scratch:
// made by make_geary_scratch(tables.geary_input), owned by the caller.
struct ArrangementGeary {
    Arrangement position_of;
    GearyScratch* scratch;
};
void store_geary(const PermutationJob& job, const std::vector<FMatrix>& moran, Slot slot,
                 ArrangementGeary arrangement, PermutedStatistics& permstat);

}   // namespace varisp
