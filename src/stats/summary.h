// Means and variances of the variables per set of individuals, and the pairwise
// coefficients (standardised cross-products) with their two averages over variables.
#pragma once

#include <vector>

#include "numeric/offset_array.h"
#include "stats/paircoef.h"

namespace varisp {

// mean[t], variance[t] for sets t = 0..nsets-1 (nsets 3 when ntypes == -2, else 1);
// variance -1.0 marks a set with fewer than two values (its mean is then not written).
void summarizevariables(int nind, int nvar, float missval, float missing_code,
                        const FMatrix& values, PairCoef& paircoef, std::vector<FVector>& mean,
                        std::vector<FVector>& variance, int ntypes, const IVector& indtype);

}  // namespace varisp
