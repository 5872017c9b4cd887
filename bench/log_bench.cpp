// The logarithms of a run of 128 pair distances, as the large engine's pass over every pair
// takes them: the library's own (portable and AVX2 loops) against the C library's log, one
// call a pair. In logarithms per second (ns per logarithm = 1e9 / items_per_second).
#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include <cmath>
#include <random>

#include <benchmark/benchmark.h>

#include "numeric/cpu.h"
#include "numeric/logarithm.h"

using namespace varisp;

namespace {

constexpr int kRun = 128;

// The float distances from one place to 128 others, all uniform on a 1000 x 1000 square.
struct Distances {
    float in[kRun], out[kRun];
    Distances() {
        std::mt19937 generator(5);
        std::uniform_real_distribution<double> coordinate(0.0, 1000.0);
        const double x0 = coordinate(generator), y0 = coordinate(generator);
        for (float& d : in) {
            const double dx = coordinate(generator) - x0, dy = coordinate(generator) - y0;
            d = float(std::sqrt(dx * dx + dy * dy));
        }
    }
};

template <typename Run>
void time_runs(benchmark::State& state, Run run) {
    Distances d;
    for (auto _ : state) {
        benchmark::DoNotOptimize(d.in);
        run(d.in, d.out);
        benchmark::DoNotOptimize(d.out);
    }
    state.SetItemsProcessed(state.iterations() * kRun);
}

void BM_LogOfTheCLibrary(benchmark::State& state) {
    time_runs(state, [](const float* in, float* out) {
        for (int j = 0; j < kRun; ++j) out[j] = in[j] > 0.0f ? float(std::log(double(in[j]))) : 0.0f;
    });
}

void BM_LogRunPortable(benchmark::State& state) {
    time_runs(state, [](const float* in, float* out) { log_run(in, out, kRun); });
}

void BM_LogRunAvx2(benchmark::State& state) {
#if VARISP_X86
    if (!__builtin_cpu_supports("avx2")) {
        state.SkipWithError("no AVX2");
        return;
    }
#endif
    time_runs(state, [](const float* in, float* out) { log_run_avx2(in, out, kRun); });
}

}   // namespace

BENCHMARK(BM_LogOfTheCLibrary);
BENCHMARK(BM_LogRunPortable);
BENCHMARK(BM_LogRunAvx2);

BENCHMARK_MAIN();
