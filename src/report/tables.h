// Tidy tables of a run for R and Python: tab-separated, one header line, one observation per
// line, an empty field where a value is undefined or a statistic untested. Floats are written
// with %.9g and doubles with %.17g, so that every value reads back exactly.
#pragma once

#include <string>

#include "input/dataset.h"
#include "numeric/resample.h"
#include "spatial/classes.h"
#include "stats/correlation.h"
#include "stats/observed.h"

namespace varisp {

// What run.tsv records of a run.
struct RunInfo {
    std::string version, outputfile, start_time;   // start: local time, ISO 8601
    int seed = 0;
    bool seed_from_option = false;
    int nperm = 0;
    bool by_type = false;
    int matrixopt = 0;
    int threads = 1;
    std::string distance = "euclidean";
};

// The local time now in ISO 8601 (2026-12-17T09:41:07+0100), for RunInfo::start_time.
std::string local_time_iso8601();

// Everything the tables are written from; tests is null when the tests did not run.
struct TableSources {
    const Dataset& data;
    const ClassTable& classes;
    const Observed& observed;
    const PermutationSummary* tests;
    const Correlations& correlations;
    const RunInfo& info;
};

std::string moran_table(const TableSources& in);
std::string classes_table(const TableSources& in);
std::string correlations_table(const TableSources& in);
std::string run_table(const TableSources& in);

// Holm's step-down adjustment of p-values (NaN: no p-value, left out and given NaN back):
// with the m present values in ascending order, the i-th becomes the largest of
// min(1, (m - j + 1) p(j)) over j <= i.
std::vector<double> holm(const std::vector<double>& p);

// Writes moran.tsv, classes.tsv, correlations.tsv and run.tsv into dir (created when
// missing; files replaced). A file that cannot be written is a FatalError.
void write_tables(const std::string& dir, const TableSources& in);

}   // namespace varisp
