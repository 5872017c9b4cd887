// Rows and statistic columns shared by every per-variable result (pairwise coefficients,
// Moran's I, permuted statistics and their summaries).
#pragma once

namespace varisp {

// Rows: the average over variables weighted by their variances, the unweighted average,
// then the variables 0..nvar-1. The two averages exist only with two or more variables.
inline constexpr int kRowWeighted = -2;
inline constexpr int kRowUnweighted = -1;
constexpr int first_row(int nvar) { return nvar == 1 ? 0 : kRowWeighted; }

// Statistic columns: the four regressions on distance and log distance, then Moran's I of
// each class 1..nclass. Columns -3..0 hold nothing; a permutation summary keeps the
// chi-square over the classes in column -1.
inline constexpr int kColRLin = -7, kColBLin = -6, kColRLog = -5, kColBLog = -4;
inline constexpr int kColChiSquare = -1;
inline constexpr int kFirstColumn = kColRLin;

// The columns that are computed, stored per permutation and tested.
constexpr bool is_statistic_column(int c) { return c <= kColBLog || c >= 1; }

}   // namespace varisp
