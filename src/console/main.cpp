// varisp [OPTIONS] [DATAFILE OUTPUTFILE]: spatial autocorrelation analysis of quantitative data.
#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include <cstdio>
#include <new>
#include <string>

#include "console/cli.h"
#include "console/console.h"
#include "console/job.h"
#include "console/run.h"

namespace {

// An option error: one line on standard error, exit status 2.
int usage_error(const std::string& message) {
    std::fflush(stdout);
    std::fprintf(stderr, "varisp: %s (try varisp --help)\n", message.c_str());
    return 2;
}

// The run of one process; in a job of several, rank 0 alone speaks.
int run(int argc, char** argv, varisp::Job& job) {
    varisp::CommandLine cl;
    try {
        cl = varisp::parse_command_line(argc, argv);
    } catch (const varisp::UsageError& error) {
        return job.lead() ? usage_error(error.what()) : 2;
    }
    if (job.ranks() > 1 && !cl.help && !cl.version && !cl.permutations) {   // no dialogue in a job
        return job.lead() ? usage_error("a job of several processes runs with --permutations") : 2;
    }
    if (cl.help || cl.version) {
        if (job.lead() && cl.help) std::fputs(varisp::usage_text().c_str(), stdout);
        if (job.lead() && cl.version) std::printf("varisp %s\n", varisp::kVersion);
        return 0;
    }
    try {
        try {
            return varisp::run_console(cl, job);
        } catch (const varisp::ArgumentError& error) {
            job.finish(true, error.message_for(varisp::command_line_words()));
            throw;
        } catch (const varisp::FatalError& error) {   // no rank waits for this one
            job.finish(true, error.what());
            throw;
        } catch (const std::bad_alloc&) {   // one message and exit 1, never an abort
            const varisp::FatalError error = varisp::out_of_memory();
            job.finish(true, error.what());
            throw error;
        } catch (const std::exception& error) {
            job.finish(true, error.what());
            throw varisp::FatalError(std::string("\n") + error.what());
        }
    } catch (const varisp::FatalError& error) {
        if (!job.lead()) return 1;
        // On the console and in error.txt, as always; with options also one line on
        // standard error, where scripts look for it (with --quiet there alone).
        if (cl.has_options)
            varisp::show_fatal_with_options(error, cl.quiet);
        else
            varisp::show_fatal(error);
        return 1;
    } catch (const varisp::ArgumentError& error) {
        return job.lead() ? usage_error(error.message_for(varisp::command_line_words())) : 2;
    }
}

}   // namespace

int main(int argc, char** argv) {
    varisp::keep_standard_streams();
    varisp::Job job(argc, argv);
    return run(argc, argv, job);
}
