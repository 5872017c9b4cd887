#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include "numeric/layout.h"
#include "numeric/message.h"
#include "numeric/missing.h"
#include "report/report.h"

namespace varisp {

bool row_without_cells(int a, int r, const std::vector<FVector>& variance) {
    // The average rows have no variance of their own and are never cut short. They must leave
    // here, before r is used as an index.
    if (r < 0) return false;
    // Negated so that a NaN variance counts as flat, along with zero and the negative marker for
    // too few values.
    const auto flat = [&](int set) { return !(variance[std::size_t(set)][r] > 0.0f); };
    switch (a) {
        case 0:
            return flat(0);
        case 1:
            return flat(1);
        case 2:
            return flat(2);
        case 3:
            // Analysis 3 takes in pairs within either type, so one type that varies is enough.
            // With variances 0 and 2.5 the row keeps its cells here but loses them between types,
            // where both types must vary.
            return flat(1) && flat(2);
        default:
            return flat(1) || flat(2);
    }
}

std::string row_label(int r, const std::vector<std::string>& varname) {
    // The two average rows are caught first, because their numbers are not indexes into varname.
    if (r == kRowWeighted) return "\nweighted averages";
    if (r == kRowUnweighted) return "\nunweighted averages";
    return "\n" + varname[std::size_t(r)];
}

namespace {

// Mean and variance cells of one set, empty when the variance is the -1.0 marker.
void append_summary_cells(std::string& row, const FVector& mean, const FVector& variance, int v) {
    // An exact comparison works because the marker is stored as it is and no real variance is
    // negative. The two tabs keep the later columns in place; a variance of 0 is still printed.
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
    // Classes are numbered from 1, so element 0 of these arrays is not printed.
    for (int c = 1; c <= nclass; ++c) appendf(row, "\t%lld", npairs[slot][c]);
    writereport(out, row);
    row = "\n% partic";
    // Column 0 of partic is a fraction and is printed as a percentage: 0.253 becomes 25.3. Column
    // 1 is the coefficient of variation and is printed unscaled.
    for (int c = 1; c <= nclass; ++c) appendf(row, "\t%.1f", 100.0 * double(partic[slot][c][0]));
    writereport(out, row);
    row = "\nCV partic";
    for (int c = 1; c <= nclass; ++c) appendf(row, "\t%.2f", double(partic[slot][c][1]));
    writereport(out, row);
    row = "\nMax distance";
    // The upper limits are common to all analyses, so maxdist has no slot index, unlike the mean
    // distances below.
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
    // The loop starts at first_row(nvar) so that average rows can come ahead of the variables;
    // row_label and row_without_cells both accept their numbers.
    for (int r = first_row(nvar); r < nvar; ++r) {
        std::string row = row_label(r, varname);
        // A row that is cut short is still written, with its label alone and no tabs after it.
        if (!row_without_cells(a, r, variance)) {
            // One row of the matrix holds both kinds of figures: the classes at 1 to nclass and
            // the regression figures at kColRLin to kColBLog.
            const auto values = moran[r];
            // Only an undefined class is empty: a class of few pairs can have I <= -3.
            for (int c = 1; c <= nclass; ++c) {
                if (!is_missing(values[c])) {
                    appendf(row, "\t%.4f", double(values[c]));
                } else {
                    row += "\t";
                }
            }
            // Leaves an empty column between the classes and the regression figures, matching the
            // double tab before r-lindist in the headings.
            row += "\t";
            for (int c = kColRLin; c <= kColBLog; ++c) appendf(row, "\t%.6f", double(values[c]));
        }
        writereport(out, row);
    }
}

void write_class_numbers(std::string& row, int nclass) {
    for (int c = 1; c <= nclass; ++c) appendf(row, "\t%i", c);
}

// Without analyses by type: the variable summaries, then the classes and Moran's I table.
void write_results_of_all(const ReportSink& out, const Dataset& data, const ClassTable& classes,
                          const Observed& observed) {
    const int nclass = classes.nclass;
    writereport(out, "\n\nVariable\t# missing data\tmean\tvariance");
    for (int v = 0; v < data.nvar; ++v) {
        std::string row = format("\n%s\t%i", data.varname[std::size_t(v)].c_str(), data.nmiss[0][v]);
        append_summary_cells(row, observed.mean[0], observed.variance[0], v);
        writereport(out, row);
    }
    std::string row = "\n\nDist classes";
    write_class_numbers(row, nclass);
    writereport(out, row);
    write_class_rows(out, 0, classes);
    row = "\nMoran's I statistics\nvariable";
    // Fewer locations than individuals means that some individuals share a place, and class 1 is
    // then headed as the intragroup class. With 60 individuals, 20 locations give "intragroup" and
    // 60 give "1".
    if (nclass >= 1) row += data.nloc < data.nind ? "\tintragroup" : "\t1";   // no class: no column for it
    for (int c = 2; c <= nclass; ++c) appendf(row, "\t%i", c);
    row += "\t\tr-lindist\tb-lindist\tr-logdist\tb-logdist";
    writereport(out, row);
    write_moran_rows(out, 0, data, nclass, observed);
}

// With analyses by type: the variable summaries over all individuals and per type.
void write_summaries_by_type(const ReportSink& out, const Dataset& data, const Observed& observed) {
    const char* t1 = data.typename1.c_str();
    const char* t2 = data.typename2.c_str();
    // Each set takes four columns, three figures and an empty one, hence the four tabs between the
    // type names. The double tabs in the second heading line and in the rows below must keep to
    // the same count.
    writereport(out, format("\n\nTypes:\t'%s'+'%s'\t\t\t\t'%s'\t\t\t\t'%s'\nVariable\t# missing data (over "
                            "%i)\tmean\tvariance\t\t# missing data (over %i)\tmean\tvariance\t\t# "
                            "missing data (over %i)\tmean\tvariance",
                            t1, t2, t1, t2, data.nind, data.typecount[1], data.typecount[2]));
    for (int v = 0; v < data.nvar; ++v) {
        std::string row = format("\n%s\t%i", data.varname[std::size_t(v)].c_str(), data.nmiss[0][v]);
        append_summary_cells(row, observed.mean[0], observed.variance[0], v);
        for (int t = 1; t <= 2; ++t) {
            appendf(row, "\t\t%i", data.nmiss[std::size_t(t)][v]);
            append_summary_cells(row, observed.mean[std::size_t(t)], observed.variance[std::size_t(t)], v);
        }
        writereport(out, row);
    }
}

// Analysis a (1..4) by type: its title, classes and Moran's I table.
void write_analysis_by_type(const ReportSink& out, int a, const Dataset& data, const ClassTable& classes,
                            const Observed& observed) {
    const char* t1 = data.typename1.c_str();
    const char* t2 = data.typename2.c_str();
    const int nclass = classes.nclass;
    std::string title, header;
    // Titles and headings follow the same numbering as row_without_cells: 1 and 2 are the single
    // types, 3 is both, and the rest is between types.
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
    // The class columns are added to the heading only now, after the class rows are written. With
    // no classes, the heading goes straight on to the regression columns.
    if (nclass >= 1) header += data.nloc < data.nind ? "\tintra-group" : "\t1";
    for (int c = 2; c <= nclass; ++c) appendf(header, "\t%i", c);
    header += "\t\tr-lindist\tb-lindist\tr-logdist\tb-logdist";
    writereport(out, header);
    write_moran_rows(out, a, data, nclass, observed);
}

}   // namespace

void writeresults(const ReportSink& out, const Dataset& data, const ClassTable& classes,
                  const Observed& observed) {
    if (!observed.design.by_type) {
        write_results_of_all(out, data, classes, observed);
        return;
    }
    write_summaries_by_type(out, data, observed);
    // Analysis 0 is not written on this path; only its summaries over all individuals appear, in
    // the first columns of the table above.
    for (int a = 1; a <= 4; ++a) write_analysis_by_type(out, a, data, classes, observed);
}

}   // namespace varisp
