// Moran's I and the distance regressions of one arrangement of individuals on the fixed
// positions, from the position-pair tables and the pair-major coefficients. Every float
// and double sum adds the same terms in the same (i, then j) pair order as the
// straightforward computation, so the results are bit-identical to it.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "numeric/offset_array.h"
#include "spatial/position_pairs.h"
#include "stats/paircoef.h"

namespace varisp {

// Accumulators and tile buffers of one thread.
struct MoranScratch {
    int nanalyses = 0;
    // Per analysis, slots padded to stride:
    //   sums[c][slot] float class sums; missing[c][slot] missing coefficients among the
    //   pairs of class c (integer counts, exact);
    //   reg[block of four slots][sum][lane] doubles: the regression sums (missing count,
    //   p, p*p, d, d*d, L, L*L, d*p, L*p); complete slots use only p, p*p, d*p, L*p.
    // Per analysis, shared by every complete row: pairs per class, and the regression
    // count and the d, d*d, L, L*L sums over the pairs at positive distance (pair order).
    std::vector<std::vector<float>> sums;
    std::vector<std::vector<int>> missing;
    std::vector<std::vector<double>> reg;
    std::vector<std::vector<long long>> pairs_in_class;
    std::vector<long long> regression_pairs;
    std::vector<std::array<double, 4>> shared;
    // What each pair of the current tile contributes: class, the analyses it enters (bit
    // a), and its distance and log distance as doubles (0, 0 outside the regressions).
    std::vector<std::uint8_t> tile_cls, tile_analyses;
    std::vector<double> tile_terms;   // [pair][2]
};

MoranScratch make_moran_scratch(int nclass, const PairCoef& coef, int nanalyses);

// Statistics of the arrangement in which individual i stands at position who[i]: fills
// moran[a] columns 1..nclass and -7..-4 for the computed analyses (0 without analyses by
// type, 1..4 with them; with them, analysis 0's class columns are missing_code). nclass > 0.
void moran_of_arrangement(const PositionPairs& pp, const PairCoef& coef, const int* who,
                          const IVector& indtype, bool by_type, int nclass, float missing_code,
                          MoranScratch& scratch, std::vector<FMatrix>& moran);

// Only Moran's I of class 1 (the intra-group class), for the permutations of individuals
// when individuals share locations: they test nothing else. Writes column 1 of moran[a]
// for every analysis (missing_code where the class has no pair), exactly as the full
// computation would; visits the coefficients of class-1 pairs only.
void class_one_of_arrangement(const PositionPairs& pp, const PairCoef& coef, const int* who,
                              const IVector& indtype, bool by_type, float missing_code,
                              MoranScratch& scratch, std::vector<FMatrix>& moran);

// The same for several arrangements at once (arrangement g: who[g], scratch[g],
// moran[g]): the coefficients are read from memory once for all of them.
void moran_of_arrangements(const PositionPairs& pp, const PairCoef& coef, const int* const* who, int count,
                           const IVector& indtype, bool by_type, int nclass, float missing_code,
                           MoranScratch* scratch, std::vector<FMatrix>* moran);

// The same through the portable per-pair path (machines without AVX2, and tests).
void moran_of_arrangement_portable(const PositionPairs& pp, const PairCoef& coef, const int* who,
                                   const IVector& indtype, bool by_type, int nclass,
                                   float missing_code, MoranScratch& scratch,
                                   std::vector<FMatrix>& moran);

}  // namespace varisp
