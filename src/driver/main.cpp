// varisp [OPTIONS] [DATAFILE OUTPUTFILE]: spatial autocorrelation analysis of quantitative data.
#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include <cstdio>

#include "driver/cli.h"
#include "driver/console.h"
#include "driver/run.h"

namespace {

// An option error: one line on standard error, exit status 2.
int usage_error(const std::string& message) {
    std::fflush(stdout);
    std::fprintf(stderr, "varisp: %s (try varisp --help)\n", message.c_str());
    return 2;
}

}   // namespace

int main(int argc, char** argv) {
    varisp::CommandLine cl;
    try {
        cl = varisp::parse_command_line(argc, argv);
    } catch (const varisp::UsageError& error) {
        return usage_error(error.what());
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
        return varisp::run_console(cl);
    } catch (const varisp::FatalError& error) {
        // On the console and in error.txt, as always; with options also one line on
        // standard error, where scripts look for it (with --quiet there alone).
        if (cl.has_options)
            varisp::show_fatal_with_options(error, cl.quiet);
        else
            varisp::show_fatal(error);
        return 1;
    } catch (const varisp::ArgumentError& error) {
        return usage_error(error.message_for(varisp::Frontend::command_line));
    }
}
