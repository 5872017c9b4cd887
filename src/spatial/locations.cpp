#include "spatial/locations.h"

namespace varisp {

void locationgroups(int nind, const DVector& xcoord, const DVector& ycoord, int nloc[3],
                    std::vector<IVector>& groupstart, std::vector<IVector>& groupof, int ntypes,
                    const IVector& indtype) {
    IVector& start0 = groupstart[0];
    IVector& of0 = groupof[0];
    start0[0] = 0;
    of0[0] = 0;
    int g = 0;
    for (int i = 1; i < nind; ++i) {
        if (xcoord[i] != xcoord[i - 1] || ycoord[i] != ycoord[i - 1]) start0[++g] = i;
        of0[i] = g;
    }
    if (ntypes != -2) return;

    nloc[1] = 0;
    nloc[2] = 0;
    for (g = 0; g < nloc[0]; ++g) {
        const int first = start0[g];
        const int last = g + 1 < nloc[0] ? start0[g + 1] : nind;
        bool has[3] = {false, false, false};
        for (int i = first; i < last; ++i) {
            const int t = indtype[i];
            if (t != 1 && t != 2) continue;
            groupstart[std::size_t(t)][nloc[t]] = first;
            groupof[std::size_t(t)][i] = nloc[t];
            has[t] = true;
        }
        if (has[1]) ++nloc[1];
        if (has[2]) ++nloc[2];
    }
}

}  // namespace varisp
