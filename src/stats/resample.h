// Summary of resampled values into quantiles and one- and two-sided P values, and the
// chi-square over distance classes.
#pragma once

#include <vector>

#include "numeric/offset_array.h"

namespace varisp {

double sqr(float x);   // x*x formed in double

// Counts behind the summaries of one analysis, per row k and statistic column c: how many
// permuted values were usable (not undefined), and how many of them lay at or below and at
// or above the observed value (the P values are these counts over usable + 1).
// sd, when allocated: the standard deviation of the usable permuted values (divisor m - 1;
// NaN for fewer than two), for the statistic columns.
// chi_pooled_high[k]: of the usable[k][-1] arrangements with a chi-square, those whose
// chi-square taken with each class's mean and variance over all m + 1 values (the data's
// included) is at or above the data's own.
struct ResampleCounts {
    IMatrix usable, low, high;
    OffsetMatrix<double> sd;
    IVector chi_pooled_high;
};
ResampleCounts make_resample_counts(int nvar, int nclass, bool with_sd = false);

// The outcome of the permutation tests: per analysis (0, or 1..4 with analyses by type), the
// summary of every row k and statistic column c ([k][-1] the chi-square over the classes)
// and its counts.
// geary_summary and geary_counts: the same for Geary's c of the analysis over all
// individuals, when it was computed (one entry, else none).
struct PermutationSummary {
    int nperm = 0;
    std::vector<RMatrix> summary;
    std::vector<ResampleCounts> counts;
    std::vector<RMatrix> geary_summary;
    std::vector<ResampleCounts> geary_counts;
};

// Summarises a[1..m] (m >= 1) against the observed value into *record; leaves a[1..m]
// sorted. low_high, when given, receives the counts of values at or below and at or above
// the observed one.
void resamplesummary(float* a, int m, resample_stat_type* record, float observed, int* low_high = nullptr);

// The shape of one analysis's permuted statistics and how its tests stand.
// chi_first: the first class of the chi-square, 2 when class 1 (the intra-group class) is
// tested by another scheme than the others, whose arrangements are not its own; the
// chi-square needs two classes or more. untestable, when not empty: per class column
// 0..nclass, the tests that no arrangement can change; they get the undefined record and
// stay out of the chi-square.
struct ResampleShape {
    int nvar, nclass, nperm;
    int chi_first = 1;
    std::vector<bool> untestable = {};
};

// For every row k and statistic column c of one analysis: packs the non-missing permuted
// values of permstat[k][c][1..nperm], summarises them into permsummary[k][c], and puts the
// chi-square over the classes chi_first..nclass into permsummary[k][-1]. Consumes permstat
// (packs and sorts). Undefined values are kMissingCode, skipped and written.
// counts.usable[k][c]: the number m of permuted values summarised (for the chi-square, of
// permutations with a value); counts.low and counts.high as resamplesummary counts them.
void summarizeresamplings(const ResampleShape& shape, F3Tensor& permstat, RMatrix& permsummary,
                          ResampleCounts& counts);

}   // namespace varisp
