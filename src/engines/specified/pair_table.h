// Means and variances of the variables per set of individuals, and the pairwise
// coefficients (standardised cross-products) with their two averages over variables.
#pragma once

#include <array>
#include <vector>

#include "input/dataset.h"
#include "numeric/offset_array.h"
#include "stats/observed.h"

namespace varisp {

// Per variable and set: the count of values, and the double mean and variance that the
// coefficients are made from (-1 below two values).
struct VariableMoments {
    std::vector<std::array<int, 3>> count;
    std::vector<std::array<double, 3>> mean, variance;
};

// observed.mean[t] and observed.variance[t] for the sets of observed.design (a variance of
// kFewValuesVariance marks a set with fewer than two values, whose mean is then not
// written), and the moments they were rounded from.
VariableMoments variable_moments(const Dataset& data, Observed& observed);

// observed.mean[t], observed.variance[t] for the sets of observed.design (a variance of
// kFewValuesVariance marks a set with fewer than two values, whose mean is then not written),
// and observed.specified.paircoef for every pair and row, computed on up to `threads` threads (each pair
// on its own: the result does not depend on them).
void summarizevariables(const Dataset& data, Observed& observed, int threads = 1, StopPoll* stop = nullptr);

}   // namespace varisp
