/*
 * Prints the two-sided P values of the permutation tests as one tab-separated table, computing
 * none of them. A sentence on the permutations and a single header line come first, then for each
 * analysis its title and a line per row of the summary. Header and rows are built separately, so
 * their cells must keep the same order: distance classes, an empty cell, four regression columns
 * and the chi-square.
 */
#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include "numeric/layout.h"
#include "numeric/message.h"
#include "report/report.h"

namespace varisp {

void writepvalues(const ReportSink& out, const Dataset& data, const ClassTable& classes,
                  const Observed& observed, const PermutationSummary& tests) {
    const int nind = data.nind, nvar = data.nvar, nclass = classes.nclass, nperm = tests.nperm;
    const std::vector<std::string>& varname = data.varname;
    const std::vector<FVector>& variance = observed.variance;
    // Fewer places than individuals means some share a place. Class 1 is then the intra-group
    // class, and the chi-square's range starts at class 2.
    const bool grouped = data.nloc < nind;
    const int first_class = grouped ? 2 : 1;
    if (grouped) {
        writereport(out, format("\n\nP values of tests of Moran's I after %i random permutations of the "
                                "%i groups (%i permutations of the %i individuals for intra-group "
                                "autocorrelations)",
                                nperm, data.nloc, nperm, nind));
    } else {
        writereport(out, format("\n\nP values of tests of Moran's I after %i random "
                                "permutations of the %i individuals",
                                nperm, nind));
    }
    // With three classes this gives "1 2 3", or "intra-group 2 3" when grouped; with none, the
    // line begins without a class cell.
    std::string header = nclass < 1 ? "\n" : grouped ? "\n\tintra-group" : "\n\t1";   // a cell per class
    for (int c = 2; c <= nclass; ++c) appendf(header, "\t%i", c);
    // The chi-square's classes; with shared places and at most one class, none.
    header += "\t\tr-lindist\tb-lindist\tr-logdist\tb-logdist";
    // Grouped data with one class has 1 < 2 and gets "none", but the column stays because the rows
    // still write a value there.
    if (nclass >= first_class)
        appendf(header, "\tchisq (%i-%i)", first_class, nclass);
    else
        header += "\tchisq (none)";
    writereport(out, header);

    const char* t1 = data.typename1.c_str();
    const char* t2 = data.typename2.c_str();
    // Analysis 0 matches no case and gets no title. The number a also indexes tests.summary
    // directly, without subtracting design.first.
    for (int a = observed.design.first; a < observed.design.nanalyses; ++a) {
        switch (a) {
            case 1:
                writereport(out, format("\n\nTests for Moran's I within type %s", t1));
                break;
            case 2:
                writereport(out, format("\n\nTests for Moran's I within type %s", t2));
                break;
            case 3:
                writereport(out, format("\n\nTests for Moran's I within type (%s and %s)", t1, t2));
                break;
            case 4:
                writereport(out, format("\n\nTests for Moran's I between types (%s and %s)", t1, t2));
                break;
            default:
                break;
        }
        const RMatrix& summary = tests.summary[std::size_t(a)];
        for (int r = first_row(nvar); r < nvar; ++r) {
            std::string row = row_label(r, varname);
            // Such a row consists of its label alone, with no tabs after it.
            if (!row_without_cells(a, r, variance)) {
                for (int c = 1; c <= nclass; ++c) appendf(row, "\t%.4f", double(summary[r][c].ptwosided));
                // Matches the double tab in the header, which sets the classes apart from the
                // regressions.
                row += "\t";
                // The order of this list is the order of the header's last five columns; change
                // both together.
                for (int c : {kColRLin, kColBLin, kColRLog, kColBLog, kColChiSquare}) {
                    appendf(row, "\t%.4f", double(summary[r][c].ptwosided));
                }
            }
            writereport(out, row);
        }
    }
}

}   // namespace varisp
