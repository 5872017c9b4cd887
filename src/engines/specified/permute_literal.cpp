/*
 * Runs a permutation test on one thread, one arrangement at a time, through the pair-by-pair
 * computation. Each draw fills position_of, from which the coordinates, the Moran statistics and,
 * if observed, Geary's c are recomputed and stored in that permutation's slot.
 */
#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include "engines/specified/moran_literal.h"
#include "engines/specified/specified.h"

namespace varisp {

PermutedStatistics permute_literal(const PermutationJob& job, Generator& generator,
                                   const Progress& progress) {
    const Dataset& data = job.data;
    const Design& design = job.observed.design;
    const SpecifiedTables& tables = specified_tables(job.tables);
    const int n = data.nind;
    PermutedStatistics permstat = make_permstat(job);
    std::vector<FMatrix> moran = make_moran(data.nvar, job.classes.nclass, design.nanalyses);
    GearyScratch geary = make_geary_scratch(tables.geary_input);
    DVector permx = dvector(0, n), permy = dvector(0, n);
    std::vector<int> position_of(static_cast<std::size_t>(n));
    // Recomputes every statistic for the arrangement in position_of and stores what the
    // scheme tests.
    const auto evaluate = [&](int p, const SchemeRun& scheme) {
        // Individuals move while their coefficients stay: with position_of[0] = 3, individual 0
        // takes the coordinates read for individual 3, and paircoef needs no rebuilding.
        for (int i = 0; i < n; ++i) {
            permx[i] = data.xcoord[position_of[std::size_t(i)]];
            permy[i] = data.ycoord[position_of[std::size_t(i)]];
        }
        moranbyclass(permx, permy, job.classes, tables.paircoef, design, moran);
        // Must follow the call above, which resets the class columns of analysis 0 and would
        // overwrite these results.
        if (design.overall) {   // analysis 0 on its own coefficients
            moranbyclass(permx, permy, job.classes, tables.overall_paircoef, tables.overall_design, moran);
        }
        store_statistics(job, moran, Slot{p, scheme}, permstat);
        if (job.observed.has_geary)
            store_geary(job, moran, Slot{p, scheme}, ArrangementGeary{position_of.data(), &geary}, permstat);
        // Told only once slot p is stored; a false answer abandons the whole run, so no partial
        // result is returned.
        if (progress.done && !progress.done(p)) throw RunStopped();
    };

    for_each_scheme(job, generator, progress, [&](auto&& draw, SchemeRun s) {
        for (int p = s.first; p <= s.last; ++p) {
            // One draw per permutation, in order of p, keeps the generator's sequence tied to the
            // slots.
            draw(position_of.data());
            evaluate(p, s);
        }
    });
    return permstat;
}

}   // namespace varisp
