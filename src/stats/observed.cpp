#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include "stats/observed.h"

#include <numeric>

#include "numeric/missing.h"
#include "stats/moran.h"
#include "stats/moran_kernel.h"
#include "stats/summary.h"

namespace varisp {

std::vector<FMatrix> make_moran(int nvar, int nclass, int nanalyses) {
    std::vector<FMatrix> moran;
    for (int a = 0; a < nanalyses; ++a) {
        moran.push_back(matrix(first_row(nvar), nvar - 1, kFirstColumn, nclass + 2));
        for (int k = first_row(nvar); k < nvar; ++k) {
            for (float& cell : moran.back()[k]) cell = kMissingCode;
        }
    }
    return moran;
}

Observed analyse_observed(const Dataset& data, const ClassTable& classes, bool by_type, int threads,
                          bool extra) {
    Observed observed;
    observed.extra = extra;
    observed.design = make_design(data, by_type);
    summarizevariables(data, observed, threads);
    observed.moran = make_moran(data.nvar, classes.nclass, observed.design.nanalyses);
    if (classes.nclass <= 0) {
        moranbyclass(data.xcoord, data.ycoord, classes, observed.specified.paircoef, observed.design,
                     observed.moran);
        return observed;
    }
    // The observed data are the identity arrangement of the specified engine's kernel, which gives
    // the literal computation's bits.
    observed.specified.pairs = make_position_pairs(data, classes);
    observed.specified.lists = make_analysis_lists(observed.design);
    std::vector<int> identity(std::size_t(data.nind));
    std::iota(identity.begin(), identity.end(), 0);
    const KernelInput in = kernel_input(observed, classes.nclass);
    MoranScratch scratch = make_moran_scratch(in);
    moran_of_arrangement(in, identity.data(), scratch, observed.moran);
    if (extra && !by_type) {
        observed.has_geary = true;
        observed.geary_input =
            make_geary_input(data, observed.variance[0], observed.specified.pairs, classes.nclass);
        GearyScratch geary_scratch = make_geary_scratch(observed.geary_input);
        geary_of_arrangement(observed.geary_input, observed.specified.pairs, identity.data(),
                             observed.moran[0], classes.nclass, geary_scratch);
        observed.geary = std::move(geary_scratch.geary);
        observed.moments = analytic_moments(observed.geary_input, observed.specified.pairs);
    }
    return observed;
}

}   // namespace varisp
