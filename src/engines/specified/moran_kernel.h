// Moran's I and the distance regressions of one arrangement of individuals on the fixed
// positions, from the position-pair tables and the pair-major coefficients. Every float
// and double sum adds the same terms in the same (i, then j) pair order as the
// literal computation, so the results are bit-identical to it.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engines/specified/paircoef.h"
#include "engines/specified/position_pairs.h"
#include "numeric/offset_array.h"
#include "numeric/stop_poll.h"
#include "stats/design.h"

namespace varisp {

// With analyses by type, the pairs of each tile of the coefficient layout that enter each
// analysis. They depend on the individuals' types only, never on where the individuals
// stand (permutations keep every individual's type), so they are listed once per run.
struct AnalysisLists {
    std::vector<std::uint8_t> pick;   // positions in their tile, in pair order
    std::vector<std::size_t> start;   // list of tile T, analysis a: pick[start[5T+a] .. start[5T+a+1])
};
AnalysisLists make_analysis_lists(const Design& design);

// What every arrangement's statistics are computed from; fixed for a run.
struct KernelInput {
    const PositionPairs& pairs;   // class, float distance and log distance per pair of positions
    const PairCoef& coef;         // coefficients per pair of individuals
    const Design& design;         // set of each individual and the analyses computed
    int nclass;                   // >= 1
    const AnalysisLists& lists;   // with analyses by type
    // Polled every kPollTiles tiles of a sweep: when it says stop, the sweep ends at once and
    // its statistics are not to be used.
    StopPoll* stop = nullptr;
};
inline constexpr std::size_t kPollTiles = 256;

// An arrangement: position_of[i] is the position (an individual's place as read) at which
// individual i stands. The identity is the observed data.
using Arrangement = const int*;

// The layout of one block's regression sums: reg[block][sum][lane], a lane per slot of the
// block, so each sum of four rows is one AVX2 register of doubles.
enum RegressionSum : int {
    kSumMissing,   // pairs at positive distance without a coefficient (a count, in a double)
    kSumP,
    kSumPP,
    kSumD,
    kSumDD,
    kSumL,
    kSumLL,
    kSumDP,
    kSumLP,
    kRegressionSums
};
inline constexpr int kLanes = 4;   // slots per block

// What one pair of the current tile contributes, and the walk over the pairs of one
// arrangement (kept between tiles).
struct PairWalk {
    const PositionPairs* pp = nullptr;
    Arrangement position_of = nullptr;
    int n = 0, i = 0, j = 1;
    bool run = true;   // every individual from i+1 to j-1 stands at float distance 0 from i
};

// Accumulators and tile buffers of one arrangement in flight. Made once per thread and
// arrangement slot before any worker starts, so a worker never allocates.
struct MoranScratch {
    int nanalyses = 0;
    // Per analysis, slots padded to stride:
    //   sums[c][slot] float class sums; missing[c][slot] missing coefficients among the
    //   pairs of class c (integer counts, exact); reg[block][sum][lane] (RegressionSum).
    // Per analysis, shared by every complete row: pairs per class, and the regression
    // count and the d, d*d, L, L*L sums over the pairs at positive distance (pair order).
    std::vector<std::vector<float>> sums;
    std::vector<std::vector<int>> missing;
    std::vector<std::vector<double>> reg;
    std::vector<std::vector<long long>> pairs_in_class;
    std::vector<long long> regression_pairs;
    std::vector<std::array<double, 4>> shared;
    // What each pair of the current tile contributes: class, and its distance and log
    // distance as doubles (0, 0 outside the regressions).
    std::vector<std::uint8_t> tile_cls;
    std::vector<double> tile_terms;   // [pair][2]
    std::vector<long long> hist;      // [class][4]: pairs per class, four interleaved counts
    PairWalk walk;
};

MoranScratch make_moran_scratch(const KernelInput& in);
// Bytes of one arrangement's class and regression sums (the part of its scratch that every
// tile updates).
std::size_t accumulator_bytes(const KernelInput& in);

// Statistics of one arrangement: fills moran[a] columns 1..nclass and -7..-4 for the
// computed analyses (with analyses by type, analysis 0's class columns are kMissingCode).
void moran_of_arrangement(const KernelInput& in, Arrangement position_of, MoranScratch& scratch,
                          std::vector<FMatrix>& moran);

// With analyses by type, the overall analysis computed in the same sweep: its input (analysis
// 0 on its own coefficients) and a scratch per arrangement. None when `in` is null.
struct OverallSweep {
    const KernelInput* in = nullptr;
    MoranScratch* scratch = nullptr;   // [arrangement]
};

// The same for several arrangements at once (arrangement g: position_of[g], scratch[g],
// moran[g]): the coefficients are read from memory once for all of them. With `overall`,
// also analysis 0 into moran[g][0], from the same look-up of each pair's class and distance.
void moran_of_arrangements(const KernelInput& in, const Arrangement* position_of, int count,
                           MoranScratch* scratch, std::vector<FMatrix>* moran, OverallSweep overall = {});

// Only Moran's I of class 1 (the intra-group class), for the permutations of individuals
// when individuals share locations: they test nothing else. Writes column 1 of moran[a]
// for every analysis (kMissingCode where the class has no pair), exactly as the full
// computation would; visits the coefficients of class-1 pairs only.
void class_one_of_arrangement(const KernelInput& in, Arrangement position_of, MoranScratch& scratch,
                              std::vector<FMatrix>& moran);

// The full statistics through the portable per-pair path (machines without AVX2, tests).
void moran_of_arrangement_portable(const KernelInput& in, Arrangement position_of, MoranScratch& scratch,
                                   std::vector<FMatrix>& moran);

}   // namespace varisp
