// The means and variances of the variables per set of individuals: two passes over the values
// in the order read, in double precision, what both engines' coefficients are made from.
#pragma once

#include <array>
#include <vector>

#include "input/dataset.h"
#include "numeric/offset_array.h"
#include "stats/design.h"

namespace varisp {

// Per variable and set: the count of values, and the double mean and variance that the
// coefficients are made from (-1 below two values).
struct VariableMoments {
    std::vector<std::array<int, 3>> count;
    std::vector<std::array<double, 3>> mean, variance;
};

// The moments of every variable for the sets of the design, and mean[t], variance[t] (sets
// 0..nsets-1, variables 0..nvar-1) as the report gives them: the floats they round to, a
// variance of kFewValuesVariance marking a set with fewer than two values (whose mean is then
// not written).
VariableMoments variable_moments(const Dataset& data, const Design& design, std::vector<FVector>& mean,
                                 std::vector<FVector>& variance);

}   // namespace varisp
