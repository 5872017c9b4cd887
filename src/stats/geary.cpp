#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include "stats/geary.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "numeric/layout.h"
#include "numeric/missing.h"
#include "spatial/locations.h"
#include "stats/observed.h"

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

GearyInput make_geary_input(const Dataset& data, const FVector& variance, const PositionPairs& pairs,
                            int nclass) {
    GearyInput in;
    in.n = data.nind;
    in.nvar = data.nvar;
    in.nclass = nclass;
    const int n = data.nind;
    for (int k = 0; k < data.nvar; ++k) {
        // The mean and variance as the coefficients have them: the same two passes in the
        // same order.
        GearyRow row;
        row.variable = k;
        double sum = 0.0;
        for (int i = 0; i < n; ++i) {
            const float x = data.values[i][k];
            if (x == data.missval) {
                row.missing.push_back(i);
                continue;
            }
            row.present.push_back(i);
            sum += x;
        }
        row.count = int(row.present.size());
        if (row.count < 2) continue;
        const double m = sum / row.count;
        double squares = 0.0;
        for (int i : row.present) {
            const double d = double(data.values[i][k]) - m;
            squares += d * d;
        }
        if (squares <= 0.0 || variance[k] == 0.0f) continue;   // no coefficient, no I, no c
        row.equal = equal_values_of(data, k);
        row.square.assign(std::size_t(n), 0.0);
        for (int i : row.present) {
            const double d = double(data.values[i][k]) - m;
            row.square[std::size_t(i)] = d * d / double(variance[k]);
            row.sum2 += d * d;
            row.sum4 += d * d * (d * d);
        }
        in.rows.push_back(std::move(row));
    }
    in.degree.assign(std::size_t(n) * std::size_t(std::max(nclass, 0)), 0);
    if (in.rows.empty() || nclass <= 0) return in;
    for (int p = 0; p < n; ++p) {
        const std::uint8_t* cls = pairs.cls_row(p);
        int* degree = &in.degree[std::size_t(p) * std::size_t(nclass)];
        for (int q = 0; q < n; ++q) {
            if (q != p) ++degree[cls[q] - 1];
        }
    }
    const LocationGroups groups = locationgroups(data, false);
    for (int h = 0; h < groups.nloc[0]; ++h) in.group_starts.push_back(groups.groupstart[0][h]);
    std::sort(in.group_starts.begin(), in.group_starts.end());
    in.start_degree.assign(in.degree.size(), 0);
    for (int p : in.group_starts) {
        const std::uint8_t* cls = pairs.cls_row(p);
        int* degree = &in.start_degree[std::size_t(p) * std::size_t(nclass)];
        for (int q : in.group_starts) {
            if (q != p) ++degree[cls[q] - 1];
        }
    }
    return in;
}

GearyScratch make_geary_scratch(const GearyInput& in) {
    GearyScratch s;
    s.geary = std::move(make_moran(in.nvar, in.nclass, 1)[0]);
    s.occupancy.assign(std::size_t(in.n), 0);
    s.occupied.reserve(std::size_t(in.n));
    s.crowded.reserve(std::size_t(in.n));
    s.degree.assign(in.degree.size(), 0);
    return s;
}

namespace {

// The pairs per class of each position that individuals stand at, one individual's pairs
// with all the others: the position table's counts when every position holds one
// individual. Else (permutations of groups) positions hold o_q individuals: pairs at one
// position are at distance 0 (class 1), and the degree of an occupied p is
//   Σ_{q occupied, q != p} o_q [class(p, q) = c] + (o_p - 1) [class(p, p) = c].
// When the occupied positions are the first individuals of the location groups, as every
// permutation of groups makes them, this is the table of those positions with one each plus
// the extra individuals of the positions that hold several: few next to all pairs.
const int* position_degrees(const GearyInput& in, const PositionPairs& pp, Arrangement position_of,
                            GearyScratch& s) {
    const int n = in.n, nclass = in.nclass;
    std::fill(s.occupancy.begin(), s.occupancy.end(), 0);
    bool one_each = true;
    for (int i = 0; i < n; ++i) one_each = ++s.occupancy[std::size_t(position_of[i])] == 1 && one_each;
    if (one_each) return in.degree.data();
    s.occupied.clear();
    for (int p = 0; p < n; ++p) {
        if (s.occupancy[std::size_t(p)] > 0) s.occupied.push_back(p);
    }
    if (s.occupied == in.group_starts) {
        s.crowded.clear();
        for (int q : s.occupied) {
            if (s.occupancy[std::size_t(q)] > 1) s.crowded.push_back(q);
        }
        for (int p : s.occupied) {
            int* degree = &s.degree[std::size_t(p) * std::size_t(nclass)];
            const int* base = &in.start_degree[std::size_t(p) * std::size_t(nclass)];
            std::copy(base, base + nclass, degree);
            const std::uint8_t* cls = pp.cls_row(p);
            for (int q : s.crowded) degree[cls[q] - 1] += s.occupancy[std::size_t(q)] - 1;
        }
        return s.degree.data();
    }
    for (int p : s.occupied) {
        int* degree = &s.degree[std::size_t(p) * std::size_t(nclass)];
        std::fill(degree, degree + nclass, 0);
        const std::uint8_t* cls = pp.cls_row(p);
        for (int q : s.occupied) degree[cls[q] - 1] += s.occupancy[std::size_t(q)];
        --degree[cls[p] - 1];   // not with itself
    }
    return s.degree.data();
}

struct ClassSums {
    double* l;
    long long* pairs;
};

// L_c and N_c of one variable for classes 1..last: the sum of k_i(c) z_i² over the present
// individuals, and the pairs of the class with both values present. Sums in an order fixed by
// the data (individuals ascending), so every engine and thread count gives the same bits.
void class_sums(const GearyInput& in, const PositionPairs& pp, const GearyRow& row, Arrangement position_of,
                const int* position_degree, int last, ClassSums out) {
    const int nclass = in.nclass;
    double* l = out.l;
    long long* pairs = out.pairs;
    for (int c = 0; c < last; ++c) l[c] = 0.0, pairs[c] = 0;
    if (row.missing.size() <= row.present.size()) {
        // Every pair of each present individual, less those with a missing value.
        for (int i : row.present) {
            const int* degree = position_degree + std::size_t(position_of[i]) * std::size_t(nclass);
            const double w = row.square[std::size_t(i)];
            for (int c = 0; c < last; ++c) {
                l[c] += w * double(degree[c]);
                pairs[c] += degree[c];
            }
        }
        for (int j : row.missing) {
            const std::uint8_t* cls = pp.cls_row(position_of[j]);
            for (int i : row.present) {
                const int c = cls[position_of[i]] - 1;
                if (c >= last) continue;
                l[c] -= row.square[std::size_t(i)];
                --pairs[c];
            }
        }
    } else {
        // Few values: their pairs one by one.
        const std::vector<int>& present = row.present;
        for (std::size_t a = 0; a < present.size(); ++a) {
            const int i = present[a];
            const std::uint8_t* cls = pp.cls_row(position_of[i]);
            for (std::size_t b = a + 1; b < present.size(); ++b) {
                const int j = present[b];
                const int c = cls[position_of[j]] - 1;
                if (c >= last) continue;
                l[c] += row.square[std::size_t(i)] + row.square[std::size_t(j)];
                pairs[c] += 2;
            }
        }
    }
    for (int c = 0; c < last; ++c) pairs[c] /= 2;   // each pair was counted from both ends
}

}   // namespace

void geary_of_arrangement(const GearyInput& in, const PositionPairs& pairs_of_positions,
                          Arrangement position_of, const FMatrix& moran, int last_class,
                          GearyScratch& scratch) {
    if (in.rows.empty()) return;
    // Classes are bytes in the position tables: at most 255. No allocation here (workers).
    std::array<double, 256> l;
    std::array<long long, 256> pairs;
    const int* degree = position_degrees(in, pairs_of_positions, position_of, scratch);
    FMatrix& geary = scratch.geary;
    for (const GearyRow& row : in.rows) {
        class_sums(in, pairs_of_positions, row, position_of, degree, last_class,
                   ClassSums{l.data(), pairs.data()});
        const double n = row.count;
        for (int c = 1; c <= last_class; ++c) {
            const float i_c = moran[row.variable][c];
            const long long nc = pairs[std::size_t(c - 1)];
            if (nc == 0 || is_missing(i_c)) {
                geary[row.variable][c] = kMissingCode;
                continue;
            }
            float value = geary_of(n, l[std::size_t(c - 1)], double(nc), i_c);
            if (std::fabs(value) < kGearyNearZero &&
                class_joins_equal_values(row.equal, position_of, c,
                                         [&](int p, int q) { return int(pairs_of_positions.cls_row(p)[q]); }))
                value = 0.0f;
            geary[row.variable][c] = value;
        }
    }
}

AnalyticMoments class_moments(const GearyRow& row, double degree_sum, double degree_squares) {
    AnalyticMoments m;
    if (degree_sum < 4.0) return m;   // fewer than two pairs
    const double n = row.count;
    const double b2 = n * row.sum4 / (row.sum2 * row.sum2);   // kurtosis of the values
    // Binary symmetric weights of the class: S0 = 2 N_c, S1 = 4 N_c, S2 = 4 Σ k_i².
    const double s0 = degree_sum, s1 = 2.0 * degree_sum, s2 = 4.0 * degree_squares, s02 = s0 * s0;
    const double ei = -1.0 / (n - 1.0);
    const auto positive = [](double v) { return std::isfinite(v) && v > 0.0 ? v : std::nan(""); };
    m.i_expected = 0.0;   // I is centred: the textbook I's expectation is 0 here
    m.c_expected = 1.0;
    m.i_normal = positive((n * n * s1 - n * s2 + 3.0 * s02) / ((n * n - 1.0) * s02) - ei * ei);
    m.c_normal = positive(((2.0 * s1 + s2) * (n - 1.0) - 4.0 * s02) / (2.0 * (n + 1.0) * s02));
    if (row.count < 4) return m;
    const double i_num = n * ((n * n - 3.0 * n + 3.0) * s1 - n * s2 + 3.0 * s02) -
                         b2 * ((n * n - n) * s1 - 2.0 * n * s2 + 6.0 * s02);
    m.i_random = positive(i_num / ((n - 1.0) * (n - 2.0) * (n - 3.0) * s02) - ei * ei);
    const double c_num = (n - 1.0) * s1 * (n * n - 3.0 * n + 3.0 - (n - 1.0) * b2) -
                         0.25 * (n - 1.0) * s2 * (n * n + 3.0 * n - 6.0 - (n * n - n + 2.0) * b2) +
                         s02 * (n * n - 3.0 - (n - 1.0) * (n - 1.0) * b2);
    m.c_random = positive(c_num / (n * (n - 2.0) * (n - 3.0) * s02));
    return m;
}

std::vector<AnalyticMoments> analytic_moments(const GearyInput& in, const PositionPairs& pp) {
    const int nclass = in.nclass;
    std::vector<AnalyticMoments> moments(std::size_t(in.nvar) * std::size_t(std::max(nclass, 0)));
    if (nclass <= 0) return moments;
    std::vector<long long> degree(std::size_t(in.n) * std::size_t(nclass));
    for (const GearyRow& row : in.rows) {
        // k_i(c) of the observed positions: each position's pairs less those with a missing
        // value, or with few values their pairs one by one.
        std::fill(degree.begin(), degree.end(), 0);
        const auto at = [nclass](int i, int c) {
            return std::size_t(i) * std::size_t(nclass) + std::size_t(c);
        };
        if (row.missing.size() <= row.present.size()) {
            for (int i : row.present) {
                for (int c = 0; c < nclass; ++c) degree[at(i, c)] = in.degree[at(i, c)];
            }
            for (int j : row.missing) {
                for (int i : row.present) --degree[at(i, pp.cls_row(j)[i] - 1)];
            }
        } else {
            for (std::size_t a = 0; a < row.present.size(); ++a) {
                const int i = row.present[a];
                for (std::size_t b = a + 1; b < row.present.size(); ++b) {
                    const int j = row.present[b];
                    const int c = pp.cls_row(i)[j] - 1;
                    ++degree[at(i, c)];
                    ++degree[at(j, c)];
                }
            }
        }
        for (int c = 0; c < nclass; ++c) {
            double pairs2 = 0.0, sum_k2 = 0.0;
            for (int i : row.present) {
                const double k = double(degree[at(i, c)]);
                pairs2 += k;
                sum_k2 += k * k;
            }
            moments[std::size_t(row.variable) * std::size_t(nclass) + std::size_t(c)] =
                class_moments(row, pairs2, sum_k2);
        }
    }
    return moments;
}

}   // namespace varisp
