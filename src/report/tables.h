// Tidy tables of a run for R, Python and the TSV files: one observation per row, typed
// columns, NaN where a value is undefined or a statistic untested (an empty field in a file).
// In a file, single-precision values are written with %.9g and doubles with the fewest digits
// that read back, so that every value reads back exactly.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "input/dataset.h"
#include "spatial/classes.h"
#include "stats/correlation.h"
#include "stats/observed.h"
#include "stats/resample.h"
#include "varisp.h"

namespace varisp {

// What run.tsv records of a run.
struct RunInfo {
    std::string version, outputfile, start_time;   // start: local time, ISO 8601
    int seed = 0;
    std::string seed_source = "option";
    int nperm = 0;
    bool by_type = false;
    int matrixopt = 0;
    int threads = 1;
    Engine engine = Engine::specified;
};

// The local time now in ISO 8601 (2026-12-17T09:41:07+0100), for RunInfo::start_time.
std::string local_time_iso8601();

// Everything the tables are made from; tests is null when the tests did not run.
struct TableSources {
    const Dataset& data;
    const ClassTable& classes;
    const Observed& observed;
    const PermutationSummary* tests;
    const Correlations& correlations;
    const RunInfo& info;
};

Table moran_table(const TableSources& in);
Table geary_table(const TableSources& in);   // no row without Geary's c
Table classes_table(const TableSources& in);
Table correlations_table(const TableSources& in);
Table run_table(const TableSources& in);

// With too few permutations for the classes of a correlogram, Holm's adjustment cannot reject
// at 0.05: the smallest p_perm is 2 / (m + 1), and C tested classes need one below 0.05 / C,
// so m must reach 40 C. The warning for the largest such family of the run, if any.
std::optional<Warning> holm_warning(const TableSources& in);

}   // namespace varisp
