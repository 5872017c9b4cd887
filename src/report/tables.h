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

// The files of a tables directory.
inline constexpr const char* kTableFiles[] = {"moran.tsv", "classes.tsv", "correlations.tsv", "run.tsv",
                                              "geary.tsv"};

// What run.tsv records of a run.
struct RunInfo {
    std::string version, outputfile, start_time;   // start: local time, ISO 8601
    int seed = 0;
    SeedSource seed_source = SeedSource::option;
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

// A P value as the counts give it: num / den, den = usable + 1.
struct Ratio {
    long long num = 0, den = 1;
    double value() const { return double(num) / double(den); }
};

// The P values of a tested statistic, exactly, from the counts of permuted values at or below
// (low) and at or above (high) the observed one among m: one-sided (k + 1) / (m + 1), 0 when k
// is 0 and 1 when k is m; two-sided 1 - |lower - upper|; perm, the two-sided P value that
// counts the data's arrangement among the m + 1, never below 2 / (m + 1):
// min(1, 2 min(low + 1, high + 1) / (m + 1)).
struct ExactP {
    Ratio lower, upper, two_sided, perm;
};
ExactP exact_p(int m, int low, int high);

// Holm's step-down adjustment of exact P values (absent: left out, NaN back): with the M
// present values in ascending order, the i-th becomes the largest of min(1, (M - j + 1) p(j))
// over j <= i, each product formed in integers and divided once.
std::vector<double> holm_exact(const std::vector<std::optional<Ratio>>& p);

}   // namespace varisp
