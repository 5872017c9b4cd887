/*
 * Builds a table of how many pairs stand behind each statistic, by analysis, variable row and
 * class. Where values are missing and the data set is small enough, a pass over every pair counts
 * those with both values present; otherwise the class totals serve for every row. Both the
 * counting and the table use one cell order: analysis, then row, then class.
 */
#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include <algorithm>
#include <cmath>

#include "input/types.h"
#include "spatial/classes.h"
#include "varisp.h"

namespace varisp {

namespace {

// Indexed by slot number, so the order must match the slots that analyses_of_pair writes and the
// first index of npairs.
const char* const kAnalyses[] = {"all", "within_1", "within_2", "within_both", "between"};

// counts[(slot * rows + row) * nclass + c - 1] for the rows kfirst..nvar-1, pair by pair.
std::vector<double> count_pairs(const Dataset& data, const ClassTable& classes, int nslots) {
    const int n = data.nind, nvar = data.nvar, kfirst = data.kfirst(), rows = nvar - kfirst;
    const auto nclass = std::size_t(classes.nclass);
    std::vector<int> run(std::size_t(n), 0);   // the location run of each individual
    // Each run is known by its first individual: if only 1 and 2 share a place, individuals 0, 1,
    // 2 get runs 0, 1, 1.
    for (int i = 1; i < n; ++i)
        run[std::size_t(i)] =
            same_location_as_previous(data.xcoord, data.ycoord, i) ? run[std::size_t(i - 1)] : i;
    std::vector<double> counts(std::size_t(nslots * rows) * nclass, 0.0);
    std::vector<char> both(static_cast<std::size_t>(nvar), 0);
    int slots[3];
    for (int i = 0; i < n - 1; ++i) {
        for (int j = i + 1; j < n; ++j) {
            // With a zero class added, a pair within one run belongs to class 1 without its
            // distance class being looked up.
            const int c = classes.zero_added && run[std::size_t(i)] == run[std::size_t(j)]
                              ? 1
                              : class_of_places(data, classes, i, j);
            bool any = false;
            for (int k = 0; k < nvar; ++k) {
                both[std::size_t(k)] = data.values[i][k] != data.missval && data.values[j][k] != data.missval;
                any = any || both[std::size_t(k)];
            }
            // Slot 0 takes every pair; the array leaves room for at most two further analyses of
            // the same pair.
            slots[0] = 0;
            const int ns =
                1 + (nslots > 1 ? analyses_of_pair(data.indtype[i] + data.indtype[j], slots + 1) : 0);
            for (int s = 0; s < ns; ++s) {
                for (int k = kfirst; k < nvar; ++k) {
                    // Negative rows are the averages, which need just one variable present in both
                    // individuals.
                    if (k < 0 ? any : bool(both[std::size_t(k)]))
                        ++counts[(std::size_t(slots[s] * rows + k - kfirst)) * nclass + std::size_t(c - 1)];
                }
            }
        }
    }
    return counts;
}

}   // namespace

Table pairs_with_values(const Dataset& data, const ClassTable& classes, bool by_type) {
    Table t;
    for (const char* name : {"analysis", "row", "variable", "class", "pairs"})
        t.columns.push_back(Column{name, ColumnType::integer, true, {}, {}});
    t.columns[0].type = t.columns[2].type = ColumnType::text;
    const int nslots = by_type && data.types_can_be_analysed() ? 5 : 1;
    const int kfirst = data.kfirst(), rows = data.nvar - kfirst, nclass = classes.nclass;
    bool gaps = false;
    for (int k = 0; k < data.nvar; ++k) gaps = gaps || data.nmiss[0][k] > 0;
    std::vector<double> counts;
    // An empty counts is the signal to fall back on the class totals below.
    if (gaps && data.nind <= kMaxIndividuals && nclass > 0) counts = count_pairs(data, classes, nslots);
    for (int a = 0; a < nslots; ++a) {
        for (int k = kfirst; k < data.nvar; ++k) {
            for (int c = 1; c <= nclass; ++c) {
                t.columns[0].text.push_back(kAnalyses[a]);
                t.columns[1].number.push_back(k);
                t.columns[2].text.push_back(k == -2   ? "weighted average"
                                            : k == -1 ? "unweighted average"
                                                      : data.varname[std::size_t(k)]);
                t.columns[3].number.push_back(c);
                // Must stay the same formula as in count_pairs: with 5 rows from -2 and 4 classes,
                // analysis 1, variable 0, class 3 is cell (5 + 2) * 4 + 2 = 30.
                const std::size_t at =
                    (std::size_t(a * rows + k - kfirst)) * std::size_t(nclass) + std::size_t(c - 1);
                t.columns[4].number.push_back(counts.empty() ? double(classes.npairs[std::size_t(a)][c])
                                                             : counts[at]);
            }
        }
    }
    return t;
}

}   // namespace varisp
