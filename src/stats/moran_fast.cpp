#include "stats/moran_fast.h"

#include <immintrin.h>

#include <algorithm>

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
        s.reg.emplace_back(9 * std::size_t(n_rows));
    }
    return s;
}

namespace {

// Adds one pair's coefficients into its class (all rows) and, for a pair at positive
// distance, into the nine regression sums of every row. A missing coefficient adds +0 and
// counts 0, which leaves every sum bit-identical to skipping it: the sums start at +0 and
// can never become -0, and x + 0 == x exactly (x * 1 == x, x * 0 == +-0 for the masks).
//   coef: n_rows floats of the pair, row kfirst first.
//   sums, counts: the n_rows cells of the pair's class.
//   reg: [9][n_rows] doubles: count, p, p*p, d, d*d, L, L*L, d*p, L*p.
using PairKernel = void (*)(const float*, int, float, float*, int*, bool, float, float, double*);

void add_pair_scalar(const float* __restrict coef, int n_rows, float missing_code,
                     float* __restrict sums, int* __restrict counts, bool regression, float d,
                     float l, double* __restrict reg) {
    const double dd = double(d), ll = double(l), d2 = dd * dd, l2 = ll * ll;
    for (int r = 0; r < n_rows; ++r) {
        const float p = coef[r];
        if (p == missing_code) continue;
        sums[r] += p;
        counts[r] += 1;
        if (!regression) continue;
        const double pd = double(p);
        reg[r] += 1.0;
        reg[n_rows + r] += pd;
        reg[2 * n_rows + r] += pd * pd;
        reg[3 * n_rows + r] += dd;
        reg[4 * n_rows + r] += d2;
        reg[5 * n_rows + r] += ll;
        reg[6 * n_rows + r] += l2;
        reg[7 * n_rows + r] += dd * pd;
        reg[8 * n_rows + r] += ll * pd;
    }
}

[[gnu::target("avx2"), gnu::always_inline]] inline void add4(double* at, __m256d v) {
    _mm256_storeu_pd(at, _mm256_add_pd(_mm256_loadu_pd(at), v));
}

// Four rows at a time; the tail of fewer than four rows goes through the scalar loop.
[[gnu::target("avx2")]]
void add_pair_avx2(const float* __restrict coef, int n_rows, float missing_code,
                   float* __restrict sums, int* __restrict counts, bool regression, float d,
                   float l, double* __restrict reg) {
    const __m128 miss = _mm_set1_ps(missing_code);
    const __m128 zero_f = _mm_setzero_ps();
    const __m128 one_f = _mm_set1_ps(1.0f);
    const __m128i one_i = _mm_set1_epi32(1);
    const double dd = double(d), ll = double(l);
    const __m256d vd = _mm256_set1_pd(dd), vl = _mm256_set1_pd(ll);
    const __m256d vd2 = _mm256_set1_pd(dd * dd), vl2 = _mm256_set1_pd(ll * ll);
    int r = 0;
    for (; r + 4 <= n_rows; r += 4) {
        const __m128 p = _mm_loadu_ps(coef + r);
        const __m128 present = _mm_cmpneq_ps(p, miss);              // all ones where present
        const __m128 pm = _mm_blendv_ps(zero_f, p, present);
        _mm_storeu_ps(sums + r, _mm_add_ps(_mm_loadu_ps(sums + r), pm));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(counts + r));
        const __m128i inc = _mm_and_si128(_mm_castps_si128(present), one_i);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(counts + r), _mm_add_epi32(c, inc));
        if (!regression) continue;
        const __m256d pd = _mm256_cvtps_pd(pm);
        const __m256d mask = _mm256_cvtps_pd(_mm_blendv_ps(zero_f, one_f, present));
        double* g = reg + r;
        add4(g, mask);
        add4(g + n_rows, pd);
        add4(g + 2 * n_rows, _mm256_mul_pd(pd, pd));
        add4(g + 3 * n_rows, _mm256_mul_pd(vd, mask));
        add4(g + 4 * n_rows, _mm256_mul_pd(vd2, mask));
        add4(g + 5 * n_rows, _mm256_mul_pd(vl, mask));
        add4(g + 6 * n_rows, _mm256_mul_pd(vl2, mask));
        add4(g + 7 * n_rows, _mm256_mul_pd(vd, pd));
        add4(g + 8 * n_rows, _mm256_mul_pd(vl, pd));
    }
    if (r < n_rows) {
        // The tail rows: offset pointers keep the [9][n_rows] layout of reg.
        const int rest = n_rows - r;
        for (int t = 0; t < rest; ++t) {
            const float p = coef[r + t];
            if (p == missing_code) continue;
            sums[r + t] += p;
            counts[r + t] += 1;
            if (!regression) continue;
            const double pd = double(p);
            double* g = reg + r + t;
            g[0] += 1.0;
            g[n_rows] += pd;
            g[2 * n_rows] += pd * pd;
            g[3 * n_rows] += dd;
            g[4 * n_rows] += dd * dd;
            g[5 * n_rows] += ll;
            g[6 * n_rows] += ll * ll;
            g[7 * n_rows] += dd * pd;
            g[8 * n_rows] += ll * pd;
        }
    }
}

PairKernel pick_kernel() {
    static const PairKernel kernel = __builtin_cpu_supports("avx2") ? add_pair_avx2 : add_pair_scalar;
    return kernel;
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
        std::fill(s.reg[std::size_t(a)].begin(), s.reg[std::size_t(a)].end(), 0.0);
    }

    const PairKernel kernel = pick_kernel();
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
            const bool regression = d > 0.0f;
            const float l = lrow[q];
            for (int w = 0; w < n_an; ++w) {
                const auto a = std::size_t(which[w]);
                const std::size_t cell = std::size_t(c) * std::size_t(n_rows);
                kernel(pc, n_rows, missing_code, s.sums[a].data() + cell, s.counts[a].data() + cell,
                       regression, d, l, s.reg[a].data());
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
            sums.n = int(reg[r]);
            sums.p = reg[n_rows + r];
            sums.pp = reg[2 * n_rows + r];
            sums.d = reg[3 * n_rows + r];
            sums.dd = reg[4 * n_rows + r];
            sums.l = reg[5 * n_rows + r];
            sums.ll = reg[6 * n_rows + r];
            sums.dp = reg[7 * n_rows + r];
            sums.lp = reg[8 * n_rows + r];
            regression_statistics(sums, missing_code, row);
        }
    }
}

}  // namespace varisp
