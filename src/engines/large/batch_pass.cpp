#include "numeric/fp_contract.h"   // first: no fused multiply-add below
#include "numeric/vectorised.h"    // second: the passes vectorised whatever the flags

#include "engines/large/batch_pass.h"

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

int add_vec(PassPlan& plan, SiteVector v) {
    for (std::size_t k = 0; k < plan.vecs.size(); ++k) {
        if (plan.vecs[k].kind == v.kind && plan.vecs[k].variable == v.variable) return int(k);
    }
    plan.vecs.push_back(v);
    return int(plan.vecs.size()) - 1;
}
int add_product(PassPlan& plan, SiteProduct p) {
    for (std::size_t k = 0; k < plan.products.size(); ++k) {
        const SiteProduct& q = plan.products[k];
        if (q.a == p.a && q.b == p.b && q.cross == p.cross) return int(k);
    }
    plan.products.push_back(p);
    return int(plan.products.size()) - 1;
}

// What the pair pass must sum for a scheme: with one individual per site (no groups) the
// pairs with two values of a complete variable are the class's pairs, and Geary's squares
// come from each site's pairs per class; else they need the pass too.
PassPlan make_plan(const PermutationJob& job, bool groups) {
    const LargeVariables& sv = large_tables(job.tables).variables;
    const Observed& observed = job.observed;
    PassPlan plan;
    for (std::size_t v = 0; v < sv.valid.size(); ++v) {
        const int k = sv.valid[v];
        const int z = add_vec(plan, {SiteKind::z, k});
        plan.s.push_back(add_product(plan, {z, z, false}));
        const bool counted = groups || !sv.complete[v];
        const int e = counted ? add_vec(plan, {SiteKind::present, sv.complete[v] ? -1 : k}) : -1;
        plan.n.push_back(counted ? add_product(plan, {e, e, false}) : -1);
        if (observed.extra && counted) {
            const int w = add_vec(plan, {SiteKind::squares, k});
            plan.l.push_back(add_product(plan, {w, e, true}));
        } else {
            plan.l.push_back(-1);
        }
    }
    return plan;
}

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
    const PassPlan& plan;
    const LaneBatch& batch;
    const std::vector<double>& node_sums;
};

// Where a piece of the pass adds its sums, and the node pairs it has still to visit (one stack
// per thread, kept from batch to batch).
struct PieceOut {
    double* sums;
    std::vector<std::pair<int, int>>* stack;
};

// Whether every product is a vector with itself, in the order of the vectors: then one loop
// over a site's values does them all.
bool diagonal_plan(const PassPlan& plan) {
    bool diagonal = plan.products.size() == plan.vecs.size();
    for (std::size_t p = 0; p < plan.products.size() && diagonal; ++p) {
        const SiteProduct& pr = plan.products[p];
        diagonal = !pr.cross && pr.a == int(p) && pr.b == int(p);
    }
    return diagonal;
}

// out_c[product * lanes + lane] += the products of the values xi and xj of two sites, or of
// two nodes' sums: Σ a_p b_q over the pairs between them (and Σ b_p a_q with cross).
[[gnu::always_inline]] inline void add_products(const PassPlan& plan, bool diagonal, int lanes,
                                                const double* xi, const double* xj, double* out_c) {
    const std::size_t width = plan.vecs.size() * std::size_t(lanes);
    if (diagonal) {
        for (std::size_t k = 0; k < width; ++k) out_c[k] += xi[k] * xj[k];
        return;
    }
    for (std::size_t p = 0; p < plan.products.size(); ++p) {
        const SiteProduct& pr = plan.products[p];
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
                      PointRun{&in.sites.x[std::size_t(j0)], &in.sites.y[std::size_t(j0)], span}, dist);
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
                                             std::pair<int, int> range, PieceOut out) {
    double* const sums = out.sums;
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
    // The thread's stack in a local while the piece runs (its capacity kept from batch to
    // batch): the threads' vectors lie side by side, and every push would write a cache line
    // that the other threads' pushes write too.
    std::vector<std::pair<int, int>> stack = std::move(*out.stack);
    for (int t = range.first; t < range.second; ++t)
        visit_node_pairs(in.tree, in.whole_class, tasks[std::size_t(t)], stack, whole, leaves);
    *out.stack = std::move(stack);
}

void pass_portable(const PassInput& in, const std::vector<NodePairTask>& tasks, std::pair<int, int> range,
                   PieceOut out) {
    pass_body(in, tasks, range, out);
}

#if VARISP_X86
// The same operations in the same order, four lanes to an instruction (no fused
// multiply-add: the results are the same bits).
[[gnu::target("avx2")]] void pass_avx2(const PassInput& in, const std::vector<NodePairTask>& tasks,
                                       std::pair<int, int> range, PieceOut out) {
    pass_body(in, tasks, range, out);
}
#endif

void pair_pass(const PassInput& in, const std::vector<NodePairTask>& tasks, std::pair<int, int> range,
               PieceOut out) {
#if VARISP_X86
    if (avx2_kernels()) {
        pass_avx2(in, tasks, range, out);
        return;
    }
#endif
    pass_portable(in, tasks, range, out);
}

}   // namespace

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

SchemeLayout scheme_layout(const PermutationJob& job, const SchemeRun& scheme) {
    const Dataset& data = job.data;
    const int n = data.nind;
    SchemeLayout l;
    const bool groups = scheme.scheme == Scheme::groups;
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
    l.pass = !scheme.class_one_only() && job.classes.nclass > 0 && !l.plan.vecs.empty();
    l.sums_size =
        l.plan.products.size() * std::size_t(std::max(job.classes.nclass, 0)) * std::size_t(l.lanes);
    return l;
}

// The values of the first count arrangements at their sites, lane by lane.
void fill_batch(const PermutationJob& job, const SchemeLayout& l,
                const std::vector<std::vector<int>>& position_of, int count, LaneBatch& batch) {
    const LargeVariables& sv = large_tables(job.tables).variables;
    const std::size_t nvec = l.plan.vecs.size(), lanes = std::size_t(l.lanes);
    batch.lanes = l.lanes;
    batch.values.assign(l.sites.position.size() * nvec * lanes, 0.0);
    for (int b = 0; b < count && !stop_asked(job.stop); ++b) {
        for (int i = 0; i < job.data.nind; ++i) {
            const int s = l.site_of[std::size_t(position_of[std::size_t(b)][std::size_t(i)])];
            double* at = &batch.values[std::size_t(s) * nvec * lanes];
            for (std::size_t v = 0; v < nvec; ++v) {
                const SiteVector& vec = l.plan.vecs[v];
                const double z = vec.variable < 0 ? 0.0 : sv.z[std::size_t(vec.variable)][std::size_t(i)];
                if (vec.variable >= 0 && std::isnan(z)) continue;
                const double value = vec.kind == SiteKind::z         ? z
                                     : vec.kind == SiteKind::squares ? z * z
                                                                     : 1.0;
                at[v * lanes + std::size_t(b)] += value;
            }
        }
    }
}

// The sums of the batch's values over the sites of every node of the tree, children before
// their parents: [node * width + vec * lanes + lane].
void sum_nodes(const SchemeLayout& l, const LaneBatch& batch, std::vector<double>& node_sums) {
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
void batch_sums(const PermutationJob& job, const SchemeLayout& l, LaneBatch& batch,
                std::vector<double>& piece_sums, std::vector<double>& sums) {
    const int n_pieces = int(l.pieces.size()) - 1;
    sum_nodes(l, batch, batch.node_sums);
    const PassInput in{l.sites,     l.tree, l.whole_class, job.data.distance,
                       job.classes, l.plan, batch,         batch.node_sums};
    std::fill(piece_sums.begin(), piece_sums.end(), 0.0);
    const int n_threads = std::max(job.threads, 1);
    if (batch.stacks.size() < std::size_t(n_threads)) batch.stacks.resize(std::size_t(n_threads));
    parallel_for(n_threads, n_pieces, [&](int piece, int thread) {
        if (stop_asked(job.stop)) return;   // the batch is then not used
        pair_pass(
            in, l.tasks, {l.pieces[std::size_t(piece)], l.pieces[std::size_t(piece) + 1]},
            PieceOut{&piece_sums[std::size_t(piece) * l.sums_size], &batch.stacks[std::size_t(thread)]});
    });
    if (job.stop != nullptr) job.stop->check();
    std::fill(sums.begin(), sums.end(), 0.0);
    for (int piece = 0; piece < n_pieces; ++piece) {
        const double* from = &piece_sums[std::size_t(piece) * l.sums_size];
        for (std::size_t k = 0; k < l.sums_size; ++k) sums[k] += from[k];
    }
}

}   // namespace varisp
