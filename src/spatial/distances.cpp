/*
 * Fills the matrix's upper triangle and diagonal, a flag per row telling leading zero distances
 * from later ones.
 */
#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include "spatial/distances.h"

namespace varisp {

void distancematrix(int nind, const DVector& x, const DVector& y, Distance kind, FMatrix& dist) {
    for (int i = 0; i <= nind - 2; ++i) {
        bool run = true;
        const auto row = dist[i];
        for (int j = i + 1; j <= nind - 1; ++j) {
            float d = float(pair_distance(kind, x[i], y[i], x[j], y[j]));
            if (d == 0.0f) {
                // After a nonzero distance a later zero stays 0: distances 0, 5, 0 become -1, 5,
                // 0.
                if (run) d = kSameRunCode;
            } else {
                run = false;
            }
            row[j] = d;
        }
    }
    for (int i = 0; i < nind; ++i) dist[i][i] = kDiagonalCode;
}

}   // namespace varisp
