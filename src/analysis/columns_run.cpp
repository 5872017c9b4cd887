// A front end's run of a data set in memory, in the library's order (analyse_columns of
// src/varisp.h).
#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include <utility>

#include "varisp.h"

namespace varisp {

ColumnsRun analyse_columns(const Columns& columns, const ClassDefinition& definition, const Options& options,
                           ProgressCalls progress) {
    const DatasetPtr data = make_dataset(columns);
    const DataSummary summary = describe(*data);
    Hooks hooks;
    hooks.progress = progress_of(std::move(progress), options.permutations, summary.schemes);
    (void)check_options(*data, options);   // what the data refuse, before any pass over the pairs
    ColumnsRun run;
    const ClassesPtr classes = make_classes(*data, definition, &run.note, hooks.progress, options.threads);
    run.result = analyse(*data, *classes, options, hooks);
    run.pairs_with_values = pairs_with_values(*data, *classes, options.by_type.value_or(false));
    run.warnings = summary.warnings;
    run.warnings.insert(run.warnings.end(), run.result.warnings.begin(), run.result.warnings.end());
    return run;
}

}   // namespace varisp
