// varisp_seeded SEED DATAFILE OUTPUTFILE: the program with a fixed generator seed.
#include <cstdio>
#include <cstdlib>

#include "driver/run.h"
#include "numeric/message.h"

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: varisp_seeded SEED DATAFILE OUTPUTFILE\n");
        return 2;
    }
    try {
        return varisp::run(argc - 1, argv + 1, std::atoi(argv[1]));
    } catch (const varisp::FatalError& error) {
        varisp::show_fatal(error);
        return 1;
    }
}
