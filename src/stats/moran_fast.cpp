#include "stats/moran_fast.h"

#include "stats/moran.h"

namespace varisp {

MoranScratch make_moran_scratch(int nclass, int n_rows, int nanalyses) {
    MoranScratch s;
    s.nclass = nclass;
    s.n_rows = n_rows;
    s.nanalyses = nanalyses;
    const auto cells = std::size_t(nclass + 1) * std::size_t(n_rows);
    for (int a = 0; a < nanalyses; ++a) {
        s.sums.emplace_back(cells);
        s.counts.emplace_back(cells);
        s.reg_n.emplace_back(std::size_t(n_rows));
        s.reg.emplace_back(8 * std::size_t(n_rows));
    }
    return s;
}

namespace {

// Adds one pair's coefficients into its class (all rows) and, for a pair at positive
// distance, into the regression sums. A missing coefficient adds +0 and counts 0, which
// leaves every sum bit-identical to skipping it: the sums start at +0 and can never become
// -0, and x + 0 == x exactly.
//   coef: n_rows floats of the pair, row kfirst first.
//   sums, counts: the n_rows cells of the pair's class.
[[gnu::target_clones("avx2", "default")]]
void add_pair_rows(const float* __restrict coef, int n_rows, float missing_code,
                   float* __restrict sums, int* __restrict counts) {
    for (int r = 0; r < n_rows; ++r) {
        const float p = coef[r];
        const bool present = p != missing_code;
        sums[r] += present ? p : 0.0f;
        counts[r] += present ? 1 : 0;
    }
}

[[gnu::target_clones("avx2", "default")]]
void add_pair_regression(const float* __restrict coef, int n_rows, float missing_code,
                         float d, float l, int* __restrict reg_n, double* __restrict reg) {
    double* __restrict sp = reg;
    double* __restrict spp = reg + n_rows;
    double* __restrict sd = reg + 2 * n_rows;
    double* __restrict sdd = reg + 3 * n_rows;
    double* __restrict sl = reg + 4 * n_rows;
    double* __restrict sll = reg + 5 * n_rows;
    double* __restrict sdp = reg + 6 * n_rows;
    double* __restrict slp = reg + 7 * n_rows;
    const double dd = double(d), ll = double(l);
    const double d2 = dd * dd, l2 = ll * ll;
    for (int r = 0; r < n_rows; ++r) {
        const float p = coef[r];
        const bool present = p != missing_code;
        const double pd = present ? double(p) : 0.0;
        reg_n[r] += present ? 1 : 0;
        sp[r] += pd;
        spp[r] += pd * pd;
        sd[r] += present ? dd : 0.0;
        sdd[r] += present ? d2 : 0.0;
        sl[r] += present ? ll : 0.0;
        sll[r] += present ? l2 : 0.0;
        sdp[r] += dd * pd;
        slp[r] += ll * pd;
    }
}

}  // namespace

void moran_of_arrangement(const PositionPairs& pp, const PairCoef& coef, const int* who,
                          const IVector& indtype, bool by_type, int nclass, float missing_code,
                          MoranScratch& s, std::vector<FMatrix>& moran) {
    const int n = pp.n, n_rows = coef.n_rows(), kfirst = coef.kfirst();
    const int nanalyses = by_type ? 5 : 1;
    for (int a = 0; a < nanalyses; ++a) {
        std::fill(s.sums[std::size_t(a)].begin(), s.sums[std::size_t(a)].end(), 0.0f);
        std::fill(s.counts[std::size_t(a)].begin(), s.counts[std::size_t(a)].end(), 0);
        std::fill(s.reg_n[std::size_t(a)].begin(), s.reg_n[std::size_t(a)].end(), 0);
        std::fill(s.reg[std::size_t(a)].begin(), s.reg[std::size_t(a)].end(), 0.0);
    }

    // Pairs of individuals in (i, then j) order: every sum keeps the reference order.
    std::size_t k = 0;
    int which[2] = {0, 0};
    for (int i = 0; i < n - 1; ++i) {
        const float* drow = pp.dist_row(who[i]);
        const float* lrow = pp.log_row(who[i]);
        const std::uint8_t* crow = pp.cls_row(who[i]);
        bool run = true;   // every individual from i+1 to j so far stands at distance 0
        for (int j = i + 1; j < n; ++j, ++k) {
            const int q = who[j];
            const float d = drow[q];
            bool same_run = false;
            if (d == 0.0f) same_run = run;
            else run = false;
            const int c = same_run ? 1 : crow[q];
            int n_an = 1;
            if (by_type) n_an = analyses_of_pair(indtype[i] + indtype[j], which);
            const float* pc = coef.pair(k);
            for (int w = 0; w < n_an; ++w) {
                const auto a = std::size_t(which[w]);
                const std::size_t cell = std::size_t(c) * std::size_t(n_rows);
                add_pair_rows(pc, n_rows, missing_code, s.sums[a].data() + cell, s.counts[a].data() + cell);
                if (d > 0.0f) {
                    add_pair_regression(pc, n_rows, missing_code, d, lrow[q], s.reg_n[a].data(), s.reg[a].data());
                }
            }
        }
    }

    for (int a = 0; a < nanalyses; ++a) {
        const auto aa = std::size_t(a);
        const bool computed = by_type ? a >= 1 : true;
        for (int r = 0; r < n_rows; ++r) {
            const auto row = moran[aa][kfirst + r];
            for (int c = 1; c <= nclass; ++c) {
                const std::size_t cell = std::size_t(c) * std::size_t(n_rows) + std::size_t(r);
                const int count = s.counts[aa][cell];
                row[c] = count == 0 ? missing_code : float(double(s.sums[aa][cell]) / count);
            }
            if (!computed) continue;
            const double* reg = s.reg[aa].data();
            RegressionSums sums;
            sums.n = s.reg_n[aa][std::size_t(r)];
            sums.p = reg[r];
            sums.pp = reg[n_rows + r];
            sums.d = reg[2 * n_rows + r];
            sums.dd = reg[3 * n_rows + r];
            sums.l = reg[4 * n_rows + r];
            sums.ll = reg[5 * n_rows + r];
            sums.dp = reg[6 * n_rows + r];
            sums.lp = reg[7 * n_rows + r];
            regression_statistics(sums, missing_code, row);
        }
    }
}

}  // namespace varisp
