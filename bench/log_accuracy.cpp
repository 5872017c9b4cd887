// varisp_log_accuracy [THREADS]: the library's logarithm over every positive finite float
// against logl (8 threads unless told). Prints the largest error of log_double in ulps, how
// many floats log_float (portable and AVX2 loops) rounds otherwise than logl's correctly
// rounded float, how many floats the C library's float(log(double(x))) gives otherwise than
// log_float, and the floats whose logarithm lies within a double ulp of a point halfway
// between two floats (the hard cases of tests/numeric/logarithm_test.cpp). Exits 1 if an
// error exceeds 1 ulp or a float is misrounded.
#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "numeric/cpu.h"
#include "numeric/logarithm.h"

namespace {

using namespace varisp;

constexpr int kRun = 128;
constexpr std::uint32_t kLast = 0x7f7fffff;   // the largest float

struct Tally {
    double max_ulps = 0.0;
    long long misrounded = 0, misrounded_avx2 = 0, c_library = 0;
    std::vector<std::uint32_t> hard;
    void add(const Tally& t) {
        max_ulps = std::max(max_ulps, t.max_ulps);
        misrounded += t.misrounded;
        misrounded_avx2 += t.misrounded_avx2;
        c_library += t.c_library;
        hard.insert(hard.end(), t.hard.begin(), t.hard.end());
    }
};

// One float: its errors against logl, and whether logl lies within 2^-29 float ulps of a
// halfway point.
void check(float x, double y, float f, float f4, Tally& t) {
    const long double exact = std::log(static_cast<long double>(x));
    const float rounded = float(exact);
    t.misrounded += f != rounded;
    t.misrounded_avx2 += f4 != rounded;
    t.c_library += float(std::log(double(x))) != f;
    if (exact == 0.0L) {
        if (y != 0.0) t.max_ulps = 1e9;
        return;
    }
    t.max_ulps =
        std::max(t.max_ulps, double(std::fabs(y - exact) / std::ldexp(1.0L, std::ilogb(exact) - 52)));
    const long double in_float_ulps = std::fabs(exact) / std::ldexp(1.0L, std::ilogb(exact) - 23);
    if (std::fabs(in_float_ulps - std::floor(in_float_ulps) - 0.5L) < 0x1p-29L) {
        t.hard.push_back(std::bit_cast<std::uint32_t>(x));
    }
}

// The floats of bits first, first + step, ... in runs of 128.
Tally tally(std::uint32_t first, std::uint32_t step) {
    const bool avx2 = VARISP_X86 && avx2_kernels();
    Tally t;
    float x[kRun], f[kRun], f4[kRun];
    double y[kRun];
    for (std::uint64_t b0 = first; b0 <= kLast; b0 += std::uint64_t(step) * kRun) {
        int span = 0;
        for (std::uint64_t b = b0; span < kRun && b <= kLast; b += step)
            x[span++] = std::bit_cast<float>(std::uint32_t(b));
        log_run(x, y, span);
        log_run(x, f, span);
        if (avx2) log_run_avx2(x, f4, span);
        for (int j = 0; j < span; ++j) check(x[j], y[j], f[j], avx2 ? f4[j] : f[j], t);
    }
    return t;
}

}   // namespace

int main(int argc, char** argv) {
    const int threads = argc > 1 ? std::max(1, std::atoi(argv[1])) : 8;
    Tally all;
    std::mutex lock;
    std::vector<std::thread> workers;
    for (int w = 0; w < threads; ++w) {
        workers.emplace_back([&, w] {
            const Tally t = tally(std::uint32_t(1 + w), std::uint32_t(threads));
            const std::lock_guard<std::mutex> hold(lock);
            all.add(t);
        });
    }
    for (auto& worker : workers) worker.join();
    std::sort(all.hard.begin(), all.hard.end());
    std::printf(
        "every positive finite float (%u): log_double within %.6f ulp; log_float misrounded: %lld "
        "(portable), %lld (AVX2 loops); the C library's float(log(double(x))) differs on %lld\n",
        kLast, all.max_ulps, all.misrounded, all.misrounded_avx2, all.c_library);
    std::printf("within a double ulp of a point halfway between two floats (%zu):", all.hard.size());
    for (const std::uint32_t b : all.hard) std::printf(" 0x%08x", b);
    std::printf("\n");
    return all.max_ulps <= 1.0 && all.misrounded == 0 && all.misrounded_avx2 == 0 ? 0 : 1;
}
