#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include "stats/pvalues.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace varisp {

ExactP exact_p(int m, int low, int high) {
    const long long den = m + 1;
    const auto one_sided = [m, den](int count) { return count == 0 ? 0 : count == m ? den : count + 1; };
    ExactP p;
    p.lower = {one_sided(low), den};
    p.upper = {one_sided(high), den};
    p.two_sided = {std::min(den, den - std::llabs(p.lower.num - p.upper.num)), den};
    p.perm = {std::min(den, 2 * (std::min(low, high) + 1LL)), den};
    return p;
}

// Holm's step-down adjustment of exact P values (absent: left out, NaN back): with the M
// present values in ascending order, the i-th becomes the largest of min(1, (M - j + 1) p(j))
// over j <= i, each product formed in integers and divided once.
std::vector<double> holm_exact(const std::vector<std::optional<Ratio>>& p) {
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < p.size(); ++i) {
        if (p[i]) order.push_back(i);
    }
    std::stable_sort(order.begin(), order.end(), [&p](std::size_t x, std::size_t y) {
        return p[x]->num * p[y]->den < p[y]->num * p[x]->den;
    });
    std::vector<double> adjusted(p.size(), std::nan(""));
    const auto m = (long long)order.size();
    double running = 0.0;
    for (std::size_t j = 0; j < order.size(); ++j) {
        const Ratio& r = *p[order[j]];
        const long long scaled = (m - (long long)j) * r.num;
        running = std::max(running, scaled >= r.den ? 1.0 : double(scaled) / double(r.den));
        adjusted[order[j]] = running;
    }
    return adjusted;
}

}   // namespace varisp
