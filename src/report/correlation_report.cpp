/*
 * Writes tab-separated tables of correlations between variables and of distances and coefficients
 * between individuals. Each table is built as strings and handed to writereport piece by piece;
 * data lines begin with their line break instead of ending with it, so the order of the calls is
 * the layout. writecorrelations stands alone, while writematrices runs the distance matrix, the
 * coefficient matrices and the pair list in turn, giving the last two the same range of rows.
 * Pairwise values are read with the smaller index first and mirrored where a full matrix is
 * printed.
 */
#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include <utility>

#include "numeric/layout.h"
#include "numeric/message.h"
#include "numeric/missing.h"
#include "report/report.h"

namespace varisp {

namespace {

// Each name follows a tab, so at the start of a line the first cell stays empty above the row
// labels, and the result can also be appended to a header already begun. count must not exceed the
// number of names.
std::string name_header(const std::vector<std::string>& names, std::size_t count) {
    std::string header;
    for (std::size_t i = 0; i < count; ++i) header += "\t" + names[i];
    return header;
}

}   // namespace

void writecorrelations(const ReportSink& out, const Dataset& data, const Correlations& correlations) {
    const int nvar = data.nvar;
    const std::vector<std::string>& varname = data.varname;
    const F3Tensor& corrcoef = correlations.corrcoef;
    // Prints one plane in full, reading both triangles, so both must be filled. The header has no
    // line break of its own; the title written before it has to end with one.
    const auto square = [&](int plane) {
        writereport(out, name_header(varname, std::size_t(nvar)));
        for (int i = 0; i < nvar; ++i) {
            std::string row = "\n" + varname[std::size_t(i)];
            for (int j = 0; j < nvar; ++j) appendf(row, "\t%.4f", double(corrcoef[plane][i][j]));
            writereport(out, row);
        }
    };
    if (correlations.intraclass) {
        writereport(out, "\n\nIntraclass correlation coefficients per characters");
        for (int v = 0; v < nvar; ++v) {
            // Row -1 of plane 0 holds the single coefficient of each variable, beside the
            // between-pairs matrix in rows 0 to nvar - 1. Plane 0 is read only when intraclass is
            // set.
            writereport(out,
                        format("\n%s\t%.4f", varname[std::size_t(v)].c_str(), double(corrcoef[0][-1][v])));
        }
        writereport(out, "\n\nIntraclass correlation coefficients between pairs of characters\n");
        square(0);
    }
    writereport(out, "\n\nGlobal correlation coefficients between pairs of characters\n");
    square(1);
}

namespace {

void write_distance_matrix(const ReportSink& out, const Dataset& data, const FMatrix& dist) {
    const int nind = data.nind;
    writereport(out, "\n\nMatrix of spatial distances\n");
    writereport(out, name_header(data.indname, std::size_t(nind)));
    for (int i = 0; i < nind; ++i) {
        std::string row = "\n" + data.indname[std::size_t(i)];
        for (int j = 0; j < nind; ++j) {
            // Only the diagonal and the upper triangle are read: the cell at row 3, column 1 comes
            // from dist[1][3].
            const float d = i < j ? dist[i][j] : (i > j ? dist[j][i] : dist[i][i]);
            appendf(row, "\t%.4f", double(d));
        }
        writereport(out, row);
    }
}

// The matrices of the rows first..last (the averages, the variables).
void write_coefficient_matrices(const ReportSink& out, const Dataset& data, const PairCoef& paircoef,
                                std::pair<int, int> rows) {
    const int nind = data.nind;
    writereport(out, "\n\nMatrix of pairwise correlation coefficients");
    for (int r = rows.first; r <= rows.second; ++r) {
        // The averages have row numbers of their own that are not positions in varname, so they
        // must be caught before the name is looked up.
        if (r == kRowWeighted)
            writereport(out, "\n\nWeighted average");
        else if (r == kRowUnweighted)
            writereport(out, "\n\nUnweighted average");
        else
            writereport(out, "\n\n" + data.varname[std::size_t(r)]);
        writereport(out, name_header(data.indname, std::size_t(nind)));
        for (int i = 0; i < nind; ++i) {
            std::string row = "\n" + data.indname[std::size_t(i)];
            for (int j = 0; j < nind; ++j) {
                // The diagonal is a literal 0, and paircoef is never asked for an individual
                // paired with itself.
                if (i == j) {
                    row += "\t0";
                    continue;
                }
                const float p = i < j ? paircoef(r, i, j) : paircoef(r, j, i);
                // A missing coefficient still gets its tab, which keeps the later cells under
                // their headers.
                if (is_missing(p))
                    row += "\t";
                else
                    appendf(row, "\t%.4f", double(p));
            }
            writereport(out, row);
        }
    }
}

// The list of pairs with their distance and the coefficients of the rows first..last.
void write_pair_list(const ReportSink& out, const Dataset& data, const PairCoef& paircoef,
                     const FMatrix& dist, std::pair<int, int> rows, int matrixopt) {
    const int nind = data.nind, nvar = data.nvar;
    const std::vector<std::string>& indname = data.indname;
    writereport(out, "\n\nPairwise correlation coefficients\n");
    // \xB0 is the degree sign as a single Latin-1 byte, so this header is not UTF-8. The escape
    // ends there because i and j are not hexadecimal digits.
    std::string header = "\nName i\tName j\tN\xB0i\tN\xB0j\tSpatial dist";
    if (nvar > 1) header += "\tWeighted average\tUnweighted average";
    // These columns have to match the rows printed below: three variables give two averages with
    // matrixopt 1, and five columns with matrixopt 2.
    if (nvar == 1 || matrixopt == 2) header += name_header(data.varname, std::size_t(nvar));
    writereport(out, header);
    // One writer call per individual i: the list has n(n-1)/2 lines.
    for (int i = 0; i < nind - 1; ++i) {
        // Holds the pairs of i with every later j, so four individuals give blocks of 3, 2 and 1
        // lines. Printed numbers count from 1, indices from 0.
        std::string row;
        for (int j = i + 1; j < nind; ++j) {
            appendf(row, "\n%s\t%s\t%i\t%i\t%.4f", indname[std::size_t(i)].c_str(),
                    indname[std::size_t(j)].c_str(), i + 1, j + 1, double(dist[i][j]));
            for (int r = rows.first; r <= rows.second; ++r) {
                const float p = paircoef(r, i, j);
                if (is_missing(p))
                    row += "\t";
                else
                    appendf(row, "\t%.6f", double(p));
            }
        }
        writereport(out, row);
    }
}

}   // namespace

void writematrices(const ReportSink& out, const Dataset& data, const PairCoef& paircoef, const FMatrix& dist,
                   int matrixopt) {
    write_distance_matrix(out, data, dist);
    // Rows shown: the averages (or the single variable), then every variable unless the
    // answer was 1 with several variables.
    const int nvar = data.nvar;
    // With three variables the last row is kRowUnweighted for matrixopt 1 and variable 2
    // otherwise. A single variable always ends at row 0, whatever matrixopt says.
    const std::pair<int, int> rows{first_row(nvar), (matrixopt == 1 && nvar > 1) ? kRowUnweighted : nvar - 1};
    write_coefficient_matrices(out, data, paircoef, rows);
    write_pair_list(out, data, paircoef, dist, rows, matrixopt);
}

}   // namespace varisp
