#include "stats/moran_fast.h"

#include <immintrin.h>

#include <algorithm>

#include "stats/moran.h"

namespace varisp {

namespace {
constexpr int kSums = 9;   // missing count, p, p*p, d, d*d, L, L*L, d*p, L*p
}

MoranScratch make_moran_scratch(int nclass, const PairCoef& coef, int nanalyses) {
    MoranScratch s;
    s.nanalyses = nanalyses;
    const auto stride = std::size_t(coef.stride());
    const auto cells = std::size_t(nclass + 1) * stride;
    for (int a = 0; a < nanalyses; ++a) {
        s.sums.emplace_back(cells);
        s.missing.emplace_back(cells);
        s.reg.emplace_back(std::size_t(kSums) * stride);
        s.pairs_in_class.emplace_back(std::size_t(nclass + 1));
    }
    s.regression_pairs.resize(std::size_t(nanalyses));
    s.shared.resize(std::size_t(nanalyses));
    // One tile of the coefficient layout at a time.
    s.tile_cls.resize(PairCoef::kTile);
    s.tile_analyses.resize(PairCoef::kTile);
    s.tile_terms.resize(2 * PairCoef::kTile);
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

// Counts one pair in the shared sums of every analysis it enters.
void count_pair(MoranScratch& s, std::uint8_t cls, float d, float l, unsigned analyses) {
    for (int a = 0; a < s.nanalyses; ++a) {
        if ((analyses & (1u << a)) == 0) continue;
        const auto aa = std::size_t(a);
        ++s.pairs_in_class[aa][cls];
        if (!(d > 0.0f)) continue;
        ++s.regression_pairs[aa];
        const double dd = double(d), ll = double(l);
        s.shared[aa][0] += dd;
        s.shared[aa][1] += dd * dd;
        s.shared[aa][2] += ll;
        s.shared[aa][3] += ll * ll;
    }
}

// Walks the pairs of individuals in (i, then j) order for one arrangement and tells, for
// each, its class, distance and log distance. The same-location run of the distance matrix
// is followed exactly: a pair is in the run while every individual from i+1 to j stands at
// float distance 0 from i, and is then class 1 outside the regressions.
struct PairWalk {
    const PositionPairs& pp;
    const int* who;
    int n, i = 0, j = 1;
    bool run = true;

    // visit(t, i, j, class, d, L) for each of the next m pairs, t counting from 0.
    template <class Visit>
    void walk(int m, Visit&& visit) {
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
                visit(t, i, j, c, d, lrow[q]);
            }
            if (j == n) {
                ++i;
                j = i + 1;
                run = true;
            }
        }
    }
};

// The next m pairs into a tile, without analyses by type: class and regression terms per
// pair, class counts (four interleaved copies, so repeated classes do not wait on one
// another), and the shared regression sums of the complete rows, in pair order.
struct TileFill {
    std::uint8_t* __restrict cls;
    double* __restrict terms;
    long long* __restrict hist;   // [class][4]
    long long positive = 0;
    double d = 0.0, dd = 0.0, l = 0.0, ll = 0.0;
};

// A function of its own, so that its sums stay in registers.
[[gnu::noinline]] void fill_tile_plain(PairWalk& w, int m, TileFill& f) {
    long long positive = f.positive;
    double sd = f.d, sdd = f.dd, sl = f.l, sll = f.ll;
    std::uint8_t* __restrict cls = f.cls;
    double* __restrict terms = f.terms;
    long long* __restrict hist = f.hist;
    w.walk(m, [&](int t, int, int, std::uint8_t c, float dist, float l) {
        cls[t] = c;
        ++hist[4 * c + (t & 3)];
        double* __restrict term = terms + 2 * t;
        if (dist > 0.0f) {
            const double x = double(dist), lx = double(l);
            term[0] = x;
            term[1] = lx;
            ++positive;
            sd += x;
            sdd += x * x;
            sl += lx;
            sll += lx * lx;
        } else {
            term[0] = 0.0;
            term[1] = 0.0;
        }
    });
    f.positive = positive;
    f.d = sd;
    f.dd = sdd;
    f.l = sl;
    f.ll = sll;
}

// Portable path: one pair at a time over all slots. A missing coefficient is skipped (and
// counted missing).
void add_pair_scalar(const PairCoef& coef, std::size_t k, float missing_code, float* sums, int* missing,
                     bool regression, float d, float l, double* reg) {
    const double dd = double(d), ll = double(l);
    for (int r = 0; r < coef.n_rows(); ++r) {
        const float p = coef.in_slot(k, r);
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

// One block of four slots over the pairs of a tile, for one analysis. The regression sums
// of the block stay in registers across the tile.
//   coef: the block of the tile: four floats per pair, pairs in order.
//   sums, missing: the block's first slot in class 0; classes are stride apart.
//   terms: per pair d, L as doubles (d = 0 for a pair outside the regressions).
//   reg: the block's [sum][lane] doubles.
// kComplete: every real row of the block has a coefficient at every pair (padding slots
// hold garbage that is never read), so no mask is needed and the d and L sums are the
// shared ones. Otherwise a missing coefficient adds +0, which leaves every sum
// bit-identical to skipping it: the sums start at +0 and never become -0, x + 0 == x, and
// the mask products x * 1 == x, x * 0 == +-0 are exact.
template <bool kByType, bool kComplete>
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
        const __m128 p = _mm_loadu_ps(coef + 4 * std::size_t(t));
        float* sc = sums + std::size_t(cls[t]) * std::size_t(stride);
        const double* term = terms + 2 * std::size_t(t);
        if constexpr (kComplete) {
            _mm_storeu_ps(sc, _mm_add_ps(_mm_loadu_ps(sc), p));
            if (!(term[0] > 0.0)) continue;
            const __m256d vd = _mm256_broadcast_sd(term), vl = _mm256_broadcast_sd(term + 1);
            const __m256d pd = _mm256_cvtps_pd(p);
            sp = _mm256_add_pd(sp, pd);
            spp = _mm256_add_pd(spp, _mm256_mul_pd(pd, pd));
            sdp = _mm256_add_pd(sdp, _mm256_mul_pd(vd, pd));
            slp = _mm256_add_pd(slp, _mm256_mul_pd(vl, pd));
        } else {
            const __m128 present = _mm_cmpneq_ps(p, miss);
            const bool all_present = _mm_movemask_ps(present) == 0xF;
            const __m128 pm = _mm_and_ps(p, present);   // p, or +0 where missing
            _mm_storeu_ps(sc, _mm_add_ps(_mm_loadu_ps(sc), pm));
            if (!all_present) {
                int* mc = missing + std::size_t(cls[t]) * std::size_t(stride);
                const __m128i absent = _mm_andnot_si128(_mm_castps_si128(present), one_i);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(mc),
                                 _mm_add_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(mc)), absent));
            }
            if (!(term[0] > 0.0)) continue;
            const __m256d vd = _mm256_broadcast_sd(term), vl = _mm256_broadcast_sd(term + 1);
            const __m256d vd2 = _mm256_mul_pd(vd, vd), vl2 = _mm256_mul_pd(vl, vl);
            const __m256d pd = _mm256_cvtps_pd(pm);
            sp = _mm256_add_pd(sp, pd);
            spp = _mm256_add_pd(spp, _mm256_mul_pd(pd, pd));
            sdp = _mm256_add_pd(sdp, _mm256_mul_pd(vd, pd));
            slp = _mm256_add_pd(slp, _mm256_mul_pd(vl, pd));
            if (all_present) {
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

// Two blocks of complete slots (eight rows) at once: the four regression sums of each
// block form independent chains, so the additions of the two blocks overlap instead of
// waiting on one another. Same sums, same order as add_tile_block_avx2<_, true> twice.
template <bool kByType>
[[gnu::target("avx2")]]
void add_tile_pair_of_complete_blocks_avx2(const float* coef0, const float* coef1, int stride, int m,
                                           const std::uint8_t* cls,
                                           const double* terms, const std::uint8_t* analyses,
                                           unsigned bit, float* sums, double* reg0, double* reg1) {
    __m256d sp0 = _mm256_loadu_pd(reg0 + 4), spp0 = _mm256_loadu_pd(reg0 + 8);
    __m256d sdp0 = _mm256_loadu_pd(reg0 + 28), slp0 = _mm256_loadu_pd(reg0 + 32);
    __m256d sp1 = _mm256_loadu_pd(reg1 + 4), spp1 = _mm256_loadu_pd(reg1 + 8);
    __m256d sdp1 = _mm256_loadu_pd(reg1 + 28), slp1 = _mm256_loadu_pd(reg1 + 32);
    for (int t = 0; t < m; ++t) {
        if constexpr (kByType) {
            if ((analyses[t] & bit) == 0) continue;
        }
        const __m256 p = _mm256_set_m128(_mm_loadu_ps(coef1 + 4 * std::size_t(t)), _mm_loadu_ps(coef0 + 4 * std::size_t(t)));
        float* sc = sums + std::size_t(cls[t]) * std::size_t(stride);
        _mm256_storeu_ps(sc, _mm256_add_ps(_mm256_loadu_ps(sc), p));
        const double* term = terms + 2 * std::size_t(t);
        if (!(term[0] > 0.0)) continue;
        const __m256d vd = _mm256_broadcast_sd(term), vl = _mm256_broadcast_sd(term + 1);
        const __m256d pd0 = _mm256_cvtps_pd(_mm256_castps256_ps128(p));
        const __m256d pd1 = _mm256_cvtps_pd(_mm256_extractf128_ps(p, 1));
        sp0 = _mm256_add_pd(sp0, pd0);
        sp1 = _mm256_add_pd(sp1, pd1);
        spp0 = _mm256_add_pd(spp0, _mm256_mul_pd(pd0, pd0));
        spp1 = _mm256_add_pd(spp1, _mm256_mul_pd(pd1, pd1));
        sdp0 = _mm256_add_pd(sdp0, _mm256_mul_pd(vd, pd0));
        sdp1 = _mm256_add_pd(sdp1, _mm256_mul_pd(vd, pd1));
        slp0 = _mm256_add_pd(slp0, _mm256_mul_pd(vl, pd0));
        slp1 = _mm256_add_pd(slp1, _mm256_mul_pd(vl, pd1));
    }
    _mm256_storeu_pd(reg0 + 4, sp0);
    _mm256_storeu_pd(reg0 + 8, spp0);
    _mm256_storeu_pd(reg0 + 28, sdp0);
    _mm256_storeu_pd(reg0 + 32, slp0);
    _mm256_storeu_pd(reg1 + 4, sp1);
    _mm256_storeu_pd(reg1 + 8, spp1);
    _mm256_storeu_pd(reg1 + 28, sdp1);
    _mm256_storeu_pd(reg1 + 32, slp1);
}

void reset(MoranScratch& s) {
    for (int a = 0; a < s.nanalyses; ++a) {
        const auto aa = std::size_t(a);
        std::fill(s.sums[aa].begin(), s.sums[aa].end(), 0.0f);
        std::fill(s.missing[aa].begin(), s.missing[aa].end(), 0);
        std::fill(s.reg[aa].begin(), s.reg[aa].end(), 0.0);
        std::fill(s.pairs_in_class[aa].begin(), s.pairs_in_class[aa].end(), 0);
        s.regression_pairs[aa] = 0;
        s.shared[aa] = {0.0, 0.0, 0.0, 0.0};
    }
}

// The statistics of every row from the sums. complete_slots: slots whose sums skipped the
// missing bookkeeping (the portable path keeps it for every slot: pass 0).
void finish(const PairCoef& coef, bool by_type, int nclass, float missing_code, int complete_slots,
            MoranScratch& s, std::vector<FMatrix>& moran) {
    const int stride = coef.stride();
    for (int a = 0; a < (by_type ? 5 : 1); ++a) {
        const auto aa = std::size_t(a);
        for (int slot = 0; slot < coef.n_rows(); ++slot) {
            const auto row = moran[aa][coef.row_in_slot(slot)];
            const bool complete = slot < complete_slots;
            for (int c = 1; c <= nclass; ++c) {
                const std::size_t cell = std::size_t(c) * std::size_t(stride) + std::size_t(slot);
                const long long count = s.pairs_in_class[aa][std::size_t(c)] - (complete ? 0 : s.missing[aa][cell]);
                row[c] = count == 0 ? missing_code : float(double(s.sums[aa][cell]) / double(count));
            }
            if (by_type && a == 0) continue;
            const double* g = s.reg[aa].data() + (slot / 4) * kSums * 4 + slot % 4;
            RegressionSums sums;
            sums.n = int(s.regression_pairs[aa] - (complete ? 0 : (long long)g[0]));
            sums.p = g[4];
            sums.pp = g[8];
            sums.d = complete ? s.shared[aa][0] : g[12];
            sums.dd = complete ? s.shared[aa][1] : g[16];
            sums.l = complete ? s.shared[aa][2] : g[20];
            sums.ll = complete ? s.shared[aa][3] : g[24];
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
    const int stride = coef.stride();
    PairWalk walk{pp, who, pp.n};
    std::size_t k = 0;
    walk.walk(int(PairCoef::pair_count(pp.n)), [&](int, int i, int j, std::uint8_t c, float d, float l) {
        const unsigned bits = analysis_bits(by_type, indtype[i], indtype[j]);
        count_pair(s, c, d, l, bits);
        for (int a = 0; a < s.nanalyses; ++a) {
            if ((bits & (1u << a)) == 0) continue;
            const auto aa = std::size_t(a);
            const std::size_t cell = std::size_t(c) * std::size_t(stride);
            add_pair_scalar(coef, k, missing_code, s.sums[aa].data() + cell,
                            s.missing[aa].data() + cell, d > 0.0f, d, l, s.reg[aa].data());
        }
        ++k;
    });
    finish(coef, by_type, nclass, missing_code, 0, s, moran);
}

void moran_of_arrangements(const PositionPairs& pp, const PairCoef& coef, const int* const* who, int count,
                           const IVector& indtype, bool by_type, int nclass, float missing_code,
                           MoranScratch* scratch, std::vector<FMatrix>* moran) {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (!avx2) {
        for (int g = 0; g < count; ++g) {
            moran_of_arrangement_portable(pp, coef, who[g], indtype, by_type, nclass, missing_code, scratch[g], moran[g]);
        }
        return;
    }
    const int stride = coef.stride(), blocks = stride / 4;
    // Blocks whose real rows are all complete: padding slots do not count.
    const int complete_blocks = coef.complete_rows() == coef.n_rows() ? blocks : coef.complete_rows() / 4;
    const std::size_t n_pairs = PairCoef::pair_count(pp.n);
    std::vector<PairWalk> walks;
    std::vector<std::vector<long long>> hist;   // per arrangement: [class][4]
    std::vector<TileFill> fills;
    for (int g = 0; g < count; ++g) {
        reset(scratch[g]);
        walks.push_back(PairWalk{pp, who[g], pp.n});
        hist.emplace_back(4 * std::size_t(nclass + 1), 0);
    }
    for (int g = 0; g < count; ++g) {
        fills.push_back(TileFill{scratch[g].tile_cls.data(), scratch[g].tile_terms.data(), hist[std::size_t(g)].data()});
    }
    // Tiles of consecutive pairs: each arrangement walks the tile's pairs once, then every
    // block of four slots of every analysis of every arrangement passes over them in order,
    // so a tile's coefficients are read from memory once for all the arrangements.
    for (std::size_t k0 = 0; k0 < n_pairs; k0 += std::size_t(PairCoef::kTile)) {
        const int m = int(std::min<std::size_t>(std::size_t(PairCoef::kTile), n_pairs - k0));
        const std::size_t tile = k0 / std::size_t(PairCoef::kTile);
        for (int g = 0; g < count; ++g) {
            MoranScratch& s = scratch[g];
            unsigned present_analyses = 1;
            if (!by_type) {
                fill_tile_plain(walks[std::size_t(g)], m, fills[std::size_t(g)]);
            } else {
                present_analyses = 0;
                walks[std::size_t(g)].walk(m, [&](int t, int i, int j, std::uint8_t c, float d, float l) {
                    const auto tt = std::size_t(t);
                    const std::uint8_t bits = analysis_bits(true, indtype[i], indtype[j]);
                    s.tile_cls[tt] = c;
                    s.tile_analyses[tt] = bits;
                    present_analyses |= bits;
                    count_pair(s, c, d, l, bits);
                    s.tile_terms[2 * tt] = d > 0.0f ? double(d) : 0.0;
                    s.tile_terms[2 * tt + 1] = d > 0.0f ? double(l) : 0.0;
                });
            }
            for (int a = 0; a < s.nanalyses; ++a) {
                const unsigned bit = 1u << a;
                if ((present_analyses & bit) == 0) continue;
                const auto aa = std::size_t(a);
                double* reg = s.reg[aa].data();
                int b = 0;
                for (; b + 2 <= complete_blocks; b += 2) {
                    const auto both = by_type ? add_tile_pair_of_complete_blocks_avx2<true>
                                              : add_tile_pair_of_complete_blocks_avx2<false>;
                    both(coef.block(tile, b), coef.block(tile, b + 1), stride, m, s.tile_cls.data(),
                         s.tile_terms.data(), s.tile_analyses.data(), bit, s.sums[aa].data() + 4 * b,
                         reg + std::size_t(b) * kSums * 4, reg + std::size_t(b + 1) * kSums * 4);
                }
                for (; b < blocks; ++b) {
                    const auto block = by_type ? (b < complete_blocks ? add_tile_block_avx2<true, true> : add_tile_block_avx2<true, false>)
                                               : (b < complete_blocks ? add_tile_block_avx2<false, true> : add_tile_block_avx2<false, false>);
                    block(coef.block(tile, b), stride, m, s.tile_cls.data(), s.tile_terms.data(),
                          s.tile_analyses.data(), bit, missing_code, s.sums[aa].data() + 4 * b,
                          s.missing[aa].data() + 4 * b, reg + std::size_t(b) * kSums * 4);
                }
            }
        }
    }
    for (int g = 0; g < count; ++g) {
        MoranScratch& s = scratch[g];
        if (!by_type) {
            for (int c = 0; c <= nclass; ++c) {
                const long long* h = &hist[std::size_t(g)][4 * std::size_t(c)];
                s.pairs_in_class[0][std::size_t(c)] = h[0] + h[1] + h[2] + h[3];
            }
            const TileFill& f = fills[std::size_t(g)];
            s.regression_pairs[0] = f.positive;
            s.shared[0] = {f.d, f.dd, f.l, f.ll};
        }
        finish(coef, by_type, nclass, missing_code, complete_blocks * 4, s, moran[g]);
    }
}

void moran_of_arrangement(const PositionPairs& pp, const PairCoef& coef, const int* who,
                          const IVector& indtype, bool by_type, int nclass, float missing_code,
                          MoranScratch& s, std::vector<FMatrix>& moran) {
    moran_of_arrangements(pp, coef, &who, 1, indtype, by_type, nclass, missing_code, &s, &moran);
}

void class_one_of_arrangement(const PositionPairs& pp, const PairCoef& coef, const int* who,
                              const IVector& indtype, bool by_type, float missing_code,
                              MoranScratch& s, std::vector<FMatrix>& moran) {
    reset(s);
    const int n_rows = coef.n_rows();
    PairWalk walk{pp, who, pp.n};
    std::size_t k = 0;
    walk.walk(int(PairCoef::pair_count(pp.n)), [&](int, int i, int j, std::uint8_t c, float, float) {
        if (c == 1) {
            const unsigned bits = analysis_bits(by_type, indtype[i], indtype[j]);
            for (int a = 0; a < s.nanalyses; ++a) {
                if ((bits & (1u << a)) == 0) continue;
                float* sums = s.sums[std::size_t(a)].data();   // class 1 only: slots 0..n_rows-1
                int* counts = s.missing[std::size_t(a)].data();   // here: pairs with a coefficient
                for (int slot = 0; slot < n_rows; ++slot) {
                    const float p = coef.in_slot(k, slot);
                    if (p == missing_code) continue;
                    sums[slot] += p;   // float, pair order
                    ++counts[slot];
                }
            }
        }
        ++k;
    });
    for (int a = 0; a < (by_type ? 5 : 1); ++a) {
        for (int slot = 0; slot < n_rows; ++slot) {
            const int count = s.missing[std::size_t(a)][std::size_t(slot)];
            moran[std::size_t(a)][coef.row_in_slot(slot)][1] =
                count == 0 ? missing_code : float(double(s.sums[std::size_t(a)][std::size_t(slot)]) / double(count));
        }
    }
}

}  // namespace varisp
