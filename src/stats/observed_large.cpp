/*
 * Computes the observed Moran statistics per variable row and distance class by streaming over the
 * pairs i < j in short runs, so that no pair's coefficient is kept after its run. large_variables
 * first turns each usable variable into standardised values with NaN for missing ones, and
 * analyse_observed_large reads these in the steps that follow. Pieces of rows are summed in
 * parallel, each into its own PieceSums, and the pieces are then added in a fixed order before
 * means and regression statistics are formed. With extra set, the same totals also give Geary's c,
 * and a second pass over the individuals supplies what the analytic moments need.
 */
#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include <algorithm>
#include <cmath>
#include <vector>

#include "numeric/layout.h"
#include "numeric/missing.h"
#include "numeric/parallel.h"
#include "spatial/distances.h"
#include "spatial/pair_pieces.h"
#include "stats/moran.h"
#include "stats/observed.h"
#include "stats/summary.h"

namespace varisp {

namespace {

// Standardises the variables that have a coefficient. In the result valid, count and complete grow
// together and share one index v, while z is indexed by the variable k itself; a variable left out
// keeps an empty z, so readers must reach z through valid.
LargeVariables large_variables(const Dataset& data, const Observed& observed,
                               const VariableMoments& moments) {
    LargeVariables sv;
    const int n = data.nind;
    sv.z.assign(std::size_t(data.nvar), {});
    for (int k = 0; k < data.nvar; ++k) {
        const auto kk = std::size_t(k);
        const double v = moments.variance[kk][0];
        const float vf = observed.variance[0][k];
        // The negated comparison also turns away a NaN variance. The float variance is tested on
        // its own because a tiny positive double can round to 0 as a float, and its root is the
        // divisor below.
        if (!(v > 0.0) || vf == 0.0f) continue;   // no coefficient: no statistic
        sv.valid.push_back(k);
        std::vector<double>& z = sv.z[kk];
        // Starting from NaN means a missing value needs no further marking: the loop passes over
        // it and the NaN stays for the pair loops to test.
        z.assign(std::size_t(n), std::nan(""));
        bool complete = true;
        for (int i = 0; i < n; ++i) {
            const float x = data.values[i][k];
            if (x == data.missval) {
                complete = false;
                continue;
            }
            z[std::size_t(i)] = (double(x) - moments.mean[kk][0]) / std::sqrt(double(vf));
        }
        sv.count.push_back(moments.count[kk][0]);
        sv.complete.push_back(complete);
        // A variable left out above never gets here, so its gaps do not count against
        // all_complete; it adds nothing to any pair's average either.
        sv.all_complete = sv.all_complete && complete;
    }
    // The averages over the variables are sums of the variables' statistics only when every
    // pair has every coefficient.
    sv.averages_linear = data.nvar >= 2 && sv.all_complete;
    return sv;
}

// The sums of one piece of rows: per row r (kfirst..nvar-1, at r - kfirst) and class c
// (0..nclass-1) the coefficients and their count, the regression sums, and per variable
// the squared differences (x_i - x_j)^2 / s^2 of Geary's c.
struct PieceSums {
    // coef and count have a block of nclass for each row r, the averages included; squares has one
    // for each variable k from 0, since the averages have no squared differences.
    std::vector<double> coef, squares;
    std::vector<long long> count;
    std::vector<RegressionSums> regression;
};

// Adds h into g field by field. It serves twice, from a run into its piece and from a piece into
// the total.
void add_regression(RegressionSums& g, const RegressionSums& h) {
    g.n += h.n, g.p += h.p, g.pp += h.pp, g.d += h.d, g.dd += h.dd;
    g.l += h.l, g.ll += h.ll, g.dp += h.dp, g.lp += h.lp;
}

}   // namespace

// Fills observed in stages that depend on each other: moments, standardised variables, pair sums,
// Moran's statistics and, with extra, Geary's c and the analytic moments. An early return leaves
// the later stages untouched, so has_geary is set only once the work for it begins.
Observed analyse_observed_large(const Dataset& data, const ClassTable& classes, int threads, bool extra) {
    Observed observed;
    observed.design = make_design(data, false);
    observed.extra = extra;
    observed.large = true;
    // Must come before large_variables, which takes these moments and reads observed.variance.
    const VariableMoments vm = variable_moments(data, observed);
    const int n = data.nind, nvar = data.nvar, nclass = classes.nclass, kfirst = data.kfirst();
    observed.moran = make_moran(nvar, nclass, 1);
    observed.variables = large_variables(data, observed, vm);
    if (nclass <= 0) return observed;   // no class: no pair statistic (make_moran left them undefined)
    const LargeVariables& sv = observed.variables;
    const int n_rows = nvar - kfirst;
    const auto nc = std::size_t(nclass);
    // Per variable: its place among the valid ones (-1: none), the correction 1/(n_k - 1) and
    // the weight of the weighted average.
    std::vector<int> place(std::size_t(nvar), -1);
    // With valid = {0, 2} of three variables, place becomes {0, -1, 1}.
    for (std::size_t v = 0; v < sv.valid.size(); ++v) place[std::size_t(sv.valid[v])] = int(v);
    std::vector<double> correction(sv.valid.size()), weight(sv.valid.size());
    for (std::size_t v = 0; v < sv.valid.size(); ++v) {
        // Added to every product z_i z_j, so that a class mean of the coefficients is already the
        // corrected one; Geary's part takes it out again.
        correction[v] = 1.0 / (sv.count[v] - 1);
        weight[v] = double(observed.variance[0][sv.valid[v]]);
    }

    // Each row's pairs a run at a time: the run's distances, classes and logs first, then per
    // row the coefficients of the run's pairs (NaN where a value is missing), then the sums.
    const std::vector<int> pieces = row_pieces(n);
    // The entries of pieces are boundaries: piece q covers the rows from pieces[q] up to but not
    // including pieces[q + 1]. They depend on n alone and not on threads, which the reproducible
    // summation below relies on.
    const int n_pieces = int(pieces.size()) - 1;
    const RunClasses classes_of(classes.maxdist, nclass - 1);
    const std::size_t n_valid = sv.valid.size();
    constexpr int kRun = 128;
    std::vector<PieceSums> sums(static_cast<std::size_t>(n_pieces));
    parallel_for(std::max(threads, 1), n_pieces, [&](int piece, int) {
        // Each piece writes to its own element only, so the workers need no lock.
        PieceSums& s = sums[std::size_t(piece)];
        s.coef.assign(std::size_t(n_rows) * nc, 0.0);
        s.count.assign(s.coef.size(), 0);
        s.squares.assign(std::size_t(nvar) * nc, 0.0);
        s.regression.assign(std::size_t(n_rows), RegressionSums{});
        // p[r * kRun + j]: row r's coefficient of pair j of the run.
        std::vector<double> p(std::size_t(n_rows) * kRun);
        std::vector<int> present(static_cast<std::size_t>(kRun));
        std::vector<double> weighted(static_cast<std::size_t>(kRun)), weights(static_cast<std::size_t>(kRun));
        double dist[kRun];
        int cls[kRun];
        float fdist[kRun], flog[kRun];
        for (int i = pieces[std::size_t(piece)]; i < pieces[std::size_t(piece) + 1]; ++i) {
            // The runs of row i start just after the diagonal, so each pair is met once, as i < j.
            // With n = 300 and i = 0 they start at 1, 129 and 257 and hold 128, 128 and 43 pairs.
            for (int j0 = i + 1; j0 < n; j0 += kRun) {
                const int span = std::min(kRun, n - j0);
                run_distances(data.distance, data.xcoord[i], data.ycoord[i], &data.xcoord.data()[j0],
                              &data.ycoord.data()[j0], span, dist);
                classes_of(dist, span, cls);
                for (int j = 0; j < span; ++j) fdist[j] = float(dist[j]);
                // The logarithm is taken of the distance already rounded to float. The 0 stored
                // for a zero distance is a filler that the regression sums never read.
                for (int j = 0; j < span; ++j)
                    flog[j] = fdist[j] > 0.0f ? float(std::log(double(fdist[j]))) : 0.0f;
                // NaN marks a pair without a coefficient. The whole buffer must be reset for each
                // run, or a pair with a missing value would keep the coefficient of an earlier
                // run.
                std::fill(p.begin(), p.end(), std::nan(""));
                // The coefficients of the variables, then of the averages over them.
                if (nvar >= 2) {
                    std::fill(present.begin(), present.end(), 0);
                    std::fill(weighted.begin(), weighted.end(), 0.0);
                    std::fill(weights.begin(), weights.end(), 0.0);
                    // The unweighted average is accumulated in place and so has to start from 0,
                    // not NaN. The weighted row stays NaN until a pair gets its quotient.
                    std::fill(p.begin() + std::ptrdiff_t(kRowUnweighted - kfirst) * kRun,
                              p.begin() + std::ptrdiff_t(kRowUnweighted - kfirst + 1) * kRun, 0.0);
                }
                for (std::size_t v = 0; v < n_valid; ++v) {
                    const int k = sv.valid[v];
                    const double* z = sv.z[std::size_t(k)].data();
                    const double zi = z[i];
                    // Without a value at i the variable has no coefficient in this run, and its
                    // row of p stays NaN.
                    if (std::isnan(zi)) continue;
                    double* pk = &p[std::size_t(k - kfirst) * kRun];
                    double* squares = &s.squares[std::size_t(k) * nc];
                    for (int j = 0; j < span; ++j) {
                        const double zj = z[j0 + j];
                        if (std::isnan(zj)) continue;
                        pk[j] = zi * zj + correction[v];
                        // Classes in cls count from 1, the sums from 0. The squared differences
                        // are gathered here because the coefficients alone cannot give z_i² + z_j²
                        // back.
                        if (extra) squares[cls[j] - 1] += (zi - zj) * (zi - zj);
                        if (nvar < 2) continue;
                        ++present[std::size_t(j)];
                        p[std::size_t(kRowUnweighted - kfirst) * kRun + std::size_t(j)] += pk[j];
                        weighted[std::size_t(j)] += pk[j] * weight[v];
                        weights[std::size_t(j)] += weight[v];
                    }
                }
                if (nvar >= 2) {
                    double* unweighted = &p[std::size_t(kRowUnweighted - kfirst) * kRun];
                    double* average = &p[std::size_t(kRowWeighted - kfirst) * kRun];
                    for (int j = 0; j < span; ++j) {
                        const auto jj = std::size_t(j);
                        // Each average is over the variables present in this pair. Coefficients
                        // 0.4 and 0.8 with variances 1 and 3 give 0.6 unweighted and (0.4 + 2.4) /
                        // 4 = 0.7 weighted; a pair with no variable present goes back to NaN and
                        // is skipped below.
                        unweighted[j] = present[jj] > 0 ? unweighted[j] / present[jj] : std::nan("");
                        if (present[jj] > 0 && weights[jj] != 0.0) average[j] = weighted[jj] / weights[jj];
                    }
                }
                for (int r = 0; r < n_rows; ++r) {
                    const double* pr = &p[std::size_t(r) * kRun];
                    double* coef = &s.coef[std::size_t(r) * nc];
                    long long* count = &s.count[std::size_t(r) * nc];
                    // Summed per run and then added to the piece. Floating-point addition depends
                    // on grouping, so changing kRun or this step can change the last bits of the
                    // result.
                    RegressionSums g;
                    for (int j = 0; j < span; ++j) {
                        if (std::isnan(pr[j])) continue;
                        const auto c = std::size_t(cls[j] - 1);
                        coef[c] += pr[j];
                        ++count[c];
                        // A pair at distance 0 counts in its class mean but stays out of the
                        // regressions, as it has no logarithm; the linear and the logarithmic sums
                        // thus share the same g.n pairs.
                        if (!(fdist[j] > 0.0f)) continue;
                        const double fd = fdist[j], fl = flog[j];
                        ++g.n;
                        g.p += pr[j];
                        g.pp += pr[j] * pr[j];
                        g.d += fd;
                        g.dd += fd * fd;
                        g.l += fl;
                        g.ll += fl * fl;
                        g.dp += fd * pr[j];
                        g.lp += fl * pr[j];
                    }
                    add_regression(s.regression[std::size_t(r)], g);
                }
            }
        }
    });

    // Added in piece order: the same bits on any number of threads.
    PieceSums total;
    total.coef.assign(std::size_t(n_rows) * nc, 0.0);
    total.count.assign(total.coef.size(), 0);
    total.squares.assign(std::size_t(nvar) * nc, 0.0);
    total.regression.assign(std::size_t(n_rows), RegressionSums{});
    for (const PieceSums& s : sums) {
        for (std::size_t x = 0; x < total.coef.size(); ++x)
            total.coef[x] += s.coef[x], total.count[x] += s.count[x];
        for (std::size_t x = 0; x < total.squares.size(); ++x) total.squares[x] += s.squares[x];
        for (std::size_t r = 0; r < total.regression.size(); ++r) {
            add_regression(total.regression[r], s.regression[r]);
        }
    }
    FMatrix& moran = observed.moran[0];
    for (int r = 0; r < n_rows; ++r) {
        const int k = r + kfirst;
        for (std::size_t c = 0; c < nc; ++c) {
            const long long count = total.count[std::size_t(r) * nc + c];
            // Class c of the sums goes to column c + 1. A class without pairs gets the missing
            // code instead of a division by zero.
            moran[k][int(c) + 1] =
                count == 0 ? kMissingCode : float(total.coef[std::size_t(r) * nc + c] / double(count));
        }
        regression_statistics(total.regression[std::size_t(r)], moran[k]);
    }
    if (!extra) return observed;

    // Geary's c, and each individual's pairs per class for the analytic moments: all the
    // individuals, and for a variable with missing values those with a value.
    observed.has_geary = true;
    observed.geary = std::move(make_moran(nvar, nclass, 1)[0]);
    // The data are taken in their own order, so each place holds the individual of the same
    // number.
    std::vector<int> identity(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) identity[std::size_t(i)] = i;
    for (int k = 0; k < nvar; ++k) {
        const int v = place[std::size_t(k)];
        for (std::size_t c = 0; c < nc; ++c) {
            // A variable without a coefficient has place -1; treating its count as 0 skips it
            // before sv.count is indexed with v.
            const long long count = v < 0 ? 0 : total.count[std::size_t(k - kfirst) * nc + c];
            if (count == 0) continue;
            const double nk = sv.count[std::size_t(v)];
            // Σ z_i z_j = Σ p - N / (n - 1), and Σ (z_i² + z_j²) = squares + 2 Σ z_i z_j.
            const double cross = total.coef[std::size_t(k - kfirst) * nc + c] - double(count) / (nk - 1.0);
            float value = geary_of(nk, total.squares[std::size_t(k) * nc + c] + 2.0 * cross, double(count),
                                   observed.moran[0][k][int(c) + 1]);
            // Geary's c is exactly 0 for a class that joins only equal values, but rounded sums
            // can leave a small residue. The comparison of the values themselves is reached only
            // when the result is already near zero.
            if (std::fabs(value) < kGearyNearZero &&
                class_joins_equal_values(equal_values_of(data, k), identity.data(), int(c) + 1,
                                         [&](int p, int q) { return class_of_places(data, classes, p, q); }))
                value = 0.0f;
            observed.geary[k][int(c) + 1] = value;
        }
    }
    std::vector<int> gaps;   // the valid variables with missing values
    for (std::size_t v = 0; v < sv.valid.size(); ++v) {
        if (!sv.complete[v]) gaps.push_back(sv.valid[v]);
    }
    observed.degree = classes.degree;   // every individual's pairs per class
    // Laid out by gap variable g, then individual i, then class c.
    std::vector<int> gap_degree(std::size_t(n) * nc * gaps.size(), 0);
    if (!gaps.empty()) {
        // Each i updates only its own counts, which keeps the workers apart. The price is that
        // every pair is visited twice, once from each end.
        parallel_for(std::max(threads, 1), n, [&](int i, int) {
            for (int j = 0; j < n; ++j) {
                if (j == i) continue;
                // The lower index goes first from both ends, as in the pair loop above, so that
                // both visits compute the same distance and land in the same class.
                const int a = std::min(i, j), b = std::max(i, j);
                const double d = pair_distance(data.distance, data.xcoord[a], data.ycoord[a], data.xcoord[b],
                                               data.ycoord[b]);
                const auto c = std::size_t(class_of_distance(d, nclass, classes.maxdist) - 1);
                for (std::size_t g = 0; g < gaps.size(); ++g) {
                    const std::vector<double>& z = sv.z[std::size_t(gaps[g])];
                    if (!std::isnan(z[std::size_t(i)]) && !std::isnan(z[std::size_t(j)]))
                        ++gap_degree[(g * std::size_t(n) + std::size_t(i)) * nc + c];
                }
            }
        });
    }
    // Indexed by variable k and class; entries of variables without a coefficient keep their
    // default.
    observed.moments.assign(std::size_t(nvar) * nc, AnalyticMoments{});
    for (std::size_t v = 0; v < sv.valid.size(); ++v) {
        const int k = sv.valid[v];
        const std::vector<double>& z = sv.z[std::size_t(k)];
        GearyRow row;
        row.variable = k;
        row.count = sv.count[v];
        for (int i = 0; i < n; ++i) {   // the kurtosis does not depend on the scale
            const double zi = z[std::size_t(i)];
            if (std::isnan(zi)) continue;
            row.sum2 += zi * zi;
            row.sum4 += zi * zi * (zi * zi);
        }
        // A complete variable uses the degrees shared by all individuals, one with gaps its own
        // block of gap_degree.
        const auto g = std::find(gaps.begin(), gaps.end(), k);
        const int* degree = g == gaps.end()
                                ? observed.degree.data()
                                : &gap_degree[std::size_t(g - gaps.begin()) * std::size_t(n) * nc];
        for (std::size_t c = 0; c < nc; ++c) {
            double sum = 0.0, squares = 0.0;
            for (int i = 0; i < n; ++i) {
                if (std::isnan(z[std::size_t(i)])) continue;
                const double kc = degree[std::size_t(i) * nc + c];
                // Every pair is counted at both of its ends, so sum is twice the number of pairs.
                // The pairs (0, 1) and (0, 2) give degrees 2, 1, 1, hence sum = 4 and squares = 6.
                sum += kc;
                squares += kc * kc;
            }
            observed.moments[std::size_t(k) * nc + c] = class_moments(row, sum, squares);
        }
    }
    return observed;
}

}   // namespace varisp
