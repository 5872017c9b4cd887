#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include "stats/moran.h"

#include <cmath>

#include "numeric/missing.h"

namespace varisp {

void regression_statistics(const RegressionSums& s, OffsetRow<float> row) {
    double vp = 0.0, vd = 0.0;
    if (s.n != 0) {
        vp = s.pp - (s.p / s.n) * s.p;
        if (vp < kMinCoefficientVariation) vp = 0.0;   // on the corrected sum of squares
        vd = s.dd - s.d * s.d / s.n;
    }
    if (s.n <= 2 || vd <= 0.0 || vp <= 0.0) {
        row[kColRLin] = row[kColBLin] = row[kColRLog] = row[kColBLog] = kMissingCode;
        return;
    }
    const double cdp = s.dp - (s.d / s.n) * s.p;
    const double vl = s.ll - s.l * s.l / s.n;
    const double clp = s.lp - (s.p / s.n) * s.l;
    row[kColRLin] = float(cdp / std::sqrt(vd * vp));
    row[kColBLin] = float(cdp / vd);
    if (vl > 0.0) {
        row[kColRLog] = float(clp / std::sqrt(vp * vl));
        row[kColBLog] = float(clp / vl);
    } else {   // log distances that do not vary: undefined, never NaN or infinite
        row[kColRLog] = row[kColBLog] = kMissingCode;
    }
    // A product under a root that underflows to 0 or overflows: undefined, not infinite.
    for (int c = kColRLin; c <= kColBLog; ++c) {
        if (!std::isfinite(row[c])) row[c] = kMissingCode;
    }
}

}   // namespace varisp
