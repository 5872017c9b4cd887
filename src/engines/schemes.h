// The two schemes of the permutation tests (Scheme, varisp.h): permutations of individuals
// and, only when individuals share locations, of location groups. What each scheme's
// arrangements test, and the draws that make them, shared by every engine so that they make
// the same arrangements from the same generator sequence.
#pragma once

#include <vector>

#include "input/dataset.h"
#include "numeric/offset_array.h"
#include "numeric/random.h"
#include "spatial/locations.h"
#include "stats/design.h"
#include "varisp.h"

namespace varisp {

// Whether every individual has a location of its own (one scheme, testing everything).
inline bool all_alone(const Dataset& data) { return data.nloc == data.nind; }

// The scheme whose arrangements test statistic column c (a class 1..nclass or a regression):
// the permutations of individuals, but where individuals share locations those of groups for
// every statistic other than class 1, the intra-group class.
inline Scheme scheme_testing(const Dataset& data, int c) {
    return all_alone(data) || c == 1 ? Scheme::individuals : Scheme::groups;
}

// As the tables name a scheme: "individuals", "groups".
const char* scheme_name(Scheme scheme);

// One scheme's part of a run: the scheme, whether individuals share locations, and the
// permutations first..last of 1..nperm that this process evaluates.
struct SchemeRun {
    Scheme scheme = Scheme::individuals;
    bool shared = false;
    int first = 1, last = 0;
    // Whether its arrangements test statistic column c (see scheme_testing).
    bool tests(int c) const { return !shared || (scheme == Scheme::individuals) == (c == 1); }
    // The permutations of individuals among shared locations: they test class 1 alone.
    bool class_one_only() const { return shared && scheme == Scheme::individuals; }
};

// The draws of the two schemes. An arrangement position_of[i] is the individual as read whose
// position individual i takes.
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

}   // namespace varisp
