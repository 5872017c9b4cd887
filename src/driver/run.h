// The run of one data file: the driver's arrays and the fixed order of the steps.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "numeric/missing.h"
#include "numeric/offset_array.h"
#include "spatial/position_pairs.h"
#include "stats/paircoef.h"

namespace varisp {

inline constexpr int kMinPermutations = 40;
inline constexpr int kMaxPermutations = 10000;

// Every array and count of a run, under the names all parts use.
struct Run {
    std::string inputfile = "qin.txt", outputfile = "qout.txt";
    int nind = 0, nvar = 0, nclass = 0, kfirst = 0, nadditional = 0;
    float missval = 0.0f;
    std::vector<std::string> varname, indname;
    DVector maxdist;
    DVector xcoord, ycoord;
    FMatrix values;
    IVector indtype;
    int ntypes = 0;
    std::string typename1, typename2;
    int typecount[3] = {0, 0, 0};
    int nloc[3] = {0, 0, 0};
    std::vector<IVector> nmiss;
    std::vector<FMatrix> partic;
    std::vector<IVector> npairs;
    std::vector<DVector> meandist;
    int nperm = 0, matrixopt = 0;
    int nanalyses = 1, nsets = 1, firstset = 0;
    FMatrix dist;
    PairCoef paircoef;
    std::vector<FMatrix> moran;
    std::vector<FVector> mean, variance;
    F3Tensor corrcoef;
    std::int32_t ranstate = 0;
    PositionPairs pairs;   // per pair of positions: distance, log distance, class
};

// The whole run; returns the exit status of a completed run (0). Fatal errors throw
// FatalError after their message is written. seed: the generator seed (the clock's when
// absent); the shipped program always uses the clock.
int run(int argc, char** argv, std::optional<int> seed = std::nullopt);

// Steps up to the input summary and dialogue are split out for tests: reading and
// deriving (through the class table), then the analysis after the answers are known.
void read_and_prepare(Run& r);
void analyse_observed(Run& r);

// Everything after the dialogue: the observed statistics and results tables, the
// permutation tests with the given engine (when nperm is in range), the correlation
// reports and the matrices.
using PermutationEngine = void (*)(Run& r, std::vector<F3Tensor>& permstat);
void analyse_and_report(Run& r, PermutationEngine engine);

}  // namespace varisp
