#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include "stats/geary.h"

#include <algorithm>
#include <cmath>

namespace varisp {

EqualValues equal_values_of(const Dataset& data, int variable) {
    EqualValues v;
    v.missval = data.missval;
    std::vector<float> present;
    for (int i = 0; i < data.nind; ++i) {
        if (data.values[i][variable] != data.missval) present.push_back(data.values[i][variable]);
    }
    std::sort(present.begin(), present.end());
    float mode = 0.0f;
    std::size_t best = 0;
    for (std::size_t a = 0, b = 0; a < present.size(); a = b) {
        while (b < present.size() && present[b] == present[a]) ++b;
        if (b - a > best) best = b - a, mode = present[a];
    }
    for (int i = 0; i < data.nind; ++i) {
        const float x = data.values[i][variable];
        v.value.push_back(x);
        if (x != data.missval && x != mode) v.unusual.push_back(i);
    }
    return v;
}

AnalyticMoments class_moments(const ValueSpread& values, double degree_sum, double degree_squares) {
    AnalyticMoments m;
    if (degree_sum < 4.0) return m;   // fewer than two pairs
    const double n = values.count;
    const double b2 = n * values.sum4 / (values.sum2 * values.sum2);   // kurtosis of the values
    // Binary symmetric weights of the class: S0 = 2 N_c, S1 = 4 N_c, S2 = 4 Σ k_i².
    const double s0 = degree_sum, s1 = 2.0 * degree_sum, s2 = 4.0 * degree_squares, s02 = s0 * s0;
    const double ei = -1.0 / (n - 1.0);
    const auto positive = [](double v) { return std::isfinite(v) && v > 0.0 ? v : std::nan(""); };
    m.i_expected = 0.0;   // I is centred: the textbook I's expectation is 0 here
    m.c_expected = 1.0;
    m.i_normal = positive((n * n * s1 - n * s2 + 3.0 * s02) / ((n * n - 1.0) * s02) - ei * ei);
    m.c_normal = positive(((2.0 * s1 + s2) * (n - 1.0) - 4.0 * s02) / (2.0 * (n + 1.0) * s02));
    if (values.count < 4) return m;
    const double i_num = n * ((n * n - 3.0 * n + 3.0) * s1 - n * s2 + 3.0 * s02) -
                         b2 * ((n * n - n) * s1 - 2.0 * n * s2 + 6.0 * s02);
    m.i_random = positive(i_num / ((n - 1.0) * (n - 2.0) * (n - 3.0) * s02) - ei * ei);
    const double c_num = (n - 1.0) * s1 * (n * n - 3.0 * n + 3.0 - (n - 1.0) * b2) -
                         0.25 * (n - 1.0) * s2 * (n * n + 3.0 * n - 6.0 - (n * n - n + 2.0) * b2) +
                         s02 * (n * n - 3.0 - (n - 1.0) * (n - 1.0) * b2);
    m.c_random = positive(c_num / (n * (n - 2.0) * (n - 3.0) * s02));
    return m;
}

}   // namespace varisp
