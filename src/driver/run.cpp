#include "driver/run.h"

#include <cstdio>

#include "driver/dialogue.h"
#include "driver/permute.h"
#include "input/datafile.h"
#include "input/types.h"
#include "numeric/message.h"
#include "numeric/random.h"
#include "report/report.h"
#include "spatial/classes.h"
#include "spatial/distances.h"
#include "stats/correlation.h"
#include "stats/summary.h"

namespace varisp {

void read_and_prepare(Run& r) {
    r.maxdist = dvector(0, 103);
    for (int c = 0; c <= 103; ++c) r.maxdist[c] = 0.0;
    readfirstinfo(r.inputfile, r.nind, r.nvar, r.missval, r.varname, r.nclass, r.maxdist);

    r.xcoord = dvector(0, r.nind);
    r.ycoord = dvector(0, r.nind);
    r.kfirst = r.nvar != 1 ? -2 : 0;
    r.values = matrix(0, r.nind, 0, r.nvar - 1);
    readsecondinfoI(r.inputfile, r.nind, r.indname, r.nvar, r.xcoord, r.ycoord, r.values, r.missval);

    r.indtype = ivector(0, r.nind);
    r.ntypes = findtypes(r.nind, r.indname, r.typename1, r.typename2, r.indtype, r.typecount);
    r.nloc[0] = countlocations(r.nind, r.xcoord, r.ycoord);

    // Missing data per variable, per type as well when there are exactly two names.
    const int nsets_counted = r.ntypes == 2 ? 3 : 1;
    r.nmiss.clear();
    for (int t = 0; t < nsets_counted; ++t) r.nmiss.push_back(ivector(0, r.nvar));
    for (int k = 0; k < r.nvar; ++k) {
        for (int t = 0; t < nsets_counted; ++t) r.nmiss[std::size_t(t)][k] = 0;
        for (int i = 0; i < r.nind; ++i) {
            if (r.values[i][k] != r.missval) continue;
            ++r.nmiss[0][k];
            if (nsets_counted == 3) ++r.nmiss[std::size_t(r.indtype[i])][k];
        }
    }

    const int slots = r.ntypes == 2 ? 5 : 1;
    const int size = (r.nclass < 0 ? -r.nclass : r.nclass) + 2;
    r.partic.clear();
    r.npairs.clear();
    r.meandist.clear();
    for (int a = 0; a < slots; ++a) {
        r.partic.push_back(matrix(0, size, 0, 1));
        r.npairs.push_back(ivector(0, size));
        r.meandist.push_back(dvector(0, size));
    }
    r.nadditional = 0;
    distanceclasses(r.nind, r.nclass, r.maxdist, r.xcoord, r.ycoord, r.nloc[0], r.meandist,
                    r.npairs, r.nadditional, r.partic, r.ntypes, r.indtype);
}

void analyse_observed(Run& r) {
    if (r.ntypes != -2) {
        for (int i = 0; i < r.nind; ++i) r.indtype[i] = 0;
    }
    r.dist = matrix(0, r.nind, 0, r.nind);
    distancematrix(r.nind, r.xcoord, r.ycoord, r.dist);
    const bool by_type = r.ntypes == -2;
    r.nanalyses = by_type ? 5 : 1;
    r.nsets = by_type ? 3 : 1;
    r.firstset = by_type ? 1 : 0;
    r.paircoef = PairCoef(r.kfirst, r.nvar, r.nind);
    r.moran.clear();
    for (int a = 0; a < r.nanalyses; ++a) {
        r.moran.push_back(matrix(r.kfirst, r.nvar - 1, -7, r.nclass + 2));
        for (int k = r.kfirst; k < r.nvar; ++k) {
            for (float& cell : r.moran.back()[k]) cell = kMissingCode;
        }
    }
    r.mean.clear();
    r.variance.clear();
    for (int t = 0; t < r.nsets; ++t) {
        r.mean.push_back(vector(0, r.nvar - 1));
        r.variance.push_back(vector(0, r.nvar - 1));
    }
    summarizevariables(r.nind, r.nvar, r.missval, kMissingCode, r.values, r.paircoef, r.mean,
                       r.variance, r.ntypes, r.indtype);
    observed_statistics(r);
    r.corrcoef = f3tensor(0, 1, -1, r.nvar, 0, r.nvar);
}

void analyse_and_report(Run& r, PermutationEngine engine) {
    analyse_observed(r);
    writeresults(r.outputfile, r.nvar, r.nind, r.ntypes, r.typename1, r.typename2, r.typecount,
                 r.nloc, r.varname, r.nclass, r.maxdist, r.npairs, r.meandist, r.moran, r.mean,
                 r.variance, r.partic, r.nmiss);
    if (r.nperm >= kMinPermutations && r.nperm <= kMaxPermutations) permutation_tests(r, engine);
    correlationcoefficients(r.nind, r.nvar, r.xcoord, r.ycoord, r.nloc[0], r.missval, r.values,
                            r.corrcoef);
    writecorrelations(r.outputfile, r.nvar, r.nind, r.nloc, r.varname, r.corrcoef);
    if (r.matrixopt != 0) {
        // The permutations leave permuted distances behind: the real ones again.
        distancematrix(r.nind, r.xcoord, r.ycoord, r.dist);
        writematrices(r.outputfile, kMissingCode, r.nind, r.nvar, r.matrixopt, r.dist, r.paircoef,
                      r.indname, r.varname);
    }
}

int run(int argc, char** argv, std::optional<int> seed) {
    Run r;
    r.ranstate = -(seed ? *seed : clockseed());
    if (argc >= 3) {
        r.inputfile = argv[1];
        r.outputfile = argv[2];
    }
    if (std::FILE* log = std::fopen(kErrorFileName, "w")) std::fclose(log);

    read_and_prepare(r);
    writeinputsummary(r.inputfile, r.outputfile, r.nind, r.ntypes, r.nvar, r.missval, r.varname,
                      r.nclass, r.maxdist, r.npairs[0], r.meandist[0], r.nadditional, r.nloc[0],
                      r.partic[0]);
    askoptions(r.ntypes, r.typename1, r.typename2, r.typecount, r.matrixopt, r.nperm);
    analyse_and_report(r, permute_fast);
    std::fflush(stdout);
    return 0;
}

}  // namespace varisp
