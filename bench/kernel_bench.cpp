// Micro-benchmark of one arrangement's Moran statistics (the permutation kernel), in
// pair-row visits per second.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <numeric>

#include <benchmark/benchmark.h>

#include "driver/analysis.h"
#include "stats/moran_fast.h"
#include "synth.h"

using namespace varisp;

static void BM_MoranOfArrangement(benchmark::State& state) {
    const int n = int(state.range(0)), nvar = int(state.range(1));
    const std::string path =
        std::filesystem::temp_directory_path() / ("varisp-kernel-" + std::to_string(getpid()) + ".txt");
    const bool by_type = state.range(3) != 0;
    std::ofstream(path) << bench::synth_data_file(
        {n, n * 4 / 5, nvar, 10, by_type, int(state.range(2)), 0.01, 7});
    const Dataset data = read_dataset(path);
    std::filesystem::remove(path);
    const ClassTable classes = distanceclasses(data);
    const Observed observed = analyse_observed(data, classes, by_type);
    std::vector<int> who(std::size_t(data.nind));
    std::iota(who.begin(), who.end(), 0);
    std::reverse(who.begin(), who.end());
    const KernelInput in = kernel_input(observed, classes.nclass);
    MoranScratch scratch = make_moran_scratch(in);
    std::vector<FMatrix> moran = make_moran(data.nvar, classes.nclass, observed.design.nanalyses);
    for (auto _ : state) {
        moran_of_arrangement(in, who.data(), scratch, moran);
        benchmark::DoNotOptimize(moran[0][0][1]);
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(data.nind) * (data.nind - 1) / 2 *
                            (data.nvar - data.kfirst()));
}
// Arguments: individuals, variables, variables with missing values, two names analysed by
// type (the pair visits count each pair once, whatever the analyses it enters).
BENCHMARK(BM_MoranOfArrangement)
    ->Args({150, 10, 3, 0})
    ->Args({400, 10, 3, 0})
    ->Args({1000, 10, 3, 0})
    ->Args({1000, 10, 10, 0})
    ->Args({600, 4, 1, 0})
    ->Args({600, 4, 1, 1})
    ->Args({1000, 10, 3, 1})
    ->Args({2000, 99, 0, 0})
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
