/*
 * Allocates the result matrices and presets every cell, so one that is never written later reads
 * as missing.
 */
#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include "stats/observed.h"

#include "numeric/layout.h"
#include "numeric/missing.h"

namespace varisp {

std::vector<FMatrix> make_moran(int nvar, int nclass, int nanalyses) {
    std::vector<FMatrix> moran;
    for (int a = 0; a < nanalyses; ++a) {
        // Bounds are inclusive at both ends: nclass = 10 gives columns -7..12, 20 cells a row.
        moran.push_back(matrix(first_row(nvar), nvar - 1, kFirstColumn, nclass + 2));
        for (int k = first_row(nvar); k < nvar; ++k) {
            for (float& cell : moran.back()[k]) cell = kMissingCode;
        }
    }
    return moran;
}

}   // namespace varisp
