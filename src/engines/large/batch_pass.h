// The large engine's pass over the pairs of sites (the places individuals stand at) for a
// batch of arrangements at once.
//
// A statistic of a class is a sum over its pairs of sites of a product of two per-site values:
// Moran's I the product of the sums of z at the two sites, the pairs with two values the
// product of the counts of values, Geary's Σ (z_i² + z_j²) the sum W_p E_q + E_p W_q (W the
// sum of z²). Per batch of arrangements each site holds one value per arrangement ("lane"),
// and one pass over the pairs of sites serves every arrangement of the batch.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "engines/large/site_tree.h"
#include "engines/permute.h"

namespace varisp {

enum class SiteKind { z, squares, present };
struct SiteVector {
    SiteKind kind;
    int variable;   // -1: every individual (present means standing there)
};
// The sum over the pairs p < q of a class of a_p b_q, and with cross also of b_p a_q. A
// product without cross is of a vector with itself (a == b): the tree's passes take a pair's
// two sites in either order.
struct SiteProduct {
    int a, b;   // vectors
    bool cross;
};

struct PassPlan {
    std::vector<SiteVector> vecs;
    std::vector<SiteProduct> products;
    // Per valid variable: its products (-1 when not needed) of S (sum z z), N (pairs with
    // two values) and L (Geary's squares).
    std::vector<int> s, n, l;
};

// One batch: values[(site * nvec + vec) * lanes + lane].
struct LaneBatch {
    int lanes = 0;
    std::vector<double> values;
    std::vector<double> node_sums;   // the values summed over the sites of each node of the tree
    std::vector<std::vector<std::pair<int, int>>> stacks;   // per thread: the node pairs to visit
};

// The coordinates of the sites, side by side for the loops over pairs.
struct Sites {
    std::vector<int> position;   // the individual (as read) whose place a site is
    std::vector<double> x, y;
};

// How a scheme's batches are laid out: what the pair pass sums, over which sites, in how many
// lanes and pieces of rows.
struct SchemeLayout {
    PassPlan plan;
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

// The layout of a scheme's batches: over the first individuals of the location groups for
// the permutations of groups, else over every individual's position.
SchemeLayout scheme_layout(const PermutationJob& job, const SchemeRun& scheme);

// The values of the first count arrangements at their sites, lane by lane.
void fill_batch(const PermutationJob& job, const SchemeLayout& l,
                const std::vector<std::vector<int>>& position_of, int count, LaneBatch& batch);

// The batch's sums over the pairs: each piece of tasks on a thread into its own sums, then the
// pieces added in order (the same bits on any number of threads). sums[(c * products +
// product) * lanes + lane] for classes c = 0..nclass-1; piece_sums: scratch of
// pieces x l.sums_size.
void batch_sums(const PermutationJob& job, const SchemeLayout& l, LaneBatch& batch,
                std::vector<double>& piece_sums, std::vector<double>& sums);

}   // namespace varisp
