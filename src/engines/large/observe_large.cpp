#include "numeric/fp_contract.h"   // first: no fused multiply-add below
#include "numeric/vectorised.h"    // second: the passes vectorised whatever the flags

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "engines/large/large.h"
#include "numeric/cpu.h"
#include "numeric/layout.h"
#include "numeric/missing.h"
#include "numeric/parallel.h"
#include "spatial/distances.h"
#include "spatial/pair_pieces.h"
#include "stats/moments.h"
#include "stats/moran.h"
#include "stats/observed.h"

namespace varisp {

namespace {

LargeVariables large_variables(const Dataset& data, const Observed& observed,
                               const VariableMoments& moments) {
    LargeVariables sv;
    const int n = data.nind;
    sv.z.assign(std::size_t(data.nvar), {});
    for (int k = 0; k < data.nvar; ++k) {
        const auto kk = std::size_t(k);
        const double v = moments.variance[kk][0];
        const float vf = observed.variance[0][k];
        if (!(v > 0.0) || vf == 0.0f) continue;   // no coefficient: no statistic
        sv.valid.push_back(k);
        std::vector<double>& z = sv.z[kk];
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
    std::vector<double> coef, squares;
    std::vector<long long> count;
    std::vector<RegressionSums> regression;
};

void add_regression(RegressionSums& g, const RegressionSums& h) {
    g.n += h.n, g.p += h.p, g.pp += h.pp, g.d += h.d, g.dd += h.dd;
    g.l += h.l, g.ll += h.ll, g.dp += h.dp, g.lp += h.lp;
}

// What the observed pass reads: the data, its classes and variables, and per valid variable
// the correction 1/(n_k - 1) and the weight of the weighted average.
struct ObservedPass {
    const Dataset& data;
    const ClassTable& classes;
    const LargeVariables& sv;
    std::vector<double> correction, weight;
    int n_rows = 0, kfirst = 0;
    bool extra = false;
};

ObservedPass observed_pass(const Dataset& data, const ClassTable& classes, const Observed& observed,
                           const LargeVariables& variables) {
    ObservedPass o{data,          classes,       variables, {}, {}, data.nvar - data.kfirst(),
                   data.kfirst(), observed.extra};
    for (std::size_t v = 0; v < o.sv.valid.size(); ++v) {
        o.correction.push_back(1.0 / (o.sv.count[v] - 1));
        o.weight.push_back(double(observed.variance[0][o.sv.valid[v]]));
    }
    return o;
}

// A run of one row's pairs: their distances, classes, float distances and logs, and per row r
// the coefficients p[r * kRun + j] (NaN where a value is missing).
constexpr int kRun = 128;
struct RunScratch {
    std::vector<double> p;
    std::vector<int> present;
    std::vector<double> weighted, weights;
    double dist[kRun];
    int cls[kRun];
    float fdist[kRun], flog[kRun];
};

RunScratch run_scratch(const ObservedPass& o) {
    RunScratch x;
    x.p.resize(std::size_t(o.n_rows) * kRun);
    x.present.resize(kRun);
    x.weighted.resize(kRun);
    x.weights.resize(kRun);
    return x;
}

PieceSums empty_sums(const ObservedPass& o) {
    const auto nc = std::size_t(o.classes.nclass);
    PieceSums s;
    s.coef.assign(std::size_t(o.n_rows) * nc, 0.0);
    s.count.assign(s.coef.size(), 0);
    s.squares.assign(std::size_t(o.data.nvar) * nc, 0.0);
    s.regression.assign(std::size_t(o.n_rows), RegressionSums{});
    return s;
}

// The coefficients of the run's pairs (i, j0 + j), of the variables then of the averages over
// them; Geary's squared differences added to the piece's sums.
[[gnu::always_inline]] inline void run_coefficients(const ObservedPass& o, std::pair<int, int> run, int span,
                                                    RunScratch& x, PieceSums& s) {
    const auto [i, j0] = run;
    const int nvar = o.data.nvar, kfirst = o.kfirst;
    const auto nc = std::size_t(o.classes.nclass);
    const std::size_t unweighted_at = std::size_t(kRowUnweighted - kfirst) * kRun;
    std::fill(x.p.begin(), x.p.end(), std::nan(""));
    if (nvar >= 2) {
        std::fill(x.present.begin(), x.present.end(), 0);
        std::fill(x.weighted.begin(), x.weighted.end(), 0.0);
        std::fill(x.weights.begin(), x.weights.end(), 0.0);
        std::fill(x.p.begin() + std::ptrdiff_t(unweighted_at),
                  x.p.begin() + std::ptrdiff_t(unweighted_at + kRun), 0.0);
    }
    for (std::size_t v = 0; v < o.sv.valid.size(); ++v) {
        const int k = o.sv.valid[v];
        const double* z = o.sv.z[std::size_t(k)].data();
        const double zi = z[i];
        if (std::isnan(zi)) continue;
        double* pk = &x.p[std::size_t(k - kfirst) * kRun];
        double* squares = &s.squares[std::size_t(k) * nc];
        for (int j = 0; j < span; ++j) {
            const double zj = z[j0 + j];
            if (std::isnan(zj)) continue;
            pk[j] = zi * zj + o.correction[v];
            if (o.extra) squares[x.cls[j] - 1] += (zi - zj) * (zi - zj);
            if (nvar < 2) continue;
            ++x.present[std::size_t(j)];
            x.p[unweighted_at + std::size_t(j)] += pk[j];
            x.weighted[std::size_t(j)] += pk[j] * o.weight[v];
            x.weights[std::size_t(j)] += o.weight[v];
        }
    }
    if (nvar < 2) return;
    double* unweighted = &x.p[unweighted_at];
    double* average = &x.p[std::size_t(kRowWeighted - kfirst) * kRun];
    for (int j = 0; j < span; ++j) {
        const auto jj = std::size_t(j);
        unweighted[j] = x.present[jj] > 0 ? unweighted[j] / x.present[jj] : std::nan("");
        if (x.present[jj] > 0 && x.weights[jj] != 0.0) average[j] = x.weighted[jj] / x.weights[jj];
    }
}

// Every row's coefficients of the run into the piece's class sums and regression sums.
[[gnu::always_inline]] inline void add_run(const ObservedPass& o, int span, const RunScratch& x,
                                           PieceSums& s) {
    const auto nc = std::size_t(o.classes.nclass);
    for (int r = 0; r < o.n_rows; ++r) {
        const double* pr = &x.p[std::size_t(r) * kRun];
        double* coef = &s.coef[std::size_t(r) * nc];
        long long* count = &s.count[std::size_t(r) * nc];
        RegressionSums g;
        for (int j = 0; j < span; ++j) {
            if (std::isnan(pr[j])) continue;
            const auto c = std::size_t(x.cls[j] - 1);
            coef[c] += pr[j];
            ++count[c];
            if (!(x.fdist[j] > 0.0f)) continue;
            const double fd = x.fdist[j], fl = x.flog[j];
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

// The sums of the pairs of rows first..last: each row's pairs a run at a time, the run's
// distances, classes and logs first, then the coefficients, then the sums.
template <Isa isa>
[[gnu::always_inline]] inline PieceSums piece_sums_body(const ObservedPass& o, std::pair<int, int> rows) {
    const Dataset& data = o.data;
    const RunClasses classes_of(o.classes.maxdist, o.classes.nclass - 1);
    PieceSums s = empty_sums(o);
    RunScratch x = run_scratch(o);
    for (int i = rows.first; i < rows.second; ++i) {
        for (int j0 = i + 1; j0 < data.nind; j0 += kRun) {
            const int span = std::min(kRun, data.nind - j0);
            run_distances<isa>(data.distance, data.xcoord[i], data.ycoord[i],
                               PointRun{&data.xcoord.data()[j0], &data.ycoord.data()[j0], span}, x.dist);
            classes_of(x.dist, span, x.cls);
            for (int j = 0; j < span; ++j) x.fdist[j] = float(x.dist[j]);
            for (int j = 0; j < span; ++j)
                x.flog[j] = x.fdist[j] > 0.0f ? float(std::log(double(x.fdist[j]))) : 0.0f;
            run_coefficients(o, {i, j0}, span, x, s);
            add_run(o, span, x, s);
        }
    }
    return s;
}

PieceSums piece_sums_portable(const ObservedPass& o, std::pair<int, int> rows) {
    return piece_sums_body<Isa::portable>(o, rows);
}

#if VARISP_X86
// The same sums in the same order, the distances and classes four to an instruction.
[[gnu::target("avx2")]] PieceSums piece_sums_avx2(const ObservedPass& o, std::pair<int, int> rows) {
    return piece_sums_body<Isa::avx2>(o, rows);
}
#endif

PieceSums piece_sums(const ObservedPass& o, std::pair<int, int> rows) {
#if VARISP_X86
    if (avx2_kernels()) return piece_sums_avx2(o, rows);
#endif
    return piece_sums_portable(o, rows);
}

// The pieces' sums added in piece order: the same bits on any number of threads.
PieceSums total_of(const ObservedPass& o, const std::vector<PieceSums>& sums) {
    PieceSums total = empty_sums(o);
    for (const PieceSums& s : sums) {
        for (std::size_t x = 0; x < total.coef.size(); ++x)
            total.coef[x] += s.coef[x], total.count[x] += s.count[x];
        for (std::size_t x = 0; x < total.squares.size(); ++x) total.squares[x] += s.squares[x];
        for (std::size_t r = 0; r < total.regression.size(); ++r)
            add_regression(total.regression[r], s.regression[r]);
    }
    return total;
}

// Geary's c of every valid variable and class from the totals and the stored I.
void observed_geary(const ObservedPass& o, const PieceSums& total, Observed& observed) {
    const Dataset& data = o.data;
    const int nvar = data.nvar, nclass = o.classes.nclass;
    const auto nc = std::size_t(nclass);
    observed.has_geary = true;
    observed.geary = std::move(make_moran(nvar, nclass, 1)[0]);
    std::vector<int> identity(static_cast<std::size_t>(data.nind));
    for (int i = 0; i < data.nind; ++i) identity[std::size_t(i)] = i;
    const auto class_of = [&](int p, int q) { return class_of_places(data, o.classes, p, q); };
    for (std::size_t v = 0; v < o.sv.valid.size(); ++v) {
        const int k = o.sv.valid[v];
        const double nk = o.sv.count[v];
        std::optional<EqualValues> equal;   // made when a class's c is near 0
        for (std::size_t c = 0; c < nc; ++c) {
            const long long count = total.count[std::size_t(k - o.kfirst) * nc + c];
            if (count == 0) continue;
            // Σ z_i z_j = Σ p - N / (n - 1), and Σ (z_i² + z_j²) = squares + 2 Σ z_i z_j.
            const double cross = total.coef[std::size_t(k - o.kfirst) * nc + c] - double(count) / (nk - 1.0);
            observed.geary[k][int(c) + 1] = geary_of_class(
                nk, total.squares[std::size_t(k) * nc + c] + 2.0 * cross, double(count),
                observed.moran[0][k][int(c) + 1], [&] {
                    if (!equal) equal = equal_values_of(data, k);
                    return class_joins_equal_values(*equal, identity.data(), int(c) + 1, class_of);
                });
        }
    }
}

// Per valid variable with missing values (gaps), each individual's pairs per class with two
// values: [(g * n + i) * nclass + c].
std::vector<int> gap_degrees(const ObservedPass& o, const std::vector<int>& gaps, int threads) {
    const Dataset& data = o.data;
    const int n = data.nind, nclass = o.classes.nclass;
    const auto nc = std::size_t(nclass);
    std::vector<int> gap_degree(std::size_t(n) * nc * gaps.size(), 0);
    if (gaps.empty()) return gap_degree;
    parallel_for(std::max(threads, 1), n, [&](int i, int) {
        for (int j = 0; j < n; ++j) {
            if (j == i) continue;
            const auto c = std::size_t(class_of_places(data, o.classes, std::min(i, j), std::max(i, j)) - 1);
            for (std::size_t g = 0; g < gaps.size(); ++g) {
                const std::vector<double>& z = o.sv.z[std::size_t(gaps[g])];
                if (!std::isnan(z[std::size_t(i)]) && !std::isnan(z[std::size_t(j)]))
                    ++gap_degree[(g * std::size_t(n) + std::size_t(i)) * nc + c];
            }
        }
    });
    return gap_degree;
}

// The analytic moments of every valid variable and class from each individual's pairs per
// class: all the individuals, and for a variable with missing values those with a value.
void observed_moments(const ObservedPass& o, int threads, Observed& observed, LargeTables& tables) {
    const int n = o.data.nind;
    const auto nc = std::size_t(o.classes.nclass);
    std::vector<int> gaps;   // the valid variables with missing values
    for (std::size_t v = 0; v < o.sv.valid.size(); ++v) {
        if (!o.sv.complete[v]) gaps.push_back(o.sv.valid[v]);
    }
    tables.degree = o.classes.degree;   // every individual's pairs per class
    const std::vector<int> gap_degree = gap_degrees(o, gaps, threads);
    observed.moments.assign(std::size_t(o.data.nvar) * nc, AnalyticMoments{});
    for (std::size_t v = 0; v < o.sv.valid.size(); ++v) {
        const int k = o.sv.valid[v];
        const std::vector<double>& z = o.sv.z[std::size_t(k)];
        ValueSpread spread;
        spread.count = o.sv.count[v];
        for (int i = 0; i < n; ++i) {   // the kurtosis does not depend on the scale
            const double zi = z[std::size_t(i)];
            if (std::isnan(zi)) continue;
            spread.sum2 += zi * zi;
            spread.sum4 += zi * zi * (zi * zi);
        }
        const auto g = std::find(gaps.begin(), gaps.end(), k);
        const int* degree = g == gaps.end()
                                ? tables.degree.data()
                                : &gap_degree[std::size_t(g - gaps.begin()) * std::size_t(n) * nc];
        for (std::size_t c = 0; c < nc; ++c) {
            double sum = 0.0, squares = 0.0;
            for (int i = 0; i < n; ++i) {
                if (std::isnan(z[std::size_t(i)])) continue;
                const double kc = degree[std::size_t(i) * nc + c];
                sum += kc;
                squares += kc * kc;
            }
            observed.moments[std::size_t(k) * nc + c] = class_moments(spread, sum, squares);
        }
    }
}

}   // namespace

Observation analyse_observed_large(const Dataset& data, const ClassTable& classes, int threads, bool extra,
                                   const PassTick& tick) {
    Observation observation;
    Observed& observed = observation.observed;
    auto made = std::make_unique<LargeTables>();
    LargeTables& tables = *made;   // stays where it is when the observation takes it
    observation.tables = std::move(made);
    observed.design = make_design(data, false);
    observed.extra = extra;
    const VariableMoments vm = variable_moments(data, observed.design, observed.mean, observed.variance);
    const int nclass = classes.nclass;
    observed.moran = make_moran(data.nvar, nclass, 1);
    tables.variables = large_variables(data, observed, vm);
    const ObservedPass o = observed_pass(data, classes, observed, tables.variables);
    if (nclass <= 0) return observation;   // no class: no pair statistic (make_moran left them undefined)
    const std::vector<int> pieces = row_pieces(data.nind);
    std::vector<PieceSums> sums(pieces.size() - 1);
    PassProgress progress(tick, int(sums.size()), pass_is_told(data.nind));
    parallel_for(std::max(threads, 1), int(sums.size()), [&](int piece, int thread) {
        if (progress.stopped()) return;
        sums[std::size_t(piece)] =
            piece_sums(o, {pieces[std::size_t(piece)], pieces[std::size_t(piece) + 1]});
        progress.piece_done(thread);
    });
    progress.finish();
    const PieceSums total = total_of(o, sums);
    const auto nc = std::size_t(nclass);
    FMatrix& moran = observed.moran[0];
    for (int r = 0; r < o.n_rows; ++r) {
        const int k = r + o.kfirst;
        for (std::size_t c = 0; c < nc; ++c) {
            const long long count = total.count[std::size_t(r) * nc + c];
            moran[k][int(c) + 1] = moran_of(total.coef[std::size_t(r) * nc + c], double(count));
        }
        regression_statistics(total.regression[std::size_t(r)], moran[k]);
    }
    if (!extra) return observation;
    observed_geary(o, total, observed);
    observed_moments(o, threads, observed, tables);
    return observation;
}

}   // namespace varisp
