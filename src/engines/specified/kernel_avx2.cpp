// The AVX2 block kernels, for x86-64 processors that have it: four floats of a pair are one
// 128-bit load, and the four lanes' double regression sums one 256-bit register each, kept in
// registers across the tile.
#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include "engines/specified/kernel_blocks.h"

#if VARISP_X86

#include <algorithm>
#include <utility>

#include "numeric/missing.h"

namespace varisp {

namespace {

// A block's regression sums, one register each (a lane per slot): those of the coefficients,
// which every block adds, and the missing count and distance sums of a block that may miss
// coefficients.
struct CoefficientSums {
    __m256d sp, spp, sdp, slp;
};
struct RegisterSums {
    CoefficientSums c;
    __m256d sm, sd, sdd, sl, sll;
};

[[gnu::target("avx2"), gnu::always_inline]] inline CoefficientSums load_coefficient_sums(const double* reg) {
    const auto at = [reg](RegressionSum sum) { return reg + kLanes * sum; };
    return {_mm256_loadu_pd(at(kSumP)), _mm256_loadu_pd(at(kSumPP)), _mm256_loadu_pd(at(kSumDP)),
            _mm256_loadu_pd(at(kSumLP))};
}

[[gnu::target("avx2"), gnu::always_inline]] inline void store_coefficient_sums(const CoefficientSums& c,
                                                                               double* reg) {
    const auto at = [reg](RegressionSum sum) { return reg + kLanes * sum; };
    _mm256_storeu_pd(at(kSumP), c.sp);
    _mm256_storeu_pd(at(kSumPP), c.spp);
    _mm256_storeu_pd(at(kSumDP), c.sdp);
    _mm256_storeu_pd(at(kSumLP), c.slp);
}

[[gnu::target("avx2"), gnu::always_inline]] inline RegisterSums load_sums(const double* reg) {
    const auto at = [reg](RegressionSum sum) { return reg + kLanes * sum; };
    return {load_coefficient_sums(reg),  _mm256_loadu_pd(at(kSumMissing)), _mm256_loadu_pd(at(kSumD)),
            _mm256_loadu_pd(at(kSumDD)), _mm256_loadu_pd(at(kSumL)),       _mm256_loadu_pd(at(kSumLL))};
}

[[gnu::target("avx2"), gnu::always_inline]] inline void store_sums(const RegisterSums& r, double* reg) {
    const auto at = [reg](RegressionSum sum) { return reg + kLanes * sum; };
    _mm256_storeu_pd(at(kSumMissing), r.sm);
    store_coefficient_sums(r.c, reg);
    _mm256_storeu_pd(at(kSumD), r.sd);
    _mm256_storeu_pd(at(kSumDD), r.sdd);
    _mm256_storeu_pd(at(kSumL), r.sl);
    _mm256_storeu_pd(at(kSumLL), r.sll);
}

// The sums of p (four coefficients as doubles) at distance vd and log distance vl.
[[gnu::target("avx2"), gnu::always_inline]] inline void add_coefficient_sums(CoefficientSums& c, __m256d pd,
                                                                             __m256d vd, __m256d vl) {
    c.sp = _mm256_add_pd(c.sp, pd);
    c.spp = _mm256_add_pd(c.spp, _mm256_mul_pd(pd, pd));
    c.sdp = _mm256_add_pd(c.sdp, _mm256_mul_pd(vd, pd));
    c.slp = _mm256_add_pd(c.slp, _mm256_mul_pd(vl, pd));
}

// A pair of a block that may miss coefficients (p its four, sc and mc its class's sums and
// missing counts): each missing one masked to +0 (see moran_kernel.cpp) and counted.
[[gnu::target("avx2"), gnu::always_inline]] inline void add_pair_with_gaps(RegisterSums& r, __m128 p,
                                                                           float* sc, int* mc,
                                                                           const double* term) {
    const __m128 present = _mm_cmpneq_ps(p, _mm_set1_ps(kMissingCode));
    const bool all_present = _mm_movemask_ps(present) == 0xF;
    const __m128 pm = _mm_and_ps(p, present);   // p, or +0 where missing
    _mm_storeu_ps(sc, _mm_add_ps(_mm_loadu_ps(sc), pm));
    if (!all_present) {
        const __m128i absent = _mm_andnot_si128(_mm_castps_si128(present), _mm_set1_epi32(1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(mc),
                         _mm_add_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(mc)), absent));
    }
    if (!(term[0] > 0.0)) return;
    const __m256d vd = _mm256_broadcast_sd(term), vl = _mm256_broadcast_sd(term + 1);
    const __m256d vd2 = _mm256_mul_pd(vd, vd), vl2 = _mm256_mul_pd(vl, vl);
    add_coefficient_sums(r.c, _mm256_cvtps_pd(pm), vd, vl);
    if (all_present) {
        r.sd = _mm256_add_pd(r.sd, vd);
        r.sdd = _mm256_add_pd(r.sdd, vd2);
        r.sl = _mm256_add_pd(r.sl, vl);
        r.sll = _mm256_add_pd(r.sll, vl2);
        return;
    }
    const __m256d mask = _mm256_cvtps_pd(_mm_and_ps(_mm_set1_ps(1.0f), present));
    r.sm = _mm256_add_pd(r.sm, _mm256_sub_pd(_mm256_set1_pd(1.0), mask));
    r.sd = _mm256_add_pd(r.sd, _mm256_mul_pd(vd, mask));
    r.sdd = _mm256_add_pd(r.sdd, _mm256_mul_pd(vd2, mask));
    r.sl = _mm256_add_pd(r.sl, _mm256_mul_pd(vl, mask));
    r.sll = _mm256_add_pd(r.sll, _mm256_mul_pd(vl2, mask));
}

// One pair t of the tile into one analysis's shared sums.
[[gnu::target("avx2"), gnu::always_inline]] inline void add_shared_pair(std::size_t t,
                                                                        const std::uint8_t* cls,
                                                                        const double* terms,
                                                                        long long* in_class,
                                                                        long long& positive, __m256d& sums) {
    ++in_class[cls[t]];
    positive += terms[2 * t] > 0.0;
    const __m128d dl = _mm_loadu_pd(terms + 2 * t);
    const __m128d squares = _mm_mul_pd(dl, dl);
    sums = _mm256_add_pd(sums, _mm256_set_m128d(_mm_unpackhi_pd(dl, squares), _mm_unpacklo_pd(dl, squares)));
}

}   // namespace

template <bool kPicked, bool kComplete>
[[gnu::target("avx2")]] void Avx2Kernels::block(const TilePairs& tile, const BlockSums& b) {
    const int m = tile.m, stride = tile.stride;
    const std::uint8_t *const pick = tile.pick, *const cls = tile.cls;
    const double* const terms = tile.terms;
    const float* const coef = b.coef;
    float* const sums = b.sums;
    int* const missing = b.missing;
    RegisterSums r = load_sums(b.reg);
    for (int u = 0; u < m; ++u) {
        const int t = kPicked ? pick[u] : u;
        const __m128 p = _mm_loadu_ps(coef + 4 * std::size_t(t));
        const std::size_t cell = std::size_t(cls[t]) * std::size_t(stride);
        const double* term = terms + 2 * std::size_t(t);
        if constexpr (kComplete) {
            _mm_storeu_ps(sums + cell, _mm_add_ps(_mm_loadu_ps(sums + cell), p));
            if (!(term[0] > 0.0)) continue;
            add_coefficient_sums(r.c, _mm256_cvtps_pd(p), _mm256_broadcast_sd(term),
                                 _mm256_broadcast_sd(term + 1));
        } else {
            add_pair_with_gaps(r, p, sums + cell, missing + cell, term);
        }
    }
    store_sums(r, b.reg);
}

// The four regression sums of each block form independent chains, so the additions of the two
// blocks overlap instead of waiting on one another.
template <bool kPicked>
[[gnu::target("avx2")]] void Avx2Kernels::two_complete_blocks(const TilePairs& tile, const BlockSums& b0,
                                                              const BlockSums& b1) {
    const int m = tile.m, stride = tile.stride;
    const std::uint8_t *const pick = tile.pick, *const cls = tile.cls;
    const double* const terms = tile.terms;
    const float *const coef0 = b0.coef, *const coef1 = b1.coef;
    float* const sums = b0.sums;   // b1's four slots follow
    CoefficientSums r0 = load_coefficient_sums(b0.reg), r1 = load_coefficient_sums(b1.reg);
    for (int u = 0; u < m; ++u) {
        const int t = kPicked ? pick[u] : u;
        const __m256 p = _mm256_set_m128(_mm_loadu_ps(coef1 + 4 * std::size_t(t)),
                                         _mm_loadu_ps(coef0 + 4 * std::size_t(t)));
        float* sc = sums + std::size_t(cls[t]) * std::size_t(stride);
        _mm256_storeu_ps(sc, _mm256_add_ps(_mm256_loadu_ps(sc), p));
        const double* term = terms + 2 * std::size_t(t);
        if (!(term[0] > 0.0)) continue;
        const __m256d vd = _mm256_broadcast_sd(term), vl = _mm256_broadcast_sd(term + 1);
        const __m256d pd0 = _mm256_cvtps_pd(_mm256_castps256_ps128(p));
        const __m256d pd1 = _mm256_cvtps_pd(_mm256_extractf128_ps(p, 1));
        r0.sp = _mm256_add_pd(r0.sp, pd0);
        r1.sp = _mm256_add_pd(r1.sp, pd1);
        r0.spp = _mm256_add_pd(r0.spp, _mm256_mul_pd(pd0, pd0));
        r1.spp = _mm256_add_pd(r1.spp, _mm256_mul_pd(pd1, pd1));
        r0.sdp = _mm256_add_pd(r0.sdp, _mm256_mul_pd(vd, pd0));
        r1.sdp = _mm256_add_pd(r1.sdp, _mm256_mul_pd(vd, pd1));
        r0.slp = _mm256_add_pd(r0.slp, _mm256_mul_pd(vl, pd0));
        r1.slp = _mm256_add_pd(r1.slp, _mm256_mul_pd(vl, pd1));
    }
    store_coefficient_sums(r0, b0.reg);
    store_coefficient_sums(r1, b1.reg);
}

template void Avx2Kernels::block<false, false>(const TilePairs&, const BlockSums&);
template void Avx2Kernels::block<false, true>(const TilePairs&, const BlockSums&);
template void Avx2Kernels::block<true, false>(const TilePairs&, const BlockSums&);
template void Avx2Kernels::block<true, true>(const TilePairs&, const BlockSums&);
template void Avx2Kernels::two_complete_blocks<false>(const TilePairs&, const BlockSums&, const BlockSums&);
template void Avx2Kernels::two_complete_blocks<true>(const TilePairs&, const BlockSums&, const BlockSums&);

// A pair outside the regressions has the terms +0, and adding +0 changes no sum (none of them
// is -0), so it is added without a branch. The two lists are taken side by side so that their
// additions overlap.
[[gnu::target("avx2")]] void Avx2Kernels::shared_sums_of_two(const KernelInput& in, std::size_t tile, int a,
                                                             int b, MoranScratch& s) {
    const auto list = [&](int x) {
        const std::size_t first = in.lists.start[5 * tile + std::size_t(x)];
        return std::pair{in.lists.pick.data() + first, in.lists.start[5 * tile + std::size_t(x) + 1] - first};
    };
    const auto [pick_a, count_a] = list(a);
    const auto [pick_b, count_b] = list(b);
    const std::uint8_t* const cls = s.tile_cls.data();
    const double* const terms = s.tile_terms.data();
    long long* const in_class_a = s.pairs_in_class[std::size_t(a)].data();
    long long* const in_class_b = s.pairs_in_class[std::size_t(b)].data();
    long long positive_a = s.regression_pairs[std::size_t(a)],
              positive_b = s.regression_pairs[std::size_t(b)];
    __m256d sums_a = _mm256_loadu_pd(s.shared[std::size_t(a)].data());
    __m256d sums_b = _mm256_loadu_pd(s.shared[std::size_t(b)].data());
    const std::size_t both = std::min(count_a, count_b);
    std::size_t u = 0;
    for (; u < both; ++u) {
        add_shared_pair(pick_a[u], cls, terms, in_class_a, positive_a, sums_a);
        add_shared_pair(pick_b[u], cls, terms, in_class_b, positive_b, sums_b);
    }
    for (; u < count_a; ++u) add_shared_pair(pick_a[u], cls, terms, in_class_a, positive_a, sums_a);
    for (; u < count_b; ++u) add_shared_pair(pick_b[u], cls, terms, in_class_b, positive_b, sums_b);
    s.regression_pairs[std::size_t(a)] = positive_a;
    s.regression_pairs[std::size_t(b)] = positive_b;
    _mm256_storeu_pd(s.shared[std::size_t(a)].data(), sums_a);
    _mm256_storeu_pd(s.shared[std::size_t(b)].data(), sums_b);
}

}   // namespace varisp

#endif   // VARISP_X86
