#include "stats/moran_fast.h"

#include <immintrin.h>

#include <algorithm>
#include <array>

#include "stats/moran.h"

namespace varisp {

namespace {
constexpr int kSums = 9;   // count, p, p*p, d, d*d, L, L*L, d*p, L*p
}

MoranScratch make_moran_scratch(int nclass, const PairCoef& coef, int nanalyses) {
    MoranScratch s;
    s.nclass = nclass;
    s.stride = coef.stride();
    s.nanalyses = nanalyses;
    // A tile's pair terms stay in the first-level cache and its coefficients in the second
    // while every block of four rows passes over them.
    s.tile = std::clamp(262144 / (4 * std::max(s.stride, 4)), 64, 512);
    const auto cells = std::size_t(nclass + 1) * std::size_t(s.stride);
    for (int a = 0; a < nanalyses; ++a) {
        s.sums.emplace_back(cells);
        s.missing.emplace_back(cells);
        s.pairs_in_class.emplace_back(std::size_t(nclass + 1));
        s.reg.emplace_back(std::size_t(kSums) * std::size_t(s.stride));
    }
    s.regression_pairs.resize(std::size_t(nanalyses));
    s.tile_cls.resize(std::size_t(s.tile));
    s.tile_analyses.resize(std::size_t(s.tile));
    s.tile_terms.resize(4 * std::size_t(s.tile));
    return s;
}

namespace {

// Bit a set for every analysis a the pair of type codes ti, tj enters.
std::uint8_t analysis_bits(bool by_type, int ti, int tj) {
    if (!by_type) return 1;
    int which[2];
    const int n = analyses_of_pair(ti + tj, which);
    std::uint8_t bits = 0;
    for (int w = 0; w < n; ++w) bits = std::uint8_t(bits | (1u << which[w]));
    return bits;
}

// Walks the pairs of individuals in (i, then j) order for one arrangement and tells, for
// each, its class, distance, log distance and analyses. The same-location run of the
// distance matrix is followed exactly: a pair is in the run while every individual from
// i+1 to j stands at float distance 0 from i, and is then class 1 outside the regressions.
struct PairWalk {
    const PositionPairs& pp;
    const int* who;
    const IVector& indtype;
    bool by_type;
    int n, i = 0, j = 1;
    bool run = true;

    void next(std::uint8_t& cls, float& d, float& l, std::uint8_t& analyses) {
        const int p = who[i], q = who[j];
        d = pp.dist_row(p)[q];
        bool same_run = false;
        if (d == 0.0f) same_run = run;
        else run = false;
        cls = same_run ? 1 : pp.cls_row(p)[q];
        l = pp.log_row(p)[q];
        analyses = analysis_bits(by_type, indtype[i], indtype[j]);
        if (++j == n) {
            ++i;
            j = i + 1;
            run = true;
        }
    }

    // The next m pairs into a tile (without analyses by type): class, and the regression
    // terms d, d*d, L, L*L (all 0 for a pair outside the regressions). Counts the pairs of
    // each class into hist (four interleaved copies, so that repeated classes do not wait
    // on each other) and returns the number of pairs at positive distance.
    long long fill_tile(int m, std::uint8_t* cls, double* terms, std::array<long long, 4>* hist) {
        long long positive = 0;
        int t = 0;
        while (t < m) {
            const int p = who[i];
            const float* drow = pp.dist_row(p);
            const float* lrow = pp.log_row(p);
            const std::uint8_t* crow = pp.cls_row(p);
            const int jend = std::min(n, j + (m - t));
            for (; j < jend; ++j, ++t) {
                const int q = who[j];
                const float d = drow[q];
                std::uint8_t c = crow[q];
                if (d == 0.0f) {
                    if (run) c = 1;
                } else {
                    run = false;
                }
                cls[t] = c;
                ++hist[c][t & 3];
                double* term = terms + 4 * std::size_t(t);
                if (d > 0.0f) {
                    const double dd = double(d), ll = double(lrow[q]);
                    term[0] = dd;
                    term[1] = dd * dd;
                    term[2] = ll;
                    term[3] = ll * ll;
                    ++positive;
                } else {
                    term[0] = term[1] = term[2] = term[3] = 0.0;
                }
            }
            if (j == n) {
                ++i;
                j = i + 1;
                run = true;
            }
        }
        return positive;
    }
};

// Portable path: one pair at a time over all rows. A missing coefficient is skipped (and
// counted missing).
void add_pair_scalar(const float* coef, int n_rows, float missing_code, float* sums, int* missing,
                     bool regression, float d, float l, double* reg) {
    const double dd = double(d), ll = double(l);
    for (int r = 0; r < n_rows; ++r) {
        const float p = coef[r];
        double* g = reg + (r / 4) * kSums * 4 + r % 4;   // [block][sum][lane]
        if (p == missing_code) {
            missing[r] += 1;
            if (regression) g[0] += 1.0;
            continue;
        }
        sums[r] += p;
        if (!regression) continue;
        const double pd = double(p);
        g[4] += pd;
        g[8] += pd * pd;
        g[12] += dd;
        g[16] += dd * dd;
        g[20] += ll;
        g[24] += ll * ll;
        g[28] += dd * pd;
        g[32] += ll * pd;
    }
}

// One block of four rows over the pairs of a tile, for one analysis. The regression sums
// of the block stay in registers across the tile. A missing coefficient adds +0, which
// leaves every sum bit-identical to skipping it: the sums start at +0 and never become -0,
// x + 0 == x, and the mask products x * 1 == x, x * 0 == +-0 are exact.
//   coef: the block's first row in the tile's first pair record; records are stride apart.
//   sums, missing: the block's first row in class 0; classes are stride apart.
//   terms: per pair d, d*d, L, L*L (d = 0 for a pair outside the regressions).
//   reg: the block's [sum][lane] doubles.
template <bool kByType>
[[gnu::target("avx2")]]
void add_tile_block_avx2(const float* coef, int stride, int m, const std::uint8_t* cls,
                         const double* terms, const std::uint8_t* analyses, unsigned bit,
                         float missing_code, float* sums, int* missing, double* reg) {
    const __m128 miss = _mm_set1_ps(missing_code);
    const __m128 one_f = _mm_set1_ps(1.0f);
    const __m128i one_i = _mm_set1_epi32(1);
    const __m256d ones = _mm256_set1_pd(1.0);
    __m256d sm = _mm256_loadu_pd(reg), sp = _mm256_loadu_pd(reg + 4), spp = _mm256_loadu_pd(reg + 8);
    __m256d sd = _mm256_loadu_pd(reg + 12), sdd = _mm256_loadu_pd(reg + 16);
    __m256d sl = _mm256_loadu_pd(reg + 20), sll = _mm256_loadu_pd(reg + 24);
    __m256d sdp = _mm256_loadu_pd(reg + 28), slp = _mm256_loadu_pd(reg + 32);
    for (int t = 0; t < m; ++t) {
        if constexpr (kByType) {
            if ((analyses[t] & bit) == 0) continue;
        }
        const __m128 p = _mm_loadu_ps(coef + std::size_t(t) * std::size_t(stride));
        const __m128 present = _mm_cmpneq_ps(p, miss);
        const bool complete = _mm_movemask_ps(present) == 0xF;
        const __m128 pm = _mm_and_ps(p, present);   // p, or +0 where missing
        float* sc = sums + std::size_t(cls[t]) * std::size_t(stride);
        _mm_storeu_ps(sc, _mm_add_ps(_mm_loadu_ps(sc), pm));
        if (!complete) {
            int* mc = missing + std::size_t(cls[t]) * std::size_t(stride);
            const __m128i absent = _mm_andnot_si128(_mm_castps_si128(present), one_i);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(mc),
                             _mm_add_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(mc)), absent));
        }
        const double* term = terms + 4 * std::size_t(t);
        if (!(term[0] > 0.0)) continue;
        const __m256d vd = _mm256_broadcast_sd(term), vd2 = _mm256_broadcast_sd(term + 1);
        const __m256d vl = _mm256_broadcast_sd(term + 2), vl2 = _mm256_broadcast_sd(term + 3);
        const __m256d pd = _mm256_cvtps_pd(pm);
        sp = _mm256_add_pd(sp, pd);
        spp = _mm256_add_pd(spp, _mm256_mul_pd(pd, pd));
        sdp = _mm256_add_pd(sdp, _mm256_mul_pd(vd, pd));
        slp = _mm256_add_pd(slp, _mm256_mul_pd(vl, pd));
        if (complete) {
            sd = _mm256_add_pd(sd, vd);
            sdd = _mm256_add_pd(sdd, vd2);
            sl = _mm256_add_pd(sl, vl);
            sll = _mm256_add_pd(sll, vl2);
        } else {
            const __m256d mask = _mm256_cvtps_pd(_mm_and_ps(one_f, present));
            sm = _mm256_add_pd(sm, _mm256_sub_pd(ones, mask));
            sd = _mm256_add_pd(sd, _mm256_mul_pd(vd, mask));
            sdd = _mm256_add_pd(sdd, _mm256_mul_pd(vd2, mask));
            sl = _mm256_add_pd(sl, _mm256_mul_pd(vl, mask));
            sll = _mm256_add_pd(sll, _mm256_mul_pd(vl2, mask));
        }
    }
    _mm256_storeu_pd(reg, sm);
    _mm256_storeu_pd(reg + 4, sp);
    _mm256_storeu_pd(reg + 8, spp);
    _mm256_storeu_pd(reg + 12, sd);
    _mm256_storeu_pd(reg + 16, sdd);
    _mm256_storeu_pd(reg + 20, sl);
    _mm256_storeu_pd(reg + 24, sll);
    _mm256_storeu_pd(reg + 28, sdp);
    _mm256_storeu_pd(reg + 32, slp);
}

// Counts, for each analysis the pair enters, the pair in its class and, at positive
// distance, among the regression pairs.
void count_pair(MoranScratch& s, std::uint8_t cls, bool regression, unsigned analyses) {
    for (int a = 0; a < s.nanalyses; ++a) {
        if ((analyses & (1u << a)) == 0) continue;
        ++s.pairs_in_class[std::size_t(a)][cls];
        if (regression) ++s.regression_pairs[std::size_t(a)];
    }
}

void reset(MoranScratch& s) {
    for (int a = 0; a < s.nanalyses; ++a) {
        const auto aa = std::size_t(a);
        std::fill(s.sums[aa].begin(), s.sums[aa].end(), 0.0f);
        std::fill(s.missing[aa].begin(), s.missing[aa].end(), 0);
        std::fill(s.pairs_in_class[aa].begin(), s.pairs_in_class[aa].end(), 0);
        std::fill(s.reg[aa].begin(), s.reg[aa].end(), 0.0);
        s.regression_pairs[aa] = 0;
    }
}

void finish(const PairCoef& coef, bool by_type, int nclass, float missing_code, MoranScratch& s,
            std::vector<FMatrix>& moran) {
    const int n_rows = coef.n_rows(), kfirst = coef.kfirst(), stride = coef.stride();
    for (int a = 0; a < (by_type ? 5 : 1); ++a) {
        const auto aa = std::size_t(a);
        for (int r = 0; r < n_rows; ++r) {
            const auto row = moran[aa][kfirst + r];
            for (int c = 1; c <= nclass; ++c) {
                const std::size_t cell = std::size_t(c) * std::size_t(stride) + std::size_t(r);
                const long long count = s.pairs_in_class[aa][std::size_t(c)] - s.missing[aa][cell];
                row[c] = count == 0 ? missing_code : float(double(s.sums[aa][cell]) / double(count));
            }
            if (by_type && a == 0) continue;
            const double* g = s.reg[aa].data() + (r / 4) * kSums * 4 + r % 4;
            RegressionSums sums;
            sums.n = int(s.regression_pairs[aa] - (long long)g[0]);
            sums.p = g[4];
            sums.pp = g[8];
            sums.d = g[12];
            sums.dd = g[16];
            sums.l = g[20];
            sums.ll = g[24];
            sums.dp = g[28];
            sums.lp = g[32];
            regression_statistics(sums, missing_code, row);
        }
    }
}

}  // namespace

void moran_of_arrangement_portable(const PositionPairs& pp, const PairCoef& coef, const int* who,
                                   const IVector& indtype, bool by_type, int nclass,
                                   float missing_code, MoranScratch& s,
                                   std::vector<FMatrix>& moran) {
    reset(s);
    const int n = pp.n, stride = coef.stride();
    PairWalk walk{pp, who, indtype, by_type, n};
    const std::size_t n_pairs = PairCoef::pair_count(n);
    for (std::size_t k = 0; k < n_pairs; ++k) {
        std::uint8_t c, bits;
        float d, l;
        walk.next(c, d, l, bits);
        count_pair(s, c, d > 0.0f, bits);
        for (int a = 0; a < s.nanalyses; ++a) {
            if ((bits & (1u << a)) == 0) continue;
            const auto aa = std::size_t(a);
            const std::size_t cell = std::size_t(c) * std::size_t(stride);
            add_pair_scalar(coef.pair(k), coef.n_rows(), missing_code, s.sums[aa].data() + cell,
                            s.missing[aa].data() + cell, d > 0.0f, d, l, s.reg[aa].data());
        }
    }
    finish(coef, by_type, nclass, missing_code, s, moran);
}

void moran_of_arrangement(const PositionPairs& pp, const PairCoef& coef, const int* who,
                          const IVector& indtype, bool by_type, int nclass, float missing_code,
                          MoranScratch& s, std::vector<FMatrix>& moran) {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (!avx2) {
        moran_of_arrangement_portable(pp, coef, who, indtype, by_type, nclass, missing_code, s, moran);
        return;
    }
    reset(s);
    const int n = pp.n, stride = coef.stride(), blocks = stride / 4;
    PairWalk walk{pp, who, indtype, by_type, n};
    const std::size_t n_pairs = PairCoef::pair_count(n);
    // Tiles of consecutive pairs: the pair walk runs once per tile, then every block of four
    // rows of every analysis passes over the tile's pairs in order.
    std::vector<std::array<long long, 4>> hist(static_cast<std::size_t>(nclass + 1));
    for (auto& h : hist) h[0] = h[1] = h[2] = h[3] = 0;
    for (std::size_t k0 = 0; k0 < n_pairs; k0 += std::size_t(s.tile)) {
        const int m = int(std::min<std::size_t>(std::size_t(s.tile), n_pairs - k0));
        unsigned present_analyses = 1;
        if (!by_type) {
            s.regression_pairs[0] += walk.fill_tile(m, s.tile_cls.data(), s.tile_terms.data(), hist.data());
        } else {
            present_analyses = 0;
            for (int t = 0; t < m; ++t) {
                const auto tt = std::size_t(t);
                float d, l;
                walk.next(s.tile_cls[tt], d, l, s.tile_analyses[tt]);
                count_pair(s, s.tile_cls[tt], d > 0.0f, s.tile_analyses[tt]);
                present_analyses |= s.tile_analyses[tt];
                double* term = &s.tile_terms[4 * tt];
                const double dd = d > 0.0f ? double(d) : 0.0, ll = d > 0.0f ? double(l) : 0.0;
                term[0] = dd;
                term[1] = dd * dd;
                term[2] = ll;
                term[3] = ll * ll;
            }
        }
        for (int a = 0; a < s.nanalyses; ++a) {
            const unsigned bit = 1u << a;
            if ((present_analyses & bit) == 0) continue;
            const auto aa = std::size_t(a);
            const auto block = by_type ? add_tile_block_avx2<true> : add_tile_block_avx2<false>;
            for (int b = 0; b < blocks; ++b) {
                block(coef.pair(k0) + 4 * b, stride, m, s.tile_cls.data(), s.tile_terms.data(),
                      s.tile_analyses.data(), bit, missing_code, s.sums[aa].data() + 4 * b,
                      s.missing[aa].data() + 4 * b, s.reg[aa].data() + std::size_t(b) * kSums * 4);
            }
        }
    }
    if (!by_type) {
        for (int c = 0; c <= nclass; ++c) {
            const auto& h = hist[std::size_t(c)];
            s.pairs_in_class[0][std::size_t(c)] = h[0] + h[1] + h[2] + h[3];
        }
    }
    finish(coef, by_type, nclass, missing_code, s, moran);
}

}  // namespace varisp
