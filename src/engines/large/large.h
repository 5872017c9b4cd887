// The large engine, for data sets of any size up to kMaxLargeIndividuals: every statistic
// summed pair by pair in passes over the pairs of places, storing nothing of size n^2; the
// analysis over all individuals alone, its class statistics tested (the regressions stay
// untested).
#pragma once

#include <vector>

#include "engines/permute.h"
#include "numeric/pass_progress.h"

namespace varisp {

// The variables as the engine takes them: z = (x - m) / s per individual (NaN where missing;
// m the double mean, s^2 the float variance that the coefficients divide by), for the
// variables whose coefficients are defined.
struct LargeVariables {
    std::vector<int> valid;               // those variables, ascending
    std::vector<std::vector<double>> z;   // per variable (empty when not valid), per individual
    std::vector<int> count;               // per valid variable: n_k
    std::vector<bool> complete;           // per valid variable: a value for every individual
    bool all_complete = true;
    bool averages_linear = false;   // the averages' statistics are those of the variables combined
};

// What the engine keeps for its tests, computed pair by pair without any pairwise table: the
// variables, and with the statistics beyond the report each individual's pairs per class
// ([i * nclass + c - 1]).
struct LargeTables final : EngineTables {
    LargeVariables variables;
    std::vector<int> degree;
    Engine engine() const override { return Engine::large; }
};

// The tables of an observation of this engine (std::bad_cast for another engine's).
inline const LargeTables& large_tables(const EngineTables& tables) {
    return dynamic_cast<const LargeTables&>(tables);
}

// The observed analysis over all individuals, computed pair by pair with no table of all
// pairs: memory that grows with the individuals, not with the pairs. Moran's I, the
// regressions and Geary's c in double precision (within rounding of the specified engine's,
// not to the bit); the pair passes run on up to `threads` threads, with results that do not
// depend on them.
Observation analyse_observed_large(const Dataset& data, const ClassTable& classes, int threads, bool extra,
                                   const PassTick& tick = {});

// The engine's tests: each batch of arrangements is evaluated in one pass over the pairs of
// places. The same draws from the generator as the other engines; statistics in double
// precision, the same on any number of threads.
PermutedStatistics permute_large(const PermutationJob& job, Generator& generator, const Progress& progress);

}   // namespace varisp
