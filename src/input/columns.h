// A data set from a front end's columns, and the class definition a call gives, held to the
// data file's rules.
#pragma once

#include "numeric/offset_array.h"
#include "varisp.h"

namespace varisp {

// The definition as a data file's second line gives it (nintervals: the count of bounds, or
// minus the number of equal-count classes; bounds 0..kMaxBounds, the bounds at 1..), held to
// the file's rule: at most 101 bounds, each a finite number, or 1..101 equal-count classes,
// not both (ArgumentError, argument "classes" or "bounds").
void intervals_of(const ClassDefinition& definition, int& nintervals, DVector& bounds);

}   // namespace varisp
