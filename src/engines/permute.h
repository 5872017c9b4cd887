// Permutation tests: permutations of individuals (scheme 1) and of location groups
// (scheme 2, only when individuals share locations), then their summaries.
#pragma once

#include <vector>

#include "engines/observation.h"
#include "input/dataset.h"
#include "numeric/offset_array.h"
#include "numeric/random.h"
#include "spatial/classes.h"
#include "spatial/locations.h"
#include "stats/resample.h"
#include "varisp.h"

namespace varisp {

// What the tests run on; only read.
struct PermutationJob {
    const Dataset& data;
    const ClassTable& classes;
    const Observed& observed;
    const EngineTables& tables;   // of the engine that made `observed`
    int nperm;
    int threads;                    // >= 1; the results do not depend on it
    const Share* share = nullptr;   // a rank of a job: its block of permutations alone
    StopPoll* stop = nullptr;       // polled in every sweep of the engines (RunStopped when it says so)
};

// The permutations this process evaluates, first..last: every one unless the job is shared.
std::pair<int, int> evaluated_permutations(const PermutationJob& job);

// moran[a][k][c][p] for every analysis a, row k and statistic column c: p = 0 the observed
// value, p = 1..nperm the value after permutation p. The tested analyses
// (design.first..nanalyses-1) are filled: scheme 1 every statistic when every individual
// has a location of its own, else only class 1; scheme 2 the others. geary: Geary's c in
// the same shape for the analysis over all individuals, when the observed results have it.
struct PermutedStatistics {
    std::vector<F3Tensor> moran;
    F3Tensor geary;
};

// An engine draws from the generator in the specified order and returns the permuted
// statistics; it changes nothing else.
using PermutationEngine = PermutedStatistics (*)(const PermutationJob& job, Generator& generator,
                                                 const Progress& progress);

// A copy of the observed statistics in entry 0, ready for the engines.
PermutedStatistics make_permstat(const PermutationJob& job);

// Copies what a scheme tests from one permutation's statistics into slot p of permstat:
// scheme 0 every statistic (no shared location), scheme 1 the intra-group class 1 only,
// scheme 2 every statistic but class 1.
void store_statistics(const PermutationJob& job, const std::vector<FMatrix>& moran, int p, int scheme,
                      PermutedStatistics& permstat);

// Copies what a scheme tests from one arrangement's statistics (rows and columns as
// make_moran gives them) into slot p of one tensor of permuted statistics.
struct Slot {
    int p, scheme;
};
void store_permuted(const FMatrix& values, int nvar, int nclass, Slot slot, F3Tensor& permstat);

// The draws of the two schemes, shared by both engines so that they make the same
// permutations from the same generator sequence. An arrangement position_of[i] is the
// individual as read whose position individual i takes.
struct IndividualDraw {
    std::vector<IVector> indlist;   // per set: its individuals, rebuilt and shuffled each time
};
IndividualDraw make_individual_draw(const Design& design);
// Permutation of individuals within each tested set (setcount[t] - 1 draws per set).
void draw_individuals(const Design& design, IndividualDraw& d, Generator& generator, int* position_of);

struct GroupDraw {
    LocationGroups groups;   // groupstart is shuffled in place, permutation after permutation
};
GroupDraw make_group_draw(const Dataset& data, const Design& design);
// Permutation of location groups within each tested set (nloc[t] - 1 draws per set).
void draw_groups(const Design& design, GroupDraw& d, Generator& generator, int* position_of);

// Tests that cannot vary: a class statistic whose pairs are the same in every arrangement
// that its scheme can make (each block of pairs of its analysis, among the places the scheme
// moves individuals to, has all its pairs in that class or none). Per analysis, per class
// column 0..nclass: whether its test is void. Such a test stays untested in every engine,
// instead of getting a P value from rounding noise; decided from the classes of the pairs of
// places alone.
std::vector<std::vector<bool>> untestable_classes(const PermutationJob& job);

// Rows whose every test cannot vary, per analysis and row kfirst..nvar-1 (at k - kfirst): in
// the analysis between types, when one type's individuals all stand at one place, the
// coefficients of an individual of the other type sum over them to their centred values'
// sum, 0, in every arrangement; so Moran's I of every class and the regressions are 0 but for
// rounding. The variables' rows, and the averages' when that type has every value. Decided
// from the places and the missing values alone.
std::vector<std::vector<bool>> untestable_rows(const PermutationJob& job);

// The tests of those rows (rows as untestable_rows gives one analysis's) left untested: the
// undefined summary of every statistic and of the chi-square, which no class enters.
void leave_rows_untested(const std::vector<bool>& rows, int nvar, int nclass, RMatrix& summary,
                         ResampleCounts& counts);

// Whether every individual has a location of its own (one scheme, testing everything).
inline bool all_alone(const Dataset& data) { return data.nloc == data.nind; }

// The permutations one scheme evaluates in this process: first..last of 1..nperm.
struct SchemeRun {
    int scheme, first, last;
};

// The skeleton of every engine: the two schemes in the order of the generator's draws. First
// the permutations of individuals (scheme 0 when every individual has a place of its own,
// testing everything; else scheme 1, class 1 alone), then, where places are shared, the
// permutations of groups (scheme 2). run_scheme(draw, SchemeRun) evaluates one scheme's
// permutations first..last, calling draw(position_of) for each in turn; those outside this
// process's share are drawn here and passed over, so that each arrangement is the one a whole
// run evaluates.
template <class RunScheme>
void for_each_scheme(const PermutationJob& job, Generator& generator, const Progress& progress,
                     RunScheme&& run_scheme) {
    const Design& design = job.observed.design;
    const std::pair<int, int> share = evaluated_permutations(job);
    std::vector<int> passed_over(static_cast<std::size_t>(job.data.nind));
    const auto run = [&](auto&& draw, int scheme) {
        for (int p = 1; p < share.first; ++p) draw(passed_over.data());
        run_scheme(draw, SchemeRun{scheme, share.first, share.second});
        for (int p = share.second + 1; p <= job.nperm; ++p) draw(passed_over.data());
    };
    if (progress.begin) progress.begin(1);
    IndividualDraw individuals = make_individual_draw(design);
    run([&](int* position_of) { draw_individuals(design, individuals, generator, position_of); },
        all_alone(job.data) ? 0 : 1);
    if (all_alone(job.data)) return;
    if (progress.begin) progress.begin(2);
    GroupDraw groups = make_group_draw(job.data, design);
    run([&](int* position_of) { draw_groups(design, groups, generator, position_of); }, 2);
}

// The whole test: the engine, then the summaries of every tested statistic.
PermutationSummary permutation_tests(const PermutationJob& job, PermutationEngine engine,
                                     Generator& generator, const Progress& progress);

}   // namespace varisp
