// Summary of resampled values into quantiles and one- and two-sided P values, and the
// chi-square over distance classes.
#pragma once

#include "numeric/offset_array.h"

namespace varisp {

double sqr(float x);   // x*x formed in double

// Summarises a[1..m] (m >= 1) against the observed value into *record; leaves a[1..m]
// sorted.
void resamplesummary(float* a, int first, int m, resample_stat_type* record, float observed);

// For every row k and statistic column c of one analysis: packs the non-missing permuted
// values of permstat[k][c][1..nperm], summarises them into permsummary[k][c], and puts the
// chi-square over the classes into permsummary[k][-1]. Consumes permstat (packs and sorts).
void summarizeresamplings(int nvar, int nclass, int nperm, const F3Tensor& permstat,
                          const RMatrix& permsummary, float missing_code);

}  // namespace varisp
