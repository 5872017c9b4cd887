#include "numeric/fp_contract.h"   // first: no fused multiply-add below
#include "numeric/vectorised.h"    // second: the passes vectorised whatever the flags

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "engines/large/batch_pass.h"
#include "engines/large/large.h"
#include "engines/large/site_tree.h"
#include "numeric/cpu.h"
#include "numeric/layout.h"
#include "numeric/missing.h"
#include "numeric/parallel.h"
#include "spatial/distances.h"
#include "stats/geary.h"
#include "stats/moran.h"

namespace varisp {

namespace {

// What every arrangement's statistics are formed from, fixed for a run, and the matrices
// each arrangement's statistics pass through on their way to permstat (made before the first
// arrangement: the statistics of an arrangement allocate nothing).
struct LargeRun {
    const PermutationJob& job;
    const LargeTables& tables;
    std::vector<double> weights;   // per valid variable: its variance, the weighted average's weight
    float weight_sum = 0.0f;
    std::vector<EqualValues> equal;   // per valid variable, for the classes whose c is exactly 0
    // The places (exact coordinates) in ascending order of their coordinates, for the sums of
    // class 1: the individuals at place h, ascending, are place_members[place_start[h] ..
    // place_start[h + 1]).
    std::vector<int> place_start, place_members;
    std::vector<double> class_i;   // one arrangement's I of every valid variable and class
    std::vector<FMatrix> moran;
    FMatrix geary;
    PermutedStatistics permstat;
};

// The individuals grouped by place, the places in ascending (x, then y) order.
void group_places(const Dataset& data, LargeRun& run) {
    std::vector<int>& members = run.place_members;
    members.resize(std::size_t(data.nind));
    for (int i = 0; i < data.nind; ++i) members[std::size_t(i)] = i;
    const auto place = [&](int i) { return std::pair{data.xcoord[i], data.ycoord[i]}; };
    std::stable_sort(members.begin(), members.end(), [&](int i, int j) { return place(i) < place(j); });
    for (std::size_t at = 0; at < members.size(); ++at) {
        if (at == 0 || place(members[at - 1]) < place(members[at])) run.place_start.push_back(int(at));
    }
    run.place_start.push_back(int(members.size()));
}

LargeRun make_large_run(const PermutationJob& job) {
    const Dataset& data = job.data;
    const Observed& observed = job.observed;
    const int nclass = job.classes.nclass;
    LargeRun run{job,
                 large_tables(job.tables),
                 {},
                 0.0f,
                 {},
                 {},
                 {},
                 {},
                 make_moran(data.nvar, nclass, 1),
                 std::move(make_moran(data.nvar, nclass, 1)[0]),
                 make_permstat(job)};
    const LargeVariables& sv = run.tables.variables;
    double weight_total = 0.0;
    for (int k : sv.valid) {
        run.weights.push_back(double(observed.variance[0][k]));
        weight_total += run.weights.back();
    }
    run.weight_sum = float(weight_total);
    if (observed.extra) {
        for (int k : sv.valid) run.equal.push_back(equal_values_of(data, k));
    }
    group_places(data, run);
    run.class_i.resize(sv.valid.size() * std::size_t(std::max(nclass, 0)));
    return run;
}

// One arrangement of a batch: lane b, individual i standing at where[i]; with one individual
// per position (scheme 1) standing[p] is who stands at p.
struct Lane {
    int b;
    const int* where;
    const std::vector<int>& standing;
    const std::vector<double>& sums;
};

// Of one variable and class: Σ z_i z_j, the pairs with two values, and Σ (z_i² + z_j²) - 2 Σ z_i z_j.
struct ClassSums {
    double s = 0.0, pairs = 0.0, squares = 0.0;
};

// Class 1 when individuals are permuted among shared places: the pairs at one place.
ClassSums place_sums(const LargeRun& run, const std::vector<double>& z, const std::vector<int>& standing) {
    ClassSums cs;
    for (std::size_t h = 0; h + 1 < run.place_start.size(); ++h) {
        double zs = 0.0, zz = 0.0, e = 0.0;
        for (int at = run.place_start[h]; at < run.place_start[h + 1]; ++at) {
            const int q = run.place_members[std::size_t(at)];
            const double zi = z[std::size_t(standing[std::size_t(q)])];
            if (std::isnan(zi)) continue;
            zs += zi, zz += zi * zi, e += 1.0;
        }
        cs.s += 0.5 * (zs * zs - zz);
        cs.pairs += 0.5 * e * (e - 1.0);
        cs.squares += (e - 1.0) * zz - (zs * zs - zz);
    }
    return cs;
}

// Class c of valid variable v from the pass's sums of the lane.
ClassSums pass_sums(const LargeRun& run, const SchemeLayout& l, const Lane& lane, std::size_t v, int c) {
    const PermutationJob& job = run.job;
    const auto sum_of = [&](int product) {
        return lane
            .sums[(std::size_t(c) * l.plan.products.size() + std::size_t(product)) * std::size_t(l.lanes) +
                  std::size_t(lane.b)];
    };
    ClassSums cs;
    cs.s = sum_of(l.plan.s[v]);
    cs.pairs = l.plan.n[v] >= 0 ? sum_of(l.plan.n[v]) : double(job.classes.npairs[0][c + 1]);
    if (job.observed.extra && l.plan.l[v] >= 0) {
        cs.squares = sum_of(l.plan.l[v]) - 2.0 * cs.s;
    } else if (job.observed.extra) {   // one individual per site, every value present
        const std::vector<double>& z = run.tables.variables.z[std::size_t(run.tables.variables.valid[v])];
        const auto nc = std::size_t(job.classes.nclass);
        double sq = 0.0;
        for (int i = 0; i < job.data.nind; ++i) {
            const double zi = z[std::size_t(i)];
            sq += zi * zi * run.tables.degree[std::size_t(lane.where[i]) * nc + std::size_t(c)];
        }
        cs.squares = sq - 2.0 * cs.s;
    }
    return cs;
}

// The averages over the variables of every class (from run.class_i), when every pair has
// every coefficient.
void average_rows(LargeRun& run) {
    const LargeVariables& sv = run.tables.variables;
    const int nclass = run.job.classes.nclass;
    const auto nc = std::size_t(std::max(nclass, 0));
    FMatrix& m = run.moran[0];
    for (int c = 0; c < nclass; ++c) {
        double unweighted = 0.0, weighted = 0.0;
        bool defined = sv.averages_linear && !sv.valid.empty();
        for (std::size_t v = 0; v < sv.valid.size() && defined; ++v) {
            const double iv = run.class_i[v * nc + std::size_t(c)];
            defined = !std::isnan(iv);
            unweighted += iv;
            weighted += iv * run.weights[v];
        }
        m[kRowUnweighted][c + 1] = defined ? float(unweighted / double(sv.valid.size())) : kMissingCode;
        m[kRowWeighted][c + 1] =
            defined && run.weight_sum != 0.0f ? float(weighted / double(run.weight_sum)) : kMissingCode;
    }
}

// The statistics of one arrangement into run.moran and run.geary: Moran's I and Geary's c of
// every valid variable and class, then the averages.
void lane_statistics(LargeRun& run, const SchemeLayout& l, const Lane& lane, const SchemeRun& scheme) {
    const PermutationJob& job = run.job;
    const LargeVariables& sv = run.tables.variables;
    const int nclass = job.classes.nclass;
    const auto nc = std::size_t(std::max(nclass, 0));
    const auto class_of = [&](int p, int q) { return class_of_places(job.data, job.classes, p, q); };
    FMatrix& m = run.moran[0];
    std::fill(run.class_i.begin(), run.class_i.end(), std::nan(""));
    for (std::size_t v = 0; v < sv.valid.size(); ++v) {
        const int k = sv.valid[v];
        const double nk = sv.count[v];
        for (int c = 0; c < (scheme.class_one_only() ? std::min(nclass, 1) : nclass); ++c) {
            const ClassSums cs = scheme.class_one_only()
                                     ? place_sums(run, sv.z[std::size_t(k)], lane.standing)
                                     : pass_sums(run, l, lane, v, c);
            const double i_value = moran_of_products(cs.s, cs.pairs, nk);
            run.class_i[v * nc + std::size_t(c)] = i_value;
            m[k][c + 1] = std::isnan(i_value) ? kMissingCode : float(i_value);
            if (!job.observed.extra) continue;
            // squares + 2 s = Σ (z_i² + z_j²)
            run.geary[k][c + 1] =
                cs.pairs == 0.0
                    ? kMissingCode
                    : geary_of_class(nk, cs.squares + 2.0 * cs.s, cs.pairs, m[k][c + 1], [&] {
                          return class_joins_equal_values(run.equal[v], lane.where, c + 1, class_of);
                      });
        }
    }
    if (job.data.nvar >= 2) average_rows(run);
}

// One scheme's permutations s.first..s.last: draw(position_of) fills the next arrangement.
template <class Draw>
void run_scheme(LargeRun& run, Draw&& draw, SchemeRun s, const Progress& progress) {
    const PermutationJob& job = run.job;
    const int n = job.data.nind;
    const SchemeLayout l = scheme_layout(job, s);
    const int n_pieces = int(l.pieces.size()) - 1;
    std::vector<double> piece_sums(l.pass ? std::size_t(n_pieces) * l.sums_size : 0), sums(l.sums_size);
    LaneBatch batch;
    batch.lanes = l.lanes;
    std::vector<std::vector<int>> position_of(static_cast<std::size_t>(l.lanes),
                                              std::vector<int>(static_cast<std::size_t>(n)));
    std::vector<int> standing(static_cast<std::size_t>(n));
    for (int first = s.first; first <= s.last; first += l.lanes) {
        const int count = std::min(l.lanes, s.last - first + 1);
        for (int b = 0; b < count; ++b) draw(position_of[std::size_t(b)].data());
        if (l.pass) {
            fill_batch(job, l, position_of, count, batch);
            if (job.stop != nullptr) job.stop->check();
            batch_sums(job, l, batch, piece_sums, sums);
        }
        for (int b = 0; b < count; ++b) {
            if (job.stop != nullptr && job.stop->poll()) job.stop->check();
            const int* where = position_of[std::size_t(b)].data();
            if (s.class_one_only()) {   // one individual per position: who stands at each
                for (int i = 0; i < n; ++i) standing[std::size_t(where[i])] = i;
            }
            lane_statistics(run, l, Lane{b, where, standing, sums}, s);
            store_statistics(job, run.moran, Slot{first + b, s}, run.permstat);
            if (job.observed.has_geary)
                store_permuted(run.geary, job.data.nvar, job.classes.nclass, Slot{first + b, s},
                               run.permstat.geary);
        }
        for (int p = first; p < first + count; ++p) {
            if (progress.done && !progress.done(p)) throw RunStopped();
        }
    }
}

}   // namespace

// Arrangements are drawn from the one generator in the reference order, a batch at a time;
// each batch's pair pass runs in fixed pieces of rows on the threads, summed in piece order.
// The permutations of individuals where places are shared test class 1 alone, the pairs at
// distance 0: those are summed per place, without a pass over the pairs.
PermutedStatistics permute_large(const PermutationJob& job, Generator& generator, const Progress& progress) {
    LargeRun run = make_large_run(job);
    for_each_scheme(job, generator, progress,
                    [&](auto&& draw, SchemeRun s) { run_scheme(run, draw, s, progress); });
    return std::move(run.permstat);
}

}   // namespace varisp
