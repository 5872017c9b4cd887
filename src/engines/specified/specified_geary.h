// Geary's c and the analytic moments in the specified engine: the pairs per class of each
// position from its position tables, counted once per run, and the classes of an
// arrangement's pairs looked up in them (see stats/geary.h for how c follows from I).
#pragma once

#include <vector>

#include "engines/specified/moran_kernel.h"
#include "engines/specified/position_pairs.h"
#include "input/dataset.h"
#include "numeric/offset_array.h"
#include "stats/geary.h"
#include "stats/moments.h"

namespace varisp {

// One variable with a variance: the values c is computed from.
struct GearyRow {
    int variable = 0;
    ValueSpread spread;                  // n, individuals with a value, and Σ (x - m)², Σ (x - m)⁴
    std::vector<double> square;          // z_i², 0 where the value is missing
    std::vector<int> present, missing;   // the individuals with and without a value, ascending
    EqualValues equal;                   // for the classes whose c is exactly 0
};

// What c of every arrangement is computed from; fixed for a run.
struct GearyInput {
    int n = 0, nvar = 0, nclass = 0;
    std::vector<GearyRow> rows;   // the variables whose coefficients are defined
    std::vector<int> degree;      // [p * nclass + c - 1]: pairs of position p in class c with
                                  // the other positions, one individual at each
    // The first individuals of the location groups, ascending, and the same counts among them
    // alone (start_degree[p * nclass + c - 1] for such p): where permutations of groups put
    // the individuals.
    std::vector<int> group_starts;
    std::vector<int> start_degree;
};

// The variables' moments as the coefficients have them (set 0: all individuals) and the float
// variances they divide by.
struct GearyMoments {
    const VariableMoments& vm;
    const FVector& variance;
};

// Only for data analysed over all individuals with at least one class (else no row).
GearyInput make_geary_input(const Dataset& data, const GearyMoments& moments, const PositionPairs& pairs,
                            int nclass);

// What one evaluation of c needs besides its input: the matrix it writes and, for an
// arrangement in which individuals share a position (a permutation of groups), the pairs per
// class of each occupied position. Made once per thread before any worker starts.
struct GearyScratch {
    FMatrix geary;                // rows and columns as make_moran gives them
    std::vector<int> occupancy;   // individuals per position
    std::vector<int> occupied;    // the positions with someone, ascending
    std::vector<int> crowded;     // those with more than one
    std::vector<int> degree;      // [p * nclass + c - 1] for the occupied positions p
};
GearyScratch make_geary_scratch(const GearyInput& in);

// Geary's c of one arrangement for classes 1..last_class into scratch.geary, from that
// arrangement's Moran's I of the analysis over all individuals (moran: rows and columns as
// make_moran gives them). Writes the rows of the variables in `in` (kMissingCode where a class
// has no pair); leaves every other cell as it is. pairs: the tables the input was made with.
void geary_of_arrangement(const GearyInput& in, const PositionPairs& pairs, Arrangement position_of,
                          const FMatrix& moran, int last_class, GearyScratch& scratch);

// The moments of every variable row and class of the observed data:
// moments[variable * nclass + c - 1], NaN for variables without c.
std::vector<AnalyticMoments> analytic_moments(const GearyInput& in, const PositionPairs& pairs);

}   // namespace varisp
