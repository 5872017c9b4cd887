// Moran's I of a distance class and the regressions of the pairwise coefficients on distance
// and log distance, as both engines form them from the sums over a class's pairs.
#pragma once

#include <cmath>

#include "numeric/layout.h"
#include "numeric/missing.h"
#include "numeric/offset_array.h"

namespace varisp {

// Moran's I of a class: the mean of the pairwise coefficients p_ij = z_i z_j + 1/(n - 1) of
// its pairs (z = (x - m)/s the standardised values of the n individuals with a value), from
// their sum and number; kMissingCode without a pair.
inline float moran_of(double coefficient_sum, double pairs) {
    return pairs == 0.0 ? kMissingCode : float(coefficient_sum / pairs);
}

// The same mean from the sum of the products Σ z_i z_j, which the large engine's permutations
// sum (Σ p = Σ z_i z_j + N/(n - 1)): I = Σ z_i z_j / N + 1/(n - 1), in double (the averages over
// variables are formed from it before rounding); NaN without a pair.
inline double moran_of_products(double products, double pairs, double n) {
    return pairs == 0.0 ? std::nan("") : products / pairs + 1.0 / (n - 1.0);
}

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
