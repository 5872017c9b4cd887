#include <algorithm>
#include <cstdio>

#include "driver/permute.h"
#include "numeric/parallel.h"
#include "stats/moran.h"
#include "stats/moran_fast.h"

namespace varisp {

// Arrangements are drawn one after another from the one generator, in the reference order,
// then evaluated in parallel, each into its own permutation slot: results do not depend on
// the number of threads. Progress is told in order after each batch, on this thread.
PermutedStatistics permute_fast(const PermutationJob& job, std::int32_t& ranstate, const Progress& progress) {
    const Dataset& data = job.data;
    const Design& design = job.observed.design;
    const int n = data.nind, nclass = job.classes.nclass, n_threads = std::max(1, job.threads);
    PermutedStatistics permstat = make_permstat(job);
    const KernelInput in = kernel_input(job.observed, nclass);
    // Each thread evaluates groups of up to kGroup arrangements in one sweep of the
    // coefficients, which then come from memory once for all of them.
    constexpr int kGroup = 16;
    const int batch = 8 * kGroup * n_threads;
    std::vector<int> arrangements(std::size_t(batch) * std::size_t(n));
    // Every thread's scratch and statistics, made here: a worker never allocates, so an
    // allocation failure ends the run with its message before any thread starts.
    std::vector<MoranScratch> scratch;
    std::vector<std::vector<FMatrix>> moran;
    for (int t = 0; t < n_threads * kGroup; ++t) {
        if (nclass > 0) scratch.push_back(make_moran_scratch(in));
        moran.push_back(make_moran(data.nvar, nclass, design.nanalyses));
    }

    // Runs one scheme: draw(position_of) fills the next arrangement.
    const auto run_scheme = [&](auto&& draw, int scheme) {
        for (int first = 1; first <= job.nperm; first += batch) {
            const int last = std::min(job.nperm, first + batch - 1);
            for (int p = first; p <= last; ++p)
                draw(arrangements.data() + std::size_t(p - first) * std::size_t(n));
            // Groups of at most kGroup arrangements and of even sizes, taken by the threads as
            // they come free.
            const int n_items = last - first + 1;
            const int n_groups = n_threads * ((n_items + n_threads * kGroup - 1) / (n_threads * kGroup));
            parallel_for(n_threads, n_groups, [&](int group, int t) {
                const int g0 = int(std::int64_t(group) * n_items / n_groups);
                const int count = int(std::int64_t(group + 1) * n_items / n_groups) - g0;
                if (count == 0) return;
                std::vector<FMatrix>* out = &moran[std::size_t(t * kGroup)];
                Arrangement position_of[kGroup];
                for (int g = 0; g < count; ++g) {
                    position_of[g] = arrangements.data() + std::size_t(g0 + g) * std::size_t(n);
                }
                if (nclass <= 0) {   // no class: only the regressions, undefined without pairs
                    for (int g = 0; g < count; ++g) {
                        moranbyclass(data.xcoord, data.ycoord, job.classes, job.observed.paircoef, design,
                                     out[g]);
                    }
                } else if (scheme == 1) {   // only the intra-group class is tested
                    for (int g = 0; g < count; ++g) {
                        class_one_of_arrangement(in, position_of[g], scratch[std::size_t(t * kGroup + g)],
                                                 out[g]);
                    }
                } else {
                    moran_of_arrangements(in, position_of, count, &scratch[std::size_t(t * kGroup)], out);
                }
                for (int g = 0; g < count; ++g)
                    store_statistics(job, out[g], first + g0 + g, scheme, permstat);
            });
            bool go_on = true;
            for (int p = first; p <= last; ++p) go_on = (!progress.done || progress.done(p)) && go_on;
            if (!go_on) throw RunStopped();
        }
    };

    if (progress.begin) progress.begin(1);
    IndividualDraw individuals = make_individual_draw(design);
    run_scheme([&](int* position_of) { draw_individuals(design, individuals, ranstate, position_of); },
               all_alone(data) ? 0 : 1);
    if (all_alone(data)) return permstat;

    if (progress.begin) progress.begin(2);
    GroupDraw groups = make_group_draw(data, design);
    run_scheme([&](int* position_of) { draw_groups(design, groups, ranstate, position_of); }, 2);
    return permstat;
}

}   // namespace varisp
