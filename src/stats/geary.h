// Geary's c per distance class and the analytic (normal and randomization) moments of Moran's
// I and of c, for the variable rows of the analysis over all individuals.
//
// c costs little beyond I. Over the N_c pairs of class c whose two values are present, with
// z = (x - m)/s (m the double mean, s² the float variance that the coefficients divide by),
//   Σ (x_i - x_j)² / s² = Σ_i k_i(c) z_i² - 2 Σ z_i z_j,
// where k_i(c) counts individual i's pairs of class c, and the cross-products are what the
// walk of Moran's I sums: Σ z_i z_j = N_c (I_c - 1/(n - 1)). Hence
//   c = (n - 1) L_c / (2 n N_c) - (n - 1)/n · I_c + 1/n,   L_c = Σ_i k_i(c) z_i²,
// and L_c needs each position's pairs per class (counted once per run) and, for a variable
// with missing values, a walk over the pairs between the present and the missing values.
#pragma once

#include <limits>
#include <vector>

#include "engines/specified/moran_kernel.h"
#include "engines/specified/position_pairs.h"
#include "input/dataset.h"
#include "numeric/offset_array.h"
#include "spatial/classes.h"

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

// One variable with a variance: the values c is computed from.
struct GearyRow {
    int variable = 0;
    int count = 0;                       // n: individuals with a value
    std::vector<double> square;          // z_i², 0 where the value is missing
    std::vector<int> present, missing;   // the individuals with and without a value, ascending
    double sum2 = 0, sum4 = 0;           // Σ (x - m)², Σ (x - m)⁴ over the present values
    EqualValues equal;                   // for the classes whose c is exactly 0
};

// What c of every arrangement is computed from; fixed for a run.
struct GearyInput {
    int n = 0, nvar = 0, nclass = 0;
    std::vector<GearyRow> rows;   // the variables whose coefficients are defined
    std::vector<int> degree;      // [p * nclass + c - 1]: pairs of position p in class c with
                                  // the other positions, one individual at each
    // The first individuals of the location groups, ascending, and the same counts among them
    // alone (start_degree[p * nclass + c - 1] for such p): where permutations of groups put
    // the individuals.
    std::vector<int> group_starts;
    std::vector<int> start_degree;
};

// Only for data analysed over all individuals with at least one class (else no row).
GearyInput make_geary_input(const Dataset& data, const FVector& variance, const PositionPairs& pairs,
                            int nclass);

// What one evaluation of c needs besides its input: the matrix it writes and, for an
// arrangement in which individuals share a position (a permutation of groups), the pairs per
// class of each occupied position. Made once per thread before any worker starts.
struct GearyScratch {
    FMatrix geary;                // rows and columns as make_moran gives them
    std::vector<int> occupancy;   // individuals per position
    std::vector<int> occupied;    // the positions with someone, ascending
    std::vector<int> crowded;     // those with more than one
    std::vector<int> degree;      // [p * nclass + c - 1] for the occupied positions p
};
GearyScratch make_geary_scratch(const GearyInput& in);

// Geary's c of one arrangement for classes 1..last_class into scratch.geary, from that
// arrangement's Moran's I of the analysis over all individuals (moran: rows and columns as
// make_moran gives them). Writes the rows of the variables in `in` (kMissingCode where a class
// has no pair); leaves every other cell as it is. pairs: the tables the input was made with.
void geary_of_arrangement(const GearyInput& in, const PositionPairs& pairs, Arrangement position_of,
                          const FMatrix& moran, int last_class, GearyScratch& scratch);

// The moments of one class of one variable under the null hypothesis, on the scale of the
// reported statistic; NaN where undefined (fewer than two pairs; randomization needs n >= 4;
// a variance that is not positive).
struct AnalyticMoments {
    double i_expected = std::numeric_limits<double>::quiet_NaN(), i_normal = i_expected,
           i_random = i_expected;
    double c_expected = i_expected, c_normal = i_expected, c_random = i_expected;
};

// The moments of one class of one variable from the pairs per class of its individuals (with
// their values present): degree_sum = Σ k_i = 2 N_c, degree_squares = Σ k_i²; row gives n
// and the sums of squares and fourth powers.
AnalyticMoments class_moments(const GearyRow& row, double degree_sum, double degree_squares);

// The moments of every variable row and class of the observed data:
// moments[variable * nclass + c - 1], NaN for variables without c.
std::vector<AnalyticMoments> analytic_moments(const GearyInput& in, const PositionPairs& pairs);

}   // namespace varisp
