// Codes that mark what is missing or undefined. None of them is the data file's own missing
// value, which marks missing data among the values and is compared by exact equality.
#pragma once

namespace varisp {

// A statistic or coefficient that is undefined. Bit pattern 0xC2C7FE97: far from any value a
// coefficient or statistic takes, printed "-99.997246" where a cell is written unchanged.
inline constexpr float kMissingCode = -99.99724578857422f;

// Exact float comparison: the code is stored, never computed.
constexpr bool is_missing(float v) { return v == kMissingCode; }

// The variance of a variable with fewer than two values in a set (its mean is then unset).
inline constexpr float kFewValuesVariance = -1.0f;

// An intraclass coefficient of one variable that cannot be computed (the data file's missing
// value marks the other undefined correlation coefficients).
inline constexpr float kUndefinedIntraclass = -2.0f;

}   // namespace varisp
