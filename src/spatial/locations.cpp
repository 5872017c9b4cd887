/*
 * Numbers the runs of neighbouring individuals at one location, then, by type, numbers separately
 * the locations holding type 1 and type 2, from the starts found first.
 */
#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include "spatial/locations.h"

#include "input/types.h"

namespace varisp {

LocationGroups locationgroups(const Dataset& data, bool by_type) {
    const int nind = data.nind;
    LocationGroups groups;
    const int nsets = by_type ? 3 : 1;
    for (int t = 0; t < nsets; ++t) {
        groups.groupstart.push_back(ivector(0, data.nloc));
        groups.groupof.push_back(ivector(0, nind));
    }
    int* nloc = groups.nloc;
    nloc[0] = data.nloc;
    IVector& start0 = groups.groupstart[0];
    IVector& of0 = groups.groupof[0];
    start0[0] = 0;
    of0[0] = 0;
    int g = 0;
    for (int i = 1; i < nind; ++i) {
        if (!same_location_as_previous(data.xcoord, data.ycoord, i)) start0[++g] = i;
        of0[i] = g;
    }
    if (!by_type) return groups;

    for (g = 0; g < nloc[0]; ++g) {
        const int first = start0[g];
        const int last = g + 1 < nloc[0] ? start0[g + 1] : nind;
        bool has[3] = {false, false, false};
        for (int i = first; i < last; ++i) {
            const int t = data.indtype[i];
            if (t != 1 && t != 2) continue;
            // The start is the location's first individual, which may be of the other type.
            groups.groupstart[std::size_t(t)][nloc[t]] = first;
            groups.groupof[std::size_t(t)][i] = nloc[t];
            has[t] = true;
        }
        // The counts move on only after the whole location, so its individuals of one type share a
        // number: locations with types 1, 2 and then 2 advance type 1 once, type 2 twice.
        if (has[1]) ++nloc[1];
        if (has[2]) ++nloc[2];
    }
    return groups;
}

}   // namespace varisp
