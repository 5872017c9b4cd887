// P values of the permutation tests as exact ratios of counts, and Holm's adjustment of a
// family of them: formed in integers, divided once, so that 25 / 500 is 0.05 and not below it.
#pragma once

#include <optional>
#include <vector>

namespace varisp {

// A P value as the counts give it: num / den, den = usable + 1.
struct Ratio {
    long long num = 0, den = 1;
    double value() const { return double(num) / double(den); }
};

// The P values of a tested statistic, exactly, from the counts of permuted values at or below
// (low) and at or above (high) the observed one among m: one-sided (k + 1) / (m + 1), 0 when k
// is 0 and 1 when k is m; two-sided 1 - |lower - upper|; perm, the two-sided P value that
// counts the data's arrangement among the m + 1, never below 2 / (m + 1):
// min(1, 2 min(low + 1, high + 1) / (m + 1)).
struct ExactP {
    Ratio lower, upper, two_sided, perm;
};
ExactP exact_p(int m, int low, int high);

// Holm's step-down adjustment of exact P values (absent: left out, NaN back): with the M
// present values in ascending order, the i-th becomes the largest of min(1, (M - j + 1) p(j))
// over j <= i, each product formed in integers and divided once.
std::vector<double> holm_exact(const std::vector<std::optional<Ratio>>& p);

}   // namespace varisp
