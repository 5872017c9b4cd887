// Types of individuals (from their names) and locations (runs of equal coordinates).
#pragma once

#include <string>
#include <vector>

#include "numeric/offset_array.h"

namespace varisp {

// Returns the number of different names. With exactly two: typename1 is the first
// individual's name, indtype 1 or 2, typecount[1..2] their counts; otherwise indtype all 0.
int findtypes(int nind, const std::vector<std::string>& indname, std::string& typename1,
              std::string& typename2, IVector& indtype, int typecount[3]);

// Whether individual i (i >= 1) stands exactly where individual i - 1 stands: a location is a
// run of consecutive individuals for which this holds. Equal coordinates further apart in
// the file are different locations.
inline bool same_location_as_previous(const DVector& xcoord, const DVector& ycoord, int i) {
    return xcoord[i] == xcoord[i - 1] && ycoord[i] == ycoord[i - 1];
}

// Number of runs of consecutive individuals with exactly equal coordinates.
int countlocations(int nind, const DVector& xcoord, const DVector& ycoord);

}   // namespace varisp
