#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <mutex>

#include "engines/specified/moran_kernel.h"
#include "engines/specified/moran_literal.h"
#include "engines/specified/specified.h"
#include "numeric/parallel.h"

namespace varisp {

namespace {

constexpr int kMaxGroup = 32;   // arrangements of a group at most

// Each thread's arrangements, scratch and statistics, made before any worker starts: a worker
// never allocates, so an allocation failure ends the run with its message before any thread
// starts.
struct SpecifiedRun {
    const PermutationJob& job;
    const SpecifiedTables& tables;
    KernelInput in;
    KernelInput overall;   // the overall analysis by type (read only when design.overall)
    int n_threads, group;
    std::vector<int> arrangements;   // [(t * group + g) * n + i]
    std::vector<MoranScratch> scratch, overall_scratch;
    std::vector<std::vector<FMatrix>> moran;
    std::vector<GearyScratch> geary;   // one per thread
    PermutedStatistics permstat;
    int* arrangement(int t, int g) {
        return arrangements.data() + std::size_t(t * group + g) * std::size_t(job.data.nind);
    }
};

SpecifiedRun make_specified_run(const PermutationJob& job) {
    const Dataset& data = job.data;
    const int nclass = job.classes.nclass, n_threads = std::max(1, job.threads);
    const SpecifiedTables& tables = specified_tables(job.tables);
    const KernelInput in = kernel_input(job.observed, tables, nclass, job.stop);
    // Each thread evaluates groups of up to `group` arrangements in one sweep of the
    // coefficients, which then come from memory once for all of them. Fewer sweeps also
    // leave more of the shared cache to the position-pair tables: with two threads, groups
    // of 32 ran 800 typed individuals about 5 % faster than groups of 16 (48: no faster).
    // But a group's accumulators must stay in the core's own cache between tiles: 16 when
    // 32 would need more than 256 KiB (99 variables and 20 classes take 25 KiB each).
    // The overall analysis by type is swept with them: its accumulators count too.
    const bool overall = job.observed.design.overall && nclass > 0;
    const KernelInput overall_in = overall_kernel_input(tables, nclass, job.stop);
    const std::size_t bytes =
        nclass > 0 ? accumulator_bytes(in) + (overall ? accumulator_bytes(overall_in) : 0) : 0;
    const int group = std::size_t(kMaxGroup) * bytes > std::size_t(256) << 10 ? 16 : kMaxGroup;
    SpecifiedRun run{job, tables, in, overall_in, n_threads, group, {}, {}, {}, {}, {}, make_permstat(job)};
    run.arrangements.resize(std::size_t(n_threads) * group * std::size_t(data.nind));
    for (int t = 0; t < n_threads * group; ++t) {
        if (nclass > 0) run.scratch.push_back(make_moran_scratch(in));
        if (overall) run.overall_scratch.push_back(make_moran_scratch(run.overall));
        run.moran.push_back(make_moran(data.nvar, nclass, job.observed.design.nanalyses));
    }
    for (int t = 0; t < n_threads && job.observed.has_geary; ++t)
        run.geary.push_back(make_geary_scratch(tables.geary_input));
    return run;
}

// Moran's I of a group of arrangements (scratch: the group's own), the overall analysis by
// type after the analyses by type, whose kernel leaves analysis 0 missing.
void kernel_statistics(SpecifiedRun& run, const Arrangement* position_of, int count, std::size_t slots,
                       const SchemeRun& scheme, std::vector<FMatrix>* out) {
    MoranScratch* const scratch = &run.scratch[slots];
    const bool overall = !run.overall_scratch.empty();
    if (scheme.class_one_only()) {
        for (int g = 0; g < count && !stop_asked(run.job.stop); ++g) {
            class_one_of_arrangement(run.in, position_of[g], scratch[g], out[g]);
            if (overall)
                class_one_of_arrangement(run.overall, position_of[g], run.overall_scratch[slots + g], out[g]);
        }
    } else {
        const OverallSweep sweep =
            overall ? OverallSweep{&run.overall, &run.overall_scratch[slots]} : OverallSweep{};
        moran_of_arrangements(run.in, position_of, count, scratch, out, sweep);
    }
}

// Evaluates arrangements first..first+count-1 of a scheme, drawn into thread t's slots.
void evaluate(SpecifiedRun& run, int first, int count, int t, const SchemeRun& scheme) {
    const PermutationJob& job = run.job;
    const Design& design = job.observed.design;
    std::vector<FMatrix>* out = &run.moran[std::size_t(t * run.group)];
    Arrangement position_of[kMaxGroup];
    for (int g = 0; g < count; ++g) position_of[g] = run.arrangement(t, g);
    if (job.classes.nclass <= 0) {   // no class: only the regressions, undefined without pairs
        for (int g = 0; g < count; ++g)
            moranbyclass(job.data.xcoord, job.data.ycoord, job.classes, run.tables.paircoef, design, out[g]);
    } else {
        kernel_statistics(run, position_of, count, std::size_t(t * run.group), scheme, out);
    }
    if (job.stop != nullptr && job.stop->stopped()) return;   // the sweep was cut short
    for (int g = 0; g < count; ++g) {
        store_statistics(job, out[g], Slot{first + g, scheme}, run.permstat);
        if (job.observed.has_geary) {
            const ArrangementGeary arrangement{position_of[g], &run.geary[std::size_t(t)]};
            store_geary(job, out[g], Slot{first + g, scheme}, arrangement, run.permstat);
        }
    }
}

// The permutations still to draw and the progress told so far, shared by the threads of one
// scheme: next under draw_lock, the rest told in order by thread 0.
struct SchemeProgress {
    const SchemeRun& scheme;
    std::mutex draw_lock;
    int next, last;
    std::vector<std::atomic<bool>> done;   // done[p]: permutation p is evaluated
    int told;
    bool go_on = true;
    std::atomic<bool> stop{false};
    std::exception_ptr failure;
    SchemeProgress(const SchemeRun& s, int nperm)
        : scheme(s), next(s.first), last(s.last), done(std::size_t(nperm) + 1), told(s.first - 1) {}
    // Tells the evaluated permutations in order (thread 0); the hook may ask to stop.
    void tell(const Progress& progress) {
        while (told < last && done[std::size_t(told) + 1].load(std::memory_order_acquire)) {
            ++told;
            go_on = (!progress.done || progress.done(told)) && go_on;
        }
        if (!go_on) stop.store(true);
    }
};

// Thread t's share of a scheme: it draws its next group itself, under the lock, and
// evaluates it. Full groups, then smaller ones at the end so that the threads finish
// together, but never below a quarter group: every group is one sweep of the coefficients,
// which on large data costs as much as the arrangements.
template <class Draw>
void scheme_worker(SpecifiedRun& run, SchemeProgress& sp, Draw& draw, int t, const Progress& progress) {
    for (;;) {
        int first = 0, count = 0;
        {
            const std::lock_guard<std::mutex> lock(sp.draw_lock);
            if (sp.stop.load() || sp.next > sp.last || stop_asked(run.job.stop)) return;
            const int left = sp.last - sp.next + 1;
            const int tail = (left + 2 * run.n_threads - 1) / (2 * run.n_threads);
            count = run.n_threads == 1 ? std::min(run.group, left)
                                       : std::min(left, std::clamp(tail, run.group / 4, run.group));
            first = sp.next;
            sp.next += count;
            for (int g = 0; g < count; ++g) draw(run.arrangement(t, g));
        }
        evaluate(run, first, count, t, sp.scheme);
        if (run.job.stop != nullptr && run.job.stop->stopped())
            return;   // not told: the group may be unfinished
        for (int p = first; p < first + count; ++p)
            sp.done[std::size_t(p)].store(true, std::memory_order_release);
        if (t != 0) continue;
        try {
            sp.tell(progress);
        } catch (...) {   // a front end's progress may throw: stop, and throw it after the join
            sp.failure = std::current_exception();
            sp.stop.store(true);
            return;
        }
    }
}

// Runs one scheme's permutations s.first..s.last: draw(position_of) fills the next arrangement.
template <class Draw>
void run_scheme(SpecifiedRun& run, Draw&& draw, SchemeRun s, const Progress& progress) {
    SchemeProgress sp(s, run.job.nperm);
    parallel_for(run.n_threads, run.n_threads,
                 [&](int, int t) { scheme_worker(run, sp, draw, t, progress); });
    if (sp.failure) std::rethrow_exception(sp.failure);
    if (run.job.stop != nullptr) run.job.stop->check();
    sp.tell(progress);
    if (!sp.go_on) throw RunStopped();
}

}   // namespace

void store_geary(const PermutationJob& job, const std::vector<FMatrix>& moran, Slot slot,
                 ArrangementGeary arrangement, PermutedStatistics& permstat) {
    const SpecifiedTables& tables = specified_tables(job.tables);
    const int nclass = job.classes.nclass;
    // The permutations of individuals among shared locations test class 1 only.
    geary_of_arrangement(tables.geary_input, tables.pairs, arrangement.position_of, moran[0],
                         slot.scheme.class_one_only() ? 1 : nclass, *arrangement.scratch);
    store_permuted(arrangement.scratch->geary, job.data.nvar, nclass, slot, permstat.geary);
}

// Arrangements are drawn one after another from the one generator, in the reference order,
// and evaluated in groups, each arrangement into its own permutation slot: results do not
// depend on the number of threads. A thread draws its next group itself, under a lock, so
// the draws keep their order without a pause of every thread between batches. Progress is
// told in order on the calling thread (thread 0), as the groups before it are done.
PermutedStatistics permute_specified(const PermutationJob& job, Generator& generator,
                                     const Progress& progress) {
    SpecifiedRun run = make_specified_run(job);
    for_each_scheme(job, generator, progress,
                    [&](auto&& draw, SchemeRun s) { run_scheme(run, draw, s, progress); });
    return std::move(run.permstat);
}

}   // namespace varisp
