/*
 * Works in two stages: first the count, mean and variance of each variable, over all individuals
 * and, when ntypes is -2, over two type sets as well; then one coefficient per pair of individuals
 * and variable. The second stage reads the counts and double moments kept in local arrays, yet
 * divides by the float variances handed to the caller, so the first must be complete. mean and
 * variance are indexed, never resized: they must arrive with room for every set and variable.
 */
#include "stats/summary.h"

#include <array>
#include <cmath>

namespace varisp {

void summarizevariables(int nind, int nvar, float missval, float missing_code,
                        const FMatrix& values, PairCoef& paircoef, std::vector<FVector>& mean,
                        std::vector<FVector>& variance, int ntypes, const IVector& indtype) {
    const int n = nind;
    const bool by_type = ntypes == -2;
    const int nsets = by_type ? 3 : 1;
    // Per variable and set: count, and the double mean and variance the coefficients use.
    std::vector<std::array<int, 3>> count(std::size_t(nvar), {0, 0, 0});
    std::vector<std::array<double, 3>> m(std::size_t(nvar), {0.0, 0.0, 0.0});
    // Starting at -1 lets the one test for v <= 0 reject both a set with fewer than two values and
    // one whose variance is 0.
    std::vector<std::array<double, 3>> v(std::size_t(nvar), {-1.0, -1.0, -1.0});
    for (int k = 0; k < nvar; ++k) {
        const auto kk = std::size_t(k);
        double sum[3] = {0.0, 0.0, 0.0}, sumsq[3] = {0.0, 0.0, 0.0};
        for (int i = 0; i < n; ++i) {
            const float x = values[i][k];
            if (x == missval) continue;
            ++count[kk][0];
            sum[0] += x;
            sumsq[0] += double(x) * double(x);
            if (by_type) {
                const int t = indtype[i] == 1 ? 1 : 2;
                ++count[kk][std::size_t(t)];
                sum[t] += x;
                sumsq[t] += double(x) * double(x);
            }
        }
        for (int t = 0; t < nsets; ++t) {
            const auto tt = std::size_t(t);
            // The variance divides by the count, not the count less one: the values 1 and 3 give
            // mean 2 and variance 10 / 2 - 4 = 1.
            if (count[kk][tt] >= 2) {
                m[kk][tt] = sum[t] / count[kk][tt];
                v[kk][tt] = sumsq[t] / count[kk][tt] - m[kk][tt] * m[kk][tt];
                mean[tt][k] = float(m[kk][tt]);
                variance[tt][k] = float(v[kk][tt]);
            } else {
                variance[tt][k] = -1.0f;
            }
        }
    }

    // Pairs outer, variables inner: the coefficients of one pair are stored together.
    for (int i = 0; i < n - 1; ++i) {
        for (int j = i + 1; j < n; ++j) {
            float* record = paircoef.pair(paircoef.pair_index(i, j));
            paircoef.pad(record, missing_code);
            float* coef = record - paircoef.kfirst();   // coef[k], k = kfirst..nvar-1
            for (int k = 0; k < nvar; ++k) {
                const auto kk = std::size_t(k);
                const float xi = values[i][k], xj = values[j][k];
                float& p = coef[k];
                if (!by_type) {
                    if (v[kk][0] <= 0.0 || xi == missval || xj == missval) {
                        p = missing_code;
                        continue;
                    }
                    const float q = float((double(xi) - m[kk][0]) * (double(xj) - m[kk][0]) /
                                          double(variance[0][k]));
                    // Over all pairs of present values the products average -1 / (count - 1), so
                    // adding the fraction centres the coefficients on zero: for the values 1 and 3
                    // alone, -1 + 1 / 1 = 0. A positive v implies a count of at least 2.
                    p = float(double(q) + 1.0 / (count[kk][0] - 1));
                    continue;
                }
                const auto a = std::size_t(indtype[i] == 1 ? 1 : 2);
                const auto b = std::size_t(indtype[j] == 1 ? 1 : 2);
                if (xi == missval || xj == missval || v[kk][a] <= 0.0 || v[kk][b] <= 0.0) {
                    p = missing_code;
                } else if (a == b) {
                    const float q = float((double(xi) - m[kk][a]) / double(variance[a][k]) *
                                          (double(xj) - m[kk][a]));
                    p = float(double(q) + 1.0 / (count[kk][a] - 1));
                } else {
                    // Across two sets, each centred on its own mean, the products already average
                    // zero, so nothing is added.
                    p = float((double(xi) - m[kk][a]) * (double(xj) - m[kk][b]) /
                              std::sqrt(double(variance[a][k]) * double(variance[b][k])));
                }
            }
            if (nvar < 2) continue;
            // Averages over the variables with a coefficient: float cells sum like the
            // stored rows, the weight total in double rounded to float at the end.
            float unweighted = 0.0f, weighted = 0.0f;
            int c = 0;
            double w = 0.0;
            for (int k = 0; k < nvar; ++k) {
                const float p = coef[k];
                if (p == missing_code) continue;
                ++c;
                unweighted += p;
                // The weights are the variances over all individuals, even by type. Coefficients
                // 0.5 and 1 with variances 3 and 1 average to 0.75 unweighted and 2.5 / 4 = 0.625
                // weighted.
                weighted += double(p) * double(variance[0][k]);
                w += variance[0][k];
            }
            const float wf = float(w);
            coef[-1] = c == 0 ? missing_code : float(double(unweighted) / c);
            coef[-2] = wf == 0.0f ? missing_code : float(double(weighted) / double(wf));
        }
    }
}

}  // namespace varisp
