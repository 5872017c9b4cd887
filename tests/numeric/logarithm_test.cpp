#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include "numeric/logarithm.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "numeric/cpu.h"

namespace varisp {
namespace {

float from_bits(std::uint32_t b) { return std::bit_cast<float>(b); }

bool have_avx2() {
#if VARISP_X86
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

// The floats whose logarithm lies within 2^-29 float ulps (a double ulp) of a point halfway
// between two floats: the cases a double within an ulp may round to the wrong float (the first
// five are misrounded by rounding log_double's double, or this machine's C library's log, to
// float). Found over every float against logl by bench/log_accuracy.cpp.
constexpr std::uint32_t kHardCases[] = {0x3c413d3a, 0x41178feb, 0x4c5d65a5, 0x65d890d3, 0x6f31a8ec,
                                        0x0dc8bba4, 0x1f116ab8, 0x38dcbe38, 0x3bf86ef0, 0x4665a9a6,
                                        0x4d604ebe, 0x5ee8984e, 0x66a8c860, 0x79e7ec37};

// Every power of two, the neighbours of 1, the smallest and largest subnormals and floats, the
// hard cases, and every stride-th float of all positive finite ones (a smaller sample on the
// emulated ARM64, whose long double is computed in software).
std::vector<float> sample() {
#if defined(__aarch64__)
    constexpr std::uint32_t kStride = 10007;
#else
    constexpr std::uint32_t kStride = 1021;
#endif
    const std::uint32_t one = 0x3f800000, largest = 0x7f7fffff;
    std::vector<float> x;
    for (int e = -149; e <= 127; ++e) x.push_back(std::ldexp(1.0f, e));
    for (std::uint32_t d = 1; d <= 2000; ++d) x.insert(x.end(), {from_bits(one - d), from_bits(one + d)});
    for (std::uint32_t d = 0; d < 1000; ++d) {
        x.insert(x.end(), {from_bits(1 + d), from_bits(0x007fffff - d), from_bits(largest - d)});
    }
    for (const std::uint32_t b : kHardCases) x.push_back(from_bits(b));
    for (std::uint32_t b = 1; b <= largest - kStride; b += kStride) x.push_back(from_bits(b));
    return x;
}

// The error of y in ulps of the double nearest ln x, and whether y's float is ln x's correctly
// rounded one, both from logl.
struct Error {
    double ulps;
    bool misrounded;
};
Error error(float x, double y, float f) {
    const long double exact = std::log(static_cast<long double>(x));
    if (exact == 0.0L) return {y == 0.0 ? 0.0 : 1e9, f != 0.0f};
    const long double ulp = std::ldexp(1.0L, std::ilogb(exact) - 52);
    return {double(std::fabs(y - exact) / ulp), f != float(exact)};
}

// The worst error and the misrounded count over x, computed a run of 128 at a time.
struct Tally {
    double max_ulps = 0.0;
    long long misrounded = 0;
    float first_misrounded = 0.0f;
};
Tally tally(const float* x, std::size_t n) {
    Tally t;
    double y[128];
    float f[128];
    for (std::size_t j0 = 0; j0 < n; j0 += 128) {
        const int span = int(std::min<std::size_t>(128, n - j0));
        log_run(x + j0, y, span);
        log_run(x + j0, f, span);
        for (int j = 0; j < span; ++j) {
            const Error e = error(x[j0 + std::size_t(j)], y[j], f[j]);
            t.max_ulps = std::max(t.max_ulps, e.ulps);
            if (e.misrounded && t.misrounded++ == 0) t.first_misrounded = x[j0 + std::size_t(j)];
        }
    }
    return t;
}

// Measured: at most 0.502 ulp over the sample and over every positive finite float; no float
// rounds differently from the correctly rounded one, in the sample or among all floats (the
// C library's log of this machine, rounded to float, differs from it on five).
TEST(Logarithm, WithinOneUlpAndCorrectlyRoundedOverTheWholeFloatRange) {
    const std::vector<float> x = sample();
    const Tally t = tally(x.data(), x.size());
    EXPECT_LE(t.max_ulps, 1.0);
    EXPECT_EQ(t.misrounded, 0) << "first at " << std::hexfloat << t.first_misrounded;
    EXPECT_EQ(log_double(1.0f), 0.0);
    // The first hard case, its float decided in decimal arithmetic of 80 digits.
    EXPECT_EQ(log_float(0x1.827a74p-7f), -0x1.1c2b1ep+2f);
}

TEST(Logarithm, RunsTakeZeroForNonPositiveInputAndInfinityForInfinity) {
    const float inf = std::numeric_limits<float>::infinity();
    const float in[] = {0.0f, -0.0f, -1.0f, -inf, std::nanf(""), inf, 1.0f, 2.0f, -2.0f};
    const long double ln2 = std::log(2.0L);   // x = 2: k = 1, r = 0, ln 2 rounded once
    const double want[] = {0, 0, 0, 0, 0, inf, 0, double(ln2), 0};
    using FloatRun = void (*)(const float*, float*, int);
    using DoubleRun = void (*)(const float*, double*, int);
    const std::pair<FloatRun, DoubleRun> portable{log_run, log_run}, avx2{log_run_avx2, log_run_avx2};
    for (const auto& [float_run, double_run] : {portable, avx2}) {
        if (float_run == avx2.first && !have_avx2()) continue;
        float f[9];
        double y[9];
        float_run(in, f, 9);
        double_run(in, y, 9);
        for (int j = 0; j < 9; ++j) {
            EXPECT_EQ(f[j], j == 7 ? float(ln2) : float(want[j])) << j;
            EXPECT_EQ(y[j], want[j]) << j;
        }
    }
}

// The AVX2 loops give the portable bits, in runs of every length from 1 to 128 (the last
// ones of a run not a multiple of four taken one by one), over the sample and every float from
// 31/32 to 17/16, where the series' terms weigh most in the result and an operation out of
// order shows first: (r * r) * p computed as r * (r * p) in the accurate logarithm changes 46
// doubles there, 131 of all (and no float: they are correctly rounded either way).
TEST(Logarithm, Avx2FormGivesThePortableBits) {
    if (!have_avx2()) GTEST_SKIP() << "no AVX2";
    std::vector<float> x = sample();
    for (std::uint32_t b = 0x3f780000; b < 0x3f880000; ++b) x.push_back(from_bits(b));
    std::vector<float> f(x.size()), f4(x.size());
    std::vector<double> y(x.size()), y4(x.size());
    for (std::size_t j0 = 0, span = 1; j0 < x.size(); j0 += span, span = span % 128 + 1) {
        const int n = int(std::min(span, x.size() - j0));
        log_run(&x[j0], &f[j0], n);
        log_run_avx2(&x[j0], &f4[j0], n);
        log_run(&x[j0], &y[j0], n);
        log_run_avx2(&x[j0], &y4[j0], n);
    }
    for (std::size_t j = 0; j < x.size(); ++j) {
        ASSERT_EQ(std::bit_cast<std::uint32_t>(f[j]), std::bit_cast<std::uint32_t>(f4[j])) << x[j];
        ASSERT_EQ(std::bit_cast<std::uint64_t>(y[j]), std::bit_cast<std::uint64_t>(y4[j])) << x[j];
    }
}

}   // namespace
}   // namespace varisp
