#include "numeric/message.h"
#include "report/report.h"

namespace varisp {

void writepvalues(const std::string& outputfile, int nind, int ntypes, const std::string& typename1,
                  const std::string& typename2, int nvar, const std::vector<std::string>& varname,
                  int nclass, const int nloc[3], int nperm, const std::vector<FVector>& variance,
                  const std::vector<RMatrix>& permsummary) {
    const bool grouped = nloc[0] < nind;
    const int first_class = grouped ? 2 : 1;
    if (grouped) {
        writemessage(outputfile,
                     format("\n\nP values of tests of Moran's I after %i random permutations of the "
                            "%i groups (%i permutations of the %i individuals for intra-group "
                            "autocorrelations)",
                            nperm, nloc[0], nperm, nind));
    } else {
        writemessage(outputfile, format("\n\nP values of tests of Moran's I after %i random "
                                        "permutations of the %i individuals",
                                        nperm, nind));
    }
    std::string header = grouped ? "\n\tintra-group" : "\n\t1";
    for (int c = 2; c <= nclass; ++c) appendf(header, "\t%i", c);
    appendf(header, "\t\tr-lindist\tb-lindist\tr-logdist\tb-logdist\tchisq (%i-%i)", first_class, nclass);
    writemessage(outputfile, header);

    const char* t1 = typename1.c_str();
    const char* t2 = typename2.c_str();
    const bool by_type = ntypes == -2;
    for (int a = by_type ? 1 : 0; a <= (by_type ? 4 : 0); ++a) {
        switch (a) {
            case 1: writemessage(outputfile, format("\n\nTests for Moran's I within type %s", t1)); break;
            case 2: writemessage(outputfile, format("\n\nTests for Moran's I within type %s", t2)); break;
            case 3: writemessage(outputfile, format("\n\nTests for Moran's I within type (%s and %s)", t1, t2)); break;
            case 4: writemessage(outputfile, format("\n\nTests for Moran's I between types (%s and %s)", t1, t2)); break;
            default: break;
        }
        const RMatrix& summary = permsummary[std::size_t(a)];
        for (int r = nvar == 1 ? 0 : -2; r < nvar; ++r) {
            std::string row = row_label(r, varname);
            if (!row_without_cells(a, r, variance)) {
                for (int c = 1; c <= nclass; ++c) appendf(row, "\t%.4f", double(summary[r][c].ptwosided));
                row += "\t";
                for (int c : {-7, -6, -5, -4, -1}) appendf(row, "\t%.4f", double(summary[r][c].ptwosided));
            }
            writemessage(outputfile, row);
        }
    }
}

}  // namespace varisp
