// Distance classes: bounds from the file or of equal pair counts, the class for distance 0,
// the class added at the end, and the description of every class per analysis.
#pragma once

#include <vector>

#include "input/dataset.h"
#include "numeric/cpu.h"
#include "numeric/offset_array.h"
#include "numeric/pass_progress.h"
#include "spatial/distances.h"

namespace varisp {

// Class of a double distance among bounds maxdist[1..nclass]: the smallest c >= 1 with
// d <= maxdist[c], else nclass (never below 1).
inline int class_of_distance(double d, int nclass, const DVector& maxdist) {
    int c = 1;
    while (c < nclass && d > maxdist[c]) ++c;
    return c;
}

// A run of points (x[j], y[j]), j < span.
struct PointRun {
    const double* x;
    const double* y;
    int span;
};

// The distances from (xi, yi) to the points of a run, each the bits that pair_distance gives,
// in loops the compiler vectorises on the plane (the square roots four to an instruction in a
// pass compiled for AVX2). The passes over all pairs compute them a run at a time, then class
// them, then sum.
template <Isa isa = Isa::portable>
[[gnu::always_inline]] inline void run_distances(Distance kind, double xi, double yi, PointRun run,
                                                 double* out) {
    const double *const x = run.x, *const y = run.y;
    const int span = run.span;
    if (kind != Distance::euclidean) {
        for (int j = 0; j < span; ++j) out[j] = pair_distance(kind, xi, yi, x[j], y[j]);
        return;
    }
    for (int j = 0; j < span; ++j) {
        const double dx = xi - x[j], dy = yi - y[j];
        out[j] = dx * dx + dy * dy;
    }
    if constexpr (isa == Isa::avx2) {
        sqrt_run_avx2(out, span);
    } else {
        for (int j = 0; j < span; ++j) out[j] = std::sqrt(out[j]);
    }
}

// The classes of runs of distances among the bounds maxdist[1..last]: for each distance the
// smallest c <= last with d <= maxdist[c], else last + 1 (with last = nclass - 1 what
// class_of_distance gives). Ascending bounds, as they nearly always are, are counted below
// each distance in loops the compiler vectorises.
class RunClasses {
public:
    RunClasses(const DVector& maxdist, int last) {
        for (int c = 1; c <= last; ++c) {
            ascending_ = ascending_ && (c == 1 || maxdist[c] >= maxdist[c - 1]);
            bounds_.push_back(maxdist[c]);
        }
    }
    [[gnu::always_inline]] void operator()(const double* d, int span, int* out) const {
        if (!ascending_) {
            for (int j = 0; j < span; ++j) {
                int c = 0;
                while (std::size_t(c) < bounds_.size() && d[j] > bounds_[std::size_t(c)]) ++c;
                out[j] = c + 1;
            }
            return;
        }
        for (int j = 0; j < span; ++j) out[j] = 1;
        for (const double b : bounds_) {
            for (int j = 0; j < span; ++j) out[j] += d[j] > b ? 1 : 0;
        }
    }

private:
    std::vector<double> bounds_;
    bool ascending_ = true;
};

// Analyses (slots) a pair of type codes enters besides 0, with two types: type sum 2 (two
// type-1 individuals) gives 1 and 3, sum 3 gives 4, sum 4 (two type-2) gives 2 and 3.
// Returns their number and writes them to out[0..1].
inline int analyses_of_pair(int typesum, int out[2]) {
    switch (typesum) {
        case 2:
            out[0] = 1;
            out[1] = 3;
            return 2;
        case 3:
            out[0] = 4;
            return 1;
        case 4:
            out[0] = 2;
            out[1] = 3;
            return 2;
        default:
            return 0;
    }
}

// The class bound added at the end is this factor times the largest pair distance, and the
// last equal-count bound this factor times its distance: the largest distance then lies
// strictly inside the last class.
inline constexpr double kLastBoundMargin = 1.0001;

// Pairs of a class: beyond 65,536 individuals more than 2^31.
using PairCounts = OffsetVector<long long>;

// The final distance classes and their description per analysis slot: 0 all pairs; with two
// types 1 within type 1, 2 within type 2, 3 within types, 4 between types. Fixed once built.
struct ClassTable {
    Distance distance = Distance::euclidean;   // how the pairs' distances are measured
    int nintervals = 0;                        // the definition: count of bounds, or -classes
    int nclass = 0;                            // final number of classes
    int nadditional = 0;                       // classes added: the zero class, the class at the end
    bool zero_added = false;                   // class 1 holds distance 0 (places are shared)
    bool end_added = false;                    // class nclass lies beyond the definition's last bound
    DVector maxdist;                           // 0..kMaxBounds: upper bound of classes 1..nclass
    std::vector<PairCounts> npairs;            // per slot, classes 0..|file count|+2: pairs in the class
    std::vector<DVector> meandist;             // per slot: mean distance of those pairs
    std::vector<FMatrix> partic;               // per slot: [c][0] fraction taking part, [c][1] its CV
    std::vector<int> degree;                   // [i * nclass + c - 1]: individual i's pairs in class c
    int nslots() const { return int(npairs.size()); }
};

// The class of the pair of places of individuals p and q (as read): its double distance
// among the bounds, as every engine classes a pair.
inline int class_of_places(const Dataset& data, const ClassTable& classes, int p, int q) {
    return class_of_distance(
        pair_distance(classes.distance, data.xcoord[p], data.ycoord[p], data.xcoord[q], data.ycoord[q]),
        classes.nclass, classes.maxdist);
}

// Builds the classes from a definition as a data file gives it (nintervals > 0 bounds at
// bounds[1..nintervals], 0 none, < 0 that many equal-count classes), with the zero class when
// locations are shared and a class at the end when a distance exceeds the last bound. Slots
// 1..4 exist when the data set has exactly two names. No list of all pairs is kept: the
// passes over the pairs run on up to `threads` threads, and the results do not depend on
// their number.
// tick (when given) follows the pass of the classes, piece by piece, and may stop it.
ClassTable distanceclasses(const Dataset& data, int nintervals, const DVector& bounds, int threads = 1,
                           const PassTick& tick = {});

// The classes of the data set's own definition.
inline ClassTable distanceclasses(const Dataset& data, int threads = 1, const PassTick& tick = {}) {
    return distanceclasses(data, data.nintervals, data.bounds, threads, tick);
}

}   // namespace varisp
