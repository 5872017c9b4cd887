#include "driver/run.h"

#include <cstdio>
#include <string>

#include "driver/analysis.h"
#include "driver/dialogue.h"
#include "numeric/message.h"
#include "numeric/random.h"
#include "report/report.h"

namespace varisp {

int run(int argc, char** argv, std::optional<int> seed) {
    std::int32_t ranstate = generator_state(seed ? *seed : clockseed());
    std::string inputfile = "qin.txt", outputfile = "qout.txt";
    if (argc >= 3) {
        inputfile = argv[1];
        outputfile = argv[2];
    }
    if (std::FILE* log = std::fopen(kErrorFileName, "w")) std::fclose(log);

    const Dataset data = read_dataset(inputfile);
    const ClassTable classes = distanceclasses(data);
    writeinputsummary(outputfile, data, classes, pause_for_return);
    RunOptions options;
    askoptions(data, options);
    analyse_and_report(data, classes, options, ranstate,
                       Reporting{outputfile, permute_fast, console_progress(options.nperm)});
    std::fflush(stdout);
    return 0;
}

}   // namespace varisp
