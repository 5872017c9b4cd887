// The coded matrix of distances between individuals.
#pragma once

#include "numeric/offset_array.h"

namespace varisp {

// Codes of the distance matrix where a distance is not what the statistics use: a pair
// inside a run of individuals at one location (class 1, outside the regressions), and the
// diagonal. Both are negative, so no real distance can take them.
inline constexpr float kSameRunCode = -1.0f;
inline constexpr float kDiagonalCode = -2.0f;

// Pair distance in double from the coordinates.
inline double pair_distance(double xi, double yi, double xj, double yj);

// Fills dist[i][j] (i < j) with the float distance, or -1.0 when every individual from i+1
// to j stands at (float) distance 0 from i; dist[i][i] = -2.0. Entries i > j are not written.
void distancematrix(int nind, const DVector& x, const DVector& y, FMatrix& dist);

}   // namespace varisp

#include <cmath>
namespace varisp {
inline double pair_distance(double xi, double yi, double xj, double yj) {
    const double dx = xi - xj, dy = yi - yj;
    return std::sqrt(dx * dx + dy * dy);
}
}   // namespace varisp
