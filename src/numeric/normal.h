// The two-sided P value of a standard normal deviate, the same to the bit on every machine:
// built from additions, multiplications and divisions alone (the system's exp and erfc may
// round differently from one processor to another).
#pragma once

namespace varisp {

// e^x for |x| up to about 700, within a few units in the last place.
double portable_exp(double x);

// P(|Z| >= |z|) = erfc(|z| / sqrt 2) for a standard normal Z; NaN for NaN.
double normal_two_sided_p(double z);

}   // namespace varisp
