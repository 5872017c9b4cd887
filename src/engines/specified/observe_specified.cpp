#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include <numeric>

#include "engines/specified/moran_kernel.h"
#include "engines/specified/moran_literal.h"
#include "engines/specified/pair_table.h"
#include "numeric/missing.h"
#include "stats/moran.h"
#include "stats/observed.h"

namespace varisp {

namespace {

// Moran's I of the observed data: the identity arrangement of the specified engine's kernel,
// which gives the literal computation's bits; with_geary, also Geary's c and the analytic
// moments of analysis 0.
void observed_moran(const Dataset& data, const ClassTable& classes, Observed& observed, bool with_geary,
                    StopPoll* stop) {
    if (classes.nclass <= 0) {
        moranbyclass(data.xcoord, data.ycoord, classes, observed.specified.paircoef, observed.design,
                     observed.moran);
        return;
    }
    if (observed.specified.pairs.n == 0) observed.specified.pairs = make_position_pairs(data, classes, stop);
    if (stop != nullptr) stop->check();
    observed.specified.lists = make_analysis_lists(observed.design);
    std::vector<int> identity(std::size_t(data.nind));
    std::iota(identity.begin(), identity.end(), 0);
    const KernelInput in = kernel_input(observed, classes.nclass, stop);
    MoranScratch scratch = make_moran_scratch(in);
    moran_of_arrangement(in, identity.data(), scratch, observed.moran);
    if (stop != nullptr) stop->check();
    if (!with_geary) return;
    observed.has_geary = true;
    observed.geary_input =
        make_geary_input(data, observed.variance[0], observed.specified.pairs, classes.nclass);
    GearyScratch geary_scratch = make_geary_scratch(observed.geary_input);
    geary_of_arrangement(observed.geary_input, observed.specified.pairs, identity.data(), observed.moran[0],
                         classes.nclass, geary_scratch);
    observed.geary = std::move(geary_scratch.geary);
    observed.moments = analytic_moments(observed.geary_input, observed.specified.pairs);
}

// The overall analysis of a run by type: analysis 0 as the run without types computes it
// (the same coefficients, sums and bits, Geary's c and the moments), its coefficients kept
// for the tests. The position pairs are the same for both and made once.
void add_overall(const Dataset& data, const ClassTable& classes, int threads, Observed& observed,
                 StopPoll* stop) {
    Observed all;
    all.extra = true;
    all.design = make_design(data, false);
    summarizevariables(data, all, threads, stop);
    if (stop != nullptr) stop->check();
    all.moran = make_moran(data.nvar, classes.nclass, 1);
    all.specified.pairs = std::move(observed.specified.pairs);
    observed_moran(data, classes, all, true, stop);
    observed.moran[0] = std::move(all.moran[0]);
    observed.has_geary = all.has_geary;
    observed.geary_input = std::move(all.geary_input);
    observed.geary = std::move(all.geary);
    observed.moments = std::move(all.moments);
    observed.specified.pairs = std::move(all.specified.pairs);
    observed.specified.overall_design = std::move(all.design);
    observed.specified.overall_paircoef = std::move(all.specified.paircoef);
}

}   // namespace

Observed analyse_observed(const Dataset& data, const ClassTable& classes, bool by_type, int threads,
                          bool extra, StopPoll* stop) {
    Observed observed;
    observed.extra = extra;
    observed.design = make_design(data, by_type, extra);
    summarizevariables(data, observed, threads, stop);
    if (stop != nullptr) stop->check();
    observed.moran = make_moran(data.nvar, classes.nclass, observed.design.nanalyses);
    observed_moran(data, classes, observed, extra && !by_type, stop);
    if (observed.design.overall) add_overall(data, classes, threads, observed, stop);
    return observed;
}

}   // namespace varisp
