#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include "engines/specified/position_pairs.h"

#include <cmath>

#include "spatial/classes.h"
#include "spatial/distances.h"

namespace varisp {

PositionPairs make_position_pairs(const Dataset& data, const ClassTable& classes, StopPoll* stop) {
    const int n = data.nind, nclass = classes.nclass;
    const DVector &x = data.xcoord, &y = data.ycoord, &maxdist = classes.maxdist;
    PositionPairs pp;
    pp.n = n;
    const std::size_t cells = std::size_t(n) * std::size_t(n);
    pp.dist_log = allocate_large<float>(2 * cells, "\nallocation failure 2 in matrix()");
    pp.cls = allocate_large<std::uint8_t>(cells, "\nallocation failure 2 in imatrix()");
    float* dist_log = pp.dist_log.get();
    std::uint8_t* cls = pp.cls.get();
    const auto at = [n](int p, int q) { return std::size_t(p) * std::size_t(n) + std::size_t(q); };
    for (int p = 0; p < n; ++p) {
        if (stop_asked(stop)) return pp;
        for (int q = p; q < n; ++q) {
            // The same call as the distance matrix makes for individuals standing at p and q;
            // it is symmetric to the bit ((a - b)^2 == (b - a)^2), so q, p is the mirror.
            const double exact = pair_distance(data.distance, x[p], y[p], x[q], y[q]);
            const float d = float(exact);
            const float l = d > 0.0f ? float(std::log(double(d))) : 0.0f;
            const auto c = std::uint8_t(class_of_distance(exact, nclass, maxdist));
            dist_log[2 * at(p, q)] = dist_log[2 * at(q, p)] = d;
            dist_log[2 * at(p, q) + 1] = dist_log[2 * at(q, p) + 1] = l;
            cls[at(p, q)] = cls[at(q, p)] = c;
        }
    }
    return pp;
}

}   // namespace varisp
