// varisp_tree_counts FILE [LEAF]: how the large engine's permutation pass covers the pairs of a
// data file's places (the analysis over all individuals, every individual its own site): the
// pairs summed one by one (in pairs of leaves that straddle a bound), the pairs of nodes
// summed as products of node sums and the pairs inside them, with the file's classes (an
// equal-count definition is found as the program finds it) and a tree of leaves of at most
// LEAF sites (8, the engine's). The counts depend on the places and bounds alone.
#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engines/large/site_tree.h"
#include "input/dataset.h"
#include "spatial/classes.h"
#include "varisp.h"

using namespace varisp;

// The node-pair rule of the file's classes. Bounds of the file that no distance can pass (the
// last at least the diagonal of the places' box) and no shared place are the classes
// themselves: taken as they are, without the class pass over every pair, which takes most
// of an hour at a million places. Otherwise the classes as the program makes them.
NodePairClass tree_classes(const Dataset& data, const std::vector<double>& x, const std::vector<double>& y) {
    const auto [x0, x1] = std::minmax_element(x.begin(), x.end());
    const auto [y0, y1] = std::minmax_element(y.begin(), y.end());
    const double diagonal = std::hypot(*x1 - *x0, *y1 - *y0);
    if (data.distance == Distance::euclidean && data.nintervals > 0 &&
        data.bounds[data.nintervals] > diagonal * (1.0 + 1e-9) && describe(data).locations == data.nind) {
        std::printf("classes: the file's %d bounds\n", data.nintervals);
        return NodePairClass(data.distance, data.bounds, data.nintervals - 1);
    }
    const ClassesPtr classes = make_classes(data, {});
    std::printf("classes: %d, as the program makes them\n", classes->nclass);
    return NodePairClass(data.distance, classes->maxdist, classes->nclass - 1);
}

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: varisp_tree_counts FILE [LEAF]\n");
        return 2;
    }
    const int leaf = argc > 2 ? std::atoi(argv[2]) : 8;
    const DatasetPtr data = read_dataset(argv[1], Distance::euclidean, true);
    std::vector<double> x(data->xcoord.data(), data->xcoord.data() + data->nind);
    std::vector<double> y(data->ycoord.data(), data->ycoord.data() + data->nind);
    const NodePairClass whole_class = tree_classes(*data, x, y);
    const auto start = std::chrono::steady_clock::now();
    const SiteTree tree = make_site_tree(x, y, leaf);
    double one_by_one = 0.0, node_pairs = 0.0, in_node_pairs = 0.0, leaf_pairs = 0.0;
    const auto whole = [&](int a, int b, int) {
        node_pairs += 1.0;
        in_node_pairs +=
            double(tree.nodes[std::size_t(a)].size()) * double(tree.nodes[std::size_t(b)].size());
    };
    const auto leaves = [&](int a, int b) {
        const double na = tree.nodes[std::size_t(a)].size(), nb = tree.nodes[std::size_t(b)].size();
        leaf_pairs += 1.0;
        one_by_one += a == b ? 0.5 * na * (na - 1.0) : na * nb;
    };
    const std::vector<NodePairTask> tasks = node_pair_tasks(tree, whole_class, 1.0e6);
    std::vector<std::pair<int, int>> stack;
    for (const NodePairTask& task : tasks) visit_node_pairs(tree, whole_class, task, stack, whole, leaves);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double all = 0.5 * double(data->nind) * double(data->nind - 1);
    std::printf("individuals %d leaf %d\n", data->nind, leaf);
    std::printf(
        "pairs %.4g: one by one %.4g (%.1f %%) in %.4g pairs of leaves; %.4g node pairs holding %.4g\n", all,
        one_by_one, 100.0 * one_by_one / all, leaf_pairs, node_pairs, in_node_pairs);
    std::printf("tree and traversal %.2f s; products per arrangement and product %.4g (%.1f times fewer)\n",
                seconds, one_by_one + node_pairs, all / (one_by_one + node_pairs));
    return in_node_pairs + one_by_one == all ? 0 : 1;
}
