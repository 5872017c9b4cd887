/*
 * Turns the permuted values of each statistic into means, quantile bounds and P values. For each
 * row, summarizeresamplings first forms the chi-square over the classes from the untouched series,
 * then packs each statistic's usable values and hands them to resamplesummary, which sorts them in
 * place. Slot 0 of a series holds the observed value, slots 1 to nperm the permuted ones. The
 * counts have to come from make_resample_counts first, because cells passed over here keep what it
 * put there.
 */
#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include "numeric/resample.h"

#include <cmath>

#include "numeric/layout.h"
#include "numeric/missing.h"
#include "numeric/sort.h"

namespace varisp {

// The product of two floats is exact in double: 24 + 24 significant bits fit into 53.
double sqr(float x) { return double(x) * double(x); }

namespace {
// Quantile fractions held as floats: 0.005f lies just below 0.005, the others just above.
constexpr float kF025 = 0.025f, kF975 = 0.975f, kF005 = 0.005f, kF995 = 0.995f;

// One code for each of nine members; a member left out of the list would become 0 and read as a
// real value.
resample_stat_type all_missing() {
    return {kMissingCode, kMissingCode, kMissingCode, kMissingCode, kMissingCode,
            kMissingCode, kMissingCode, kMissingCode, kMissingCode};
}
}   // namespace

// Counts start at 0 and deviations at NaN, so whatever is not computed later reads as none.
// Without with_sd the matrix is left empty, which summarizeresamplings tests before it writes a
// deviation.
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
    for (int k = first_row(nvar); k < nvar; ++k) {
        for (int c = kFirstColumn; c <= nclass + 1; ++c)
            counts.usable[k][c] = counts.low[k][c] = counts.high[k][c] = 0;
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

    // For m = 1000 the indices are 26, 977, 5 and 997: 1000 * 0.005f falls just short of 5 and is
    // cut to 4. At m = 40, j2 comes to 41 and is held at 40.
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
    // A value equal to the observed one counts on both sides. With m = 999 and 24 values at or
    // below it, plower is 25/1000 = 0.025.
    const auto one_sided = [m](int count) -> float {
        if (count == 0) return 0.0f;
        if (count == m) return 1.0f;
        return float(double(count + 1) / double(m + 1));
    };
    record->plower = one_sided(n_low);
    record->pupper = one_sided(n_high);
    // One minus the larger tail plus the smaller: 0.025 and 0.976 give 1 - 0.976 + 0.025 = 0.049.
    double two = record->plower < record->pupper ? 1.0 - double(record->pupper) + double(record->plower)
                                                 : 1.0 - double(record->plower) + double(record->pupper);
    float twof = float(two);
    if (twof > 1.0f) twof = 1.0f;
    record->ptwosided = twof;
}

void summarizeresamplings(int nvar, int nclass, int nperm, F3Tensor& permstat, RMatrix& permsummary,
                          ResampleCounts& counts, const std::vector<bool>& untestable) {
    // Classes beyond the end of untestable count as testable, so an empty vector excludes nothing.
    const auto cannot_vary = [&](int c) {
        return c >= 1 && std::size_t(c) < untestable.size() && untestable[std::size_t(c)];
    };
    IMatrix& usable = counts.usable;
    const int kfirst = first_row(nvar);
    FVector cm, cv, chi;
    if (nclass >= 2) {
        cm = vector(1, nclass);
        cv = vector(1, nclass);
        chi = vector(0, nperm);
    }
    // The chi-square has to come before the loop over statistics: it needs the same permutation p
    // at the same index in every class, and packing and sorting destroy that alignment.
    for (int k = kfirst; k <= nvar - 1; ++k) {
        const auto v = permstat[k];
        if (nclass >= 2) {
            for (int c = 1; c <= nclass; ++c) {
                const auto series = v[c];
                float sum = 0.0f;
                int q = 0;
                for (int p = 1; p <= nperm; ++p) {
                    if (is_missing(series[p])) continue;
                    sum += series[p];
                    ++q;
                }
                cm[c] = 0.0f;
                cv[c] = 0.0f;
                // A class without usable values keeps variance 0, which leaves it out of the
                // chi-square just like a constant one.
                if (q == 0) continue;
                cm[c] = float(double(sum) / double(q));
                float var = 0.0f;
                for (int p = 1; p <= nperm; ++p) {
                    if (is_missing(series[p])) continue;
                    const float diff = series[p] - cm[c];
                    var = float(double(var) + sqr(diff) / double(q));   // float sum of double terms
                }
                cv[c] = var;
            }
            int m = 0;
            // Observed and permuted values are standardised by the same permutation mean and
            // variance. Deviations 2 and 3 with variances 4 and 1 give 1 + 9 = 10. A permutation
            // in which no class entered is dropped, not stored as 0.
            for (int p = 0; p <= nperm; ++p) {
                float value = 0.0f;
                bool entered = false;
                for (int c = 1; c <= nclass; ++c) {
                    const float x = v[c][p];
                    if (cv[c] == 0.0f || is_missing(x) || cannot_vary(c)) continue;
                    const float diff = x - cm[c];
                    value = float(double(value) + sqr(diff) / double(cv[c]));
                    entered = true;
                }
                if (p == 0) {
                    chi[0] = value;
                } else if (entered) {
                    chi[++m] = value;
                }
            }
            usable[k][kColChiSquare] = m;
            if (m == 0) {
                permsummary[k][kColChiSquare] = all_missing();
            } else {
                int low_high[2];
                resamplesummary(chi.data(), m, &permsummary[k][kColChiSquare], chi[0], low_high);
                counts.low[k][kColChiSquare] = low_high[0];
                counts.high[k][kColChiSquare] = low_high[1];
            }
        } else {
            permsummary[k][kColChiSquare] = all_missing();
            usable[k][kColChiSquare] = 0;
        }

        for (int c = kFirstColumn; c <= nclass; ++c) {
            if (!is_statistic_column(c)) continue;
            const auto series = v[c];
            int m = 0;
            for (int p = 1; p <= nperm; ++p) {
                // m never passes p, so packing overwrites no value still to be read, and slot 0
                // keeps the observed value.
                if (!is_missing(series[p])) series[++m] = series[p];
            }
            usable[k][c] = m;
            if (cannot_vary(c)) {
                permsummary[k][c] = all_missing();
                continue;
            }
            if (counts.sd && m >= 2) {   // before the summary sorts them
                double mean = 0.0, squares = 0.0;
                for (int p = 1; p <= m; ++p) mean += double(series[p]);
                mean /= m;
                for (int p = 1; p <= m; ++p)
                    squares += (double(series[p]) - mean) * (double(series[p]) - mean);
                counts.sd[k][c] = std::sqrt(squares / (m - 1));
            }
            resample_stat_type& record = permsummary[k][c];
            if (m == 0 || is_missing(series[0])) {
                record = all_missing();
                continue;
            }
            int low_high[2];
            resamplesummary(&series[0], m, &record, series[0], low_high);
            counts.low[k][c] = low_high[0];
            counts.high[k][c] = low_high[1];
            // Both tails are 1 when every permuted value equals the observed one, so there is
            // nothing to test.
            if (record.plower == 1.0f && record.pupper == 1.0f) record = all_missing();
        }
    }
}

}   // namespace varisp
