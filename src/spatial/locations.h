// Location groups: runs of consecutive individuals at exactly equal coordinates, over all
// individuals and, with analyses by type, within each type.
#pragma once

#include <vector>

#include "numeric/offset_array.h"

namespace varisp {

// groupstart[t][h]: first individual of group h of set t; groupof[t][i]: group of i in set
// t. Sets 1 and 2 (and nloc[1], nloc[2]) only when ntypes == -2. nloc[0] is read.
void locationgroups(int nind, const DVector& xcoord, const DVector& ycoord, int nloc[3],
                    std::vector<IVector>& groupstart, std::vector<IVector>& groupof, int ntypes,
                    const IVector& indtype);

}  // namespace varisp
