/*
 * Recomputes Moran statistics for shuffled arrangements, one permutation after another on the
 * calling thread, and hands the collected values to the summaries. permutation_tests runs
 * whichever engine it is given; the one here draws an arrangement, moves the coordinates,
 * recomputes and stores. An arrangement is position_of, where individual i takes the coordinates
 * of individual position_of[i]. Both draw functions advance the same generator, so the order of
 * the draws decides the results. The observed statistics in the job are read and left unchanged.
 */
#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include "driver/permute.h"
#include "numeric/layout.h"
#include "numeric/random.h"
#include "stats/moran.h"

namespace varisp {

// Slot 0 of the last index holds the observed value; the engine fills the slots from 1, so
// permutation 40 goes to slot 40. Analyses below design.first get a tensor too, which keeps the
// index a the same as in job.observed.moran.
PermutedStatistics make_permstat(const PermutationJob& job) {
    const int nvar = job.data.nvar, nclass = job.classes.nclass;
    PermutedStatistics permstat;
    for (int a = 0; a < job.observed.design.nanalyses; ++a) {
        permstat.push_back(f3tensor(first_row(nvar), nvar - 1, kFirstColumn, nclass + 2, 0, job.nperm + 1));
        const FMatrix& observed = job.observed.moran[std::size_t(a)];
        for (int k = first_row(nvar); k < nvar; ++k) {
            for (int c = kFirstColumn; c <= nclass; ++c) {
                if (is_statistic_column(c)) permstat[std::size_t(a)][k][c][0] = observed[k][c];
            }
        }
    }
    return permstat;
}

void store_statistics(const PermutationJob& job, const std::vector<FMatrix>& moran, int p, int scheme,
                      PermutedStatistics& permstat) {
    const int nvar = job.data.nvar;
    for (int a = job.observed.design.first; a < job.observed.design.nanalyses; ++a) {
        for (int k = first_row(nvar); k < nvar; ++k) {
            const auto values = moran[std::size_t(a)][k];
            const auto target = permstat[std::size_t(a)][k];
            for (int c = kFirstColumn; c <= job.classes.nclass; ++c) {
                if (!is_statistic_column(c)) continue;
                // Scheme 0 passes every statistic column. Otherwise both comparisons must agree:
                // scheme 1 passes c == 1 alone, scheme 2 the columns other than 1. The two schemes
                // therefore write different columns of the same slot p and neither overwrites the
                // other.
                if (scheme == 0 || (scheme == 1) == (c == 1)) target[c][p] = values[c];
            }
        }
    }
}

IndividualDraw make_individual_draw(const Design& design) {
    IndividualDraw d;
    for (int t = 0; t < design.nsets; ++t) d.indlist.push_back(ivector(0, design.setcount[t]));
    return d;
}

// The lists are rebuilt in ascending order on each call, so an arrangement depends on the
// generator state and not on the arrangement before it. If a set holds individuals 0 and 2 and its
// list is shuffled to 2, 0, individual 0 takes position 2 and individual 2 takes position 0.
void draw_individuals(const Design& design, IndividualDraw& d, Generator& generator, int* position_of) {
    const int n = design.nind;
    int counter[3] = {0, 0, 0};
    for (int i = 0; i < n; ++i) {
        const int t = design.set[i];
        d.indlist[std::size_t(t)][counter[t]++] = i;
    }
    // Sets below design.first are listed but not shuffled: their individuals keep their own
    // positions and use up no random numbers.
    for (int t = design.first; t < design.nsets; ++t) {
        shuffle(d.indlist[std::size_t(t)].data(), 0, design.setcount[t] - 1, generator);
    }
    // The m-th individual of a set takes the position of the m-th entry of its list.
    counter[0] = counter[1] = counter[2] = 0;
    for (int i = 0; i < n; ++i) {
        const int t = design.set[i];
        position_of[i] = d.indlist[std::size_t(t)][counter[t]++];
    }
}

GroupDraw make_group_draw(const Dataset& data, const Design& design) {
    return GroupDraw{locationgroups(data, design.by_type)};
}

// Unlike the individual lists, groupstart is not reset: each call shuffles the order left by the
// last one, so one GroupDraw has to serve the whole series. Groups may differ in size, since
// members look up a slot and do not trade places one for one.
void draw_groups(const Design& design, GroupDraw& d, Generator& generator, int* position_of) {
    LocationGroups& g = d.groups;
    for (int t = design.first; t < design.nsets; ++t) {
        shuffle(g.groupstart[std::size_t(t)].data(), 0, g.nloc[t] - 1, generator);
    }
    // All members of a group take the location that now occupies their group's slot.
    const int n = design.nind;
    for (int i = 0; i < n; ++i) {
        const auto t = std::size_t(design.set[i]);
        position_of[i] = g.groupstart[t][g.groupof[t][i]];
    }
}

PermutedStatistics permute_reference(const PermutationJob& job, Generator& generator,
                                     const Progress& progress) {
    const Dataset& data = job.data;
    const Design& design = job.observed.design;
    const int n = data.nind;
    PermutedStatistics permstat = make_permstat(job);
    std::vector<FMatrix> moran = make_moran(data.nvar, job.classes.nclass, design.nanalyses);
    DVector permx = dvector(0, n), permy = dvector(0, n);
    std::vector<int> position_of(static_cast<std::size_t>(n));
    // Recomputes every statistic for the arrangement in position_of and stores what the
    // scheme tests.
    const auto evaluate = [&](int p, int scheme) {
        for (int i = 0; i < n; ++i) {
            permx[i] = data.xcoord[position_of[std::size_t(i)]];
            permy[i] = data.ycoord[position_of[std::size_t(i)]];
        }
        // The same matrices are overwritten for each permutation, so their values must be stored
        // before the next call.
        moranbyclass(permx, permy, job.classes, job.observed.paircoef, design, moran);
        store_statistics(job, moran, p, scheme, permstat);
        // A false answer ends the run by exception, after slot p is stored; an empty callback
        // means go on.
        if (progress.done && !progress.done(p)) throw RunStopped();
    };

    if (progress.begin) progress.begin(1);
    IndividualDraw individuals = make_individual_draw(design);
    for (int p = 1; p <= job.nperm; ++p) {
        draw_individuals(design, individuals, generator, position_of.data());
        evaluate(p, all_alone(data) ? 0 : 1);
    }
    // With every individual at a location of its own, scheme 0 has already stored all the
    // statistics, and there are no shared locations to move as groups.
    if (all_alone(data)) return permstat;

    if (progress.begin) progress.begin(2);
    GroupDraw groups = make_group_draw(data, design);
    // These draws continue from where the first series left the generator; interleaving the two
    // series would give other arrangements for the same seed.
    for (int p = 1; p <= job.nperm; ++p) {
        draw_groups(design, groups, generator, position_of.data());
        evaluate(p, 2);
    }
    return permstat;
}

PermutationSummary permutation_tests(const PermutationJob& job, PermutationEngine engine,
                                     Generator& generator, const Progress& progress) {
    PermutedStatistics permstat = engine(job, generator, progress);
    const int nvar = job.data.nvar, nclass = job.classes.nclass;
    PermutationSummary tests;
    tests.nperm = job.nperm;
    for (int a = 0; a < job.observed.design.nanalyses; ++a) {
        tests.summary.push_back(
            resample_stat_type_matrix(first_row(nvar), nvar - 1, kFirstColumn, nclass + 1));
        tests.counts.push_back(make_resample_counts(nvar, nclass));
    }
    // Analyses below design.first have no permuted values, so their summaries stay as created;
    // they exist to keep the index a aligned.
    for (int a = job.observed.design.first; a < job.observed.design.nanalyses; ++a) {
        summarizeresamplings(nvar, nclass, job.nperm, permstat[std::size_t(a)], tests.summary[std::size_t(a)],
                             tests.counts[std::size_t(a)]);
    }
    return tests;
}

}   // namespace varisp
