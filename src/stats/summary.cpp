#include "stats/summary.h"

#include <cmath>

namespace varisp {

void summarizevariables(int nind, int nvar, float missval, float missing_code,
                        const FMatrix& values, PairCoef& paircoef, std::vector<FVector>& mean,
                        std::vector<FVector>& variance, int ntypes, const IVector& indtype) {
    const int n = nind;
    const bool by_type = ntypes == -2;
    for (int k = 0; k < nvar; ++k) {
        // Double sums over set 0 and, with types, per type (index 1 and 2).
        int count[3] = {0, 0, 0};
        double sum[3] = {0.0, 0.0, 0.0}, sumsq[3] = {0.0, 0.0, 0.0};
        for (int i = 0; i < n; ++i) {
            const float x = values[i][k];
            if (x == missval) continue;
            ++count[0];
            sum[0] += x;
            sumsq[0] += double(x) * double(x);
            if (by_type) {
                const int t = indtype[i] == 1 ? 1 : 2;
                ++count[t];
                sum[t] += x;
                sumsq[t] += double(x) * double(x);
            }
        }
        double m[3] = {0.0, 0.0, 0.0}, v[3] = {-1.0, -1.0, -1.0};
        for (int t = 0; t < (by_type ? 3 : 1); ++t) {
            if (count[t] >= 2) {
                m[t] = sum[t] / count[t];
                v[t] = sumsq[t] / count[t] - m[t] * m[t];
                mean[std::size_t(t)][k] = float(m[t]);
                variance[std::size_t(t)][k] = float(v[t]);
            } else {
                variance[std::size_t(t)][k] = -1.0f;
            }
        }

        if (!by_type) {
            const float var = variance[0][k];
            const double correction = 1.0 / (count[0] - 1);
            for (int i = 0; i < n - 1; ++i) {
                const float xi = values[i][k];
                for (int j = i + 1; j < n; ++j) {
                    const float xj = values[j][k];
                    float& p = paircoef(k, i, j);
                    if (v[0] <= 0.0 || xi == missval || xj == missval) {
                        p = missing_code;
                        continue;
                    }
                    const float q = float((double(xi) - m[0]) * (double(xj) - m[0]) / double(var));
                    p = float(double(q) + correction);
                }
            }
        } else {
            for (int i = 0; i < n - 1; ++i) {
                const float xi = values[i][k];
                const int a = indtype[i] == 1 ? 1 : 2;
                for (int j = i + 1; j < n; ++j) {
                    const float xj = values[j][k];
                    const int b = indtype[j] == 1 ? 1 : 2;
                    float& p = paircoef(k, i, j);
                    if (xi == missval || xj == missval || v[a] <= 0.0 || v[b] <= 0.0) {
                        p = missing_code;
                    } else if (a == b) {
                        const float q = float((double(xi) - m[a]) / double(variance[std::size_t(a)][k]) *
                                              (double(xj) - m[a]));
                        p = float(double(q) + 1.0 / (count[a] - 1));
                    } else {
                        p = float((double(xi) - m[a]) * (double(xj) - m[b]) /
                                  std::sqrt(double(variance[std::size_t(a)][k]) *
                                            double(variance[std::size_t(b)][k])));
                    }
                }
            }
        }
    }

    if (nvar < 2) return;
    for (int i = 0; i < n - 1; ++i) {
        for (int j = i + 1; j < n; ++j) {
            float& unweighted = paircoef(-1, i, j);   // float cells: the sums round like them
            float& weighted = paircoef(-2, i, j);
            unweighted = 0.0f;
            weighted = 0.0f;
            int c = 0;
            double w = 0.0;
            for (int k = 0; k < nvar; ++k) {
                const float p = paircoef(k, i, j);
                if (p == missing_code) continue;
                ++c;
                unweighted += p;
                weighted += double(p) * double(variance[0][k]);
                w += variance[0][k];
            }
            const float wf = float(w);
            unweighted = c == 0 ? missing_code : float(double(unweighted) / c);
            weighted = wf == 0.0f ? missing_code : float(double(weighted) / double(wf));
        }
    }
}

}  // namespace varisp
