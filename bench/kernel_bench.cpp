// Micro-benchmark of one arrangement's Moran statistics (the permutation kernel), in
// pair-row visits per second.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <numeric>
#include <unistd.h>

#include "driver/permute.h"
#include "driver/run.h"
#include "stats/moran_fast.h"
#include "synth.h"

using namespace varisp;

static void BM_MoranOfArrangement(benchmark::State& state) {
    const int n = int(state.range(0)), nvar = int(state.range(1));
    const std::string path = std::filesystem::temp_directory_path() / ("varisp-kernel-" + std::to_string(getpid()) + ".txt");
    std::ofstream(path) << bench::synth_data_file({n, n * 4 / 5, nvar, 10, false, int(state.range(2)), 0.01, 7});
    Run r;
    r.inputfile = path;
    read_and_prepare(r);
    analyse_observed(r);
    std::filesystem::remove(path);
    std::vector<int> who(std::size_t(r.nind));
    std::iota(who.begin(), who.end(), 0);
    std::reverse(who.begin(), who.end());
    MoranScratch scratch = make_moran_scratch(r.nclass, r.paircoef, 1);
    for (auto _ : state) {
        moran_of_arrangement(r.pairs, r.paircoef, who.data(), r.indtype, false, r.nclass, kMissingCode, scratch, r.moran);
        benchmark::DoNotOptimize(r.moran[0][0][1]);
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(r.nind) * (r.nind - 1) / 2 * (r.nvar - r.kfirst));
}
BENCHMARK(BM_MoranOfArrangement)->Args({150, 10, 3})->Args({400, 10, 3})->Args({1000, 10, 3})->Args({1000, 10, 10})->Args({600, 4, 1})->Args({2000, 99, 0})->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
