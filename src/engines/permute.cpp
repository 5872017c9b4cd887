// The skeleton that every engine shares: the permuted statistics' storage, a rank's share of
// the permutations and their gathering, and the summaries of every tested statistic.
#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include "engines/permute.h"

#include "engines/void_tests.h"
#include "numeric/digest.h"
#include "numeric/layout.h"
#include "numeric/message.h"
#include "numeric/random.h"
#include "stats/moran.h"

namespace varisp {

namespace {

// Entry 0 of every row and statistic column: the observed value.
F3Tensor permuted_copy(const FMatrix& observed, int nvar, int nclass, int nperm) {
    F3Tensor t = f3tensor(first_row(nvar), nvar - 1, kFirstColumn, nclass + 2, 0, nperm + 1);
    for (int k = first_row(nvar); k < nvar; ++k) {
        for (int c = kFirstColumn; c <= nclass; ++c) {
            if (is_statistic_column(c)) t[k][c][0] = observed[k][c];
        }
    }
    return t;
}

}   // namespace

void store_permuted(const FMatrix& values, int nvar, int nclass, Slot slot, F3Tensor& permstat) {
    const int p = slot.p;
    for (int k = first_row(nvar); k < nvar; ++k) {
        const auto from = values[k];
        const auto target = permstat[k];
        for (int c = kFirstColumn; c <= nclass; ++c) {
            if (!is_statistic_column(c)) continue;
            if (slot.scheme.tests(c)) target[c][p] = from[c];
        }
    }
}

PermutedStatistics make_permstat(const PermutationJob& job) {
    const int nvar = job.data.nvar, nclass = job.classes.nclass;
    PermutedStatistics permstat;
    for (int a = 0; a < job.observed.design.nanalyses; ++a)
        permstat.moran.push_back(permuted_copy(job.observed.moran[std::size_t(a)], nvar, nclass, job.nperm));
    if (job.observed.has_geary) permstat.geary = permuted_copy(job.observed.geary, nvar, nclass, job.nperm);
    return permstat;
}

void store_statistics(const PermutationJob& job, const std::vector<FMatrix>& moran, Slot slot,
                      PermutedStatistics& permstat) {
    for (int a = first_analysis(job.observed.design); a < job.observed.design.nanalyses; ++a) {
        store_permuted(moran[std::size_t(a)], job.data.nvar, job.classes.nclass, slot,
                       permstat.moran[std::size_t(a)]);
    }
}

std::pair<int, int> share_of(int nperm, int rank, int ranks) {
    const auto bound = [&](int q) { return int((long long)nperm * q / ranks); };
    return {bound(rank) + 1, bound(rank + 1)};
}

std::pair<int, int> evaluated_permutations(const PermutationJob& job) {
    if (job.share == nullptr) return {1, job.nperm};
    return share_of(job.nperm, job.share->rank, job.share->ranks);
}

namespace {

// Calls visit(value) for every permuted value of permutations first..last that a job holds,
// tensor by tensor, row, column and permutation: the order both ends of an exchange agree on.
template <class Visit>
void visit_permuted(const PermutationJob& job, PermutedStatistics& permstat, std::pair<int, int> range,
                    Visit&& visit) {
    std::vector<F3Tensor*> tensors;
    for (int a = first_analysis(job.observed.design); a < job.observed.design.nanalyses; ++a)
        tensors.push_back(&permstat.moran[std::size_t(a)]);
    if (job.observed.has_geary) tensors.push_back(&permstat.geary);
    const int nvar = job.data.nvar, nclass = job.classes.nclass;
    for (F3Tensor* t : tensors) {
        for (int k = first_row(nvar); k < nvar; ++k) {
            for (int c = kFirstColumn; c <= nclass + 2; ++c) {
                for (int p = range.first; p <= range.second; ++p) visit((*t)[k][c][p]);
            }
        }
    }
}

// Brings every rank's permuted values to rank 0, each into the slots of its permutations,
// as they are (no arithmetic: the same bits as a whole run). A rank that failed ends the
// run on rank 0 with its message.
// A digest of what a rank analyses: the data set (names, coordinates, values, missing-value
// code), the classes and the options that shape the tests. Ranks that read other data or
// classes would give permuted values of another run.
std::uint64_t run_digest(const PermutationJob& job) {
    std::uint64_t h = kDigestStart;
    const auto add = [&h](const void* bytes, std::size_t n) { h = digest_of(h, bytes, n); };
    const Dataset& d = job.data;
    const int header[] = {d.nind,
                          d.nvar,
                          job.classes.nclass,
                          job.nperm,
                          job.observed.design.by_type,
                          int(job.tables.engine()),
                          int(d.distance)};
    add(header, sizeof header);
    add(&d.missval, sizeof d.missval);
    for (int i = 0; i < d.nind; ++i) {
        add(d.indname[std::size_t(i)].data(), d.indname[std::size_t(i)].size() + 1);
        add(&d.xcoord[i], sizeof(double));
        add(&d.ycoord[i], sizeof(double));
        for (int k = 0; k < d.nvar; ++k) add(&d.values[i][k], sizeof(float));
    }
    for (int c = 1; c <= job.classes.nclass; ++c) add(&job.classes.maxdist[c], sizeof(double));
    return h;
}

void gather_ranks(const PermutationJob& job, PermutedStatistics& permstat) {
    const Share& share = *job.share;
    Exchange mine;
    mine.digest = run_digest(job);
    visit_permuted(job, permstat, evaluated_permutations(job), [&](float v) { mine.values.push_back(v); });
    std::vector<Exchange> all = share.exchange(mine);
    if (share.rank != 0) return;
    for (const Exchange& sent : all) {
        if (sent.failed) throw FatalError(sent.message);
    }
    if (int(all.size()) != share.ranks) fatal("\nThe job's processes did not all return their permutations");
    for (int q = 1; q < share.ranks; ++q) {
        if (all[std::size_t(q)].digest != mine.digest)
            fatal(
                format("\nProcess %d of the job analysed other data, classes or options than process 0", q));
    }
    for (int q = 1; q < share.ranks; ++q) {
        const std::vector<float>& values = all[std::size_t(q)].values;
        std::size_t at = 0;
        bool whole = true;
        visit_permuted(job, permstat, share_of(job.nperm, q, share.ranks), [&](float& v) {
            if (at < values.size())
                v = values[at++];
            else
                whole = false;
        });
        if (!whole || at != values.size())
            fatal(format("\nThe permutations of process %d came back incomplete", q));
    }
}

}   // namespace

PermutationSummary permutation_tests(const PermutationJob& job, PermutationEngine engine,
                                     Generator& generator, const Progress& progress) {
    PermutedStatistics permstat = engine(job, generator, progress);
    if (job.share != nullptr && job.share->ranks > 1) gather_ranks(job, permstat);
    const int nvar = job.data.nvar, nclass = job.classes.nclass;
    const bool sd = job.observed.extra;
    PermutationSummary tests;
    tests.nperm = job.nperm;
    for (int a = 0; a < job.observed.design.nanalyses; ++a) {
        tests.summary.push_back(
            resample_stat_type_matrix(first_row(nvar), nvar - 1, kFirstColumn, nclass + 1));
        tests.counts.push_back(make_resample_counts(nvar, nclass, sd));
    }
    const std::vector<std::vector<bool>> untestable = untestable_classes(job);
    const std::vector<std::vector<bool>> untestable_row = untestable_rows(job);
    // Where places are shared, class 1 is tested by the permutations of individuals and the
    // others by those of groups: the chi-square takes one scheme's arrangements, classes 2..C.
    ResampleShape shape{nvar, nclass, job.nperm, all_alone(job.data) ? 1 : 2};
    for (int a = first_analysis(job.observed.design); a < job.observed.design.nanalyses; ++a) {
        shape.untestable = untestable[std::size_t(a)];
        summarizeresamplings(shape, permstat.moran[std::size_t(a)], tests.summary[std::size_t(a)],
                             tests.counts[std::size_t(a)]);
        leave_rows_untested(untestable_row[std::size_t(a)], nvar, nclass, tests.summary[std::size_t(a)],
                            tests.counts[std::size_t(a)]);
    }
    if (job.observed.has_geary) {
        tests.geary_summary.push_back(
            resample_stat_type_matrix(first_row(nvar), nvar - 1, kFirstColumn, nclass + 1));
        tests.geary_counts.push_back(make_resample_counts(nvar, nclass, sd));
        shape.untestable = untestable[0];
        summarizeresamplings(shape, permstat.geary, tests.geary_summary[0], tests.geary_counts[0]);
    }
    return tests;
}

}   // namespace varisp
