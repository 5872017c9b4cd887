// Location groups: runs of consecutive individuals at exactly equal coordinates, over all
// individuals and, with analyses by type, within each type.
#pragma once

#include <vector>

#include "input/dataset.h"
#include "numeric/offset_array.h"

namespace varisp {

struct LocationGroups {
    // Per set t (0 all individuals; 1 and 2 the types, only with analyses by type):
    // groupstart[t][h] the first individual of group h, groupof[t][i] the group of i.
    std::vector<IVector> groupstart, groupof;
    int nloc[3] = {0, 0, 0};   // groups per set; a location holding both types counts in each
};

LocationGroups locationgroups(const Dataset& data, bool by_type);

}   // namespace varisp
