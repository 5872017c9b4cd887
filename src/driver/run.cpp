#include "driver/run.h"

#include <cstdio>
#include <string>

#include "driver/analysis.h"
#include "driver/dialogue.h"
#include "numeric/message.h"
#include "numeric/parallel.h"
#include "numeric/random.h"
#include "report/report.h"
#include "report/tables.h"

namespace varisp {

namespace {

// What looks wrong in the data: one line each on standard error, never in the report.
void show_warnings(const std::vector<std::string>& warnings) {
    std::fflush(stdout);
    for (const std::string& w : warnings) std::fprintf(stderr, "varisp: warning: %s\n", w.c_str());
}

void empty_error_file() {
    if (std::FILE* log = std::fopen(kErrorFileName, "w")) std::fclose(log);
}

}   // namespace

int run(int argc, char** argv, std::optional<int> seed) {
    // The run without options: the same sequence, the file names as always taken, no seed line.
    CommandLine cl = parse_command_line(argc, argv);
    cl.seed = seed;
    return run_with_options(cl);
}

int run_with_options(const CommandLine& cl) {
    const std::string start_time = local_time_iso8601();
    const int seed = cl.seed ? *cl.seed : clockseed();
    std::int32_t ranstate = generator_state(seed);
    empty_error_file();

    const Dataset data = read_dataset(cl.inputfile, cl.distance);
    const ClassTable classes = distanceclasses(data);
    const bool scripted = cl.permutations.has_value();
    if (scripted && cl.by_type.value_or(false) && !data.types_can_be_analysed()) {
        throw UsageError("--by-type yes: the individuals of " + cl.inputfile +
                         " do not carry exactly two names, each on more than one individual");
    }
    std::vector<std::string> warnings = data.warnings;
    if (scripted && !cl.by_type && data.types_can_be_analysed()) {
        warnings.push_back(
            format("the individuals carry two names ('%s' %d times, '%s' %d times) and the "
                   "analyses within and between them were not run: add --by-type yes for them",
                   data.typename1.c_str(), data.typecount[1], data.typename2.c_str(), data.typecount[2]));
    }
    show_warnings(warnings);
    const ReportSink out{cl.outputfile, !cl.quiet};
    writeinputsummary(out, data, classes, scripted ? nullptr : pause_for_return);
    if (cl.has_options && !cl.quiet) std::printf("\nseed: %d", seed);
    std::fflush(stdout);

    RunOptions options;
    if (scripted) {
        options.nperm = *cl.permutations;
        options.by_type = cl.by_type.value_or(false);
        options.matrixopt = cl.matrices.value_or(0);
    } else {
        askoptions(data, options);
    }
    options.seed = seed;
    options.threads = cl.threads > 0 ? std::min(cl.threads, hardware_threads()) : 0;
    const Reporting how{out, permute_fast, cl.quiet ? Progress{} : console_progress(options.nperm)};
    const Analysis analysis = analyse_and_report(data, classes, options, ranstate, how);

    if (!cl.tables.empty()) {
        RunInfo info = run_info(data, options, cl.seed.has_value());
        info.outputfile = cl.outputfile;
        info.start_time = start_time;
        const TableSources sources{data,
                                   classes,
                                   analysis.observed,
                                   analysis.tests ? &*analysis.tests : nullptr,
                                   analysis.correlations,
                                   info};
        write_tables(cl.tables, sources);
    }
    std::fflush(stdout);
    return 0;
}

}   // namespace varisp
