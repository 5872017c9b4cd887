#include "stats/moran.h"

#include <cmath>

#include "spatial/distances.h"

namespace varisp {

void regression_statistics(const RegressionSums& s, float missing_code, OffsetRow<float> row) {
    double vp = 0.0, vd = 0.0;
    if (s.n != 0) {
        vp = s.pp - (s.p / s.n) * s.p;
        if (vp < 1e-5) vp = 0.0;   // threshold on the corrected sum of squares
        vd = s.dd - s.d * s.d / s.n;
    }
    if (s.n <= 2 || vd <= 0.0 || vp <= 0.0) {
        row[kColRLin] = row[kColBLin] = row[kColRLog] = row[kColBLog] = missing_code;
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
        row[kColRLog] = row[kColBLog] = missing_code;
    }
    // A product under a root that underflows to 0 or overflows: undefined, not infinite.
    for (int c = kColRLin; c <= kColBLog; ++c) {
        if (!std::isfinite(row[c])) row[c] = missing_code;
    }
}

void moranbyclass(int nind, int nvar, float missing_code, int nclass, const DVector& maxdist,
                  const FMatrix& dist, const DVector& x, const DVector& y, std::vector<FMatrix>& moran,
                  const PairCoef& paircoef, int ntypes, const IVector& indtype) {
    const int n = nind;
    const int kfirst = nvar == 1 ? 0 : -2;
    const bool by_type = ntypes == -2;
    const int nanalyses = by_type ? 5 : 1;
    const int afirst = by_type ? 1 : 0;
    if (nclass <= 0) {
        // No class: the regressions have no pair either.
        for (int a = afirst; a < nanalyses; ++a) {
            for (int k = kfirst; k < nvar; ++k) {
                const auto row = moran[std::size_t(a)][k];
                row[kColRLin] = row[kColBLin] = row[kColRLog] = row[kColBLog] = missing_code;
            }
        }
        return;
    }
    std::vector<IVector> counters;
    for (int a = 0; a < nanalyses; ++a) counters.push_back(ivector(1, nclass));

    // Log distances and classes once per call, shared by every row. A pair's class comes
    // from its double distance, as in the class table, never from the float distance: a
    // bound between the two (or equal to the double) would put the pair in another class.
    FMatrix logdist = matrix(0, n, 0, n);
    IMatrix cls = imatrix(0, n, 0, n);
    for (int i = 0; i < n - 1; ++i) {
        for (int j = i + 1; j < n; ++j) {
            const float d = dist[i][j];
            logdist[i][j] = (d <= 0.0f || d == missing_code) ? missing_code : float(std::log(double(d)));
            cls[i][j] = d == kSameRunCode ? 1 : class_of_distance(pair_distance(x[i], y[i], x[j], y[j]), nclass, maxdist);
        }
    }

    std::vector<RegressionSums> sums(static_cast<std::size_t>(nanalyses));
    int which[2];
    for (int k = kfirst; k < nvar; ++k) {
        for (int a = 0; a < nanalyses; ++a) {
            for (int c = 1; c <= nclass; ++c) {
                counters[std::size_t(a)][c] = 0;
                moran[std::size_t(a)][k][c] = 0.0f;
            }
            sums[std::size_t(a)] = RegressionSums{};
        }
        for (int i = 0; i < n - 1; ++i) {
            for (int j = i + 1; j < n; ++j) {
                const float d = dist[i][j];
                const float p = paircoef(k, i, j);
                if (d == missing_code || p == missing_code) continue;
                const int c = cls[i][j];
                int n_an = 1;
                which[0] = 0;
                if (by_type) n_an = analyses_of_pair(indtype[i] + indtype[j], which);
                for (int w = 0; w < n_an; ++w) {
                    const int a = which[w];
                    ++counters[std::size_t(a)][c];
                    moran[std::size_t(a)][k][c] += p;   // float class sum, pair order
                    if (d > 0.0f) {
                        const float l = logdist[i][j];
                        RegressionSums& s = sums[std::size_t(a)];
                        ++s.n;
                        s.p += p;
                        s.pp += double(p) * double(p);
                        s.d += d;
                        s.dd += double(d) * double(d);
                        s.l += l;
                        s.ll += double(l) * double(l);
                        s.dp += double(d) * double(p);
                        s.lp += double(l) * double(p);
                    }
                }
            }
        }
        for (int a = 0; a < nanalyses; ++a) {
            const auto row = moran[std::size_t(a)][k];
            for (int c = 1; c <= nclass; ++c) {
                const int count = counters[std::size_t(a)][c];
                row[c] = count == 0 ? missing_code : float(double(row[c]) / count);
            }
            if (a >= afirst) regression_statistics(sums[std::size_t(a)], missing_code, row);
        }
    }
}

}  // namespace varisp
