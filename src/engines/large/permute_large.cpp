#include "numeric/fp_contract.h"   // first: no fused multiply-add below
#include "numeric/vectorised.h"    // second: the passes vectorised whatever the flags

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "engines/large/large.h"
#include "engines/large/site_tree.h"
#include "numeric/cpu.h"
#include "numeric/layout.h"
#include "numeric/missing.h"
#include "numeric/parallel.h"
#include "spatial/distances.h"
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
// The sum over the pairs p < q of a class of a_p b_q, and with cross also of b_p a_q. A
// product without cross is of a vector with itself (a == b): the tree's passes take a pair's
// two sites in either order.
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
Plan make_plan(const PermutationJob& job, bool groups) {
    const LargeVariables& sv = large_tables(job.tables).variables;
    const Observed& observed = job.observed;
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
    std::vector<double> node_sums;   // the values summed over the sites of each node of the tree
};

// The coordinates of the sites, side by side for the loops over pairs.
struct Sites {
    std::vector<int> position;   // the individual (as read) whose place a site is
    std::vector<double> x, y;
};

// A leaf of the sites' tree holds at most this many sites. Smaller leaves leave fewer pairs to
// take one by one and more pairs of nodes to visit: on 25,000 and 100,000 uniform places with
// 10 classes, leaves of 2 made the fewest products (3.3 % of the pairs one by one at 100,000)
// and the fastest tests (bench/tree_counts.cpp counts them).
constexpr int kLeafSites = 2;

// What a pass over the pairs of sites reads: the sites in the tree's order, the tree, the
// batch's values at every site and their sums at every node ([node * width + vec * lanes +
// lane], width = vecs x lanes).
struct PassInput {
    const Sites& sites;
    const SiteTree& tree;
    const NodePairClass& whole_class;
    Distance kind;
    const ClassTable& classes;
    const Plan& plan;
    const Batch& batch;
    const std::vector<double>& node_sums;
};

// Whether every product is a vector with itself, in the order of the vectors: then one loop
// over a site's values does them all.
bool diagonal_plan(const Plan& plan) {
    bool diagonal = plan.products.size() == plan.vecs.size();
    for (std::size_t p = 0; p < plan.products.size() && diagonal; ++p) {
        const Product& pr = plan.products[p];
        diagonal = !pr.cross && pr.a == int(p) && pr.b == int(p);
    }
    return diagonal;
}

// out_c[product * lanes + lane] += the products of the values xi and xj of two sites, or of
// two nodes' sums: Σ a_p b_q over the pairs between them (and Σ b_p a_q with cross).
[[gnu::always_inline]] inline void add_products(const Plan& plan, bool diagonal, int lanes, const double* xi,
                                                const double* xj, double* out_c) {
    const std::size_t width = plan.vecs.size() * std::size_t(lanes);
    if (diagonal) {
        for (std::size_t k = 0; k < width; ++k) out_c[k] += xi[k] * xj[k];
        return;
    }
    for (std::size_t p = 0; p < plan.products.size(); ++p) {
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

// The pairs between two leaves (a == b: within one) site by site: a run of distances and
// their classes, in loops the compiler vectorises, then the products of every arrangement
// (diagonal: diagonal_plan(in.plan), decided once per pass).
[[gnu::always_inline]] inline void leaf_pairs(const PassInput& in, const RunClasses& classes_of,
                                              std::pair<int, int> leaves, bool diagonal, double* sums) {
    const auto [a, b] = leaves;
    const SiteNode& na = in.tree.nodes[std::size_t(a)];
    const SiteNode& nb = in.tree.nodes[std::size_t(b)];
    const int lanes = in.batch.lanes;
    const std::size_t width = in.plan.vecs.size() * std::size_t(lanes);
    const std::size_t stride = in.plan.products.size() * std::size_t(lanes);
    constexpr int kRun = 8;   // room for a leaf's run (and the vector loops over it)
    static_assert(kLeafSites <= kRun);
    double dist[kRun];
    int cls[kRun];
    for (int i = na.lo; i < na.hi; ++i) {
        const int j0 = a == b ? i + 1 : nb.lo, span = nb.hi - j0;
        if (span <= 0) continue;
        run_distances(in.kind, in.sites.x[std::size_t(i)], in.sites.y[std::size_t(i)],
                      &in.sites.x[std::size_t(j0)], &in.sites.y[std::size_t(j0)], span, dist);
        classes_of(dist, span, cls);
        const double* xi = &in.batch.values[std::size_t(i) * width];
        for (int j = 0; j < span; ++j) {
            const double* xj = &in.batch.values[std::size_t(j0 + j) * width];
            add_products(in.plan, diagonal, lanes, xi, xj, sums + std::size_t(cls[j] - 1) * stride);
        }
    }
}

// sums[(c * products + product) * lanes + lane] over the pairs of sites of tasks
// first..last-1: the pairs between two nodes of one class as products of the nodes' sums,
// the rest leaf by leaf.
[[gnu::always_inline]] inline void pass_body(const PassInput& in, const std::vector<NodePairTask>& tasks,
                                             std::pair<int, int> range, double* sums) {
    const RunClasses classes_of(in.classes.maxdist, in.classes.nclass - 1);
    const int lanes = in.batch.lanes;
    const std::size_t width = in.plan.vecs.size() * std::size_t(lanes);
    const std::size_t stride = in.plan.products.size() * std::size_t(lanes);
    const bool diagonal = diagonal_plan(in.plan);
    // Inlined, as the traversal is, into the caller and its instruction set.
    const auto whole = [&](int a, int b, int c) __attribute__((always_inline)) {
        add_products(in.plan, diagonal, lanes, &in.node_sums[std::size_t(a) * width],
                     &in.node_sums[std::size_t(b) * width], sums + std::size_t(c - 1) * stride);
    };
    const auto leaves = [&](int a, int b) __attribute__((always_inline)) {
        leaf_pairs(in, classes_of, {a, b}, diagonal, sums);
    };
    std::vector<std::pair<int, int>> stack;
    for (int t = range.first; t < range.second; ++t)
        visit_node_pairs(in.tree, in.whole_class, tasks[std::size_t(t)], stack, whole, leaves);
}

void pass_portable(const PassInput& in, const std::vector<NodePairTask>& tasks, std::pair<int, int> range,
                   double* sums) {
    pass_body(in, tasks, range, sums);
}

#if VARISP_X86
// The same operations in the same order, four lanes to an instruction (no fused
// multiply-add: the results are the same bits).
[[gnu::target("avx2")]] void pass_avx2(const PassInput& in, const std::vector<NodePairTask>& tasks,
                                       std::pair<int, int> range, double* sums) {
    pass_body(in, tasks, range, sums);
}
#endif

void pair_pass(const PassInput& in, const std::vector<NodePairTask>& tasks, std::pair<int, int> range,
               double* sums) {
#if VARISP_X86
    if (avx2_kernels()) {
        pass_avx2(in, tasks, range, sums);
        return;
    }
#endif
    pass_portable(in, tasks, range, sums);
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
    const LargeVariables& sv = large_tables(job.tables).variables;
    for (int k : sv.valid) {
        run.weights.push_back(double(observed.variance[0][k]));
        weight_total += run.weights.back();
    }
    run.weight_sum = float(weight_total);
    if (observed.extra) {
        for (int k : sv.valid) run.equal.push_back(equal_values_of(data, k));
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
    SiteTree tree;       // over the sites, which stand in its order
    NodePairClass whole_class;
    std::vector<NodePairTask> tasks;
    std::vector<int> pieces;     // piece k: tasks pieces[k]..pieces[k+1]-1
    std::size_t sums_size = 0;   // one piece's sums: products x classes x lanes
};

// The sites of a scheme in the order of their tree, and the pairs of sites cut into tasks and
// the tasks into pieces of about 4 million pairs each: all fixed by the data alone, so that
// sums made piece by piece and added in piece order give the same bits on any number of
// threads.
void order_sites(const PermutationJob& job, SchemeLayout& l) {
    const Dataset& data = job.data;
    std::vector<double> x, y;
    for (const int i : l.sites.position) x.push_back(data.xcoord[i]), y.push_back(data.ycoord[i]);
    l.tree = make_site_tree(x, y, kLeafSites);
    const std::vector<int> given = l.sites.position;
    l.site_of.assign(std::size_t(data.nind), -1);
    l.sites = Sites{};
    for (std::size_t k = 0; k < given.size(); ++k) {
        const int i = given[std::size_t(l.tree.order[k])];
        l.site_of[std::size_t(i)] = int(k);
        l.sites.position.push_back(i);
        l.sites.x.push_back(data.xcoord[i]);
        l.sites.y.push_back(data.ycoord[i]);
    }
    l.whole_class = NodePairClass(data.distance, job.classes.maxdist, job.classes.nclass - 1);
    constexpr double kPiecePairs = 4.0e6;
    l.tasks = node_pair_tasks(l.tree, l.whole_class, kPiecePairs / 4.0);
    const int max_pieces = 4096;
    double total = 0.0;
    for (const NodePairTask& t : l.tasks) total += t.pairs;
    const double per_piece = std::max(kPiecePairs, total / max_pieces);
    l.pieces = {0};
    double done = 0.0;
    for (std::size_t t = 0; t < l.tasks.size(); ++t) {
        done += l.tasks[t].pairs;
        if (done >= per_piece * double(l.pieces.size()) || t + 1 == l.tasks.size())
            l.pieces.push_back(int(t) + 1);
    }
}

SchemeLayout scheme_layout(const PermutationJob& job, int scheme) {
    const Dataset& data = job.data;
    const int n = data.nind;
    SchemeLayout l;
    const bool groups = scheme == 2;
    l.plan = make_plan(job, groups);
    // Sites: every individual's position, or the first individuals of the groups.
    if (groups) {
        const LocationGroups g = locationgroups(data, false);
        for (int h = 0; h < g.nloc[0]; ++h) l.sites.position.push_back(g.groupstart[0][h]);
        std::sort(l.sites.position.begin(), l.sites.position.end());
    } else {
        for (int i = 0; i < n; ++i) l.sites.position.push_back(i);
    }
    order_sites(job, l);
    const std::size_t n_sites = l.sites.position.size();
    const std::size_t nvec = l.plan.vecs.size();
    // Lanes: a site's values about 5 KiB, a multiple of 4 from 4 to 128, and the batch within
    // 256 MiB (its node sums take about as much again). Every batch walks the tree once, so
    // data of several variables take more lanes than 2 KiB gave them (L2, 10 variables: 64
    // lanes, 68 -> 60 s); 256 lanes ran 25,000 places 1.2 times faster but 100,000 no faster,
    // with twice the memory.
    const std::size_t fit =
        (std::size_t(256) << 20) / std::max<std::size_t>(1, n_sites * nvec * sizeof(double));
    l.lanes = int(std::clamp<std::size_t>(
        std::min<std::size_t>(fit, 640 / std::max<std::size_t>(nvec, 1)) / 4 * 4, 4, 128));
    l.pass = scheme != 1 && job.classes.nclass > 0 && !l.plan.vecs.empty();
    l.sums_size =
        l.plan.products.size() * std::size_t(std::max(job.classes.nclass, 0)) * std::size_t(l.lanes);
    return l;
}

// The values of the first count arrangements at their sites, lane by lane.
void fill_batch(const PermutationJob& job, const SchemeLayout& l,
                const std::vector<std::vector<int>>& position_of, int count, Batch& batch) {
    const LargeVariables& sv = large_tables(job.tables).variables;
    const std::size_t nvec = l.plan.vecs.size(), lanes = std::size_t(l.lanes);
    batch.lanes = l.lanes;
    batch.values.assign(l.sites.position.size() * nvec * lanes, 0.0);
    for (int b = 0; b < count && !stop_asked(job.stop); ++b) {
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

// The sums of the batch's values over the sites of every node of the tree, children before
// their parents: [node * width + vec * lanes + lane].
void sum_nodes(const SchemeLayout& l, const Batch& batch, std::vector<double>& node_sums) {
    const std::size_t width = l.plan.vecs.size() * std::size_t(batch.lanes);
    node_sums.assign(l.tree.nodes.size() * width, 0.0);
    for (std::size_t k = l.tree.nodes.size(); k-- > 0;) {
        const SiteNode& node = l.tree.nodes[k];
        double* to = &node_sums[k * width];
        if (node.leaf()) {
            for (int s = node.lo; s < node.hi; ++s) {
                const double* from = &batch.values[std::size_t(s) * width];
                for (std::size_t w = 0; w < width; ++w) to[w] += from[w];
            }
            continue;
        }
        const double* left = &node_sums[std::size_t(node.left) * width];
        const double* right = &node_sums[std::size_t(node.right) * width];
        for (std::size_t w = 0; w < width; ++w) to[w] = left[w] + right[w];
    }
}

// The batch's sums over the pairs: each piece of tasks on a thread into its own sums, then the
// pieces added in order (the same bits on any number of threads).
void batch_sums(const PermutationJob& job, const SchemeLayout& l, Batch& batch,
                std::vector<double>& piece_sums, std::vector<double>& sums) {
    const int n_pieces = int(l.pieces.size()) - 1;
    sum_nodes(l, batch, batch.node_sums);
    const PassInput in{l.sites,     l.tree, l.whole_class, job.data.distance,
                       job.classes, l.plan, batch,         batch.node_sums};
    std::fill(piece_sums.begin(), piece_sums.end(), 0.0);
    parallel_for(std::max(job.threads, 1), n_pieces, [&](int piece, int) {
        if (stop_asked(job.stop)) return;   // the batch is then not used
        pair_pass(in, l.tasks, {l.pieces[std::size_t(piece)], l.pieces[std::size_t(piece) + 1]},
                  &piece_sums[std::size_t(piece) * l.sums_size]);
    });
    if (job.stop != nullptr) job.stop->check();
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
        const LargeTables& tables = large_tables(job.tables);
        const std::vector<double>& z = tables.variables.z[std::size_t(tables.variables.valid[v])];
        const auto nc = std::size_t(job.classes.nclass);
        double sq = 0.0;
        for (int i = 0; i < job.data.nind; ++i) {
            const double zi = z[std::size_t(i)];
            sq += zi * zi * tables.degree[std::size_t(lane.where[i]) * nc + std::size_t(c)];
        }
        cs.squares = sq - 2.0 * cs.s;
    }
    return cs;
}

// The averages over the variables of every class, when every pair has every coefficient.
void average_rows(LargeRun& run, const std::vector<double>& class_i) {
    const LargeVariables& sv = large_tables(run.job.tables).variables;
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
    const LargeVariables& sv = large_tables(job.tables).variables;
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
            if (job.stop != nullptr) job.stop->check();
            batch_sums(job, l, batch, piece_sums, sums);
        }
        for (int b = 0; b < count; ++b) {
            if (job.stop != nullptr && job.stop->poll()) job.stop->check();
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
