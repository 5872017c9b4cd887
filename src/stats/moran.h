// Moran's I per distance class and the regressions of the pairwise coefficients on
// distance and log distance, for every variable row and analysis.
#pragma once

#include <vector>

#include "numeric/layout.h"
#include "numeric/offset_array.h"

namespace varisp {

// Regression sums of one analysis over its pairs at positive distance: the pair count and
// the double sums of p, p*p, d, d*d, L, L*L, d*p, L*p (p coefficient, d distance, L ln d).
struct RegressionSums {
    int n = 0;
    double p = 0, pp = 0, d = 0, dd = 0, l = 0, ll = 0, dp = 0, lp = 0;
};

// The corrected sum of squares of the coefficients below which they count as not varying.
inline constexpr double kMinCoefficientVariation = 1e-5;

// Writes columns -7..-4 of one row from the sums (kMissingCode where undefined).
void regression_statistics(const RegressionSums& s, OffsetRow<float> row);

}   // namespace varisp
