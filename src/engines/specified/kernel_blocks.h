// The block kernels of the specified engine's sweep (moran_kernel.cpp): one block of four slots
// of the coefficient layout over the pairs of one tile, into one analysis's sums. Two sets
// that add the same terms in the same order and give the same bits: AVX2 (kernel_avx2.cpp,
// x86-64 processors that have it) and portable loops over the four lanes
// (kernel_portable.cpp). See moran_kernel.cpp for why they give the literal computation's
// bits.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engines/specified/moran_kernel.h"
#include "engines/specified/paircoef.h"
#include "numeric/cpu.h"
#if VARISP_X86
#include <immintrin.h>
#endif

namespace varisp {

// Sum s of the slot whose lane in its block's sums starts at lane0: reg[block][sum][lane].
inline double& reg_sum(double* lane0, RegressionSum sum) { return lane0[kLanes * sum]; }
inline double* block_sums(double* reg, int block) {
    return reg + std::size_t(block) * kRegressionSums * kLanes;
}

// The pairs of the current tile that a block kernel adds: m of them, at their positions pick[u]
// in the tile (with analyses by type; null: every pair, in order), with per pair of the tile
// its class cls[t] and its terms[2t], terms[2t + 1]: d, L as doubles (d = 0 for a pair outside
// the regressions). stride: slots between two classes' sums.
struct TilePairs {
    int m;
    const std::uint8_t* pick;
    const std::uint8_t* cls;
    const double* terms;
    int stride;
};

// One block of four slots: coef its block of the tile (four floats per pair, pairs in order),
// sums and missing its first slot in class 0 (classes are stride apart), reg its [sum][lane]
// doubles.
struct BlockSums {
    const float* coef;
    float* sums;
    int* missing;
    double* reg;
};

// A set of kernels. block<kPicked, kComplete>: one block; kComplete: every real row of the
// block has a coefficient at every pair, so no mask is needed and the d and L sums are the
// shared ones (the block's padding slots, past the last row, hold the missing code; added
// unmasked, they give sums that nothing reads); otherwise a missing coefficient is masked to
// +0, and its pair counted missing. two_complete_blocks: two complete blocks (b1's sums the
// four slots after b0's), the same sums as block<_, true> twice. shared_sums_of_two: the pairs
// of the lists of analyses a and b of a tile into their shared sums (the class counts, the
// count of pairs at positive distance and the d, d*d, L, L*L sums), each list in its own pair
// order. prefetch: asks for a cache line, kept out of the outer caches.
struct PortableKernels {
    template <bool kPicked, bool kComplete>
    static void block(const TilePairs& tile, const BlockSums& b);
    template <bool kPicked>
    static void two_complete_blocks(const TilePairs& tile, const BlockSums& b0, const BlockSums& b1);
    static void shared_sums_of_two(const KernelInput& in, std::size_t tile, int a, int b, MoranScratch& s);
    static void prefetch(const char* at) {
#if defined(__GNUC__)
        __builtin_prefetch(at, 0, 0);
#else
        (void)at;
#endif
    }
};

#if VARISP_X86
struct Avx2Kernels {
    template <bool kPicked, bool kComplete>
    static void block(const TilePairs& tile, const BlockSums& b);
    template <bool kPicked>
    static void two_complete_blocks(const TilePairs& tile, const BlockSums& b0, const BlockSums& b1);
    static void shared_sums_of_two(const KernelInput& in, std::size_t tile, int a, int b, MoranScratch& s);
    static void prefetch(const char* at) { _mm_prefetch(at, _MM_HINT_NTA); }
};
#endif

// Where the portable per-pair path adds one pair: the sums and missing counts of its class
// (slot 0 first) and the regression sums of the analysis.
struct SlotSums {
    float* sums;
    int* missing;
    double* reg;
};

// The portable per-pair path: pair k (class sums at `at`, distance d and log distance l) over
// all slots; a missing coefficient is skipped and counted missing, a pair at distance 0 stays
// outside the regressions.
void add_pair_scalar(const PairCoef& coef, std::size_t k, SlotSums at, float d, float l);

}   // namespace varisp
