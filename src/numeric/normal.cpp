#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include "numeric/normal.h"

#include <cmath>

namespace varisp {

double portable_exp(double x) {
    if (std::isnan(x)) return x;
    if (x > 709.0) return HUGE_VAL;
    if (x < -745.0) return 0.0;
    // x = k ln 2 + r with |r| <= ln 2 / 2; ln 2 in two parts so that k ln 2 is exact enough.
    constexpr double kLn2Hi = 6.93147180369123816490e-01, kLn2Lo = 1.90821492927058770002e-10;
    constexpr double kInvLn2 = 1.44269504088896338700e+00;
    const double k = std::nearbyint(x * kInvLn2);
    const double r = (x - k * kLn2Hi) - k * kLn2Lo;
    // e^r by its Taylor series to r^17/17!: below 1e-17 relative for |r| <= 0.35.
    double term = 1.0, sum = 1.0;
    for (int n = 1; n <= 17; ++n) {
        term = term * r / n;
        sum += term;
    }
    return std::ldexp(sum, int(k));
}

namespace {

// e^(-x^2) without the error of rounding x^2 (which e^ would enlarge x^2 times): x = h + t
// with h of 20 fractional bits, so that h^2 is exact and x^2 = h^2 + t (x + h).
double exp_minus_square(double x) {
    const double h = std::trunc(x * 1048576.0) / 1048576.0;
    return portable_exp(-h * h) * portable_exp(-(x - h) * (x + h));
}

}   // namespace

double normal_two_sided_p(double z) {
    if (std::isnan(z)) return z;
    const double x = std::fabs(z) / std::sqrt(2.0);   // P = erfc(x)
    if (x > 27.3) return 0.0;                         // below the smallest double
    constexpr double kInvSqrtPi = 0.56418958354775628695;
    if (x < 1.0) {
        // erf(x) = 2/sqrt(pi) e^(-x^2) sum x^(2n+1) 2^n / (1 3 5 ... (2n+1)), all terms positive.
        double term = x, sum = x;
        for (int n = 1; n < 200 && term > 1e-18 * sum; ++n) {
            term = term * 2.0 * x * x / (2.0 * n + 1.0);
            sum += term;
        }
        return 1.0 - 2.0 * kInvSqrtPi * exp_minus_square(x) * sum;
    }
    // erfc(x) = e^(-x^2)/sqrt(pi) / (x + (1/2)/(x + 1/(x + (3/2)/(x + ...)))), evaluated
    // from a fixed depth upwards: from x = 1 on, 300 terms leave it within 1e-15.
    double tail = x;
    for (int k = 300; k >= 1; --k) tail = x + (k / 2.0) / tail;
    return kInvSqrtPi * exp_minus_square(x) / tail;
}

}   // namespace varisp
