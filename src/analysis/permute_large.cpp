#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "analysis/permute.h"
#include "numeric/cpu.h"
#include "numeric/layout.h"
#include "numeric/missing.h"
#include "numeric/parallel.h"
#include "spatial/distances.h"
#include "spatial/pair_pieces.h"
#include "stats/geary.h"

namespace varisp {

namespace {

// A statistic of a class is a sum over its pairs of sites (the places individuals stand at)
// of a product of two per-site values: Moran's I the product of the sums of z at the two
// sites, the pairs with two values the product of the counts of values, Geary's
// Σ (z_i² + z_j²) the sum W_p E_q + E_p W_q (W the sum of z²). Per batch of arrangements each site
// holds one value per arrangement ("lane"), and one pass over the pairs of sites serves
// every arrangement of the batch.
enum class Kind { z, squares, present };
struct Vec {
    Kind kind;
    int variable;   // -1: every individual (present means standing there)
};
// The sum over the pairs p < q of a class of a_p b_q, and with cross also of b_p a_q.
struct Product {
    int a, b;   // vectors
    bool cross;
};

struct Plan {
    std::vector<Vec> vecs;
    std::vector<Product> products;
    // Per valid variable: its products (-1 when not needed) of S (sum z z), N (pairs with
    // two values) and L (Geary's squares).
    std::vector<int> s, n, l;
};

int add_vec(Plan& plan, Vec v) {
    for (std::size_t k = 0; k < plan.vecs.size(); ++k) {
        if (plan.vecs[k].kind == v.kind && plan.vecs[k].variable == v.variable) return int(k);
    }
    plan.vecs.push_back(v);
    return int(plan.vecs.size()) - 1;
}
int add_product(Plan& plan, Product p) {
    for (std::size_t k = 0; k < plan.products.size(); ++k) {
        const Product& q = plan.products[k];
        if (q.a == p.a && q.b == p.b && q.cross == p.cross) return int(k);
    }
    plan.products.push_back(p);
    return int(plan.products.size()) - 1;
}

// What the pair pass must sum for a scheme: with one individual per site (no groups) the
// pairs with two values of a complete variable are the class's pairs, and Geary's squares
// come from each site's pairs per class; else they need the pass too.
Plan make_plan(const Observed& observed, bool groups) {
    const LargeVariables& sv = observed.large.variables;
    Plan plan;
    for (std::size_t v = 0; v < sv.valid.size(); ++v) {
        const int k = sv.valid[v];
        const int z = add_vec(plan, {Kind::z, k});
        plan.s.push_back(add_product(plan, {z, z, false}));
        const bool counted = groups || !sv.complete[v];
        const int e = counted ? add_vec(plan, {Kind::present, sv.complete[v] ? -1 : k}) : -1;
        plan.n.push_back(counted ? add_product(plan, {e, e, false}) : -1);
        if (observed.extra && counted) {
            const int w = add_vec(plan, {Kind::squares, k});
            plan.l.push_back(add_product(plan, {w, e, true}));
        } else {
            plan.l.push_back(-1);
        }
    }
    return plan;
}

// One batch: values[(site * nvec + vec) * lanes + lane].
struct Batch {
    int lanes = 0;
    std::vector<double> values;
};

// The coordinates of the sites, side by side for the loops over pairs.
struct Sites {
    std::vector<int> position;   // the individual (as read) whose place a site is
    std::vector<double> x, y;
};

// sums[(c * products + product) * lanes + lane] over the pairs of sites i < j with i in rows.
// Tiles of first and second sites stay in the cache together: the classes of a tile's pairs
// first (a run of distances and their classes, in loops the compiler vectorises),
// then the products of every arrangement of the batch.
[[gnu::always_inline]] inline void pair_pass_body(const Sites& sites, const Dataset& data,
                                                  const ClassTable& classes, const Plan& plan,
                                                  const Batch& batch, std::pair<int, int> rows,
                                                  double* sums) {
    constexpr int kTile = 64;
    const int n_sites = int(sites.position.size()), nclass = classes.nclass, lanes = batch.lanes;
    const std::size_t width = plan.vecs.size() * std::size_t(lanes);   // one site's values
    const RunClasses classes_of(classes.maxdist, nclass - 1);
    std::vector<int> cls(std::size_t(kTile) * kTile);
    std::vector<double> dist(static_cast<std::size_t>(kTile));
    // Products of each vector with itself, in the order of the vectors: one loop over a
    // site's values does them all.
    bool diagonal = plan.products.size() == plan.vecs.size();
    for (std::size_t p = 0; p < plan.products.size() && diagonal; ++p) {
        const Product& pr = plan.products[p];
        diagonal = !pr.cross && pr.a == int(p) && pr.b == int(p);
    }
    const std::size_t n_products = plan.products.size();
    for (int i0 = rows.first; i0 < rows.second; i0 += kTile) {
        const int i1 = std::min(i0 + kTile, rows.second);
        for (int j0 = i0 + 1; j0 < n_sites; j0 += kTile) {
            const int j1 = std::min(j0 + kTile, n_sites);
            for (int i = i0; i < i1; ++i) {
                int* row = &cls[std::size_t(i - i0) * kTile];
                run_distances(data.distance, sites.x[std::size_t(i)], sites.y[std::size_t(i)],
                              &sites.x[std::size_t(j0)], &sites.y[std::size_t(j0)], j1 - j0, dist.data());
                classes_of(dist.data(), j1 - j0, row);
            }
            for (int i = i0; i < i1; ++i) {
                const double* xi = &batch.values[std::size_t(i) * width];
                const int* row = &cls[std::size_t(i - i0) * kTile];
                for (int j = std::max(j0, i + 1); j < j1; ++j) {
                    const double* xj = &batch.values[std::size_t(j) * width];
                    const auto c = std::size_t(row[j - j0] - 1);
                    double* out_c = sums + c * n_products * std::size_t(lanes);
                    if (diagonal) {
                        for (std::size_t k = 0; k < width; ++k) out_c[k] += xi[k] * xj[k];
                        continue;
                    }
                    for (std::size_t p = 0; p < n_products; ++p) {
                        const Product& pr = plan.products[p];
                        double* out = out_c + p * std::size_t(lanes);
                        const double* ai = xi + std::size_t(pr.a) * std::size_t(lanes);
                        const double* bj = xj + std::size_t(pr.b) * std::size_t(lanes);
                        if (!pr.cross) {
                            for (int b = 0; b < lanes; ++b) out[b] += ai[b] * bj[b];
                            continue;
                        }
                        const double* bi = xi + std::size_t(pr.b) * std::size_t(lanes);
                        const double* aj = xj + std::size_t(pr.a) * std::size_t(lanes);
                        for (int b = 0; b < lanes; ++b) out[b] += ai[b] * bj[b] + bi[b] * aj[b];
                    }
                }
            }
        }
    }
}

void pair_pass_portable(const Sites& sites, const Dataset& data, const ClassTable& classes, const Plan& plan,
                        const Batch& batch, std::pair<int, int> rows, double* sums) {
    pair_pass_body(sites, data, classes, plan, batch, rows, sums);
}

#if VARISP_X86
// The same operations in the same order, four lanes to an instruction (no fused
// multiply-add: the results are the same bits).
[[gnu::target("avx2")]] void pair_pass_avx2(const Sites& sites, const Dataset& data,
                                            const ClassTable& classes, const Plan& plan, const Batch& batch,
                                            std::pair<int, int> rows, double* sums) {
    pair_pass_body(sites, data, classes, plan, batch, rows, sums);
}
#endif

void pair_pass(const Sites& sites, const Dataset& data, const ClassTable& classes, const Plan& plan,
               const Batch& batch, std::pair<int, int> rows, double* sums) {
#if VARISP_X86
    if (avx2_kernels()) {
        pair_pass_avx2(sites, data, classes, plan, batch, rows, sums);
        return;
    }
#endif
    pair_pass_portable(sites, data, classes, plan, batch, rows, sums);
}

// What every arrangement's statistics are formed from, fixed for a run, and the matrices
// each arrangement's statistics pass through on their way to permstat.
struct LargeRun {
    const PermutationJob& job;
    std::vector<double> weights;   // per valid variable: its variance, the weighted average's weight
    float weight_sum = 0.0f;
    std::vector<EqualValues> equal;   // per valid variable, for the classes whose c is exactly 0
    // Places (exact coordinates) for the sums of class 1: the individuals at each.
    std::map<std::pair<double, double>, std::vector<int>> place_of;
    std::vector<FMatrix> moran;
    FMatrix geary;
    PermutedStatistics permstat;
};

LargeRun make_large_run(const PermutationJob& job) {
    const Dataset& data = job.data;
    const Observed& observed = job.observed;
    LargeRun run{job,
                 {},
                 0.0f,
                 {},
                 {},
                 make_moran(data.nvar, job.classes.nclass, 1),
                 std::move(make_moran(data.nvar, job.classes.nclass, 1)[0]),
                 make_permstat(job)};
    double weight_total = 0.0;
    for (int k : observed.large.variables.valid) {
        run.weights.push_back(double(observed.variance[0][k]));
        weight_total += run.weights.back();
    }
    run.weight_sum = float(weight_total);
    if (observed.extra) {
        for (int k : observed.large.variables.valid) run.equal.push_back(equal_values_of(data, k));
    }
    for (int i = 0; i < data.nind; ++i) run.place_of[{data.xcoord[i], data.ycoord[i]}].push_back(i);
    return run;
}

// How a scheme's batches are laid out: what the pair pass sums, over which sites, in how many
// lanes and pieces of rows.
struct SchemeLayout {
    Plan plan;
    Sites sites;
    std::vector<int> site_of;   // per individual: its site, or -1
    int lanes = 4;
    bool pass = false;   // the scheme's statistics need a pass over the pairs
    std::vector<int> pieces;
    std::size_t sums_size = 0;   // one piece's sums: products x classes x lanes
};

SchemeLayout scheme_layout(const PermutationJob& job, int scheme) {
    const Dataset& data = job.data;
    const int n = data.nind;
    SchemeLayout l;
    const bool groups = scheme == 2;
    l.plan = make_plan(job.observed, groups);
    // Sites: every individual's position, or the first individuals of the groups.
    if (groups) {
        const LocationGroups g = locationgroups(data, false);
        for (int h = 0; h < g.nloc[0]; ++h) l.sites.position.push_back(g.groupstart[0][h]);
        std::sort(l.sites.position.begin(), l.sites.position.end());
    } else {
        for (int i = 0; i < n; ++i) l.sites.position.push_back(i);
    }
    l.site_of.assign(std::size_t(n), -1);
    for (std::size_t k = 0; k < l.sites.position.size(); ++k) {
        const int i = l.sites.position[k];
        l.site_of[std::size_t(i)] = int(k);
        l.sites.x.push_back(data.xcoord[i]);
        l.sites.y.push_back(data.ycoord[i]);
    }
    const std::size_t n_sites = l.sites.position.size();
    const std::size_t nvec = l.plan.vecs.size();
    // Lanes: a site's values about 2 KiB (a tile of sites in the cache), a multiple of 4
    // from 4 to 128, and the batch within 256 MiB.
    const std::size_t fit =
        (std::size_t(256) << 20) / std::max<std::size_t>(1, n_sites * nvec * sizeof(double));
    l.lanes = int(std::clamp<std::size_t>(
        std::min<std::size_t>(fit, 256 / std::max<std::size_t>(nvec, 1)) / 4 * 4, 4, 128));
    l.pass = scheme != 1 && job.classes.nclass > 0 && !l.plan.vecs.empty();
    l.pieces = row_pieces(int(n_sites));
    l.sums_size =
        l.plan.products.size() * std::size_t(std::max(job.classes.nclass, 0)) * std::size_t(l.lanes);
    return l;
}

// The values of the first count arrangements at their sites, lane by lane.
void fill_batch(const PermutationJob& job, const SchemeLayout& l,
                const std::vector<std::vector<int>>& position_of, int count, Batch& batch) {
    const LargeVariables& sv = job.observed.large.variables;
    const std::size_t nvec = l.plan.vecs.size(), lanes = std::size_t(l.lanes);
    batch.lanes = l.lanes;
    batch.values.assign(l.sites.position.size() * nvec * lanes, 0.0);
    for (int b = 0; b < count; ++b) {
        for (int i = 0; i < job.data.nind; ++i) {
            const int s = l.site_of[std::size_t(position_of[std::size_t(b)][std::size_t(i)])];
            double* at = &batch.values[std::size_t(s) * nvec * lanes];
            for (std::size_t v = 0; v < nvec; ++v) {
                const Vec& vec = l.plan.vecs[v];
                const double z = vec.variable < 0 ? 0.0 : sv.z[std::size_t(vec.variable)][std::size_t(i)];
                if (vec.variable >= 0 && std::isnan(z)) continue;
                const double value = vec.kind == Kind::z ? z : vec.kind == Kind::squares ? z * z : 1.0;
                at[v * lanes + std::size_t(b)] += value;
            }
        }
    }
}

// The batch's sums over the pairs: each piece of rows on a thread into its own sums, then the
// pieces added in order (the same bits on any number of threads).
void batch_sums(const PermutationJob& job, const SchemeLayout& l, const Batch& batch,
                std::vector<double>& piece_sums, std::vector<double>& sums) {
    const int n_pieces = int(l.pieces.size()) - 1;
    std::fill(piece_sums.begin(), piece_sums.end(), 0.0);
    parallel_for(std::max(job.threads, 1), n_pieces, [&](int piece, int) {
        pair_pass(l.sites, job.data, job.classes, l.plan, batch,
                  {l.pieces[std::size_t(piece)], l.pieces[std::size_t(piece) + 1]},
                  &piece_sums[std::size_t(piece) * l.sums_size]);
    });
    std::fill(sums.begin(), sums.end(), 0.0);
    for (int piece = 0; piece < n_pieces; ++piece) {
        const double* from = &piece_sums[std::size_t(piece) * l.sums_size];
        for (std::size_t k = 0; k < l.sums_size; ++k) sums[k] += from[k];
    }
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
    for (const auto& entry : run.place_of) {
        double zs = 0.0, zz = 0.0, e = 0.0;
        for (int q : entry.second) {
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
ClassSums pass_sums(const PermutationJob& job, const SchemeLayout& l, const Lane& lane, std::size_t v,
                    int c) {
    const Observed& observed = job.observed;
    const auto sum_of = [&](int product) {
        return lane
            .sums[(std::size_t(c) * l.plan.products.size() + std::size_t(product)) * std::size_t(l.lanes) +
                  std::size_t(lane.b)];
    };
    ClassSums cs;
    cs.s = sum_of(l.plan.s[v]);
    cs.pairs = l.plan.n[v] >= 0 ? sum_of(l.plan.n[v]) : double(job.classes.npairs[0][c + 1]);
    if (observed.extra && l.plan.l[v] >= 0) {
        cs.squares = sum_of(l.plan.l[v]) - 2.0 * cs.s;
    } else if (observed.extra) {   // one individual per site, every value present
        const std::vector<double>& z =
            observed.large.variables.z[std::size_t(observed.large.variables.valid[v])];
        const auto nc = std::size_t(job.classes.nclass);
        double sq = 0.0;
        for (int i = 0; i < job.data.nind; ++i) {
            const double zi = z[std::size_t(i)];
            sq += zi * zi * observed.large.degree[std::size_t(lane.where[i]) * nc + std::size_t(c)];
        }
        cs.squares = sq - 2.0 * cs.s;
    }
    return cs;
}

// The averages over the variables of every class, when every pair has every coefficient.
void average_rows(LargeRun& run, const std::vector<double>& class_i) {
    const LargeVariables& sv = run.job.observed.large.variables;
    const int nclass = run.job.classes.nclass;
    const auto nc = std::size_t(std::max(nclass, 0));
    FMatrix& m = run.moran[0];
    for (int c = 0; c < nclass; ++c) {
        double unweighted = 0.0, weighted = 0.0;
        bool defined = sv.averages_linear && !sv.valid.empty();
        for (std::size_t v = 0; v < sv.valid.size() && defined; ++v) {
            const double iv = class_i[v * nc + std::size_t(c)];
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
void lane_statistics(LargeRun& run, const SchemeLayout& l, const Lane& lane, int scheme) {
    const PermutationJob& job = run.job;
    const LargeVariables& sv = job.observed.large.variables;
    const int nclass = job.classes.nclass;
    const auto nc = std::size_t(std::max(nclass, 0));
    const auto class_of = [&](int p, int q) { return class_of_places(job.data, job.classes, p, q); };
    FMatrix& m = run.moran[0];
    std::vector<double> class_i(sv.valid.size() * nc, std::nan(""));
    for (std::size_t v = 0; v < sv.valid.size(); ++v) {
        const int k = sv.valid[v];
        const double nk = sv.count[v];
        for (int c = 0; c < (scheme == 1 ? std::min(nclass, 1) : nclass); ++c) {
            const ClassSums cs = scheme == 1 ? place_sums(run, sv.z[std::size_t(k)], lane.standing)
                                             : pass_sums(job, l, lane, v, c);
            const double i_value = cs.pairs == 0.0 ? std::nan("") : cs.s / cs.pairs + 1.0 / (nk - 1.0);
            class_i[v * nc + std::size_t(c)] = i_value;
            m[k][c + 1] = std::isnan(i_value) ? kMissingCode : float(i_value);
            if (!job.observed.extra) continue;
            // squares + 2 s = Σ (z_i² + z_j²)
            float value =
                cs.pairs == 0.0 ? kMissingCode : geary_of(nk, cs.squares + 2.0 * cs.s, cs.pairs, m[k][c + 1]);
            if (cs.pairs != 0.0 && std::fabs(value) < kGearyNearZero &&
                class_joins_equal_values(run.equal[v], lane.where, c + 1, class_of))
                value = 0.0f;
            run.geary[k][c + 1] = value;
        }
    }
    if (job.data.nvar >= 2) average_rows(run, class_i);
}

// One scheme's permutations s.first..s.last: draw(position_of) fills the next arrangement.
template <class Draw>
void run_scheme(LargeRun& run, Draw&& draw, SchemeRun s, const Progress& progress) {
    const int scheme = s.scheme;
    const PermutationJob& job = run.job;
    const int n = job.data.nind;
    const SchemeLayout l = scheme_layout(job, scheme);
    const int n_pieces = int(l.pieces.size()) - 1;
    std::vector<double> piece_sums(l.pass ? std::size_t(n_pieces) * l.sums_size : 0), sums(l.sums_size);
    Batch batch;
    batch.lanes = l.lanes;
    std::vector<std::vector<int>> position_of(static_cast<std::size_t>(l.lanes),
                                              std::vector<int>(static_cast<std::size_t>(n)));
    std::vector<int> standing(static_cast<std::size_t>(n));
    for (int first = s.first; first <= s.last; first += l.lanes) {
        const int count = std::min(l.lanes, s.last - first + 1);
        for (int b = 0; b < count; ++b) draw(position_of[std::size_t(b)].data());
        if (l.pass) {
            fill_batch(job, l, position_of, count, batch);
            batch_sums(job, l, batch, piece_sums, sums);
        }
        for (int b = 0; b < count; ++b) {
            const int* where = position_of[std::size_t(b)].data();
            if (scheme == 1) {   // one individual per position: who stands at each
                for (int i = 0; i < n; ++i) standing[std::size_t(where[i])] = i;
            }
            lane_statistics(run, l, Lane{b, where, standing, sums}, scheme);
            store_statistics(job, run.moran, first + b, scheme, run.permstat);
            if (job.observed.has_geary)
                store_permuted(run.geary, job.data.nvar, job.classes.nclass, Slot{first + b, scheme},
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
