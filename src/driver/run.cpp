#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include "driver/run.h"

#include <cstdio>
#include <string>
#include <vector>

#include "driver/console.h"
#include "driver/dialogue.h"
#include "numeric/message.h"

namespace varisp {

namespace {

// What looks wrong: one line each on standard error, never in the report.
void show_warnings(const std::vector<Warning>& warnings) {
    std::fflush(stdout);
    for (const Warning& w : warnings)
        std::fprintf(stderr, "varisp: warning: %s\n", w.text_for(Frontend::command_line).c_str());
}

void empty_error_file() {
    if (std::FILE* log = std::fopen("error.txt", "w")) std::fclose(log);
}

}   // namespace

int run_console(const CommandLine& cl, Job& job) {
    Options options = options_of(cl);
    const bool scripted = cl.permutations.has_value();
    const bool lead = job.lead();
    if (cl.has_options) check_options(options);   // on every rank alike
    if (job.ranks() > 1) options.seed = job.common_seed(*options.seed);
    // Nothing is written after a bad option or with a file at risk.
    if (cl.has_options && lead) check_files(RunFiles{cl.inputfile, cl.outputfile, cl.tables});
    if (lead) empty_error_file();

    // With options, beyond the file reader's limit for the large engine; the dialogue keeps it.
    const DatasetPtr data = read_dataset(cl.inputfile, cl.distance, cl.has_options);
    const ClassesPtr classes = make_classes(*data, ClassDefinition{});
    const DataSummary summary = describe(*data);
    std::vector<Warning> warnings = summary.warnings;
    Options asked = options;   // the dialogue asks the types question: no warning for it
    if (!scripted) asked.by_type = false;
    for (Warning& w : check_options(*data, asked)) warnings.push_back(std::move(w));
    // A job's report is held until every rank is done, then appended whole.
    std::string held;
    ReportSink out{cl.outputfile, {}, job.ranks() > 1 ? &held : nullptr};
    Hooks hooks;
    hooks.share = job.share();
    if (lead) {
        show_warnings(warnings);
        if (!cl.quiet) out.echo = echo_on_console;
        write_input_summary(out, *data, *classes, scripted ? nullptr : pause_for_return);
        if (cl.has_options && !cl.quiet) std::printf("\nseed: %d", *options.seed);
        std::fflush(stdout);
        if (cl.has_options && cl.quiet) std::fprintf(stderr, "varisp: seed: %d\n", *options.seed);
        if (!scripted) askoptions(summary, options);
        hooks.report = &out;
        if (!cl.quiet) hooks.progress = console_progress(options.permutations);
    }
    const RunResult result = analyse(*data, *classes, options, hooks);
    job.finish(false, "");   // a run without tests: the other ranks' failures
    if (!lead) return 0;
    if (!held.empty()) append_to_file(cl.outputfile, held);
    if (!cl.tables.empty()) write_tables(cl.tables, result);
    std::fflush(stdout);
    return 0;
}

}   // namespace varisp
