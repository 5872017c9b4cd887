// Reads the runs of a varisp report file back: per run, the data file name, the number of
// permutations, and per analysis the classes' mean distances with Moran's I and the
// two-sided P value of every row (weighted and unweighted averages, variables).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace varisp::plot {

struct Series {
    std::string label;   // "weighted averages", "unweighted averages", a variable
    bool average = false;
    std::vector<std::optional<double>> moran;    // per class; empty: undefined
    std::vector<std::optional<double>> pvalue;   // per class, when the run has P values
};

struct Analysis {
    std::string title;              // "All individuals", or the report's analysis title
    std::vector<double> meandist;   // per class
    bool intragroup = false;        // class 1 is the intra-group class
    std::vector<Series> series;     // rows with values (rows cut short are left out)
};

struct RunReport {
    std::string inputfile;
    int nperm = 0;                    // 0: no P value table
    bool complete = false;            // the results tables are all there
    std::vector<Analysis> analyses;   // 1 without types, 4 with them
};

// Splits a report file into its runs (each opens with the program's banner) and reads
// them. Returns no run when the text holds no banner.
std::vector<RunReport> parse_report(const std::string& text);

}   // namespace varisp::plot
