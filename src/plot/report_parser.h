// Reads what a correlogram is drawn from: the runs of a varisp report file, or the tables
// that --tables writes (which add the permutation envelope, the pair counts and Holm's
// adjusted P values).
#pragma once

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "varisp.h"

namespace varisp::plot {

using Values = std::vector<std::optional<double>>;   // per class; empty: undefined or absent

struct Series {
    std::string label;   // "weighted averages", "unweighted averages", a variable
    bool average = false;
    Values moran;
    Values pvalue;      // two-sided, unadjusted, when the run has P values: a report's own, or
                        // the tables' p_perm (which counts the data's arrangement)
    Values p_holm;      // Holm-adjusted, from the tables only
    Values low, high;   // 2.5 % and 97.5 % of the permuted values, from the tables only
    // Per class, the pairs with both values of the row, which its statistic rests on: from the
    // tables with the data file of the run at hand; empty otherwise (the class's pairs judge).
    std::vector<int> used;
};

struct Analysis {
    std::string name;               // all, within_1, within_2, within_both, between
    std::string title;              // "All individuals", or the analysis title
    std::vector<double> meandist;   // per class
    std::vector<int> pairs;         // per class
    bool intragroup = false;        // class 1 is the intra-group class
    std::vector<Series> series;     // rows with values (rows cut short are left out)
};

// The pairs that class c of a series rests on: those with both values of the row when known,
// else the class's; without either (nothing says), as many as any number.
inline double pairs_of(const Series& s, const Analysis& a, std::size_t c) {
    if (c < s.used.size()) return s.used[c];
    return c < a.pairs.size() ? a.pairs[c] : HUGE_VAL;
}

// What the correlogram marks at class c of a series (the library's rule): grey where it rests
// on fewer than min_pairs pairs (not judged, drawn apart), filled where p is below alpha.
inline ClassMark mark_of(const Series& s, const Analysis& a, std::size_t c, std::optional<double> p,
                         double alpha, int min_pairs) {
    return class_mark(pairs_of(s, a, c), p ? *p : std::nan(""), alpha, min_pairs);
}
inline bool few_pairs(const Series& s, const Analysis& a, std::size_t c, int min_pairs) {
    return mark_of(s, a, c, std::nullopt, 0.0, min_pairs).grey;
}

struct RunReport {
    std::string inputfile;
    int nperm = 0;                    // 0: no P values
    bool has_results = false;         // the results tables are all there
    bool complete = false;            // and so is the rest of the run (not cut short)
    bool from_tables = false;         // read from the tables (envelope, Holm) rather than a report
    bool great_circle = false;        // distances in km along the Earth
    bool geary = false;               // the series are Geary's c (expected 1), not Moran's I
    std::vector<Analysis> analyses;   // 1 without types, 4 with them
};

// Splits a report file into its runs (each opens with the program's banner) and reads
// them. Returns no run when the text holds no banner.
std::vector<RunReport> parse_report(const std::string& text);

// Reads a tables directory (with the library's read_tables): Moran's I, or with geary
// Geary's c. A missing or malformed table throws std::runtime_error with a one-line message.
RunReport parse_tables(const std::string& dir, bool geary = false);

}   // namespace varisp::plot
