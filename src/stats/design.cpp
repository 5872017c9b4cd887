/*
 * Turns the by-type choice into the counts and starting indices that say which sets and analyses
 * exist, and assigns each individual its set.
 */
#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include "stats/design.h"

namespace varisp {

Design make_design(const Dataset& data, bool by_type, bool overall) {
    Design d;
    d.nind = data.nind;
    d.by_type = by_type;
    d.overall = by_type && overall;
    d.nsets = by_type ? 3 : 1;
    d.nanalyses = by_type ? 5 : 1;
    d.first = by_type ? 1 : 0;
    d.set = ivector(0, data.nind);
    for (int i = 0; i < data.nind; ++i) d.set[i] = by_type ? data.indtype[i] : 0;
    // Filled even by type, when no individual carries set 0.
    d.setcount[0] = data.nind;
    if (by_type) {
        d.setcount[1] = data.typecount[1];
        d.setcount[2] = data.typecount[2];
    }
    return d;
}

}   // namespace varisp
