// The coded matrix of distances between individuals.
#pragma once

#include "input/dataset.h"
#include "numeric/offset_array.h"

namespace varisp {

// Codes of the distance matrix where a distance is not what the statistics use: a pair
// inside a run of individuals at one location (class 1, outside the regressions), and the
// diagonal. Both are negative, so no real distance can take them.
inline constexpr float kSameRunCode = -1.0f;
inline constexpr float kDiagonalCode = -2.0f;

// Pair distance in double from the coordinates: Euclidean, or great-circle in km between
// (longitude, latitude) in degrees. Both are symmetric to the bit in i and j.
inline double pair_distance(Distance kind, double xi, double yi, double xj, double yj);

// Fills dist[i][j] (i < j) with the float distance, or -1.0 when every individual from i+1
// to j stands at (float) distance 0 from i; dist[i][i] = -2.0. Entries i > j are not written.
void distancematrix(int nind, const DVector& x, const DVector& y, Distance kind, FMatrix& dist);

}   // namespace varisp

#include <algorithm>
#include <cmath>
#include <numbers>
namespace varisp {
inline double pair_distance(Distance kind, double xi, double yi, double xj, double yj) {
    if (kind == Distance::euclidean) {
        const double dx = xi - xj, dy = yi - yj;
        return std::sqrt(dx * dx + dy * dy);
    }
    // Haversine: the differences change sign with the order of i and j and sin is odd, so
    // every term, and the distance, is the same to the bit either way.
    constexpr double kRadians = std::numbers::pi / 180.0;
    const double phi_i = yi * kRadians, phi_j = yj * kRadians;
    const double half_dphi = std::sin((phi_j - phi_i) / 2.0);
    const double half_dlambda = std::sin((xj - xi) * kRadians / 2.0);
    const double a =
        half_dphi * half_dphi + std::cos(phi_i) * std::cos(phi_j) * (half_dlambda * half_dlambda);
    return 2.0 * kEarthRadiusKm * std::asin(std::min(1.0, std::sqrt(a)));
}
}   // namespace varisp
