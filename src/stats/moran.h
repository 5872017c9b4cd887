// Moran's I per distance class and the regressions of the pairwise coefficients on
// distance and log distance, for every variable row and analysis.
#pragma once

#include <vector>

#include "numeric/offset_array.h"
#include "spatial/classes.h"
#include "stats/paircoef.h"

namespace varisp {

inline constexpr int kColRLin = -7, kColBLin = -6, kColRLog = -5, kColBLog = -4;

// Regression sums of one analysis over its pairs at positive distance.
struct RegressionSums {
    int n = 0;
    double p = 0, pp = 0, d = 0, dd = 0, l = 0, ll = 0, dp = 0, lp = 0;
};

// Writes columns -7..-4 of one row from the sums (missing_code where undefined).
void regression_statistics(const RegressionSums& s, float missing_code, OffsetRow<float> row);

// The straightforward computation: moran[a] for every analysis (a = 0 without analyses by
// type, 1..4 with them), columns 1..nclass and -7..-4, from the coded distances of the
// individuals standing at (x[i], y[i]). A pair inside a same-location run is class 1; any
// other pair is classed by its double distance, as the class table classes it.
void moranbyclass(int nind, int nvar, float missing_code, int nclass, const DVector& maxdist,
                  const FMatrix& dist, const DVector& x, const DVector& y, std::vector<FMatrix>& moran,
                  const PairCoef& paircoef, int ntypes, const IVector& indtype);

}  // namespace varisp
