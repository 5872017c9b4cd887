// Summary of resampled values into quantiles and one- and two-sided P values, and the
// chi-square over distance classes.
#pragma once

#include <vector>

#include "numeric/offset_array.h"

namespace varisp {

double sqr(float x);   // x*x formed in double

// The outcome of the permutation tests: per analysis (0, or 1..4 with analyses by type), the
// summary of every row k and statistic column c ([k][-1] the chi-square over the classes),
// and how many permuted values of it were usable (not undefined).
struct PermutationSummary {
    int nperm = 0;
    std::vector<RMatrix> summary;
    std::vector<IMatrix> usable;
};

// Summarises a[1..m] (m >= 1) against the observed value into *record; leaves a[1..m]
// sorted.
void resamplesummary(float* a, int first, int m, resample_stat_type* record, float observed);

// For every row k and statistic column c of one analysis: packs the non-missing permuted
// values of permstat[k][c][1..nperm], summarises them into permsummary[k][c], and puts the
// chi-square over the classes into permsummary[k][-1]. Consumes permstat (packs and sorts).
// Undefined values are kMissingCode, skipped and written.
// usable[k][c]: the number m of permuted values summarised (for the chi-square, of
// permutations with a value).
void summarizeresamplings(int nvar, int nclass, int nperm, F3Tensor& permstat, RMatrix& permsummary,
                          IMatrix& usable);

}   // namespace varisp
