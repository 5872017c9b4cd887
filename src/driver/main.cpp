// varisp [OPTIONS] [DATAFILE OUTPUTFILE]: spatial autocorrelation analysis of quantitative data.
#include <cstdio>

#include "driver/cli.h"
#include "driver/run.h"
#include "numeric/message.h"

namespace {

// An option error: one line on standard error, exit status 2.
int usage_error(const varisp::UsageError& error) {
    std::fflush(stdout);
    std::fprintf(stderr, "varisp: %s (try varisp --help)\n", error.what());
    return 2;
}

}   // namespace

int main(int argc, char** argv) {
    varisp::CommandLine cl;
    try {
        cl = varisp::parse_command_line(argc, argv);
    } catch (const varisp::UsageError& error) {
        return usage_error(error);
    }
    if (cl.help) {
        std::fputs(varisp::usage_text().c_str(), stdout);
        return 0;
    }
    if (cl.version) {
        std::printf("varisp %s\n", varisp::kVersion);
        return 0;
    }
    try {
        return cl.has_options ? varisp::run_with_options(cl) : varisp::run(argc, argv);
    } catch (const varisp::FatalError& error) {
        varisp::show_fatal(error);   // on the console and in error.txt
        return 1;
    } catch (const varisp::UsageError& error) {
        return usage_error(error);
    }
}
