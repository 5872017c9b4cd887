// A tree over sites (places on the plane) for sums over all pairs of sites: pairs of nodes
// whose every pair lies in one distance class are summed as products of node sums, only the
// pairs of leaves that straddle a bound pair by pair.
#pragma once

#include <cmath>
#include <utility>
#include <vector>

#include "input/dataset.h"
#include "numeric/offset_array.h"

namespace varisp {

// Node k holds the sites lo..hi-1 of the tree's order and their bounding box; a leaf has
// left = right = -1. Nodes are numbered depth first, the root 0, every child after its parent.
struct SiteNode {
    int lo, hi;
    int left = -1, right = -1;
    double x0, x1, y0, y1;
    bool leaf() const { return left < 0; }
    int size() const { return hi - lo; }
};

struct SiteTree {
    std::vector<SiteNode> nodes;
    std::vector<int> order;   // order[k]: the site (as given) at position k of the tree
};

// Splits the sites at the median of the wider side of each box until a node holds at most
// leaf_size sites; the same tree for the same coordinates, whatever the machine.
SiteTree make_site_tree(const std::vector<double>& x, const std::vector<double>& y, int leaf_size);

// The squares of the least and the greatest distance between a place of node a and one of
// node b, from their boxes (before any rounding margin).
[[gnu::always_inline]] inline std::pair<double, double> squared_distance_range(const SiteNode& a,
                                                                               const SiteNode& b) {
    const double gx = std::max({0.0, a.x0 - b.x1, b.x0 - a.x1});
    const double gy = std::max({0.0, a.y0 - b.y1, b.y0 - a.y1});
    const double wx = std::max(a.x1 - b.x0, b.x1 - a.x0), wy = std::max(a.y1 - b.y0, b.y1 - a.y0);
    return {gx * gx + gy * gy, wx * wx + wy * wy};
}

// The one class of every pair between two nodes, as the passes over the pairs class the
// distance they compute: 1 + the number of bounds maxdist[1..last] below it. Decided only
// where it is certain: Euclidean distances and ascending bounds, with a margin far beyond the
// rounding of any computed distance; 0 (not whole) otherwise.
class NodePairClass {
public:
    NodePairClass() : decides_(false) {}   // decides nothing: every pair taken one by one
    NodePairClass(Distance kind, const DVector& maxdist, int last);
    // Compared as squares: d > b is d² > b² for a bound b >= 0, and true for any b < 0.
    [[gnu::always_inline]] int operator()(const SiteNode& a, const SiteNode& b) const {
        if (!decides_) return 0;
        const auto [near2, far2] = squared_distance_range(a, b);
        const double near = near2 * (1.0 - 1e-9), far = far2 * (1.0 + 1e-9);
        int below_near = 1, below_far = 1;
        for (const double b2 : squares_) below_near += near > b2 ? 1 : 0, below_far += far > b2 ? 1 : 0;
        return below_near == below_far ? below_near : 0;
    }

private:
    std::vector<double> squares_;   // per bound b: b², or -1 when b < 0
    bool decides_ = true;
};

// A share of the pairs of sites: the pairs between nodes a and b (a == b: the pairs within
// a), about `pairs` of them.
struct NodePairTask {
    int a, b;
    double pairs;
};

// The pairs of all sites cut into tasks of at most about max_pairs pairs, in an order fixed
// by the tree (the pairs between two nodes of one class are one task however many they are).
std::vector<NodePairTask> node_pair_tasks(const SiteTree& tree, const NodePairClass& whole, double max_pairs);

// Visits the pairs of a task: whole(a, b, c) for each pair of nodes whose pairs all lie in
// class c, leaves(a, b) for each pair of
// leaves to take pair by pair (a == b: the pairs within the leaf). Together they cover every pair of sites
// once, in an order fixed by the tree. stack: scratch, kept by the caller between calls. Inlined, so that the
// loops of the callbacks take the caller's instruction set.
template <class Whole, class Leaves>
[[gnu::always_inline]] inline void visit_node_pairs(const SiteTree& tree, const NodePairClass& whole_class,
                                                    NodePairTask task,
                                                    std::vector<std::pair<int, int>>& stack, Whole&& whole,
                                                    Leaves&& leaves) {
    stack.assign(1, {task.a, task.b});
    while (!stack.empty()) {
        const auto ab = stack.back();
        stack.pop_back();
        const SiteNode& na = tree.nodes[std::size_t(ab.first)];
        const SiteNode& nb = tree.nodes[std::size_t(ab.second)];
        if (ab.first == ab.second) {
            if (na.leaf()) {
                leaves(ab.first, ab.first);
            } else {   // the first pushed is visited last
                stack.push_back({na.right, na.right});
                stack.push_back({na.left, na.right});
                stack.push_back({na.left, na.left});
            }
            continue;
        }
        if (const int c = whole_class(na, nb); c > 0) {
            whole(ab.first, ab.second, c);
        } else if (na.leaf() && nb.leaf()) {
            leaves(ab.first, ab.second);
        } else if (nb.leaf() || (!na.leaf() && na.size() >= nb.size())) {
            stack.push_back({na.right, ab.second});
            stack.push_back({na.left, ab.second});
        } else {
            stack.push_back({ab.first, nb.right});
            stack.push_back({ab.first, nb.left});
        }
    }
}

}   // namespace varisp
