#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include "stats/correlation.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "input/types.h"
#include "numeric/missing.h"

namespace varisp {

namespace {

// A coefficient stored as float; a zero divisor, a non-positive product under the root or
// anything non-finite leaves it undefined.
std::optional<float> coefficient(double numerator, double denominator) {
    if (!(denominator != 0.0)) return std::nullopt;
    const double r = numerator / denominator;
    if (!std::isfinite(r)) return std::nullopt;
    const float rf = float(r);
    if (!std::isfinite(rf)) return std::nullopt;
    return rf;
}

// Stores a coefficient, or the mark where it is undefined, and whether it is defined, in
// both cells [i][j] and [j][i] of a plane.
void store(Correlations& out, int plane, int i, int j, std::optional<float> r, float mark) {
    for (const auto& [a, b] : {std::pair{i, j}, std::pair{j, i}}) {
        out.corrcoef[plane][a][b] = r.value_or(mark);
        out.defined[plane][a][b] = r.has_value();
    }
}

// Global coefficient of variables vi and vj over the individuals with both values: both
// means first, then the double sums of the products of deviations, individuals in order.
std::optional<float> global_coefficient(const Dataset& data, int vi, int vj) {
    const float missval = data.missval;
    int count = 0;
    double sx = 0.0, sy = 0.0;
    for (int i = 0; i < data.nind; ++i) {
        const float x = data.values[i][vi], y = data.values[i][vj];
        if (x == missval || y == missval) continue;
        ++count;
        sx += x;
        sy += y;
    }
    if (count == 0) return std::nullopt;
    const double mx = sx / count, my = sy / count;
    double sxx = 0.0, syy = 0.0, sxy = 0.0;
    for (int i = 0; i < data.nind; ++i) {
        const float x = data.values[i][vi], y = data.values[i][vj];
        if (x == missval || y == missval) continue;
        const double dx = double(x) - mx, dy = double(y) - my;
        sxx += dx * dx;
        syy += dy * dy;
        sxy += dx * dy;
    }
    const double product = sxx * syy;
    if (!(product > 0.0)) return std::nullopt;
    return coefficient(sxy, std::sqrt(product));
}

// The intraclass coefficient of variable v: each group's mean from its double sum, the
// within-group sum of squares as the double sum of squared deviations from it.
std::optional<float> intraclass_coefficient(const Dataset& data, const std::vector<int>& group_of,
                                            int n_groups, int v) {
    const float missval = data.missval;
    const auto n_g = static_cast<std::size_t>(n_groups);
    std::vector<int> ng(n_g, 0);
    std::vector<double> s1(n_g, 0.0);
    int n_total = 0;
    double grand = 0.0;
    for (int i = 0; i < data.nind; ++i) {
        const float x = data.values[i][v];
        if (x == missval) continue;
        const auto g = std::size_t(group_of[std::size_t(i)]);
        ++ng[g];
        s1[g] += x;
        ++n_total;
        grand += x;
    }
    double ssw = 0.0;
    for (int i = 0; i < data.nind; ++i) {
        const float x = data.values[i][v];
        if (x == missval) continue;
        const auto g = std::size_t(group_of[std::size_t(i)]);
        const double d = double(x) - s1[g] / ng[g];
        ssw += d * d;
    }
    int k = 0;
    long long sum_n2 = 0;
    for (std::size_t g = 0; g < n_g; ++g) {
        if (ng[g] < 1) continue;
        ++k;
        sum_n2 += (long long)ng[g] * ng[g];
    }
    if (k < 2 || n_total <= k) return std::nullopt;
    const double m = grand / n_total;
    double ssb = 0.0;
    for (std::size_t g = 0; g < n_g; ++g) {
        if (ng[g] < 1) continue;
        const double dev = s1[g] / ng[g] - m;
        ssb += ng[g] * (dev * dev);
    }
    const double msb = ssb / (k - 1);
    const double msw = ssw / (n_total - k);
    const double n0 = (double(n_total) - double(sum_n2) / n_total) / (k - 1);
    return coefficient(msb - msw, (n0 - 1.0) * msw + msb);
}

// The intraclass coefficient between variables pair.first and pair.second over the groups
// with at least two individuals complete in both: group means from double sums, the
// within-group sums of squares and products from the deviations from them.
std::optional<float> intraclass_between(const Dataset& data, const std::vector<int>& group_of, int n_groups,
                                        std::pair<int, int> pair) {
    const float missval = data.missval;
    const int vi = pair.first, vj = pair.second;   // plain names: a lambda captures them (Clang 14)
    const auto n_g = static_cast<std::size_t>(n_groups);
    std::vector<int> ng(n_g, 0);
    std::vector<double> sx(n_g, 0.0), sy(n_g, 0.0);
    const auto complete = [&](int i) {
        return data.values[i][vi] != missval && data.values[i][vj] != missval;
    };
    for (int i = 0; i < data.nind; ++i) {
        if (!complete(i)) continue;
        const auto g = std::size_t(group_of[std::size_t(i)]);
        ++ng[g];
        sx[g] += data.values[i][vi];
        sy[g] += data.values[i][vj];
    }
    double sswx = 0.0, sswy = 0.0, spw = 0.0;
    for (int i = 0; i < data.nind; ++i) {
        if (!complete(i)) continue;
        const auto g = std::size_t(group_of[std::size_t(i)]);
        if (ng[g] < 2) continue;
        const double dx = double(data.values[i][vi]) - sx[g] / ng[g];
        const double dy = double(data.values[i][vj]) - sy[g] / ng[g];
        sswx += dx * dx;
        sswy += dy * dy;
        spw += dx * dy;
    }
    int k = 0, n_total = 0;
    double tx = 0.0, ty = 0.0;
    for (std::size_t g = 0; g < n_g; ++g) {
        if (ng[g] < 2) continue;
        ++k;
        n_total += ng[g];
        tx += sx[g];
        ty += sy[g];
    }
    if (k < 2 || n_total <= k) return std::nullopt;
    const double mx = tx / n_total, my = ty / n_total;
    double ssbx = 0.0, ssby = 0.0, spb = 0.0;
    for (std::size_t g = 0; g < n_g; ++g) {
        if (ng[g] < 2) continue;
        const double dx = sx[g] / ng[g] - mx;
        const double dy = sy[g] / ng[g] - my;
        ssbx += ng[g] * (dx * dx);
        ssby += ng[g] * (dy * dy);
        spb += ng[g] * (dx * dy);
    }
    const double between = k - 1, within = n_total - k;
    const double product = (ssbx / between - sswx / within) * (ssby / between - sswy / within);
    if (!(product > 0.0)) return std::nullopt;
    return coefficient(spb / between - spw / within, std::sqrt(product));
}

}   // namespace

Correlations correlationcoefficients(const Dataset& data, StopPoll* stop) {
    const int n = data.nind, nvar = data.nvar;
    const float missval = data.missval;
    Correlations result;
    result.corrcoef = f3tensor(0, 1, -1, nvar, 0, nvar);
    result.defined = I3Tensor({0, 1}, {-1, nvar}, {0, nvar}, "\nallocation failure 3 in f3tensor()");
    result.intraclass = data.nloc < n;
    F3Tensor& corrcoef = result.corrcoef;
    // A. Global coefficients over individuals complete in both variables.
    const auto check = [stop] {
        if (stop != nullptr && stop->poll()) stop->check();
    };
    for (int vi = 0; vi < nvar; ++vi) {
        for (int vj = vi; vj < nvar; ++vj) {
            check();
            store(result, 1, vi, vj, global_coefficient(data, vi, vj), missval);
        }
    }
    if (!result.intraclass) return result;

    // Location groups: runs of consecutive individuals at equal coordinates.
    std::vector<int> group_of(static_cast<std::size_t>(n));
    int n_groups = 1;
    group_of[0] = 0;
    for (int i = 1; i < n; ++i) {
        if (!same_location_as_previous(data.xcoord, data.ycoord, i)) ++n_groups;
        group_of[std::size_t(i)] = n_groups - 1;
    }

    // B. Intraclass coefficient of each variable: one-way analysis of variance.
    for (int v = 0; v < nvar; ++v) {
        check();
        const std::optional<float> icc = intraclass_coefficient(data, group_of, n_groups, v);
        corrcoef[0][-1][v] = icc.value_or(kUndefinedIntraclass);
        result.defined[0][-1][v] = icc.has_value();
    }

    // C. Intraclass coefficient between two variables, over groups with at least two
    //    individuals complete in both.
    for (int vi = 0; vi < nvar; ++vi) {
        for (int vj = vi; vj < nvar; ++vj) {
            check();
            store(result, 0, vi, vj, intraclass_between(data, group_of, n_groups, {vi, vj}), missval);
        }
    }
    return result;
}

}   // namespace varisp
