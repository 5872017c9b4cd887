#include "stats/correlation.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "input/types.h"
#include "numeric/missing.h"

namespace varisp {

namespace {

// A coefficient stored as float; a zero divisor, a non-positive product under the root or
// anything non-finite gives the mark instead.
float coefficient_or(double numerator, double denominator, float mark) {
    if (!(denominator != 0.0)) return mark;
    const double r = numerator / denominator;
    if (!std::isfinite(r)) return mark;
    const float rf = float(r);
    return std::isfinite(rf) ? rf : mark;
}

}   // namespace

Correlations correlationcoefficients(const Dataset& data) {
    const int n = data.nind, nvar = data.nvar;
    const float missval = data.missval;
    const FMatrix& values = data.values;
    Correlations result;
    result.corrcoef = f3tensor(0, 1, -1, nvar, 0, nvar);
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
            float r = missval;
            if (count != 0) {
                const double mx = sx / count, my = sy / count;
                const double product = (sxx / count - mx * mx) * (syy / count - my * my);
                if (product > 0.0) r = coefficient_or(sxy / count - mx * my, std::sqrt(product), missval);
            }
            corrcoef[1][vj][vi] = r;
            corrcoef[1][vi][vj] = r;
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
        float icc = kUndefinedIntraclass;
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
            icc = coefficient_or(msb - msw, (n0 - 1.0) * msw + msb, kUndefinedIntraclass);
        }
        corrcoef[0][-1][v] = icc;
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
            float r = missval;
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
                    r = coefficient_or(spb / between - spw / within, std::sqrt(product), missval);
                }
            }
            corrcoef[0][vj][vi] = r;
            corrcoef[0][vi][vj] = r;
        }
    }
    return result;
}

}   // namespace varisp
