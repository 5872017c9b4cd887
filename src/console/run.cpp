#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include "console/run.h"

#include <cstdio>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/dialogue.h"

namespace varisp {

namespace {

// What looks wrong: one line each on standard error, never in the report.
void show_warnings(const std::vector<Warning>& warnings) {
    std::fflush(stdout);
    for (const Warning& w : warnings)
        std::fprintf(stderr, "varisp: warning: %s\n", w.text_for(command_line_words()).c_str());
}

// What a run works on, read and checked before anything is written.
struct Prepared {
    DatasetPtr data;
    ClassesPtr classes;
    DataSummary summary;
    std::vector<Warning> warnings;
};

// Reads the data file (once, a pipe too) and checks every option against it, before any pass
// over the pairs: an option the data refuse is said at once, whatever their size. A fatal
// error of the data is logged as always: error.txt is emptied first, then the message goes to
// it.
Prepared prepare(const CommandLine& cl, const Options& options, bool lead) {
    const bool scripted = cl.permutations.has_value();
    Prepared p;
    const auto logged = [lead](auto&& step) {
        try {
            step();
        } catch (const FatalError&) {
            if (lead) empty_file(kErrorFileName);
            throw;
        }
    };
    // With options, beyond the file reader's limit for the large engine; the dialogue keeps it.
    logged([&] { p.data = read_dataset(cl.inputfile, cl.distance, cl.has_options); });
    p.summary = describe(*p.data);
    p.warnings = p.summary.warnings;
    Options asked = options;   // the dialogue asks the types question: no warning for it
    if (!scripted) asked.by_type = false;
    for (Warning& w : check_options(*p.data, asked)) p.warnings.push_back(std::move(w));
    logged([&] {
        Progress passes;   // the console's alone: the report keeps its bytes
        if (lead && !cl.quiet) passes.pass = pass_progress();
        p.classes = make_classes(*p.data, ClassDefinition{}, nullptr, passes, options.threads);
    });
    return p;
}

// Nothing is written after a bad option or with a file at risk: every rank checks the files,
// reads the data and checks the options against them before the lead empties error.txt, takes
// the tables directory or appends a report. A rank that refuses the run ends every rank at
// once: the exit status then, else none (the run goes on, p and tables made).
std::optional<int> admit(const CommandLine& cl, const Options& options, Job& job, Prepared& p,
                         TablesHold& tables) {
    const bool lead = job.lead();
    std::exception_ptr refusal;
    int kind = 0;
    std::string why;
    try {
        check_files(RunFiles{cl.inputfile, cl.outputfile, cl.tables, kErrorFileName});
        p = prepare(cl, options, lead);
        if (lead && !cl.tables.empty()) tables = hold_tables(cl.tables);
    } catch (const ArgumentError& e) {
        refusal = std::current_exception(), kind = 2, why = e.message_for(command_line_words());
    } catch (const FatalError& e) {
        refusal = std::current_exception(), kind = 1, why = e.what();
    }
    const Job::Verdict verdict = job.agree(kind, why);
    if (refusal) std::rethrow_exception(refusal);
    if (verdict.rank < 0) return std::nullopt;
    // Another rank's refusal, said by rank 0 as its own.
    if (!lead) return verdict.kind == 2 ? 2 : 1;
    if (verdict.kind == 1) {
        empty_file(kErrorFileName);
        throw FatalError(verdict.message);
    }
    std::fflush(stdout);
    std::fprintf(stderr, "varisp: process %d: %s\n", verdict.rank, verdict.message.c_str());
    return 2;
}

// The lead's part before the analysis: the warnings, the report's first part with the
// dialogue's pauses, the seed, the dialogue's questions, and the hooks of the report and the
// console's progress.
void begin_report(const CommandLine& cl, const Prepared& p, const ReportSink& out, Options& options,
                  Hooks& hooks) {
    const bool scripted = cl.permutations.has_value();
    show_warnings(p.warnings);
    write_input_summary(out, *p.data, *p.classes, scripted ? nullptr : pause_for_return);
    if (!cl.quiet) std::printf("\nseed: %d", *options.seed);   // the dialogue's too: a run to repeat
    std::fflush(stdout);
    if (cl.has_options && cl.quiet) std::fprintf(stderr, "varisp: seed: %d\n", *options.seed);
    if (!scripted) askoptions(p.summary, options);
    hooks.report = &out;
    if (!cl.quiet) hooks.progress = console_progress(options.permutations);
}

// The analysis; when it fails, what was written before the error is in the file, as always
// (a job of several processes writes nothing unless the whole job succeeds).
RunResult analyse_keeping_the_report(const Prepared& p, const Options& options, const Hooks& hooks, Job& job,
                                     HeldReport& report) {
    try {
        RunResult result = analyse(*p.data, *p.classes, options, hooks);
        job.finish(false, "");   // a run without tests: the other ranks' failures
        return result;
    } catch (const FatalError&) {
        if (job.lead() && job.ranks() == 1) {
            try {
                report.append();
            } catch (const FatalError&) {   // the run's own error is the one to say
            }
        }
        throw;
    }
}

}   // namespace

int run_console(const CommandLine& cl, Job& job) {
    Options options = options_of(cl);
    const bool lead = job.lead();
    if (cl.has_options) check_options(options);   // on every rank alike
    if (job.ranks() > 1) options.seed = job.common_seed(*options.seed);
    Prepared p;
    TablesHold tables;
    if (const std::optional<int> status = admit(cl, options, job, p, tables)) return *status;
    if (lead) empty_file(kErrorFileName);

    // The output file is opened once, at the report's first piece (where a file that cannot
    // be opened stops the run, as always); the report is held and appended whole at the end
    // (or before a fatal error's message): two runs appending to one file never interleave,
    // and a killed run appends nothing.
    using Echo = std::function<void(const std::string&)>;
    HeldReport report(cl.outputfile, cl.quiet ? Echo() : Echo(echo_on_console));
    Hooks hooks;
    hooks.share = job.share();
    if (lead) begin_report(cl, p, report.sink(), options, hooks);
    const RunResult result = analyse_keeping_the_report(p, options, hooks, job, report);
    if (!lead) return 0;
    // What only the tests can tell comes after them (the others were shown before the run).
    std::vector<Warning> of_tests;
    for (const Warning& w : result.warnings) {
        if (w.kind == WarningKind::holm_cannot_reject) of_tests.push_back(w);
    }
    show_warnings(of_tests);
    report.append();
    if (!cl.tables.empty()) write_tables(cl.tables, result, tables);
    std::fflush(stdout);
    return 0;
}

}   // namespace varisp
