#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include <numeric>

#include "engines/specified/moran_kernel.h"
#include "engines/specified/moran_literal.h"
#include "engines/specified/pair_table.h"
#include "engines/specified/specified.h"
#include "numeric/missing.h"
#include "stats/moran.h"
#include "stats/observed.h"

namespace varisp {

namespace {

// Moran's I of the observed data: the identity arrangement of the engine's kernel, which gives
// the literal computation's bits; with_geary (the variables' moments, set 0 all individuals),
// also Geary's c and the analytic moments of analysis 0.
void observed_moran(const Dataset& data, const ClassTable& classes, Observed& observed,
                    SpecifiedTables& tables, const VariableMoments* with_geary, StopPoll* stop) {
    if (classes.nclass <= 0) {
        moranbyclass(data.xcoord, data.ycoord, classes, tables.paircoef, observed.design, observed.moran);
        return;
    }
    if (tables.pairs.n == 0) tables.pairs = make_position_pairs(data, classes, stop);
    if (stop != nullptr) stop->check();
    tables.lists = make_analysis_lists(observed.design);
    std::vector<int> identity(std::size_t(data.nind));
    std::iota(identity.begin(), identity.end(), 0);
    const KernelInput in = kernel_input(observed, tables, classes.nclass, stop);
    MoranScratch scratch = make_moran_scratch(in);
    moran_of_arrangement(in, identity.data(), scratch, observed.moran);
    if (stop != nullptr) stop->check();
    if (with_geary == nullptr) return;
    observed.has_geary = true;
    tables.geary_input =
        make_geary_input(data, GearyMoments{*with_geary, observed.variance[0]}, tables.pairs, classes.nclass);
    GearyScratch geary_scratch = make_geary_scratch(tables.geary_input);
    geary_of_arrangement(tables.geary_input, tables.pairs, identity.data(), observed.moran[0], classes.nclass,
                         geary_scratch);
    observed.geary = std::move(geary_scratch.geary);
    observed.moments = analytic_moments(tables.geary_input, tables.pairs);
}

// The overall analysis of a run by type: analysis 0 as the run without types computes it
// (the same coefficients, sums and bits, Geary's c and the moments), its coefficients kept
// for the tests. The position pairs are the same for both and made once.
void add_overall(const Dataset& data, const ClassTable& classes, int threads, Observation& o,
                 SpecifiedTables& tables, StopPoll* stop) {
    Observed all;
    SpecifiedTables overall;
    all.extra = true;
    all.design = make_design(data, false);
    const VariableMoments vm = summarizevariables(data, all, overall.paircoef, threads, stop);
    if (stop != nullptr) stop->check();
    all.moran = make_moran(data.nvar, classes.nclass, 1);
    overall.pairs = std::move(tables.pairs);
    observed_moran(data, classes, all, overall, &vm, stop);
    o.observed.moran[0] = std::move(all.moran[0]);
    o.observed.has_geary = all.has_geary;
    o.observed.geary = std::move(all.geary);
    o.observed.moments = std::move(all.moments);
    tables.geary_input = std::move(overall.geary_input);
    tables.pairs = std::move(overall.pairs);
    tables.overall_design = std::move(all.design);
    tables.overall_paircoef = std::move(overall.paircoef);
}

}   // namespace

Observation analyse_observed(const Dataset& data, const ClassTable& classes, bool by_type, int threads,
                             bool extra, StopPoll* stop) {
    Observation o;
    auto tables = std::make_unique<SpecifiedTables>();
    Observed& observed = o.observed;
    observed.extra = extra;
    observed.design = make_design(data, by_type, extra);
    const VariableMoments vm = summarizevariables(data, observed, tables->paircoef, threads, stop);
    if (stop != nullptr) stop->check();
    observed.moran = make_moran(data.nvar, classes.nclass, observed.design.nanalyses);
    observed_moran(data, classes, observed, *tables, extra && !by_type ? &vm : nullptr, stop);
    if (observed.design.overall) add_overall(data, classes, threads, o, *tables, stop);
    o.tables = std::move(tables);
    return o;
}

}   // namespace varisp
