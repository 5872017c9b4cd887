// Who is compared with whom, fixed by the answer to the types question: sets of individuals
// over which means and variances are taken, and analyses (selections of pairs).
#pragma once

#include "input/dataset.h"
#include "numeric/offset_array.h"

namespace varisp {

// Without analyses by type: set 0 (all individuals) and analysis 0 (all pairs). With them:
// sets 1 and 2 (the types; set 0 is still summarised) and analyses 1 within type 1, 2 within
// type 2, 3 within types, 4 between types. Analysis 0 is then computed and tested only for
// the statistics beyond the report (overall): on set 0's coefficients, as without types,
// and tested on the same arrangements within types as the others.
struct Design {
    int nind = 0;
    bool by_type = false;
    bool overall = false;   // by type: analysis 0 computed and tested too
    int nsets = 1, nanalyses = 1;
    int first = 0;                 // first permuted set and first reported analysis: 0, or 1 by type
    IVector set;                   // set of each individual: 0, or its type with analyses by type
    int setcount[3] = {0, 0, 0};   // individuals per set
};

Design make_design(const Dataset& data, bool by_type, bool overall = false);

// The first analysis computed and tested: 0, or 1 by type without the overall analysis.
inline int first_analysis(const Design& d) { return d.by_type && !d.overall ? 1 : 0; }

}   // namespace varisp
