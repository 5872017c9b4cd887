#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include "engines/specified/moran_literal.h"

#include <cmath>

#include "numeric/missing.h"
#include "spatial/distances.h"
#include "stats/moran.h"

namespace varisp {

void moranbyclass(const DVector& x, const DVector& y, const ClassTable& classes, const PairCoef& paircoef,
                  const Design& design, std::vector<FMatrix>& moran) {
    const int n = paircoef.nind();
    const int kfirst = paircoef.kfirst();
    const int nvar = kfirst + paircoef.n_rows();
    const int nclass = classes.nclass;
    const DVector& maxdist = classes.maxdist;
    const IVector& indtype = design.set;
    const bool by_type = design.by_type;
    const int nanalyses = design.nanalyses;
    const int afirst = design.first;
    if (nclass <= 0) {
        // No class: the regressions have no pair either.
        for (int a = afirst; a < nanalyses; ++a) {
            for (int k = kfirst; k < nvar; ++k) {
                const auto row = moran[std::size_t(a)][k];
                row[kColRLin] = row[kColBLin] = row[kColRLog] = row[kColBLog] = kMissingCode;
            }
        }
        return;
    }
    FMatrix dist = matrix(0, n, 0, n);
    distancematrix(n, x, y, classes.distance, dist);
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
            logdist[i][j] = (d <= 0.0f || is_missing(d)) ? kMissingCode : float(std::log(double(d)));
            cls[i][j] = d == kSameRunCode
                            ? 1
                            : class_of_distance(pair_distance(classes.distance, x[i], y[i], x[j], y[j]),
                                                nclass, maxdist);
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
                if (is_missing(d) || is_missing(p)) continue;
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
                row[c] = moran_of(double(row[c]), double(count));
            }
            if (a >= afirst) regression_statistics(sums[std::size_t(a)], row);
        }
    }
}

}   // namespace varisp
