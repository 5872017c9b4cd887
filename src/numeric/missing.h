// The code that marks a missing or undefined statistic or coefficient throughout a run.
// It is not the data file's own missing value, which marks missing data in the values.
#pragma once

namespace varisp {

// Bit pattern 0xC2C7FE97: far from any value a coefficient or statistic takes, and exactly
// what the report prints as "-99.997246" where a cell is written unchanged.
inline constexpr float kMissingCode = -99.99724578857422f;

// Exact float comparison: the code is stored, never computed.
constexpr bool is_missing(float v) { return v == kMissingCode; }

}  // namespace varisp
