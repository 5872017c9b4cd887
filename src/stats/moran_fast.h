// Moran's I and the distance regressions of one arrangement of individuals on the fixed
// positions, from the position-pair tables and the pair-major coefficients. Every float
// and double sum adds the same terms in the same (i, then j) pair order as the
// straightforward computation, so the results are bit-identical to it.
#pragma once

#include <vector>

#include "numeric/offset_array.h"
#include "spatial/position_pairs.h"
#include "stats/paircoef.h"

namespace varisp {

// Accumulators of one thread, for every analysis.
struct MoranScratch {
    int nclass = 0, n_rows = 0, nanalyses = 0;
    // Per analysis: class sums [c][row] (float), counts [c][row], and the nine regression
    // sums per row (count, p, p*p, d, d*d, L, L*L, d*p, L*p), [9][row] in double.
    std::vector<std::vector<float>> sums;
    std::vector<std::vector<int>> counts;
    std::vector<std::vector<double>> reg;
};

MoranScratch make_moran_scratch(int nclass, int n_rows, int nanalyses);

// Statistics of the arrangement in which individual i stands at position who[i]: fills
// moran[a] columns 1..nclass and -7..-4 for the computed analyses (0 without analyses by
// type, 1..4 with them; with them, analysis 0's class columns are missing_code). nclass > 0.
// typesum[i] is indtype[i] (used with analyses by type only).
void moran_of_arrangement(const PositionPairs& pp, const PairCoef& coef, const int* who,
                          const IVector& indtype, bool by_type, int nclass, float missing_code,
                          MoranScratch& scratch, std::vector<FMatrix>& moran);

}  // namespace varisp
