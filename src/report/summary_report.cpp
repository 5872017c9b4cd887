/*
 * Writes the part of the report that shows what was read: files, counts, variable names, then one
 * line per distance class. All text goes through one lambda to writereport, so the order of the
 * calls is the layout of the report. The class figures come from slot 0 of the class table, the
 * analysis named "all" in tables.cpp. A caller's after_part, when given, runs twice: before the
 * distance classes and after the last one.
 */
#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include <cstdio>

#include "numeric/message.h"
#include "report/report.h"

namespace varisp {

void writeinputsummary(const ReportSink& sink, const Dataset& data, const ClassTable& classes,
                       const std::function<void()>& after_part) {
    const std::string& inputfile = data.inputfile;
    const int nind = data.nind, nvar = data.nvar, nloc0 = data.nloc, nclass = classes.nclass;
    const std::vector<std::string>& varname = data.varname;
    const PairCounts& npairs = classes.npairs[0];
    const DVector& meandist = classes.meandist[0];
    const FMatrix& partic = classes.partic[0];
    const auto out = [&sink](const std::string& text) { writereport(sink, text); };
    out("\nVarisp 2.0 - a spatial autocorrelation analysis program for quantitative data \n"
        "             Written by the Varisp authors\n");
    out("\nThe following informations have been successfully read:\n");
    out(format("\nInputfile : \"%s\"", inputfile.c_str()));
    out(format("\nOutputfile : \"%s\"", sink.outputfile.c_str()));
    out(format("\nNumber of individuals: %i", nind));
    out(format("\nNumber of variables: %i", nvar));
    out("\nName of variables:");
    // The names continue the heading's line, since text here starts with its newline and mostly
    // does not end with one.
    for (int k = 0; k < nvar; ++k) out(format(" %s", varname[std::size_t(k)].c_str()));
    out(format("\nValue of variable for missing data: %f", double(data.missval)));
    if (data.distance == Distance::great_circle) {
        out("\nDistances: great-circle, in km (haversine on a sphere of radius 6371.0088 km; x is the "
            "longitude and y the latitude, in degrees)");
    }
    out(format("\nNumber of different locations: %i", nloc0));
    // Fewer locations than individuals means that at least two share one, as with 10 individuals
    // at 8 locations.
    if (nloc0 < nind) out("\n\tWarning: individuals on a same location will be treated as a group.");
    out(format("\nNumber of different individual names: %i", data.ntypes));
    // Calling an empty std::function would throw, hence the test.
    if (after_part) after_part();
    out(format("\nNumber of distance intervals: %i", nclass));
    if (classes.nadditional != 0) {
        out(format(" + %i additional distance interval created", classes.nadditional));
    }
    out("\n\nclass\tmax d\tmean d\tn pairs\t% partic\tCV partic");
    // Classes count from 1, so c indexes the arrays directly.
    for (int c = 1; c <= nclass; ++c) {
        // A fraction of 0.25 prints as 25.0; multiplying in double could round to another last
        // digit.
        const float percent = partic[c][0] * 100.0f;   // float product, then widened
        out(format("\n  %d\t%.3f\t%.3f\t  %ld\t  %.1f\t         %.2f", c, classes.maxdist[c], meandist[c],
                   long(npairs[c]), double(percent), double(partic[c][1])));
    }
    if (after_part) after_part();
}

void write_input_summary(const ReportSink& sink, const Dataset& data, const ClassTable& classes,
                         const std::function<void()>& after_part) {
    writeinputsummary(sink, data, classes, after_part);
}

}   // namespace varisp
