// The specified engine's table of pairwise coefficients (standardised cross-products) of every
// variable for every pair of individuals, with their two averages over variables: built once
// from the variables' moments, then read by the kernels after every arrangement.
#pragma once

#include "engines/specified/paircoef.h"
#include "input/dataset.h"
#include "numeric/stop_poll.h"
#include "stats/moments.h"
#include "stats/observed.h"

namespace varisp {

// observed.mean[t], observed.variance[t] for the sets of observed.design (a variance of
// kFewValuesVariance marks a set with fewer than two values, whose mean is then not written),
// and paircoef for every pair and row, computed on up to `threads` threads (each pair on its
// own: the result does not depend on them). Returns the moments they were made from.
VariableMoments summarizevariables(const Dataset& data, Observed& observed, PairCoef& paircoef,
                                   int threads = 1, StopPoll* stop = nullptr);

}   // namespace varisp
