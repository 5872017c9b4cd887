// varisp DATAFILE OUTPUTFILE: spatial autocorrelation analysis of quantitative data.
#include <cstdio>

#include "driver/run.h"
#include "numeric/message.h"

int main(int argc, char** argv) {
    try {
        return varisp::run(argc, argv);
    } catch (const varisp::FatalError&) {
        std::fflush(stdout);
        return 1;   // the message is already on the console and in error.txt
    }
}
