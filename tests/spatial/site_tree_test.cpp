#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include "engines/large/site_tree.h"

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "spatial/classes.h"
#include "spatial/distances.h"

namespace varisp {
namespace {

// Sites with a value each (NaN where missing) and the bounds of their classes.
struct Case {
    std::string name;
    Distance kind;
    std::vector<double> x, y, value;
    std::vector<double> bounds;   // maxdist[1..nclass]
};

// Per class: Σ a_p a_q over the pairs p < q (missing values as 0), the pairs with two values,
// the pairs, and Σ |a_p a_q|.
struct ClassSums {
    std::vector<double> s, two, pairs, size;
    explicit ClassSums(std::size_t nclass) : s(nclass), two(nclass), pairs(nclass), size(nclass) {}
};

double value_or_0(double v) { return std::isnan(v) ? 0.0 : v; }
double present(double v) { return std::isnan(v) ? 0.0 : 1.0; }

DVector maxdist_of(const Case& c) {
    DVector maxdist = dvector(0, int(c.bounds.size()) + 1);
    for (std::size_t k = 0; k < c.bounds.size(); ++k) maxdist[int(k) + 1] = c.bounds[k];
    return maxdist;
}

// Every pair one by one: its distance, its class as the passes over the pairs find it.
ClassSums pair_by_pair(const Case& c) {
    const DVector maxdist = maxdist_of(c);
    const int nclass = int(c.bounds.size());
    const RunClasses classes_of(maxdist, nclass - 1);
    ClassSums sums{std::size_t(nclass)};
    for (std::size_t p = 0; p < c.x.size(); ++p) {
        for (std::size_t q = p + 1; q < c.x.size(); ++q) {
            const double d = pair_distance(c.kind, c.x[p], c.y[p], c.x[q], c.y[q]);
            int cls = 0;
            classes_of(&d, 1, &cls);
            const auto k = std::size_t(cls - 1);
            const double term = value_or_0(c.value[p]) * value_or_0(c.value[q]);
            sums.s[k] += term;
            sums.size[k] += std::fabs(term);
            sums.two[k] += present(c.value[p]) * present(c.value[q]);
            sums.pairs[k] += 1.0;
        }
    }
    return sums;
}

// The same through the tree: node pairs of one class as products of node sums, the rest of
// the leaves pair by pair. whole_pairs counts the pairs summed as node products.
ClassSums through_tree(const Case& c, double& whole_pairs) {
    const DVector maxdist = maxdist_of(c);
    const int nclass = int(c.bounds.size());
    const SiteTree tree = make_site_tree(c.x, c.y, 8);
    const NodePairClass whole_class(c.kind, maxdist, nclass - 1);
    std::vector<double> sum_a(tree.nodes.size()), sum_e(tree.nodes.size());
    for (std::size_t k = 0; k < tree.nodes.size(); ++k) {
        for (int at = tree.nodes[k].lo; at < tree.nodes[k].hi; ++at) {
            const double v = c.value[std::size_t(tree.order[std::size_t(at)])];
            sum_a[k] += value_or_0(v), sum_e[k] += present(v);
        }
    }
    Case pairs = c;   // the leaves' own pairs, one by one
    ClassSums sums{std::size_t(nclass)};
    whole_pairs = 0.0;
    const auto whole = [&](int a, int b, int cls) {
        const auto k = std::size_t(cls - 1);
        const auto ua = std::size_t(a), ub = std::size_t(b);
        sums.s[k] += sum_a[ua] * sum_a[ub];
        sums.two[k] += sum_e[ua] * sum_e[ub];
        const double n = double(tree.nodes[ua].size()) * double(tree.nodes[ub].size());
        sums.pairs[k] += n;
        whole_pairs += n;
    };
    const RunClasses classes_of(maxdist, nclass - 1);
    const auto leaves = [&](int a, int b) {
        const SiteNode &na = tree.nodes[std::size_t(a)], &nb = tree.nodes[std::size_t(b)];
        for (int i = na.lo; i < na.hi; ++i) {
            for (int j = a == b ? i + 1 : nb.lo; j < nb.hi; ++j) {
                const auto p = std::size_t(tree.order[std::size_t(i)]),
                           q = std::size_t(tree.order[std::size_t(j)]);
                const double d = pair_distance(c.kind, c.x[p], c.y[p], c.x[q], c.y[q]);
                int cls = 0;
                classes_of(&d, 1, &cls);
                const auto k = std::size_t(cls - 1);
                sums.s[k] += value_or_0(c.value[p]) * value_or_0(c.value[q]);
                sums.two[k] += present(c.value[p]) * present(c.value[q]);
                sums.pairs[k] += 1.0;
            }
        }
    };
    std::vector<std::pair<int, int>> stack;
    for (const NodePairTask& task : node_pair_tasks(tree, whole_class, 5000.0))
        visit_node_pairs(tree, whole_class, task, stack, whole, leaves);
    return sums;
}

// Uniform in [0, 1) from the generator's bits, the same on every platform.
double uniform(std::mt19937_64& bits) { return double(bits() >> 11) * 0x1.0p-53; }

// Values that carry a large offset, as deviations from their two-pass mean; some missing.
std::vector<double> offset_values(std::mt19937_64& bits, std::size_t n) {
    std::vector<double> raw(n);
    double mean = 0.0;
    for (double& v : raw) mean += (v = 1.0e9 + uniform(bits));
    mean /= double(n);
    for (std::size_t i = 0; i < n; ++i) raw[i] = i % 17 == 3 ? std::nan("") : raw[i] - mean;
    return raw;
}

std::vector<Case> cases() {
    std::mt19937_64 bits(20261218);
    std::vector<Case> all;
    Case uniform_square{"uniform square", Distance::euclidean, {}, {}, {}, {}};
    for (int i = 0; i < 700; ++i) {
        uniform_square.x.push_back(1000.0 * uniform(bits));
        uniform_square.y.push_back(1000.0 * uniform(bits));
    }
    uniform_square.value = offset_values(bits, 700);
    uniform_square.bounds = {50, 100, 150, 200, 300, 400, 500, 700, 900, 1500};
    all.push_back(uniform_square);
    // An integer grid with every place taken twice: many distances equal to a bound exactly.
    Case grid{"shared places on bounds", Distance::euclidean, {}, {}, {}, {1.0, 2.0, 3.0, 5.0, 8.0, 30.0}};
    for (int i = 0; i < 800; ++i) {
        grid.x.push_back(double(i % 20)), grid.y.push_back(double(i / 20 % 20));
    }
    grid.value = offset_values(bits, 800);
    all.push_back(grid);
    Case descending = uniform_square;
    descending.name = "bounds that do not ascend";
    descending.bounds = {300, 100, 500, 1500};
    all.push_back(descending);
    // Longitude and latitude near the pole and on both sides of the antimeridian.
    Case globe{"great circles near the pole and the antimeridian", Distance::great_circle, {}, {}, {}, {}};
    for (int i = 0; i < 500; ++i) {
        const bool pole = i % 2 == 0;
        globe.x.push_back(pole ? 360.0 * uniform(bits) - 180.0
                               : (i % 4 == 1 ? 179.9 : -179.9) + 0.05 * uniform(bits));
        globe.y.push_back(pole ? 89.0 + uniform(bits) : 10.0 * uniform(bits) - 5.0);
    }
    globe.value = offset_values(bits, 500);
    globe.bounds = {1.0, 5.0, 20.0, 100.0, 1000.0, 20000.0};
    all.push_back(globe);
    return all;
}

TEST(SiteTree, NodePairSumsAreThePairByPairSums) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const ClassSums expected = pair_by_pair(c);
        double whole_pairs = 0.0;
        const ClassSums got = through_tree(c, whole_pairs);
        for (std::size_t k = 0; k < c.bounds.size(); ++k) {
            SCOPED_TRACE("class " + std::to_string(k + 1));
            EXPECT_EQ(got.pairs[k], expected.pairs[k]);
            EXPECT_EQ(got.two[k], expected.two[k]);
            EXPECT_LE(std::fabs(got.s[k] - expected.s[k]), 1e-10 * expected.size[k]);
        }
        // On the plane with ascending bounds most pairs are summed a node pair at a time;
        // elsewhere none is, since nothing there is certain.
        const double all_pairs = 0.5 * double(c.x.size()) * double(c.x.size() - 1);
        if (c.kind == Distance::euclidean && c.name != "bounds that do not ascend")
            EXPECT_GT(whole_pairs, 0.1 * all_pairs);
        else
            EXPECT_EQ(whole_pairs, 0.0);
    }
}

// A pair at a bound's distance exactly stays in the class below it, as a pair taken alone.
TEST(SiteTree, APairAtABoundIsNeverSummedIntoTheClassAbove) {
    const DVector maxdist = [] {
        DVector m = dvector(0, 3);
        m[1] = 5.0, m[2] = 10.0;
        return m;
    }();
    const NodePairClass whole_class(Distance::euclidean, maxdist, 1);
    const SiteNode a{0, 1, -1, -1, 0.0, 0.0, 0.0, 0.0}, b{1, 2, -1, -1, 3.0, 3.0, 4.0, 4.0};
    EXPECT_EQ(whole_class(a, b), 0);   // distance 5: at the bound, not decided from boxes
    const SiteNode c{1, 2, -1, -1, 3.0, 3.0, 3.0, 3.0};
    EXPECT_EQ(whole_class(a, c), 1);   // distance 4.24...: class 1 for certain
}

}   // namespace
}   // namespace varisp
