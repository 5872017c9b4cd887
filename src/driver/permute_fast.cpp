#include <cstdio>
#include <numeric>

#include "driver/permute.h"
#include "numeric/parallel.h"
#include "stats/moran.h"
#include "stats/moran_fast.h"

namespace varisp {

// Arrangements are drawn one after another from the one generator, in the reference order,
// then evaluated in parallel, each into its own permutation slot: results do not depend on
// the number of threads. Progress numbers are printed in order after each batch.
void permute_fast_with(Run& r, std::vector<F3Tensor>& permstat, int n_threads) {
    const int n = r.nind;
    const bool by_type = r.ntypes == -2;
    const bool all_alone = r.nloc[0] == n;
    if (r.nclass > 0 && r.pairs.n != n) r.pairs = make_position_pairs(n, r.xcoord, r.ycoord, r.nclass, r.maxdist);
    // Each thread evaluates groups of up to kGroup arrangements in one sweep of the
    // coefficients, which then come from memory once for all of them.
    constexpr int kGroup = 16;
    const int batch = 4 * kGroup * n_threads;
    std::vector<int> who(std::size_t(batch) * std::size_t(n));
    std::vector<MoranScratch> scratch;
    std::vector<std::vector<FMatrix>> moran(static_cast<std::size_t>(n_threads * kGroup));
    for (int t = 0; t < n_threads * kGroup; ++t) {
        scratch.push_back(make_moran_scratch(r.nclass, r.paircoef, r.nanalyses));
        for (int a = 0; a < r.nanalyses; ++a) {
            moran[std::size_t(t)].push_back(matrix(r.kfirst, r.nvar - 1, -7, r.nclass + 2));
        }
    }

    // Runs one scheme: draw(p, who_row) fills the arrangement of permutation p.
    const auto run_scheme = [&](auto&& draw, int scheme) {
        for (int first = 1; first <= r.nperm; first += batch) {
            const int last = std::min(r.nperm, first + batch - 1);
            for (int p = first; p <= last; ++p) draw(p, who.data() + std::size_t(p - first) * std::size_t(n));
            // Groups of at most kGroup arrangements, as many per thread and of even sizes.
            const int n_items = last - first + 1;
            const int n_groups = n_threads * ((n_items + n_threads * kGroup - 1) / (n_threads * kGroup));
            parallel_for(n_threads, n_groups, [&](int group, int t) {
                const int g0 = int(std::int64_t(group) * n_items / n_groups);
                const int count = int(std::int64_t(group + 1) * n_items / n_groups) - g0;
                if (count == 0) return;
                MoranScratch* sc = &scratch[std::size_t(t * kGroup)];
                std::vector<FMatrix>* out = &moran[std::size_t(t * kGroup)];
                const int* arrangements[kGroup];
                for (int g = 0; g < count; ++g) arrangements[g] = who.data() + std::size_t(g0 + g) * std::size_t(n);
                if (r.nclass <= 0) {   // no class: only the regressions, undefined without pairs
                    for (int g = 0; g < count; ++g) {
                        moranbyclass(n, r.nvar, kMissingCode, r.nclass, r.maxdist, r.dist, r.xcoord,
                                     r.ycoord, out[g], r.paircoef, r.ntypes, r.indtype);
                    }
                } else if (scheme == 1) {   // only the intra-group class is tested
                    for (int g = 0; g < count; ++g) {
                        class_one_of_arrangement(r.pairs, r.paircoef, arrangements[g], r.indtype, by_type,
                                                 kMissingCode, sc[g], out[g]);
                    }
                } else {
                    moran_of_arrangements(r.pairs, r.paircoef, arrangements, count, r.indtype, by_type,
                                          r.nclass, kMissingCode, sc, out);
                }
                for (int g = 0; g < count; ++g) store_statistics(r, permstat, out[g], first + g0 + g, scheme);
            });
            for (int p = first; p <= last; ++p) print_progress(p, r.nperm);
        }
    };

    std::printf("\nPermutations of individuals\n");
    IndividualDraw individuals = make_individual_draw(r);
    run_scheme([&](int, int* arrangement) { draw_individuals(r, individuals, arrangement); }, all_alone ? 0 : 1);
    if (all_alone) return;

    std::printf("\nPermutations of groups\n");
    GroupDraw groups = make_group_draw(r);
    run_scheme([&](int, int* arrangement) { draw_groups(r, groups, arrangement); }, 2);
}

void permute_fast(Run& r, std::vector<F3Tensor>& permstat) { permute_fast_with(r, permstat, thread_count()); }

void observed_statistics(Run& r) {
    if (r.nclass <= 0) {
        moranbyclass(r.nind, r.nvar, kMissingCode, r.nclass, r.maxdist, r.dist, r.xcoord, r.ycoord,
                     r.moran, r.paircoef, r.ntypes, r.indtype);
        return;
    }
    r.pairs = make_position_pairs(r.nind, r.xcoord, r.ycoord, r.nclass, r.maxdist);
    std::vector<int> identity(std::size_t(r.nind));
    std::iota(identity.begin(), identity.end(), 0);
    MoranScratch scratch = make_moran_scratch(r.nclass, r.paircoef, r.nanalyses);
    moran_of_arrangement(r.pairs, r.paircoef, identity.data(), r.indtype, r.ntypes == -2, r.nclass,
                         kMissingCode, scratch, r.moran);
}

}  // namespace varisp
