// Geary's c of a class and the analytic (normal and randomization) moments of Moran's I and of
// c, as both engines form them from a class's sums.
//
// c costs little beyond I. Over the N_c pairs of class c whose two values are present, with
// z = (x - m)/s (m the double mean, s² the float variance that the coefficients divide by),
//   Σ (x_i - x_j)² / s² = Σ_i k_i(c) z_i² - 2 Σ z_i z_j,
// where k_i(c) counts individual i's pairs of class c, and the cross-products are what the
// walk of Moran's I sums: Σ z_i z_j = N_c (I_c - 1/(n - 1)). Hence
//   c = (n - 1) L_c / (2 n N_c) - (n - 1)/n · I_c + 1/n,   L_c = Σ_i k_i(c) z_i²,
// and L_c needs each individual's pairs per class and, for a variable with missing values,
// those with the present values alone: each engine has its own way to sum them.
#pragma once

#include <cmath>
#include <limits>
#include <vector>

#include "input/dataset.h"

namespace varisp {

// c of a class from L = Σ (z_i² + z_j²) over its pairs with two values, their number and
// the class's Moran's I as stored (a float): every engine forms c the same way, so that c
// ties where I ties.
inline float geary_of(double n, double l, double pairs, float moran_i) {
    return float((n - 1.0) * l / (2.0 * n * pairs) - (n - 1.0) / n * double(moran_i) + 1.0 / n);
}

// c of a class is exactly 0 when every pair of the class with two values joins two equal
// values, but the sums it is formed from cancel: below this the pairs are looked at.
inline constexpr double kGearyNearZero = 1e-3;

// c of a class as every engine gives it: geary_of, made exactly 0 when it is near 0 and
// joins_equal() (class_joins_equal_values below, asked only then) finds that every pair of the
// class joins two equal values.
template <class JoinsEqual>
float geary_of_class(double n, double l, double pairs, float moran_i, JoinsEqual&& joins_equal) {
    const float value = geary_of(n, l, pairs, moran_i);
    return std::fabs(value) < kGearyNearZero && joins_equal() ? 0.0f : value;
}

// A variable's values, and the individuals with a value other than the most frequent one
// (ties: the smallest value), ascending: every pair of unequal values has one of them.
struct EqualValues {
    std::vector<float> value;   // per individual, as read
    float missval = 0.0f;
    std::vector<int> unusual;
};
EqualValues equal_values_of(const Dataset& data, int variable);

// Whether every pair of class c (individuals with two values, individual i standing at place
// where[i]) joins two equal values, so that c is exactly 0: class_of(p, q) gives the class of
// the pair of places p and q as the engine has it. Looks at the pairs of the unusual
// individuals only; false, as if unsure, when those are too many to look at.
template <class ClassOf>
bool class_joins_equal_values(const EqualValues& v, const int* where, int c, ClassOf&& class_of) {
    constexpr double kMostPairs = double(1 << 28);
    const int n = int(v.value.size());
    if (double(v.unusual.size()) * double(n) > kMostPairs) return false;
    for (int i : v.unusual) {
        const float xi = v.value[std::size_t(i)];
        for (int j = 0; j < n; ++j) {
            const float xj = v.value[std::size_t(j)];
            if (j == i || xj == v.missval || xj == xi) continue;
            if (class_of(where[i], where[j]) == c) return false;
        }
    }
    return true;
}

// The moments of one class of one variable under the null hypothesis, on the scale of the
// reported statistic; NaN where undefined (fewer than two pairs; randomization needs n >= 4;
// a variance that is not positive).
struct AnalyticMoments {
    double i_expected = std::numeric_limits<double>::quiet_NaN(), i_normal = i_expected,
           i_random = i_expected;
    double c_expected = i_expected, c_normal = i_expected, c_random = i_expected;
};

// A variable's spread for its moments: n, the values present, and Σ (x - m)², Σ (x - m)⁴ over
// them (on any scale: the kurtosis does not depend on it).
struct ValueSpread {
    int count = 0;
    double sum2 = 0, sum4 = 0;
};

// The moments of one class of one variable from the pairs per class of its individuals (with
// their values present): degree_sum = Σ k_i = 2 N_c, degree_squares = Σ k_i².
AnalyticMoments class_moments(const ValueSpread& values, double degree_sum, double degree_squares);

}   // namespace varisp
