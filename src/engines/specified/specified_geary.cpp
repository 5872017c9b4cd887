#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include "engines/specified/specified_geary.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "numeric/layout.h"
#include "numeric/missing.h"
#include "spatial/locations.h"
#include "stats/observed.h"

namespace varisp {

namespace {

// The row of variable k, when it has a variance (none else: no coefficient, no I, no c).
std::optional<GearyRow> geary_row(const Dataset& data, const GearyMoments& moments, int k) {
    const auto kk = std::size_t(k);
    if (moments.vm.count[kk][0] < 2 || moments.vm.variance[kk][0] <= 0.0 || moments.variance[k] == 0.0f)
        return std::nullopt;
    GearyRow row;
    row.variable = k;
    for (int i = 0; i < data.nind; ++i)
        (data.values[i][k] == data.missval ? row.missing : row.present).push_back(i);
    row.spread.count = int(row.present.size());
    row.equal = equal_values_of(data, k);
    row.square.assign(std::size_t(data.nind), 0.0);
    const double m = moments.vm.mean[kk][0], s2 = double(moments.variance[k]);
    for (int i : row.present) {
        const double d = double(data.values[i][k]) - m;
        row.square[std::size_t(i)] = d * d / s2;
        row.spread.sum2 += d * d;
        row.spread.sum4 += d * d * (d * d);
    }
    return row;
}

// Pairs per class of each of the given positions with the others of them:
// degree[p * nclass + c - 1].
void count_degrees(const PositionPairs& pairs, const std::vector<int>& positions, int nclass,
                   std::vector<int>& degree) {
    for (int p : positions) {
        const std::uint8_t* cls = pairs.cls_row(p);
        int* of_p = &degree[std::size_t(p) * std::size_t(nclass)];
        for (int q : positions) {
            if (q != p) ++of_p[cls[q] - 1];
        }
    }
}

}   // namespace

GearyInput make_geary_input(const Dataset& data, const GearyMoments& moments, const PositionPairs& pairs,
                            int nclass) {
    GearyInput in;
    in.n = data.nind;
    in.nvar = data.nvar;
    in.nclass = nclass;
    for (int k = 0; k < data.nvar; ++k) {
        if (std::optional<GearyRow> row = geary_row(data, moments, k)) in.rows.push_back(std::move(*row));
    }
    in.degree.assign(std::size_t(data.nind) * std::size_t(std::max(nclass, 0)), 0);
    if (in.rows.empty() || nclass <= 0) return in;
    std::vector<int> everyone(std::size_t(data.nind));
    for (int i = 0; i < data.nind; ++i) everyone[std::size_t(i)] = i;
    count_degrees(pairs, everyone, nclass, in.degree);
    const LocationGroups groups = locationgroups(data, false);
    for (int h = 0; h < groups.nloc[0]; ++h) in.group_starts.push_back(groups.groupstart[0][h]);
    std::sort(in.group_starts.begin(), in.group_starts.end());
    in.start_degree.assign(in.degree.size(), 0);
    count_degrees(pairs, in.group_starts, nclass, in.start_degree);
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

// An arrangement, and the pairs per class of each position it puts individuals at
// (position_degrees).
struct Arranged {
    Arrangement position_of;
    const int* position_degree;
};

// L_c and N_c of one variable for classes 1..last: the sum of k_i(c) z_i² over the present
// individuals, and the pairs of the class with both values present. Sums in an order fixed by
// the data (individuals ascending), so every engine and thread count gives the same bits.

void class_sums(const GearyInput& in, const PositionPairs& pp, const GearyRow& row, Arranged arranged,
                int last, ClassSums out) {
    const Arrangement position_of = arranged.position_of;
    const int* const position_degree = arranged.position_degree;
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
        class_sums(in, pairs_of_positions, row, Arranged{position_of, degree}, last_class,
                   ClassSums{l.data(), pairs.data()});
        const double n = row.spread.count;
        for (int c = 1; c <= last_class; ++c) {
            const float i_c = moran[row.variable][c];
            const long long nc = pairs[std::size_t(c - 1)];
            if (nc == 0 || is_missing(i_c)) {
                geary[row.variable][c] = kMissingCode;
                continue;
            }
            const auto class_of = [&](int p, int q) { return int(pairs_of_positions.cls_row(p)[q]); };
            geary[row.variable][c] = geary_of_class(n, l[std::size_t(c - 1)], double(nc), i_c, [&] {
                return class_joins_equal_values(row.equal, position_of, c, class_of);
            });
        }
    }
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
                class_moments(row.spread, pairs2, sum_k2);
        }
    }
    return moments;
}

}   // namespace varisp
