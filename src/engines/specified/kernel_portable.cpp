// The portable block kernels: plain loops over the four lanes of a block, the twins of the
// AVX2 kernels term for term (kernel_avx2.cpp).
#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include <array>

#include "engines/specified/kernel_blocks.h"
#include "numeric/missing.h"

namespace varisp {

namespace {

// A block's regression sums while a tile passes, a lane per slot (locals of the kernel: each
// stays in a register, where an array indexed by the sum would not).
struct LaneSums {
    double sm[kLanes], sp[kLanes], spp[kLanes], sd[kLanes], sdd[kLanes], sl[kLanes], sll[kLanes], sdp[kLanes],
        slp[kLanes];
};

// Picks up the block's running totals where the previous tile left them, so each lane's sum goes
// on in pair order across tiles. All nine sums are loaded, even those that a complete block leaves
// alone, because store_sums writes all nine back.
[[gnu::always_inline]] inline void load_sums(LaneSums& r, const double* reg) {
    const auto at = [reg](RegressionSum sum) { return reg + kLanes * sum; };
    for (int l = 0; l < kLanes; ++l) {
        r.sm[l] = at(kSumMissing)[l], r.sp[l] = at(kSumP)[l], r.spp[l] = at(kSumPP)[l];
        r.sd[l] = at(kSumD)[l], r.sdd[l] = at(kSumDD)[l], r.sl[l] = at(kSumL)[l], r.sll[l] = at(kSumLL)[l];
        r.sdp[l] = at(kSumDP)[l], r.slp[l] = at(kSumLP)[l];
    }
}

[[gnu::always_inline]] inline void store_sums(const LaneSums& r, double* reg) {
    const auto at = [reg](RegressionSum sum) { return reg + kLanes * sum; };
    for (int l = 0; l < kLanes; ++l) {
        at(kSumMissing)[l] = r.sm[l], at(kSumP)[l] = r.sp[l], at(kSumPP)[l] = r.spp[l];
        at(kSumD)[l] = r.sd[l], at(kSumDD)[l] = r.sdd[l], at(kSumL)[l] = r.sl[l], at(kSumLL)[l] = r.sll[l];
        at(kSumDP)[l] = r.sdp[l], at(kSumLP)[l] = r.slp[l];
    }
}

// A pair of a complete block: p its four coefficients, sc its class's sums, vd, vl its terms.
[[gnu::always_inline]] inline void add_complete_pair(LaneSums& r, const float* p, float* sc, double vd,
                                                     double vl) {
    // The class sum is taken before the distance test: a pair at distance 0 still belongs to its
    // class and only stays out of the regressions.
    for (int l = 0; l < kLanes; ++l) sc[l] += p[l];
    if (!(vd > 0.0)) return;
    // The d, d*d, L and L*L sums are left untouched here, since finish reads the analysis's shared
    // ones for complete slots.
    for (int l = 0; l < kLanes; ++l) {
        // Widened before multiplying: the product of two floats fits a double exactly, so only the
        // additions round.
        const double pd = double(p[l]);
        r.sp[l] += pd;
        r.spp[l] += pd * pd;
        r.sdp[l] += vd * pd;
        r.slp[l] += vl * pd;
    }
}

// A pair of a block that may miss coefficients: each missing one masked to +0 and counted in
// mc, its class's missing counts.
[[gnu::always_inline]] inline void add_pair_with_gaps(LaneSums& r, const float* p, float* sc, int* mc,
                                                      const double* term) {
    float pm[kLanes];   // p, or +0 where missing
    bool present[kLanes], all_present = true;
    for (int l = 0; l < kLanes; ++l) {
        present[l] = !is_missing(p[l]);
        all_present = all_present && present[l];
        pm[l] = present[l] ? p[l] : 0.0f;
        sc[l] += pm[l];
    }
    // Counted before the distance test, because finish subtracts these counts from class counts
    // that include pairs at distance 0.
    if (!all_present) {
        for (int l = 0; l < kLanes; ++l) mc[l] += present[l] ? 0 : 1;
    }
    const double vd = term[0], vl = term[1];
    if (!(vd > 0.0)) return;
    const double vd2 = vd * vd, vl2 = vl * vl;
    for (int l = 0; l < kLanes; ++l) {
        const double pd = double(pm[l]);
        r.sp[l] += pd;
        r.spp[l] += pd * pd;
        r.sdp[l] += vd * pd;
        r.slp[l] += vl * pd;
        // With no gap every mask would be 1 and sm would gain 0, so the plain additions give the
        // same bits as the masked ones.
        if (all_present) {
            r.sd[l] += vd;
            r.sdd[l] += vd2;
            r.sl[l] += vl;
            r.sll[l] += vl2;
        } else {
            // For example, with d = 2 and only lane 1 missing, sd gains 2, 0, 2, 2 and sm gains 0,
            // 1, 0, 0.
            const double mask = present[l] ? 1.0 : 0.0;
            r.sm[l] += 1.0 - mask;
            r.sd[l] += vd * mask;
            r.sdd[l] += vd2 * mask;
            r.sl[l] += vl * mask;
            r.sll[l] += vl2 * mask;
        }
    }
}

}   // namespace

// Adds the tile's pairs one by one in list order, which fixes the rounding of every sum. Float
// class sums and missing counts are updated in place, while the regression sums live in r between
// load_sums and store_sums.
template <bool kPicked, bool kComplete>
void PortableKernels::block(const TilePairs& tile, const BlockSums& b) {
    const int m = tile.m, stride = tile.stride;
    const std::uint8_t *const pick = tile.pick, *const cls = tile.cls;
    const double* const terms = tile.terms;
    const float* const coef = b.coef;
    float* const sums = b.sums;
    int* const missing = b.missing;
    double* const reg = b.reg;
    LaneSums r;
    load_sums(r, reg);
    for (int u = 0; u < m; ++u) {
        // Without kPicked, pick may be null and is not read.
        const int t = kPicked ? pick[u] : u;
        const float* const p = coef + 4 * std::size_t(t);
        // b.sums and b.missing already point at the block's first slot, so only the class offset
        // is added: class 3 with a stride of 8 starts 24 slots further on.
        const std::size_t cell = std::size_t(cls[t]) * std::size_t(stride);
        const double* const term = terms + 2 * std::size_t(t);
        if constexpr (kComplete) {
            add_complete_pair(r, p, sums + cell, term[0], term[1]);
        } else {
            add_pair_with_gaps(r, p, sums + cell, missing + cell, term);
        }
    }
    store_sums(r, reg);
}

template <bool kPicked>
void PortableKernels::two_complete_blocks(const TilePairs& tile, const BlockSums& b0, const BlockSums& b1) {
    // The two blocks write to separate slots, so running one after the other changes no sum.
    block<kPicked, true>(tile, b0);
    block<kPicked, true>(tile, b1);
}

// The template bodies are visible only here, so each combination that add_tile selects in
// moran_kernel.cpp has to be instantiated for the link to succeed.
template void PortableKernels::block<false, false>(const TilePairs&, const BlockSums&);
template void PortableKernels::block<false, true>(const TilePairs&, const BlockSums&);
template void PortableKernels::block<true, false>(const TilePairs&, const BlockSums&);
template void PortableKernels::block<true, true>(const TilePairs&, const BlockSums&);
template void PortableKernels::two_complete_blocks<false>(const TilePairs&, const BlockSums&,
                                                          const BlockSums&);
template void PortableKernels::two_complete_blocks<true>(const TilePairs&, const BlockSums&,
                                                         const BlockSums&);

// One list after the other (the AVX2 kernel takes them side by side: the same sums).
void PortableKernels::shared_sums_of_two(const KernelInput& in, std::size_t tile, int a, int b,
                                         MoranScratch& s) {
    const std::uint8_t* const cls = s.tile_cls.data();
    const double* const terms = s.tile_terms.data();
    for (const int x : {a, b}) {
        const auto xx = std::size_t(x);
        // Each tile has five consecutive starts, and a list ends where the next begins: for tile 2
        // and analysis 3, entries 13 and 14 bound it.
        const std::size_t first = in.lists.start[5 * tile + xx], last = in.lists.start[5 * tile + xx + 1];
        long long* const in_class = s.pairs_in_class[xx].data();
        std::array<double, 4>& sums = s.shared[xx];
        for (std::size_t u = first; u < last; ++u) {
            const std::size_t t = in.lists.pick[u];
            ++in_class[cls[t]];
            s.regression_pairs[xx] += terms[2 * t] > 0.0;
            const double d = terms[2 * t], l = terms[2 * t + 1];
            // No test is needed: pairs outside the regressions have both terms stored as 0, which
            // leaves the sums unchanged.
            sums[0] += d;
            sums[1] += d * d;
            sums[2] += l;
            sums[3] += l * l;
        }
    }
}

// Unlike the class sums, at.reg is not offset by class: the regressions run over all classes of
// the analysis.
void add_pair_scalar(const PairCoef& coef, std::size_t k, SlotSums at, float d, float l) {
    const bool regression = d > 0.0f;
    const double dd = double(d), ll = double(l);
    for (int r = 0; r < coef.n_rows(); ++r) {
        const float p = coef.in_slot(k, r);
        // Slot 6, for example, is lane 2 of block 1.
        double* g = block_sums(at.reg, r / kLanes) + r % kLanes;
        if (is_missing(p)) {
            at.missing[r] += 1;
            // Taken off the analysis's regression pair count in finish, so only pairs that entered
            // that count may be added.
            if (regression) reg_sum(g, kSumMissing) += 1.0;
            continue;
        }
        at.sums[r] += p;
        if (!regression) continue;
        const double pd = double(p);
        reg_sum(g, kSumP) += pd;
        reg_sum(g, kSumPP) += pd * pd;
        // Kept for every slot, complete or not, since moran_of_arrangement_portable passes 0
        // complete slots to finish, which then reads these rather than the shared sums.
        reg_sum(g, kSumD) += dd;
        reg_sum(g, kSumDD) += dd * dd;
        reg_sum(g, kSumL) += ll;
        reg_sum(g, kSumLL) += ll * ll;
        reg_sum(g, kSumDP) += dd * pd;
        reg_sum(g, kSumLP) += ll * pd;
    }
}

}   // namespace varisp
