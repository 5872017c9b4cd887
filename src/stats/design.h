// Who is compared with whom, fixed by the answer to the types question: sets of individuals
// over which means and variances are taken, and analyses (selections of pairs).
#pragma once

#include "input/dataset.h"
#include "numeric/offset_array.h"

namespace varisp {

// Without analyses by type: set 0 (all individuals) and analysis 0 (all pairs). With them:
// sets 1 and 2 (the types; set 0 is still summarised) and analyses 1 within type 1, 2 within
// type 2, 3 within types, 4 between types (analysis 0 is then neither computed nor tested).
struct Design {
    int nind = 0;
    bool by_type = false;
    int nsets = 1, nanalyses = 1;
    int first = 0;                 // first tested set and first computed analysis: 0, or 1 by type
    IVector set;                   // set of each individual: 0, or its type with analyses by type
    int setcount[3] = {0, 0, 0};   // individuals per set
};

Design make_design(const Dataset& data, bool by_type);

}   // namespace varisp
