// The data file: two header lines, one line per individual, and the END line.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "input/dataset.h"
#include "input/fields.h"

namespace varisp {

// The data file's limits beyond those of src/varisp.h (kMaxIndividuals, kMaxVariables,
// kMaxClasses: line 2 holds -kMaxClasses..kMaxClasses); the messages name the first value
// refused, one beyond.
inline constexpr int kMinIndividuals = 2;
inline constexpr int kMinVariables = 1;
inline constexpr double kMaxCoordinate = 1e18;   // keeps every distance finite as a float
inline constexpr float kMaxValue = 1e15f;        // keeps every sum of squared values finite
inline constexpr std::size_t kVarNameLength = 10;
inline constexpr std::size_t kIndNameLength = 15;
// Coordinates within -180..180 and -90..90 that span more than this may be degrees.
inline constexpr double kDegreesSpan = 1.0;
// Values that single precision changes by more than this share of their standard deviation
// are said to lose precision.
inline constexpr double kPrecisionShare = 1e-4;

// The rules of an individual's place and values, one for a data file and for a front end's
// columns (each names the line or row in its messages): the first fault of a place, as a
// message says it before "on line 7 from file data.txt" or "on row 7" (nullptr: none), and
// whether a value present is small enough.
const char* place_fault(double x, double y, Distance distance);
inline bool value_fits(float v) { return std::fabs(v) <= kMaxValue; }
inline constexpr const char* kValueTooLarge = "value too large (absolute value above 1e15)";

// A name cut to at most n bytes: in valid UTF-8 at the last whole character within them (a
// character is never cut in half), otherwise (ASCII, or another encoding) at n bytes.
std::string cut_name(const std::string& name, std::size_t n);

// Reads the two header lines of data.inputfile into the header fields of data (sizes, missing
// value, variable names, class count and bounds, and what line 2 holds beyond its bounds). A
// missing-value code that is not 0 but becomes 0 in single precision is refused (every value
// 0 would be missing). written, when given, receives the variable names as written, before
// they are cut to 10 characters.
// text, when given: the file opened once for both passes (else this pass opens it).
void readfirstinfo(Dataset& data, std::vector<std::string>* written = nullptr, bool beyond_file_limit = false,
                   DataText* text = nullptr);

// Reads the individuals (lines 3..2+nind) and checks the END line after them. Coordinates
// above 1e18 and values (other than missval) above 1e15 in absolute value are refused; with
// great-circle distances, latitudes outside -90..90 and longitudes outside -180..360 too. A
// value field that is not a number gets a hint to use the missing-value code. written, when
// given, receives the individual names as written, before they are cut to 15 characters.
void readsecondinfoI(Dataset& data, std::vector<std::string>* written = nullptr, DataText* text = nullptr);

}   // namespace varisp
