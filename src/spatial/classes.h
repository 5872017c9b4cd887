// Distance classes: bounds from the file or of equal pair counts, the class for distance 0,
// the class added at the end, and the description of every class per analysis.
#pragma once

#include <vector>

#include "numeric/offset_array.h"

namespace varisp {

// Class of a double distance among bounds maxdist[1..nclass]: the smallest c >= 1 with
// d <= maxdist[c], else nclass (never below 1).
inline int class_of_distance(double d, int nclass, const DVector& maxdist) {
    int c = 1;
    while (c < nclass && d > maxdist[c]) ++c;
    return c;
}

// Analyses (slots) a pair of type codes enters besides 0, with two types: type sum 2 (two
// type-1 individuals) gives 1 and 3, sum 3 gives 4, sum 4 (two type-2) gives 2 and 3.
// Returns their number and writes them to out[0..1].
inline int analyses_of_pair(int typesum, int out[2]) {
    switch (typesum) {
        case 2: out[0] = 1; out[1] = 3; return 2;
        case 3: out[0] = 4; return 1;
        case 4: out[0] = 2; out[1] = 3; return 2;
        default: return 0;
    }
}

// Analysis slots: 0 all pairs; with two types 1 within type 1, 2 within type 2, 3 within
// types, 4 between types. meandist, npairs and partic hold one array per slot that exists
// (5 when ntypes == 2, else 1), indexed 0..|nclass from the file|+2.
void distanceclasses(int nind, int& nclass, DVector& maxdist, const DVector& xcoord,
                     const DVector& ycoord, const int& nloc0, std::vector<DVector>& meandist,
                     std::vector<IVector>& npairs, int& nadditional, std::vector<FMatrix>& partic,
                     int ntypes, const IVector& indtype);

}  // namespace varisp
