// Micro-benchmark of one arrangement's Moran statistics (the permutation kernel), in
// pair-row visits per second.
#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <numeric>
#include <random>

#include <benchmark/benchmark.h>

#include "analysis/analysis.h"
#include "engines/specified/specified.h"
#include "synth.h"

using namespace varisp;

// The synthetic data of a benchmark's arguments (individuals, variables, variables with
// missing values, two names analysed by type), read and analysed as a run does.
struct Analysed {
    Dataset data;
    ClassTable classes;
    Observation observed;
};
Analysed analysed(const benchmark::State& state) {
    const int n = int(state.range(0)), nvar = int(state.range(1));
    const std::string path =
        std::filesystem::temp_directory_path() / ("varisp-kernel-" + std::to_string(getpid()) + ".txt");
    const bool by_type = state.range(3) != 0;
    std::ofstream(path) << bench::synth_data_file(
        {n, n * 4 / 5, nvar, 10, by_type, int(state.range(2)), 0.01, 7});
    Analysed a;
    a.data = read_datafile(path);
    std::filesystem::remove(path);
    a.classes = distanceclasses(a.data);
    a.observed = analyse_observed(a.data, a.classes, by_type);
    return a;
}

static void BM_MoranOfArrangement(benchmark::State& state) {
    const Analysed a = analysed(state);
    const Dataset& data = a.data;
    const ClassTable& classes = a.classes;
    const Observed& observed = a.observed.observed;
    std::vector<int> who(std::size_t(data.nind));
    std::iota(who.begin(), who.end(), 0);
    std::reverse(who.begin(), who.end());
    const KernelInput in = kernel_input(observed, specified_tables(*a.observed.tables), classes.nclass);
    MoranScratch scratch = make_moran_scratch(in);
    std::vector<FMatrix> moran = make_moran(data.nvar, classes.nclass, observed.design.nanalyses);
    for (auto _ : state) {
        moran_of_arrangement(in, who.data(), scratch, moran);
        benchmark::DoNotOptimize(moran[0][0][1]);
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(data.nind) * (data.nind - 1) / 2 *
                            (data.nvar - data.kfirst()));
}
// A group of 16 arrangements in one sweep, as the permutation tests evaluate them: random
// arrangements, so the position-pair table is read in the tests' random order (one
// reversed arrangement reads it in sequence). Same arguments.
static void BM_MoranOfRandomGroup(benchmark::State& state) {
    const Analysed a = analysed(state);
    const Dataset& data = a.data;
    const ClassTable& classes = a.classes;
    const Observed& observed = a.observed.observed;
    constexpr int kGroup = 16;
    const KernelInput in = kernel_input(observed, specified_tables(*a.observed.tables), classes.nclass);
    std::vector<std::vector<int>> who(kGroup, std::vector<int>(std::size_t(data.nind)));
    std::vector<MoranScratch> scratch;
    std::vector<std::vector<FMatrix>> moran;
    std::vector<Arrangement> position_of;
    std::mt19937 generator(11);
    for (auto& w : who) {
        std::iota(w.begin(), w.end(), 0);
        std::shuffle(w.begin(), w.end(), generator);
        position_of.push_back(w.data());
        scratch.push_back(make_moran_scratch(in));
        moran.push_back(make_moran(data.nvar, classes.nclass, observed.design.nanalyses));
    }
    for (auto _ : state) {
        moran_of_arrangements(in, position_of.data(), kGroup, scratch.data(), moran.data());
        benchmark::DoNotOptimize(moran[0][0][0][1]);
    }
    state.SetItemsProcessed(state.iterations() * kGroup * std::int64_t(data.nind) * (data.nind - 1) / 2 *
                            (data.nvar - data.kfirst()));
}
BENCHMARK(BM_MoranOfRandomGroup)
    ->Args({600, 4, 1, 1})
    ->Args({800, 6, 0, 0})
    ->Args({800, 6, 0, 1})
    ->Unit(benchmark::kMillisecond);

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
