// The observed results of a run: variable summaries, pairwise coefficients and Moran's I with
// the distance regressions for every analysis. Filled once, then only read: the permutation
// engines never change them.
#pragma once

#include <vector>

#include "engines/specified/moran_kernel.h"
#include "engines/specified/paircoef.h"
#include "engines/specified/position_pairs.h"
#include "input/dataset.h"
#include "numeric/offset_array.h"
#include "spatial/classes.h"
#include "stats/design.h"
#include "stats/geary.h"

namespace varisp {

// The variables as the large engine takes them: z = (x - m) / s per individual (NaN
// where missing; m the double mean, s^2 the float variance that the coefficients divide by),
// for the variables whose coefficients are defined.
struct LargeVariables {
    std::vector<int> valid;               // those variables, ascending
    std::vector<std::vector<double>> z;   // per variable (empty when not valid), per individual
    std::vector<int> count;               // per valid variable: n_k
    std::vector<bool> complete;           // per valid variable: a value for every individual
    bool all_complete = true;
    bool averages_linear = false;   // the averages' statistics are those of the variables combined
};

// What the specified engine computes once and reads after every arrangement: the pairwise
// coefficients, the table of pairs of positions (when there is a class) and, with analyses by
// type, the pairs of each analysis.
struct SpecifiedObserved {
    PairCoef paircoef;     // rows kfirst..nvar-1, pairs i < j
    PositionPairs pairs;   // per pair of positions, when there is a class
    AnalysisLists lists;   // the pairs of each analysis, with analyses by type
    // With the overall analysis by type (design.overall): analysis 0's own coefficients,
    // from set 0's moments as without types, and the design they are read with (one set,
    // one analysis).
    Design overall_design;
    PairCoef overall_paircoef;
};

// What the large engine keeps instead, computed pair by pair without any pairwise table: the
// variables, and with the statistics beyond the report each individual's pairs per class
// ([i * nclass + c - 1]).
struct LargeObserved {
    bool made = false;   // the large engine made these results
    LargeVariables variables;
    std::vector<int> degree;
};

struct Observed {
    Design design;
    std::vector<FVector> mean, variance;   // per set 0..nsets-1, variables 0..nvar-1
    std::vector<FMatrix> moran;            // per analysis: rows kfirst..nvar-1, columns -7..nclass+2
    // The statistics beyond the report, when asked for (extra): the permutations' standard
    // deviations, and where there is an analysis over all individuals with a class
    // (has_geary) Geary's c in the shape of moran[0] (the variables, columns 1..nclass;
    // kMissingCode elsewhere), what each arrangement's c is computed from, and the analytic
    // moments.
    bool extra = false;
    bool has_geary = false;
    GearyInput geary_input;
    FMatrix geary;
    std::vector<AnalyticMoments> moments;   // [variable * nclass + c - 1]
    // Each engine's own tables; the other engine's stay empty.
    SpecifiedObserved specified;
    LargeObserved large;
};

// The kernels' view of the observed results (nclass >= 1).
inline KernelInput kernel_input(const Observed& observed, int nclass, StopPoll* stop = nullptr) {
    return KernelInput{observed.specified.pairs, observed.specified.paircoef,
                       observed.design,          nclass,
                       observed.specified.lists, stop};
}

// The kernels' view of the overall analysis by type: analysis 0 alone, on its own coefficients.
inline KernelInput overall_kernel_input(const Observed& observed, int nclass, StopPoll* stop = nullptr) {
    return KernelInput{observed.specified.pairs,          observed.specified.overall_paircoef,
                       observed.specified.overall_design, nclass,
                       observed.specified.lists,          stop};
}

// The whole observed analysis of the data set on the given classes; the pairwise coefficients
// are computed on up to `threads` threads (the results do not depend on them). With extra,
// also the statistics beyond the report. stop, when given, is polled in every pass over the
// pairs (RunStopped when it says so).
Observed analyse_observed(const Dataset& data, const ClassTable& classes, bool by_type, int threads = 1,
                          bool extra = false, StopPoll* stop = nullptr);

// The same for the analysis over all individuals, computed pair by pair with no table of all
// pairs: memory that grows with the individuals, not with the pairs. Moran's I, the
// regressions and Geary's c in double precision (within rounding of the above, not to the
// bit); the pair passes run on up to `threads` threads, with results that do not depend on
// them.
Observed analyse_observed_large(const Dataset& data, const ClassTable& classes, int threads, bool extra,
                                const PassTick& tick = {});

// A matrix per analysis with every cell the missing code (rows kfirst..nvar-1, columns
// -7..nclass+2), the shape of Moran's I and of every permuted copy of it.
std::vector<FMatrix> make_moran(int nvar, int nclass, int nanalyses);

}   // namespace varisp
