// Permutation tests: permutations of individuals (scheme 1) and of location groups
// (scheme 2, only when individuals share locations), then P values.
#pragma once

#include <vector>

#include "driver/run.h"

namespace varisp {

// permstat[a] for a = 0..nanalyses-1: [k][c][0] the observed statistic, [k][c][p] its
// value after permutation p. An engine fills entries 1..nperm of the tested analyses
// (firstset..nanalyses-1): scheme 1 every statistic when every individual has a location of
// its own, else only class 1; scheme 2 the others. It prints the scheme headers and
// progress numbers, and draws from r.ranstate in the reference order.
// The straightforward engine: recomputes the distance matrix and Moran's I after every
// permutation. Leaves r.dist holding the last permuted distances and r.moran overwritten.
void permute_reference(Run& r, std::vector<F3Tensor>& permstat);

// The fast engine: position-pair tables computed once, pair-major coefficients streamed
// once per arrangement, arrangements evaluated on all threads (thread_count()). Gives
// bit-identical permstat, console text and r.ranstate to permute_reference; leaves r.dist
// and r.moran as they were.
void permute_fast(Run& r, std::vector<F3Tensor>& permstat);
void permute_fast_with(Run& r, std::vector<F3Tensor>& permstat, int n_threads);

// Moran's I and the regressions of the observed positions into r.moran (the fast path,
// bit-identical to moranbyclass on r.dist); builds r.pairs.
void observed_statistics(Run& r);

// Copies what a scheme tests from one permutation's statistics into slot p of permstat:
// scheme 0 every statistic (no shared location), scheme 1 the intra-group class 1 only,
// scheme 2 every statistic but class 1.
void store_statistics(const Run& r, std::vector<F3Tensor>& permstat, const std::vector<FMatrix>& moran,
                      int p, int scheme);

// The draws of the two schemes, shared by both engines so that they make the same
// permutations from the same generator sequence. An arrangement who[i] is the individual
// whose position individual i takes.
struct IndividualDraw {
    std::vector<IVector> indlist;   // per set: its individuals, rebuilt and shuffled each time
};
IndividualDraw make_individual_draw(const Run& r);
// Permutation of individuals within each tested set (typecount[t] - 1 draws per set).
void draw_individuals(Run& r, IndividualDraw& d, int* who);

struct GroupDraw {
    std::vector<IVector> groupstart, groupof;   // location groups per set (groupstart is
                                                // shuffled in place, permutation after permutation)
};
GroupDraw make_group_draw(Run& r);   // fills r.nloc[1..2] with analyses by type
// Permutation of location groups within each tested set (nloc[t] - 1 draws per set).
void draw_groups(Run& r, GroupDraw& d, int* who);

// Creates permstat with the observed statistics in entry 0.
std::vector<F3Tensor> make_permstat(const Run& r);

// The whole test: set-up, the engine, summaries, the P value report, and the observed
// statistics restored into r.moran.
void permutation_tests(Run& r, PermutationEngine engine);

// The progress divisor and print (" %i" whenever p is a multiple of nperm / 20).
void print_progress(int p, int nperm);

}  // namespace varisp
