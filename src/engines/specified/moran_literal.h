// The specified engine step by step: the distance matrix of an arrangement, then Moran's I
// and the regressions pair by pair. The oracle of the tests and of the engine's kernels.
#pragma once

#include <vector>

#include "engines/specified/paircoef.h"
#include "numeric/offset_array.h"
#include "spatial/classes.h"
#include "stats/design.h"

namespace varisp {

// The literal computation of the specified engine: moran[a] for every computed analysis of the design,
// columns 1..nclass and -7..-4, for the individuals standing at (x[i], y[i]). It builds the
// coded distance matrix of those positions: a pair inside a same-location run is class 1
// and outside the regressions; any other pair is classed by its double distance, as the
// class table classes it.
void moranbyclass(const DVector& x, const DVector& y, const ClassTable& classes, const PairCoef& paircoef,
                  const Design& design, std::vector<FMatrix>& moran);

}   // namespace varisp
