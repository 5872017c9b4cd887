// The observed results of a run, as both engines give them: variable summaries, Moran's I
// with the distance regressions for every analysis, and Geary's c with the analytic moments.
// Filled once, then only read: the permutation tests never change them. What an engine keeps
// for its own tests besides these is its own (engines/).
#pragma once

#include <vector>

#include "numeric/offset_array.h"
#include "stats/design.h"
#include "stats/geary.h"

namespace varisp {

struct Observed {
    Design design;
    std::vector<FVector> mean, variance;   // per set 0..nsets-1, variables 0..nvar-1
    std::vector<FMatrix> moran;            // per analysis: rows kfirst..nvar-1, columns -7..nclass+2
    // The statistics beyond the report, when asked for (extra): the permutations' standard
    // deviations, and where there is an analysis over all individuals with a class
    // (has_geary) Geary's c in the shape of moran[0] (the variables, columns 1..nclass;
    // kMissingCode elsewhere) and the analytic moments.
    bool extra = false;
    bool has_geary = false;
    FMatrix geary;
    std::vector<AnalyticMoments> moments;   // [variable * nclass + c - 1]
};

// A matrix per analysis with every cell the missing code (rows kfirst..nvar-1, columns
// -7..nclass+2), the shape of Moran's I and of every permuted copy of it.
std::vector<FMatrix> make_moran(int nvar, int nclass, int nanalyses);

}   // namespace varisp
