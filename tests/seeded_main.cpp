// varisp_seeded SEED DATAFILE OUTPUTFILE: the program with a fixed generator seed.
#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include <cstdio>
#include <cstdlib>

#include "console/console.h"
#include "console/run.h"

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: varisp_seeded SEED DATAFILE OUTPUTFILE\n");
        return 2;
    }
    try {
        varisp::CommandLine cl = varisp::parse_command_line(argc - 1, argv + 1);
        cl.seed = std::atoi(argv[1]);
        varisp::Job job(argc, argv);
        return varisp::run_console(cl, job);
    } catch (const varisp::FatalError& error) {
        varisp::show_fatal(error);
        return 1;
    }
}
