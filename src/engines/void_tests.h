// The tests that cannot vary: statistics that every arrangement of their scheme leaves as
// they are, decided from the places, the classes of their pairs and the missing values alone,
// and left untested in every engine instead of getting a P value from rounding noise.
#pragma once

#include <vector>

#include "engines/permute.h"
#include "stats/resample.h"

namespace varisp {

// A class statistic whose pairs are the same in every arrangement that its scheme can make
// (each block of pairs of its analysis, among the places the scheme moves individuals to, has
// all its pairs in that class or none). Per analysis, per class column 0..nclass: whether its
// test is void.
std::vector<std::vector<bool>> untestable_classes(const PermutationJob& job);

// Rows whose every test cannot vary, per analysis and row kfirst..nvar-1 (at k - kfirst): in
// the analysis between types, when one type's individuals all stand at one place, the
// coefficients of an individual of the other type sum over them to their centred values'
// sum, 0, in every arrangement; so Moran's I of every class and the regressions are 0 but for
// rounding. The variables' rows, and the averages' when that type has every value.
std::vector<std::vector<bool>> untestable_rows(const PermutationJob& job);

// The tests of those rows (rows as untestable_rows gives one analysis's) left untested: the
// undefined summary of every statistic and of the chi-square, which no class enters.
void leave_rows_untested(const std::vector<bool>& rows, int nvar, int nclass, RMatrix& summary,
                         ResampleCounts& counts);

}   // namespace varisp
