/*
 * Sorts individuals into types by name and counts locations by comparing neighbours. The two
 * functions share no state.
 */
#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include "input/types.h"

namespace varisp {

int findtypes(int nind, const std::vector<std::string>& indname, std::string& typename1,
              std::string& typename2, IVector& indtype, int typecount[3]) {
    typecount[0] = nind;
    int count = nind;
    for (int i = 1; i < nind; ++i) {
        for (int j = 0; j < i; ++j) {
            if (indname[std::size_t(j)] == indname[std::size_t(i)]) {
                // One earlier match is enough; going on would lower count more than once for the
                // same individual. Names A, B, A, A give 4 - 2 = 2.
                --count;
                break;
            }
        }
    }
    if (count == 2) {
        typename1 = indname[0];
        indtype[0] = 1;
        typecount[1] = 1;
        typecount[2] = 0;
        for (int i = 1; i < nind; ++i) {
            if (indname[std::size_t(i)] != typename1) {
                indtype[i] = 2;
                ++typecount[2];
                // With count at 2, every name differing from the first is the same one, so
                // repeating this assignment changes nothing.
                typename2 = indname[std::size_t(i)];
            } else {
                indtype[i] = 1;
                ++typecount[1];
            }
        }
    } else {
        for (int i = 0; i < nind; ++i) indtype[i] = 0;
    }
    return count;
}

int countlocations(int nind, const DVector& xcoord, const DVector& ycoord) {
    // Zero individuals also give 1.
    if (nind < 2) return 1;
    int n = 1;
    for (int i = 1; i < nind; ++i) {
        if (!same_location_as_previous(xcoord, ycoord, i)) ++n;
    }
    return n;
}

}   // namespace varisp
