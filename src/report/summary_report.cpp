#include <cstdio>

#include "numeric/message.h"
#include "report/report.h"

namespace varisp {

void pause_for_return() {
    std::fputs("\nCheck the values and press Return to continue, or Ctrl+c to stop", stdout);
    std::fflush(stdout);
    (void)std::getchar();
}

void writeinputsummary(const std::string& inputfile, const std::string& outputfile, int nind,
                       int ntypes, int nvar, float missval, const std::vector<std::string>& varname,
                       int nclass, const DVector& maxdist, const IVector& npairs,
                       const DVector& meandist, int nadditional, const int& nloc0,
                       const FMatrix& partic) {
    const auto out = [&outputfile](const std::string& text) { writemessage(outputfile, text); };
    out("\nVarisp 2.0 - a spatial autocorrelation analysis program for quantitative data \n"
        "             Written by the Varisp authors\n");
    out("\nThe following informations have been successfully read:\n");
    out(format("\nInputfile : \"%s\"", inputfile.c_str()));
    out(format("\nOutputfile : \"%s\"", outputfile.c_str()));
    out(format("\nNumber of individuals: %i", nind));
    out(format("\nNumber of variables: %i", nvar));
    out("\nName of variables:");
    for (int k = 0; k < nvar; ++k) out(format(" %s", varname[std::size_t(k)].c_str()));
    out(format("\nValue of variable for missing data: %f", double(missval)));
    out(format("\nNumber of different locations: %i", nloc0));
    if (nloc0 < nind) out("\n\tWarning: individuals on a same location will be treated as a group.");
    out(format("\nNumber of different individual names: %i", ntypes));
    pause_for_return();
    out(format("\nNumber of distance intervals: %i", nclass));
    if (nadditional != 0) out(format(" + %i additional distance interval created", nadditional));
    out("\n\nclass\tmax d\tmean d\tn pairs\t% partic\tCV partic");
    for (int c = 1; c <= nclass; ++c) {
        const float percent = partic[c][0] * 100.0f;   // float product, then widened
        out(format("\n  %d\t%.3f\t%.3f\t  %ld\t  %.1f\t         %.2f", c, maxdist[c], meandist[c],
                   long(npairs[c]), double(percent), double(partic[c][1])));
    }
    pause_for_return();
}

}  // namespace varisp
