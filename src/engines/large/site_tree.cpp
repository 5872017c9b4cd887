/*
 * Builds a binary tree over sites by recursive median splits, then cuts the set of all site pairs
 * into tasks for summing. Building permutes one shared index array in place, so each node is a
 * contiguous range of it and its children are the two halves. The cutting starts from the root
 * paired with itself and descends until a pair of nodes is small enough, cannot be split, or lies
 * wholly in one distance class. The tree must be complete before tasks are made, because tasks
 * refer to nodes by index.
 */
#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include "engines/large/site_tree.h"

#include <algorithm>
#include <numeric>

namespace varisp {

namespace {

// Node of the sites tree.order[lo..hi-1], then its children, depth first.
int add_node(SiteTree& tree, const std::vector<double>& x, const std::vector<double>& y,
             std::pair<int, int> range, int leaf_size) {
    // The range must hold at least one site, since the box starts from the site at lo.
    const auto [lo, hi] = range;
    SiteNode node{lo, hi, -1, -1, x[std::size_t(tree.order[std::size_t(lo)])], 0.0, 0.0, 0.0};
    node.x1 = node.x0;
    node.y0 = node.y1 = y[std::size_t(tree.order[std::size_t(lo)])];
    for (int k = lo; k < hi; ++k) {
        const auto s = std::size_t(tree.order[std::size_t(k)]);
        node.x0 = std::min(node.x0, x[s]), node.x1 = std::max(node.x1, x[s]);
        node.y0 = std::min(node.y0, y[s]), node.y1 = std::max(node.y1, y[s]);
    }
    const int at = int(tree.nodes.size());
    tree.nodes.push_back(node);
    if (hi - lo <= leaf_size) {   // a leaf's sites in the order given, whatever the library's sort
        std::sort(tree.order.begin() + lo, tree.order.begin() + hi);
        return at;
    }
    // The median along the wider side; ties broken by the site's number, so that the tree
    // depends on the coordinates alone.
    const std::vector<double>& along = node.x1 - node.x0 >= node.y1 - node.y0 ? x : y;
    // Five sites from lo = 0 give mid = 2, halves of 2 and 3. Neither half is empty once a range
    // has two sites.
    const int mid = lo + (hi - lo) / 2;
    std::nth_element(tree.order.begin() + lo, tree.order.begin() + mid, tree.order.begin() + hi,
                     [&](int p, int q) {
                         const double vp = along[std::size_t(p)], vq = along[std::size_t(q)];
                         return vp < vq || (vp == vq && p < q);
                     });
    const int left = add_node(tree, x, y, {lo, mid}, leaf_size);
    const int right = add_node(tree, x, y, {mid, hi}, leaf_size);
    // The children are linked through the index, because the recursive calls grow the vector and
    // may move its nodes.
    tree.nodes[std::size_t(at)].left = left;
    tree.nodes[std::size_t(at)].right = right;
    return at;
}

// Counted in double: 100000 sites paired among themselves make 4999950000 pairs, beyond a 32-bit
// int.
double pairs_of(const SiteTree& tree, int a, int b) {
    const double na = tree.nodes[std::size_t(a)].size(), nb = tree.nodes[std::size_t(b)].size();
    return a == b ? 0.5 * na * (na - 1.0) : na * nb;
}

void add_tasks(const SiteTree& tree, const NodePairClass& whole, std::pair<int, int> ab, double max_pairs,
               std::vector<NodePairTask>& tasks) {
    const auto [a, b] = ab;
    const SiteNode& na = tree.nodes[std::size_t(a)];
    const SiteNode& nb = tree.nodes[std::size_t(b)];
    const double pairs = pairs_of(tree, a, b);
    // Two leaves, or two nodes of one class, become a task even above max_pairs.
    if (pairs <= max_pairs || (na.leaf() && nb.leaf()) || (a != b && whole(na, nb) > 0)) {
        // A leaf of one site paired with itself has no pairs and yields no task.
        if (pairs > 0.0) tasks.push_back({a, b, pairs});
        return;
    }
    // Left-right is taken once, not mirrored: 10 sites split 5 and 5 give 10 + 25 + 10 = 45 pairs.
    if (a == b) {
        add_tasks(tree, whole, {na.left, na.left}, max_pairs, tasks);
        add_tasks(tree, whole, {na.left, na.right}, max_pairs, tasks);
        add_tasks(tree, whole, {na.right, na.right}, max_pairs, tasks);
    } else if (nb.leaf() || (!na.leaf() && na.size() >= nb.size())) {
        add_tasks(tree, whole, {na.left, b}, max_pairs, tasks);
        add_tasks(tree, whole, {na.right, b}, max_pairs, tasks);
    } else {
        add_tasks(tree, whole, {a, nb.left}, max_pairs, tasks);
        add_tasks(tree, whole, {a, nb.right}, max_pairs, tasks);
    }
}

}   // namespace

SiteTree make_site_tree(const std::vector<double>& x, const std::vector<double>& y, int leaf_size) {
    SiteTree tree;
    tree.order.resize(x.size());
    std::iota(tree.order.begin(), tree.order.end(), 0);
    // With a leaf size of 0, a single site would be split into nothing and itself without end.
    if (!x.empty()) add_node(tree, x, y, {0, int(x.size())}, std::max(leaf_size, 1));
    return tree;
}

NodePairClass::NodePairClass(Distance kind, const DVector& maxdist, int last) {
    decides_ = kind == Distance::euclidean;
    for (int c = 1; c <= last; ++c) {
        decides_ = decides_ && (c == 1 || maxdist[c] >= maxdist[c - 1]);
        // Squaring a bound of -2 would give 4 and wrongly put a distance of 1 below it; -1 lies
        // below every square.
        squares_.push_back(maxdist[c] < 0.0 ? -1.0 : maxdist[c] * maxdist[c]);
    }
}

std::vector<NodePairTask> node_pair_tasks(const SiteTree& tree, const NodePairClass& whole,
                                          double max_pairs) {
    std::vector<NodePairTask> tasks;
    if (!tree.nodes.empty()) add_tasks(tree, whole, {0, 0}, max_pairs, tasks);
    return tasks;
}

}   // namespace varisp
