// Fuzzes the whole analysis on small inputs: the first bytes choose the answers (analyses
// by type, a few permutations or none, matrices), the rest is the data file.
#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include <cstddef>
#include <cstdint>

#include "analysis/analysis.h"
#include "console/console.h"
#include "fuzz_support.h"
#include "numeric/message.h"
#include "numeric/random.h"
#include "report/report.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    varisp::fuzz::set_up();
    if (size < 3) return 0;
    const std::uint8_t choice = data[0], perms = data[1], matrices = data[2];
    const std::string path = varisp::fuzz::write_data_file(data + 3, size - 3);
    using namespace varisp;
    try {
        const Dataset dataset = read_datafile(path);
        if (dataset.nind > 60) return 0;   // small inputs only: the fuzzer wants many runs
        const ClassTable classes = distanceclasses(dataset);
        writeinputsummary(ReportSink{"out.txt", {}}, dataset, classes, nullptr);
        RunSettings settings;
        settings.by_type = (choice & 1) && dataset.types_can_be_analysed();
        settings.nperm = (perms & 1) ? 40 : 0;
        settings.matrixopt = matrices % 4;
        Generator generator = seeded_generator(int(perms) + 1);
        const ReportSink out{"out.txt", {}};
        settings.engine = (choice & 2) ? kLiteralEngine : kSpecifiedEngine;
        const Reporting how{&out, console_progress(settings.nperm)};
        analyse_and_report(dataset, classes, settings, generator, how);
    } catch (const FatalError&) {
    }
    return 0;
}
