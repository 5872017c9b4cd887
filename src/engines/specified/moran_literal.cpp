#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include "engines/specified/moran_literal.h"

#include <cmath>

#include "numeric/missing.h"
#include "spatial/distances.h"
#include "stats/moran.h"

namespace varisp {

namespace {

// The coded distance matrix of the positions and, once per call for every row, each pair's
// log distance and class. A pair's class comes from its double distance, as in the class
// table, never from the float distance: a bound between the two (or equal to the double)
// would put the pair in another class.
struct LiteralPairs {
    FMatrix dist, logdist;
    IMatrix cls;
};

LiteralPairs literal_pairs(const DVector& x, const DVector& y, const ClassTable& classes, int n) {
    LiteralPairs lp{matrix(0, n, 0, n), matrix(0, n, 0, n), imatrix(0, n, 0, n)};
    distancematrix(n, x, y, classes.distance, lp.dist);
    for (int i = 0; i < n - 1; ++i) {
        for (int j = i + 1; j < n; ++j) {
            const float d = lp.dist[i][j];
            lp.logdist[i][j] = (d <= 0.0f || is_missing(d)) ? kMissingCode : float(std::log(double(d)));
            lp.cls[i][j] = d == kSameRunCode
                               ? 1
                               : class_of_distance(pair_distance(classes.distance, x[i], y[i], x[j], y[j]),
                                                   classes.nclass, classes.maxdist);
        }
    }
    return lp;
}

// One row's sums per analysis: the float class sums (in moran[a][k][c]) and their counts,
// and the regression sums.
struct RowSums {
    std::vector<IVector> counters;   // per analysis, classes 1..nclass
    std::vector<RegressionSums> regression;
};

// Row k of every pair into the sums, pairs in (i, then j) order.
void add_row(const LiteralPairs& lp, const PairCoef& paircoef, const Design& design, int k,
             std::vector<FMatrix>& moran, RowSums& sums) {
    const int n = paircoef.nind();
    int which[2];
    for (int i = 0; i < n - 1; ++i) {
        for (int j = i + 1; j < n; ++j) {
            const float d = lp.dist[i][j];
            const float p = paircoef(k, i, j);
            if (is_missing(d) || is_missing(p)) continue;
            const int c = lp.cls[i][j];
            int n_an = 1;
            which[0] = 0;
            if (design.by_type) n_an = analyses_of_pair(design.set[i] + design.set[j], which);
            for (int w = 0; w < n_an; ++w) {
                const int a = which[w];
                ++sums.counters[std::size_t(a)][c];
                moran[std::size_t(a)][k][c] += p;   // float class sum, pair order
                if (!(d > 0.0f)) continue;
                const float l = lp.logdist[i][j];
                RegressionSums& s = sums.regression[std::size_t(a)];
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

}   // namespace

void moranbyclass(const DVector& x, const DVector& y, const ClassTable& classes, const PairCoef& paircoef,
                  const Design& design, std::vector<FMatrix>& moran) {
    const int kfirst = paircoef.kfirst(), nvar = kfirst + paircoef.n_rows(), nclass = classes.nclass;
    if (nclass <= 0) {
        // No class: the regressions have no pair either.
        for (int a = design.first; a < design.nanalyses; ++a) {
            for (int k = kfirst; k < nvar; ++k) {
                const auto row = moran[std::size_t(a)][k];
                row[kColRLin] = row[kColBLin] = row[kColRLog] = row[kColBLog] = kMissingCode;
            }
        }
        return;
    }
    const LiteralPairs lp = literal_pairs(x, y, classes, paircoef.nind());
    RowSums sums;
    for (int a = 0; a < design.nanalyses; ++a) sums.counters.push_back(ivector(1, nclass));
    sums.regression.resize(std::size_t(design.nanalyses));
    for (int k = kfirst; k < nvar; ++k) {
        for (int a = 0; a < design.nanalyses; ++a) {
            for (int c = 1; c <= nclass; ++c) {
                sums.counters[std::size_t(a)][c] = 0;
                moran[std::size_t(a)][k][c] = 0.0f;
            }
            sums.regression[std::size_t(a)] = RegressionSums{};
        }
        add_row(lp, paircoef, design, k, moran, sums);
        for (int a = 0; a < design.nanalyses; ++a) {
            const auto row = moran[std::size_t(a)][k];
            for (int c = 1; c <= nclass; ++c)
                row[c] = moran_of(double(row[c]), double(sums.counters[std::size_t(a)][c]));
            if (a >= design.first) regression_statistics(sums.regression[std::size_t(a)], row);
        }
    }
}

}   // namespace varisp
