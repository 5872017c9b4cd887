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

}   // namespace

Correlations correlationcoefficients(const Dataset& data) {
    const int n = data.nind, nvar = data.nvar;
    const float missval = data.missval;
    const FMatrix& values = data.values;
    Correlations result;
    result.corrcoef = f3tensor(0, 1, -1, nvar, 0, nvar);
    result.defined = I3Tensor(0, 1, -1, nvar, 0, nvar, "\nallocation failure 3 in f3tensor()");
    result.intraclass = data.nloc < n;
    F3Tensor& corrcoef = result.corrcoef;
    // A. Global coefficients over individuals complete in both variables.
    for (int vi = 0; vi < nvar; ++vi) {
        for (int vj = vi; vj < nvar; ++vj) {
            int count = 0;
            double sx = 0, sxx = 0, sy = 0, syy = 0, sxy = 0;
            for (int i = 0; i < n; ++i) {
                const float x = values[i][vi], y = values[i][vj];
                if (x == missval || y == missval) continue;
                ++count;
                sx += x;
                sxx += double(x) * double(x);
                sy += y;
                syy += double(y) * double(y);
                sxy += double(x) * double(y);
            }
            std::optional<float> r;
            if (count != 0) {
                const double mx = sx / count, my = sy / count;
                const double product = (sxx / count - mx * mx) * (syy / count - my * my);
                if (product > 0.0) r = coefficient(sxy / count - mx * my, std::sqrt(product));
            }
            store(result, 1, vi, vj, r, missval);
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
    const auto n_g = static_cast<std::size_t>(n_groups);
    std::vector<int> ng(n_g);
    std::vector<float> s1(n_g), q1(n_g);
    for (int v = 0; v < nvar; ++v) {
        std::fill(ng.begin(), ng.end(), 0);
        std::fill(s1.begin(), s1.end(), 0.0f);
        std::fill(q1.begin(), q1.end(), 0.0f);
        int n_total = 0;
        double grand = 0.0;
        for (int i = 0; i < n; ++i) {
            const float x = values[i][v];
            if (x == missval) continue;
            const auto g = std::size_t(group_of[std::size_t(i)]);
            ++ng[g];
            s1[g] += x;
            q1[g] = float(double(q1[g]) + double(x) * double(x));   // float sums of double squares
            ++n_total;
            grand += x;
        }
        int k = 0;
        double ssw = 0.0;
        long long sum_n2 = 0;
        for (std::size_t g = 0; g < ng.size(); ++g) {
            if (ng[g] < 1) continue;
            ++k;
            ssw += double(q1[g]) - double(s1[g]) * double(s1[g]) / ng[g];
            sum_n2 += (long long)ng[g] * ng[g];
        }
        std::optional<float> icc;
        if (!(k < 2 || n_total <= k)) {
            const double m = grand / n_total;
            double ssb = 0.0;
            for (std::size_t g = 0; g < ng.size(); ++g) {
                if (ng[g] < 1) continue;
                const double dev = double(s1[g]) / ng[g] - m;
                ssb += ng[g] * (dev * dev);
            }
            const double msb = ssb / (k - 1);
            const double msw = ssw / (n_total - k);
            const double n0 = (double(n_total) - double(sum_n2) / n_total) / (k - 1);
            icc = coefficient(msb - msw, (n0 - 1.0) * msw + msb);
        }
        corrcoef[0][-1][v] = icc.value_or(kUndefinedIntraclass);
        result.defined[0][-1][v] = icc.has_value();
    }

    // C. Intraclass coefficient between two variables, over groups with at least two
    //    individuals complete in both.
    std::vector<float> sx(n_g), sxx(n_g), sy(n_g), syy(n_g), sxy(n_g);
    for (int vi = 0; vi < nvar; ++vi) {
        for (int vj = vi; vj < nvar; ++vj) {
            std::fill(ng.begin(), ng.end(), 0);
            for (auto* s : {&sx, &sxx, &sy, &syy, &sxy}) std::fill(s->begin(), s->end(), 0.0f);
            for (int i = 0; i < n; ++i) {
                const float x = values[i][vi], y = values[i][vj];
                if (x == missval || y == missval) continue;
                const auto g = std::size_t(group_of[std::size_t(i)]);
                ++ng[g];
                sx[g] += x;
                sxx[g] = float(double(sxx[g]) + double(x) * double(x));
                sy[g] += y;
                syy[g] = float(double(syy[g]) + double(y) * double(y));
                sxy[g] = float(double(sxy[g]) + double(x) * double(y));
            }
            int k = 0, n_total = 0;
            double tx = 0, ty = 0, sswx = 0, sswy = 0, spw = 0;
            for (std::size_t g = 0; g < ng.size(); ++g) {
                if (ng[g] < 2) continue;
                ++k;
                n_total += ng[g];
                tx += sx[g];
                ty += sy[g];
                sswx += double(sxx[g]) - double(sx[g]) * double(sx[g]) / ng[g];
                sswy += double(syy[g]) - double(sy[g]) * double(sy[g]) / ng[g];
                spw += double(sxy[g]) - (double(sy[g]) / ng[g]) * double(sx[g]);
            }
            std::optional<float> r;
            if (!(k < 2 || n_total <= k)) {
                const double mx = tx / n_total, my = ty / n_total;
                double ssbx = 0, ssby = 0, spb = 0;
                for (std::size_t g = 0; g < ng.size(); ++g) {
                    if (ng[g] < 2) continue;
                    const double dx = double(sx[g]) / ng[g] - mx;
                    const double dy = double(sy[g]) / ng[g] - my;
                    ssbx += ng[g] * (dx * dx);
                    ssby += ng[g] * (dy * dy);
                    spb += ng[g] * (dx * dy);
                }
                const double between = k - 1, within = n_total - k;
                const double product = (ssbx / between - sswx / within) * (ssby / between - sswy / within);
                if (product > 0.0) {
                    r = coefficient(spb / between - spw / within, std::sqrt(product));
                }
            }
            store(result, 0, vi, vj, r, missval);
        }
    }
    return result;
}

}   // namespace varisp
