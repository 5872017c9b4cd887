// varisp DATAFILE OUTPUTFILE: spatial autocorrelation analysis of quantitative data.
#include "driver/run.h"
#include "numeric/message.h"

int main(int argc, char** argv) {
    try {
        return varisp::run(argc, argv);
    } catch (const varisp::FatalError& error) {
        varisp::show_fatal(error);   // on the console and in error.txt
        return 1;
    }
}
