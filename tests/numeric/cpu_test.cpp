// The vectorised runs give the C library's floats: the logarithm against
// float(std::log(double(x))) over a sample of every binade of floats and the places where a
// reduction changes hands.
#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include "numeric/cpu.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace varisp {
namespace {

float reference_log(float x) { return x > 0.0f ? float(std::log(double(x))) : 0.0f; }

// Runs of 128 as the passes call it, and shorter ones with tails of every length; every
// result's bits compared.
void expect_library_logs(const std::vector<float>& x) {
    std::vector<float> out(x.size());
    const std::size_t spans[] = {128, 127, 6, 1, 3};
    for (std::size_t at = 0, k = 0; at < x.size(); ++k) {
        const std::size_t span = std::min(spans[k % std::size(spans)], x.size() - at);
        log_run_avx2(x.data() + at, out.data() + at, int(span));
        at += span;
    }
    int wrong = 0;
    for (std::size_t j = 0; j < x.size(); ++j) {
        if (std::bit_cast<std::uint32_t>(out[j]) != std::bit_cast<std::uint32_t>(reference_log(x[j])) &&
            ++wrong <= 5)
            ADD_FAILURE() << "log of " << x[j] << " (bits " << std::bit_cast<std::uint32_t>(x[j]) << ")";
    }
    EXPECT_EQ(wrong, 0);
}

TEST(VectorisedRuns, LogarithmsAreTheLibrarysFloats) {
    if (!avx2_kernels()) GTEST_SKIP() << "no AVX2 here";
    std::vector<float> x;
    // Every 1021st bit pattern of the positive floats, subnormals to infinity.
    for (std::uint32_t b = 0; b <= 0x7F800000u; b += 1021) x.push_back(std::bit_cast<float>(b));
    // Near 1 (logarithms near 0) and around the reduction's switch at sqrt(2) and its halves.
    for (const float centre : {1.0f, 1.41421354f, 0.707106769f, 2.82842708f, 0.5f, 2.0f}) {
        const auto c = std::bit_cast<std::uint32_t>(centre);
        for (std::uint32_t d = 0; d < 20000; ++d) {
            x.push_back(std::bit_cast<float>(c + d));
            x.push_back(std::bit_cast<float>(c - d));
        }
    }
    // What the passes never give, given all the same: zeros, negatives, the largest, NaN.
    for (const float v :
         {0.0f, -0.0f, -1.0f, std::numeric_limits<float>::max(), std::numeric_limits<float>::denorm_min(),
          std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity()})
        x.push_back(v);
    expect_library_logs(x);
}

}   // namespace
}   // namespace varisp
