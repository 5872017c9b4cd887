#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include "engines/void_tests.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "numeric/layout.h"
#include "numeric/missing.h"
#include "spatial/locations.h"

namespace varisp {

namespace {

constexpr int kNoPair = 0, kSeveralClasses = -1;

// The places a scheme moves the individuals of set t among: their own positions
// (permutations of individuals) or the first individuals of their location groups.
std::vector<int> places_of_set(const Design& design, const LocationGroups* groups, int t) {
    std::vector<int> places;
    if (groups != nullptr) {
        for (int h = 0; h < groups->nloc[t]; ++h) places.push_back(groups->groupstart[std::size_t(t)][h]);
        return places;
    }
    for (int i = 0; i < design.nind; ++i) {
        if (design.set[i] == t) places.push_back(i);
    }
    return places;
}

// Whether every pair among the places lies in one class by their bounding box alone: with
// ascending bounds the class grows with the distance, so the class of 0 and the class of
// anything beyond the box's diagonal (the margin covers the rounding of a distance) being
// the same settles it without a pass over the pairs.
bool one_class_by_extent(const Dataset& data, const ClassTable& classes, const std::vector<int>& places) {
    if (classes.nclass == 1) return true;
    double x0 = INFINITY, x1 = -INFINITY, y0 = INFINITY, y1 = -INFINITY;
    for (int p : places) {
        x0 = std::fmin(x0, data.xcoord[p]), x1 = std::fmax(x1, data.xcoord[p]);
        y0 = std::fmin(y0, data.ycoord[p]), y1 = std::fmax(y1, data.ycoord[p]);
    }
    if (x0 == x1 && y0 == y1) return true;   // one place: every distance is 0
    if (classes.distance != Distance::euclidean) return false;
    for (int c = 2; c <= classes.nclass - 1; ++c) {
        if (classes.maxdist[c] < classes.maxdist[c - 1]) return false;
    }
    const double diagonal = std::hypot(x1 - x0, y1 - y0) * (1.0 + 1e-9) + 1e-300;
    return class_of_distance(0.0, classes.nclass, classes.maxdist) ==
           class_of_distance(diagonal, classes.nclass, classes.maxdist);
}

// The class that every pair of places (p in a, q in b; or p < q within a when b is null)
// falls in, with the rule of the engines: kNoPair when there is no pair, kSeveralClasses as
// soon as two pairs differ.
int sole_class(const Dataset& data, const ClassTable& classes, const std::vector<int>& a,
               const std::vector<int>* b) {
    const bool pairs_exist = b == nullptr ? a.size() >= 2 : !a.empty() && !b->empty();
    if (!pairs_exist) return kNoPair;
    const auto class_of = [&](int p, int q) { return class_of_places(data, classes, p, q); };
    const int first = b == nullptr ? class_of(a[0], a[1]) : class_of(a[0], (*b)[0]);
    std::vector<int> all = a;
    if (b != nullptr) all.insert(all.end(), b->begin(), b->end());
    if (one_class_by_extent(data, classes, all)) return first;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const std::vector<int>& others = b == nullptr ? a : *b;
        for (std::size_t j = b == nullptr ? i + 1 : 0; j < others.size(); ++j) {
            if (class_of(a[i], others[j]) != first) return kSeveralClasses;
        }
    }
    return first;
}

// The classes of one block of pairs of places: its pairs, and how many fall in each class
// (0..nclass); none counted (in_class empty) when they are only known to fall in several.
struct BlockClasses {
    long long total = 0;
    std::vector<long long> in_class;
};

// The block of pairs p in a, q in b (or p < q within a when b is null). Counted pair by pair
// (count) only when its pairs fall in several classes; the sole class settles it otherwise.
BlockClasses block_classes(const Dataset& data, const ClassTable& classes, const std::vector<int>& a,
                           const std::vector<int>* b, bool count) {
    BlockClasses block;
    const auto na = static_cast<long long>(a.size());
    block.total = b == nullptr ? na * (na - 1) / 2 : na * static_cast<long long>(b->size());
    if (block.total == 0) return block;
    const int sole = sole_class(data, classes, a, b);
    if (sole == kSeveralClasses && !count) return block;
    block.in_class.assign(std::size_t(classes.nclass) + 1, 0);
    if (sole != kSeveralClasses) {
        block.in_class[std::size_t(sole)] = block.total;
        return block;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        const std::vector<int>& others = b == nullptr ? a : *b;
        for (std::size_t j = b == nullptr ? i + 1 : 0; j < others.size(); ++j)
            ++block.in_class[std::size_t(class_of_places(data, classes, a[i], others[j]))];
    }
    return block;
}

// Per analysis, the blocks of pairs it is made of: all pairs (analysis 0 without types),
// within type 1, within type 2, both (analysis 3), between the types (analysis 4); analysis 0
// by type is all three, as the arrangements keep every individual within its type. By type,
// a block of several classes is counted: a class may then still have all of a block's pairs
// or none (the numbers of individuals are within the specified engine's reach).
std::vector<std::vector<BlockClasses>> analysis_blocks(const PermutationJob& job, bool groups) {
    const Design& design = job.observed.design;
    LocationGroups located;
    if (groups) located = locationgroups(job.data, design.by_type);
    const LocationGroups* g = groups ? &located : nullptr;
    std::vector<std::vector<BlockClasses>> blocks(std::size_t(design.nanalyses));
    if (!design.by_type) {
        blocks[0] = {block_classes(job.data, job.classes, places_of_set(design, g, 0), nullptr, false)};
        return blocks;
    }
    const std::vector<int> one = places_of_set(design, g, 1), two = places_of_set(design, g, 2);
    const BlockClasses within1 = block_classes(job.data, job.classes, one, nullptr, true);
    const BlockClasses within2 = block_classes(job.data, job.classes, two, nullptr, true);
    const BlockClasses between = block_classes(job.data, job.classes, one, &two, true);
    blocks[0] = {within1, within2, between};
    blocks[1] = {within1};
    blocks[2] = {within2};
    blocks[3] = {within1, within2};
    blocks[4] = {between};
    return blocks;
}

// Class c of an analysis cannot vary when each of its blocks has all its pairs in c or none:
// the arrangements only move individuals among a block's places.
bool cannot_vary(const std::vector<BlockClasses>& blocks, int c) {
    for (const BlockClasses& block : blocks) {
        if (block.total == 0) continue;
        if (block.in_class.empty()) return false;
        const long long in_c = block.in_class[std::size_t(c)];
        if (in_c != 0 && in_c != block.total) return false;
    }
    return true;
}

// Whether every individual of set t stands at one place (equal coordinates): every
// arrangement keeps them there, whichever scheme moves them.
bool set_at_one_place(const Dataset& data, const Design& design, int t) {
    int first = -1;
    for (int i = 0; i < design.nind; ++i) {
        if (design.set[i] != t) continue;
        if (first < 0) first = i;
        if (data.xcoord[i] != data.xcoord[first] || data.ycoord[i] != data.ycoord[first]) return false;
    }
    return first >= 0;
}

// Whether every individual of set t has a value of every variable.
bool set_complete(const Dataset& data, const Design& design, int t) {
    for (int i = 0; i < design.nind; ++i) {
        if (design.set[i] != t) continue;
        for (int k = 0; k < data.nvar; ++k) {
            if (data.values[i][k] == data.missval) return false;
        }
    }
    return true;
}

// The undefined summary of a test that no arrangement can change.
resample_stat_type untested() {
    return {kMissingCode, kMissingCode, kMissingCode, kMissingCode, kMissingCode,
            kMissingCode, kMissingCode, kMissingCode, kMissingCode};
}

}   // namespace

std::vector<std::vector<bool>> untestable_rows(const PermutationJob& job) {
    const Design& design = job.observed.design;
    const Dataset& data = job.data;
    const int kfirst = first_row(data.nvar);
    std::vector<std::vector<bool>> untestable(std::size_t(design.nanalyses),
                                              std::vector<bool>(std::size_t(data.nvar - kfirst), false));
    if (!design.by_type) return untestable;
    constexpr int kBetween = 4;
    std::vector<bool>& between = untestable[std::size_t(kBetween)];
    for (int t = 1; t <= 2; ++t) {
        if (!set_at_one_place(data, design, t)) continue;
        for (int k = 0; k < data.nvar; ++k) between[std::size_t(k - kfirst)] = true;
        // The averages take, for each pair, the variables with a value: the same for every
        // individual of a type that has them all, so their sums over it vanish as well.
        if (kfirst < 0 && set_complete(data, design, t))
            between[std::size_t(kRowWeighted - kfirst)] = between[std::size_t(kRowUnweighted - kfirst)] =
                true;
    }
    return untestable;
}

void leave_rows_untested(const std::vector<bool>& rows, int nvar, int nclass, RMatrix& summary,
                         ResampleCounts& counts) {
    const int kfirst = first_row(nvar);
    for (int k = kfirst; k < nvar; ++k) {
        if (!rows[std::size_t(k - kfirst)]) continue;
        for (int c = kFirstColumn; c <= nclass + 1; ++c) {
            if (!is_statistic_column(c) && c != kColChiSquare) continue;
            summary[k][c] = untested();
            counts.low[k][c] = counts.high[k][c] = 0;
            if (counts.sd) counts.sd[k][c] = std::nan("");
        }
        counts.usable[k][kColChiSquare] = 0;   // no class enters it
        counts.chi_pooled_high[k] = 0;
    }
}

std::vector<std::vector<bool>> untestable_classes(const PermutationJob& job) {
    const Design& design = job.observed.design;
    const int nclass = job.classes.nclass;
    std::vector<std::vector<bool>> untestable(std::size_t(design.nanalyses),
                                              std::vector<bool>(std::size_t(std::max(nclass, 0) + 1), false));
    if (nclass < 1) return untestable;
    const bool one_scheme = all_alone(job.data);
    const std::vector<std::vector<BlockClasses>> individuals = analysis_blocks(job, false);
    const std::vector<std::vector<BlockClasses>> groups =
        one_scheme ? std::vector<std::vector<BlockClasses>>{} : analysis_blocks(job, true);
    for (int c = 1; c <= nclass; ++c) {
        const std::vector<std::vector<BlockClasses>>& scheme =
            scheme_testing(job.data, c) == Scheme::individuals ? individuals : groups;
        for (int a = first_analysis(design); a < design.nanalyses; ++a)
            untestable[std::size_t(a)][std::size_t(c)] = cannot_vary(scheme[std::size_t(a)], c);
    }
    return untestable;
}

}   // namespace varisp
