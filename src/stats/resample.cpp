#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include "stats/resample.h"

#include <cmath>

#include "numeric/layout.h"
#include "numeric/missing.h"
#include "numeric/sort.h"

namespace varisp {

double sqr(float x) { return double(x) * double(x); }

namespace {
// Quantile fractions held as floats: 0.005f lies just below 0.005, the others just above.
constexpr float kF025 = 0.025f, kF975 = 0.975f, kF005 = 0.005f, kF995 = 0.995f;

resample_stat_type all_missing() {
    return {kMissingCode, kMissingCode, kMissingCode, kMissingCode, kMissingCode,
            kMissingCode, kMissingCode, kMissingCode, kMissingCode};
}
}   // namespace

ResampleCounts make_resample_counts(int nvar, int nclass, bool with_sd) {
    ResampleCounts counts;
    if (with_sd) {
        counts.sd = OffsetMatrix<double>(first_row(nvar), nvar - 1, kFirstColumn, nclass + 1,
                                         "\nallocation failure 2 in matrix()");
        for (int k = first_row(nvar); k < nvar; ++k) {
            for (double& cell : counts.sd[k]) cell = std::nan("");
        }
    }
    counts.usable = imatrix(first_row(nvar), nvar - 1, kFirstColumn, nclass + 1);
    counts.low = imatrix(first_row(nvar), nvar - 1, kFirstColumn, nclass + 1);
    counts.high = imatrix(first_row(nvar), nvar - 1, kFirstColumn, nclass + 1);
    counts.chi_pooled_high = ivector(first_row(nvar), nvar - 1);
    for (int k = first_row(nvar); k < nvar; ++k) {
        for (int c = kFirstColumn; c <= nclass + 1; ++c)
            counts.usable[k][c] = counts.low[k][c] = counts.high[k][c] = 0;
        counts.chi_pooled_high[k] = 0;
    }
    return counts;
}

void resamplesummary(float* a, int m, resample_stat_type* record, float observed, int* low_high) {
    record->observed = observed;
    const float mf = float(m);
    double mean = 0.0;   // each value divided by m before it is added
    for (int i = 1; i <= m; ++i) mean += double(a[i]) / double(mf);
    record->resmean = float(mean);

    shellsort(m, a);

    const int j1 = 1 + int(double(mf) * double(kF025));
    int j2 = 2 + int(double(mf) * double(kF975));
    if (j2 > m) j2 = m;
    const int j3 = 1 + int(double(mf) * double(kF005));
    int j4 = 2 + int(double(mf) * double(kF995));
    if (j4 > m) j4 = m;
    record->lower95 = m >= 40 ? a[j1] : 0.0f;
    record->upper95 = m >= 40 ? a[j2] : 0.0f;
    record->lower99 = m >= 200 ? a[j3] : 0.0f;
    record->upper99 = m >= 200 ? a[j4] : 0.0f;

    int n_low = 0, n_high = 0;
    for (int i = 1; i <= m; ++i) {
        if (a[i] <= observed) ++n_low;
        if (a[i] >= observed) ++n_high;
    }
    if (low_high != nullptr) low_high[0] = n_low, low_high[1] = n_high;
    const auto one_sided = [m](int count) -> float {
        if (count == 0) return 0.0f;
        if (count == m) return 1.0f;
        return float(double(count + 1) / double(m + 1));
    };
    record->plower = one_sided(n_low);
    record->pupper = one_sided(n_high);
    double two = record->plower < record->pupper ? 1.0 - double(record->pupper) + double(record->plower)
                                                 : 1.0 - double(record->plower) + double(record->pupper);
    float twof = float(two);
    if (twof > 1.0f) twof = 1.0f;
    record->ptwosided = twof;
}

namespace {

// What the summaries of one analysis write to, and how its tests stand.
struct Summaries {
    const ResampleShape& shape;
    RMatrix& permsummary;
    ResampleCounts& counts;
    bool cannot_vary(int c) const {
        const std::vector<bool>& untestable = shape.untestable;
        return c >= 1 && std::size_t(c) < untestable.size() && untestable[std::size_t(c)];
    }
};

// Working storage of the chi-square: per class the mean and variance of its permuted values,
// and the statistic of the observed data (entry 0) and of every permutation with a value;
// per class the mean and variance over the data's and the permuted values together.
struct ChiScratch {
    FVector cm, cv, chi;
    DVector pooled_mean, pooled_var;
};

// The mean and variance (float, as the chi-square takes them) of the usable permuted values
// of every class of row v.
template <class Row>
void class_spread(const Summaries& s, const Row& v, ChiScratch& x) {
    for (int c = s.shape.chi_first; c <= s.shape.nclass; ++c) {
        const auto series = v[c];
        float sum = 0.0f;
        int q = 0;
        for (int p = 1; p <= s.shape.nperm; ++p) {
            if (is_missing(series[p])) continue;
            sum += series[p];
            ++q;
        }
        x.cm[c] = 0.0f;
        x.cv[c] = 0.0f;
        if (q == 0) continue;
        x.cm[c] = float(double(sum) / double(q));
        float var = 0.0f;
        for (int p = 1; p <= s.shape.nperm; ++p) {
            if (is_missing(series[p])) continue;
            const float diff = series[p] - x.cm[c];
            var = float(double(var) + sqr(diff) / double(q));   // float sum of double terms
        }
        x.cv[c] = var;
    }
}

// Whether class c enters the chi-square of the arrangement whose value there is y.
bool enters(const Summaries& s, const ChiScratch& x, int c, float y) {
    return x.cv[c] != 0.0f && !is_missing(y) && !s.cannot_vary(c);
}

// The mean and population variance (double, two passes) of each class over the observed and
// the usable permuted values together.
template <class Row>
void pooled_spread(const Summaries& s, const Row& v, ChiScratch& x) {
    for (int c = s.shape.chi_first; c <= s.shape.nclass; ++c) {
        const auto series = v[c];
        double sum = 0.0, squares = 0.0;
        int q = 0;
        for (int p = 0; p <= s.shape.nperm; ++p) {
            if (!is_missing(series[p])) sum += double(series[p]), ++q;
        }
        const double mean = q > 0 ? sum / q : 0.0;
        for (int p = 0; p <= s.shape.nperm; ++p) {
            if (!is_missing(series[p])) squares += (double(series[p]) - mean) * (double(series[p]) - mean);
        }
        x.pooled_mean[c] = mean;
        x.pooled_var[c] = q > 0 ? squares / q : 0.0;
    }
}

// The arrangements whose chi-square, with the moments over all m + 1 values, is at or above
// the data's: the classes and arrangements are those of the report's chi-square.
template <class Row>
int pooled_at_or_above(const Summaries& s, const Row& v, ChiScratch& x) {
    pooled_spread(s, v, x);
    double observed = 0.0;
    int high = 0;
    for (int p = 0; p <= s.shape.nperm; ++p) {
        double value = 0.0;
        bool entered = false;
        for (int c = s.shape.chi_first; c <= s.shape.nclass; ++c) {
            const float y = v[c][p];
            if (!enters(s, x, c, y)) continue;
            entered = true;
            if (x.pooled_var[c] <= 0.0) continue;
            const double diff = double(y) - x.pooled_mean[c];
            value += diff * diff / x.pooled_var[c];
        }
        if (p == 0)
            observed = value;
        else if (entered && value >= observed)
            ++high;
    }
    return high;
}

// The chi-square over the classes of row k (v its series) into permsummary[k][-1]: the
// classes without spread, without a value in a permutation, or that cannot vary stay out.
template <class Row>
void chi_square_of_row(const Summaries& s, int k, const Row& v, ChiScratch& x) {
    class_spread(s, v, x);
    int m = 0;
    for (int p = 0; p <= s.shape.nperm; ++p) {
        float value = 0.0f;
        bool entered = false;
        for (int c = s.shape.chi_first; c <= s.shape.nclass; ++c) {
            const float y = v[c][p];
            if (!enters(s, x, c, y)) continue;
            const float diff = y - x.cm[c];
            value = float(double(value) + sqr(diff) / double(x.cv[c]));
            entered = true;
        }
        if (p == 0) {
            x.chi[0] = value;
        } else if (entered) {
            x.chi[++m] = value;
        }
    }
    s.counts.usable[k][kColChiSquare] = m;
    if (m == 0) {
        s.permsummary[k][kColChiSquare] = all_missing();
        return;
    }
    s.counts.chi_pooled_high[k] = pooled_at_or_above(s, v, x);
    int low_high[2];
    resamplesummary(x.chi.data(), m, &s.permsummary[k][kColChiSquare], x.chi[0], low_high);
    s.counts.low[k][kColChiSquare] = low_high[0];
    s.counts.high[k][kColChiSquare] = low_high[1];
}

// The summary of statistic column c of row k: its usable permuted values packed, their
// standard deviation (before the summary sorts them) and the P values.
template <class Series>
void summarize_column(const Summaries& s, int k, int c, Series series) {
    int m = 0;
    for (int p = 1; p <= s.shape.nperm; ++p) {
        if (!is_missing(series[p])) series[++m] = series[p];
    }
    s.counts.usable[k][c] = m;
    if (s.cannot_vary(c)) {
        s.permsummary[k][c] = all_missing();
        return;
    }
    if (s.counts.sd && m >= 2) {
        double mean = 0.0, squares = 0.0;
        for (int p = 1; p <= m; ++p) mean += double(series[p]);
        mean /= m;
        for (int p = 1; p <= m; ++p) squares += (double(series[p]) - mean) * (double(series[p]) - mean);
        s.counts.sd[k][c] = std::sqrt(squares / (m - 1));
    }
    resample_stat_type& record = s.permsummary[k][c];
    if (m == 0 || is_missing(series[0])) {
        record = all_missing();
        return;
    }
    int low_high[2];
    resamplesummary(&series[0], m, &record, series[0], low_high);
    s.counts.low[k][c] = low_high[0];
    s.counts.high[k][c] = low_high[1];
    if (record.plower == 1.0f && record.pupper == 1.0f) record = all_missing();
}

}   // namespace

void summarizeresamplings(const ResampleShape& shape, F3Tensor& permstat, RMatrix& permsummary,
                          ResampleCounts& counts) {
    const int nvar = shape.nvar, nclass = shape.nclass;
    const Summaries s{shape, permsummary, counts};
    // Two classes or more, or no chi-square.
    const bool chi_square = nclass - shape.chi_first + 1 >= 2;
    ChiScratch x;
    if (chi_square) {
        x.cm = vector(1, nclass);
        x.cv = vector(1, nclass);
        x.chi = vector(0, shape.nperm);
        x.pooled_mean = dvector(1, nclass);
        x.pooled_var = dvector(1, nclass);
    }
    for (int k = first_row(nvar); k <= nvar - 1; ++k) {
        const auto v = permstat[k];
        counts.chi_pooled_high[k] = 0;
        if (chi_square) {
            chi_square_of_row(s, k, v, x);
        } else {
            permsummary[k][kColChiSquare] = all_missing();
            counts.usable[k][kColChiSquare] = 0;
        }
        for (int c = kFirstColumn; c <= nclass; ++c) {
            if (is_statistic_column(c)) summarize_column(s, k, c, v[c]);
        }
    }
}

}   // namespace varisp
