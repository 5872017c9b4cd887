#include "spatial/position_pairs.h"

#include <cmath>

#include "spatial/distances.h"

namespace varisp {

PositionPairs make_position_pairs(int n, const DVector& x, const DVector& y, int nclass,
                                  const DVector& maxdist) {
    PositionPairs pp;
    pp.n = n;
    const std::size_t cells = std::size_t(n) * std::size_t(n);
    pp.dist = allocate_block<float>(cells, "\nallocation failure 2 in matrix()");
    pp.logdist = allocate_block<float>(cells, "\nallocation failure 2 in matrix()");
    pp.cls = allocate_block<std::uint8_t>(cells, "\nallocation failure 2 in imatrix()");
    for (int p = 0; p < n; ++p) {
        float* drow = pp.dist.get() + std::size_t(p) * std::size_t(n);
        float* lrow = pp.logdist.get() + std::size_t(p) * std::size_t(n);
        std::uint8_t* crow = pp.cls.get() + std::size_t(p) * std::size_t(n);
        for (int q = 0; q < n; ++q) {
            // The same call as the distance matrix makes for individuals standing at p and q.
            const float d = float(pair_distance(x[p], y[p], x[q], y[q]));
            drow[q] = d;
            lrow[q] = d > 0.0f ? float(std::log(double(d))) : 0.0f;
            int c = 1;
            while (c < nclass && double(d) > maxdist[c]) ++c;
            crow[q] = std::uint8_t(c);
        }
    }
    return pp;
}

}  // namespace varisp
