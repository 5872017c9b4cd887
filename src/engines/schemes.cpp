#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include "engines/schemes.h"

namespace varisp {

const char* scheme_name(Scheme scheme) { return scheme == Scheme::groups ? "groups" : "individuals"; }

IndividualDraw make_individual_draw(const Design& design) {
    IndividualDraw d;
    for (int t = 0; t < design.nsets; ++t) d.indlist.push_back(ivector(0, design.setcount[t]));
    return d;
}

void draw_individuals(const Design& design, IndividualDraw& d, Generator& generator, int* position_of) {
    const int n = design.nind;
    int counter[3] = {0, 0, 0};
    for (int i = 0; i < n; ++i) {
        const int t = design.set[i];
        d.indlist[std::size_t(t)][counter[t]++] = i;
    }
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

}   // namespace varisp
