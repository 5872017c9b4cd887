// The library's own natural logarithm of floats, for the passes over every pair: the same bits
// on every processor and C library, in the portable loops and in the AVX2 ones (four to an
// instruction), from additions, subtractions and multiplications of doubles alone.
//
// For a positive finite float x (subnormals included): log_double is ln x within 1 ulp (at
// most 0.502 ulp over all floats); log_float is the correctly rounded float of ln x (checked
// for every float), the float of a quick logarithm within about 2^-42 of ln x where that is
// not near a point halfway between two floats, else of the accurate logarithm with its last
// rounding error (about one float in 16,000). Other inputs: ln(+inf) = +inf, and 0 for zero,
// negative numbers and NaN (the value the passes give a pair at distance 0).
#pragma once

namespace varisp {

// ln x as a double, within 1 ulp; 0 for x <= 0 or NaN, +inf for +inf.
double log_double(float x);

// The correctly rounded float of ln x; 0 for x <= 0 or NaN, +inf for +inf.
float log_float(float x);

// out[j] = log_float(in[j]), respectively log_double(in[j]), for j < span; in and out do not
// overlap.
void log_run(const float* in, float* out, int span);
void log_run(const float* in, double* out, int span);

// The same bits, four to an instruction. Only on a processor with AVX2 (the portable loops
// elsewhere).
void log_run_avx2(const float* in, float* out, int span);
void log_run_avx2(const float* in, double* out, int span);

}   // namespace varisp
