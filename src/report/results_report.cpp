#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include "numeric/layout.h"
#include "numeric/message.h"
#include "numeric/missing.h"
#include "report/report.h"

namespace varisp {

bool row_without_cells(int a, int r, const std::vector<FVector>& variance) {
    if (r < 0) return false;
    const auto flat = [&](int set) { return !(variance[std::size_t(set)][r] > 0.0f); };
    switch (a) {
        case 0:
            return flat(0);
        case 1:
            return flat(1);
        case 2:
            return flat(2);
        case 3:
            return flat(1) && flat(2);
        default:
            return flat(1) || flat(2);
    }
}

std::string row_label(int r, const std::vector<std::string>& varname) {
    if (r == kRowWeighted) return "\nweighted averages";
    if (r == kRowUnweighted) return "\nunweighted averages";
    return "\n" + varname[std::size_t(r)];
}

namespace {

// Mean and variance cells of one set, empty when the variance is the -1.0 marker.
void append_summary_cells(std::string& row, const FVector& mean, const FVector& variance, int v) {
    if (variance[v] == kFewValuesVariance) {
        row += "\t\t";
    } else {
        appendf(row, "\t%.4f\t%.4f", double(mean[v]), double(variance[v]));
    }
}

void write_class_rows(const ReportSink& out, int a, const ClassTable& classes) {
    const auto slot = std::size_t(a);
    const int nclass = classes.nclass;
    const DVector& maxdist = classes.maxdist;
    const std::vector<PairCounts>& npairs = classes.npairs;
    const std::vector<DVector>& meandist = classes.meandist;
    const std::vector<FMatrix>& partic = classes.partic;
    std::string row = "\nNumber of pairs";
    for (int c = 1; c <= nclass; ++c) appendf(row, "\t%lld", npairs[slot][c]);
    writereport(out, row);
    row = "\n% partic";
    for (int c = 1; c <= nclass; ++c) appendf(row, "\t%.1f", 100.0 * double(partic[slot][c][0]));
    writereport(out, row);
    row = "\nCV partic";
    for (int c = 1; c <= nclass; ++c) appendf(row, "\t%.2f", double(partic[slot][c][1]));
    writereport(out, row);
    row = "\nMax distance";
    for (int c = 1; c <= nclass; ++c) appendf(row, "\t%.2f", maxdist[c]);
    writereport(out, row);
    row = "\nMean distance";
    for (int c = 1; c <= nclass; ++c) appendf(row, "\t%.2f", meandist[slot][c]);
    writereport(out, row);
}

void write_moran_rows(const ReportSink& out, int a, const Dataset& data, int nclass,
                      const Observed& observed) {
    const int nvar = data.nvar;
    const std::vector<std::string>& varname = data.varname;
    const FMatrix& moran = observed.moran[std::size_t(a)];
    const std::vector<FVector>& variance = observed.variance;
    for (int r = first_row(nvar); r < nvar; ++r) {
        std::string row = row_label(r, varname);
        if (!row_without_cells(a, r, variance)) {
            const auto values = moran[r];
            // Only an undefined class is empty: a class of few pairs can have I <= -3.
            for (int c = 1; c <= nclass; ++c) {
                if (!is_missing(values[c])) {
                    appendf(row, "\t%.4f", double(values[c]));
                } else {
                    row += "\t";
                }
            }
            row += "\t";
            for (int c = kColRLin; c <= kColBLog; ++c) appendf(row, "\t%.6f", double(values[c]));
        }
        writereport(out, row);
    }
}

void write_class_numbers(std::string& row, int nclass) {
    for (int c = 1; c <= nclass; ++c) appendf(row, "\t%i", c);
}

}   // namespace

void writeresults(const ReportSink& out, const Dataset& data, const ClassTable& classes,
                  const Observed& observed) {
    const int nvar = data.nvar, nind = data.nind, nclass = classes.nclass;
    const std::vector<std::string>& varname = data.varname;
    const std::vector<IVector>& nmiss = data.nmiss;
    const std::vector<FVector>& mean = observed.mean;
    const std::vector<FVector>& variance = observed.variance;
    const bool grouped = data.nloc < nind;
    const char* t1 = data.typename1.c_str();
    const char* t2 = data.typename2.c_str();
    if (!observed.design.by_type) {
        writereport(out, "\n\nVariable\t# missing data\tmean\tvariance");
        for (int v = 0; v < nvar; ++v) {
            std::string row = format("\n%s\t%i", varname[std::size_t(v)].c_str(), nmiss[0][v]);
            append_summary_cells(row, mean[0], variance[0], v);
            writereport(out, row);
        }
        std::string row = "\n\nDist classes";
        write_class_numbers(row, nclass);
        writereport(out, row);
        write_class_rows(out, 0, classes);
        row = "\nMoran's I statistics\nvariable";
        if (nclass >= 1) row += grouped ? "\tintragroup" : "\t1";   // no class: no column for it
        for (int c = 2; c <= nclass; ++c) appendf(row, "\t%i", c);
        row += "\t\tr-lindist\tb-lindist\tr-logdist\tb-logdist";
        writereport(out, row);
        write_moran_rows(out, 0, data, nclass, observed);
        return;
    }

    writereport(out, format("\n\nTypes:\t'%s'+'%s'\t\t\t\t'%s'\t\t\t\t'%s'\nVariable\t# missing data (over "
                            "%i)\tmean\tvariance\t\t# missing data (over %i)\tmean\tvariance\t\t# "
                            "missing data (over %i)\tmean\tvariance",
                            t1, t2, t1, t2, nind, data.typecount[1], data.typecount[2]));
    for (int v = 0; v < nvar; ++v) {
        std::string row = format("\n%s\t%i", varname[std::size_t(v)].c_str(), nmiss[0][v]);
        append_summary_cells(row, mean[0], variance[0], v);
        for (int t = 1; t <= 2; ++t) {
            appendf(row, "\t\t%i", nmiss[std::size_t(t)][v]);
            append_summary_cells(row, mean[std::size_t(t)], variance[std::size_t(t)], v);
        }
        writereport(out, row);
    }
    for (int a = 1; a <= 4; ++a) {
        std::string title, header;
        switch (a) {
            case 1:
                title = format("\n\nAnalysis within type '%s'", t1);
                header = format("\nMoran's I within type '%s'\nvariable", t1);
                break;
            case 2:
                title = format("\n\nAnalysis within type '%s'", t2);
                header = format("\nMoran's I within type '%s'\nvariable", t2);
                break;
            case 3:
                title = format("\n\nAnalysis within type ('%s' and '%s')", t1, t2);
                header = format("\nMoran's I within type ('%s' and '%s')\nvariable", t1, t2);
                break;
            default:
                title = format("\n\nAnalysis between types ('%s' and '%s')", t1, t2);
                header = format("\nMoran's I between types ('%s' and '%s')\nvariable", t1, t2);
                break;
        }
        writereport(out, title);
        std::string row = "\nDist classes";
        write_class_numbers(row, nclass);
        writereport(out, row);
        write_class_rows(out, a, classes);
        if (nclass >= 1) header += grouped ? "\tintra-group" : "\t1";
        for (int c = 2; c <= nclass; ++c) appendf(header, "\t%i", c);
        header += "\t\tr-lindist\tb-lindist\tr-logdist\tb-logdist";
        writereport(out, header);
        write_moran_rows(out, a, data, nclass, observed);
    }
}

}   // namespace varisp
