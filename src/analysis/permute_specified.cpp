#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <mutex>

#include "analysis/permute.h"
#include "numeric/parallel.h"
#include "stats/moran.h"
#include "stats/moran_kernel.h"

namespace varisp {

// Arrangements are drawn one after another from the one generator, in the reference order,
// and evaluated in groups, each arrangement into its own permutation slot: results do not
// depend on the number of threads. A thread draws its next group itself, under a lock, so
// the draws keep their order without a pause of every thread between batches. Progress is
// told in order on the calling thread (thread 0), as the groups before it are done.
PermutedStatistics permute_specified(const PermutationJob& job, Generator& generator,
                                     const Progress& progress) {
    const Dataset& data = job.data;
    const Design& design = job.observed.design;
    const int n = data.nind, nclass = job.classes.nclass, n_threads = std::max(1, job.threads);
    PermutedStatistics permstat = make_permstat(job);
    const KernelInput in = kernel_input(job.observed, nclass);
    // Each thread evaluates groups of up to `group` arrangements in one sweep of the
    // coefficients, which then come from memory once for all of them. Fewer sweeps also
    // leave more of the shared cache to the position-pair tables: with two threads, groups
    // of 32 ran 800 typed individuals about 5 % faster than groups of 16 (48: no faster).
    // But a group's accumulators must stay in the core's own cache between tiles: 16 when
    // 32 would need more than 256 KiB (99 variables and 20 classes take 25 KiB each).
    constexpr int kMaxGroup = 32;
    const int group = nclass > 0 && std::size_t(kMaxGroup) * accumulator_bytes(in) > std::size_t(256) << 10
                          ? 16
                          : kMaxGroup;
    // Every thread's arrangements, scratch and statistics, made here: a worker never
    // allocates, so an allocation failure ends the run with its message before any thread
    // starts.
    std::vector<int> arrangements(std::size_t(n_threads) * group * std::size_t(n));
    std::vector<MoranScratch> scratch;
    std::vector<std::vector<FMatrix>> moran;
    std::vector<GearyScratch> geary;   // one per thread
    for (int t = 0; t < n_threads * group; ++t) {
        if (nclass > 0) scratch.push_back(make_moran_scratch(in));
        moran.push_back(make_moran(data.nvar, nclass, design.nanalyses));
    }
    for (int t = 0; t < n_threads && job.observed.has_geary; ++t)
        geary.push_back(make_geary_scratch(job.observed.geary_input));

    // Evaluates arrangements first..first+count-1 of a scheme, drawn into thread t's slots.
    const auto evaluate = [&](int first, int count, int t, int scheme) {
        std::vector<FMatrix>* out = &moran[std::size_t(t * group)];
        Arrangement position_of[kMaxGroup];
        for (int g = 0; g < count; ++g)
            position_of[g] = arrangements.data() + std::size_t(t * group + g) * std::size_t(n);
        if (nclass <= 0) {   // no class: only the regressions, undefined without pairs
            for (int g = 0; g < count; ++g)
                moranbyclass(data.xcoord, data.ycoord, job.classes, job.observed.paircoef, design, out[g]);
        } else if (scheme == 1) {   // only the intra-group class is tested
            for (int g = 0; g < count; ++g)
                class_one_of_arrangement(in, position_of[g], scratch[std::size_t(t * group + g)], out[g]);
        } else {
            moran_of_arrangements(in, position_of, count, &scratch[std::size_t(t * group)], out);
        }
        for (int g = 0; g < count; ++g) {
            store_statistics(job, out[g], first + g, scheme, permstat);
            if (job.observed.has_geary) {
                const ArrangementGeary arrangement{position_of[g], &geary[std::size_t(t)]};
                store_geary(job, out[g], first + g, scheme, arrangement, permstat);
            }
        }
    };

    // Runs one scheme: draw(position_of) fills the next arrangement. Those outside this
    // process's share are drawn and passed over.
    const std::pair<int, int> share = evaluated_permutations(job);
    const int first_p = share.first, last_p = share.second;
    const auto run_scheme = [&](auto&& draw, int scheme) {
        for (int p = 1; p < first_p; ++p) draw(arrangements.data());
        std::mutex draw_lock;
        int next = first_p;   // the next permutation to draw, under draw_lock
        // done[p]: permutation p is evaluated. Told in order by thread 0 up to told.
        std::vector<std::atomic<bool>> done(std::size_t(job.nperm) + 1);
        int told = first_p - 1;
        bool go_on = true;
        std::atomic<bool> stop{false};
        std::exception_ptr failure;
        const auto tell = [&] {
            while (told < last_p && done[std::size_t(told) + 1].load(std::memory_order_acquire)) {
                ++told;
                go_on = (!progress.done || progress.done(told)) && go_on;
            }
            if (!go_on) stop.store(true);
        };
        parallel_for(n_threads, n_threads, [&](int, int t) {
            for (;;) {
                int first = 0, count = 0;
                {
                    const std::lock_guard<std::mutex> lock(draw_lock);
                    if (stop.load() || next > last_p) return;
                    // Full groups, then smaller ones at the end so that the threads finish
                    // together, but never below a quarter group: every group is one sweep of
                    // the coefficients, which on large data costs as much as the arrangements.
                    const int left = last_p - next + 1;
                    const int tail = (left + 2 * n_threads - 1) / (2 * n_threads);
                    count = n_threads == 1 ? std::min(group, left)
                                           : std::min(left, std::clamp(tail, group / 4, group));
                    first = next;
                    next += count;
                    for (int g = 0; g < count; ++g)
                        draw(arrangements.data() + std::size_t(t * group + g) * std::size_t(n));
                }
                evaluate(first, count, t, scheme);
                for (int p = first; p < first + count; ++p)
                    done[std::size_t(p)].store(true, std::memory_order_release);
                if (t != 0) continue;
                try {
                    tell();
                } catch (...) {   // a front end's progress may throw: stop, and throw it after the join
                    failure = std::current_exception();
                    stop.store(true);
                    return;
                }
            }
        });
        if (failure) std::rethrow_exception(failure);
        tell();
        if (!go_on) throw RunStopped();
        for (int p = last_p + 1; p <= job.nperm; ++p) draw(arrangements.data());
    };

    if (progress.begin) progress.begin(1);
    IndividualDraw individuals = make_individual_draw(design);
    run_scheme([&](int* position_of) { draw_individuals(design, individuals, generator, position_of); },
               all_alone(data) ? 0 : 1);
    if (all_alone(data)) return permstat;

    if (progress.begin) progress.begin(2);
    GroupDraw groups = make_group_draw(data, design);
    run_scheme([&](int* position_of) { draw_groups(design, groups, generator, position_of); }, 2);
    return permstat;
}

}   // namespace varisp
