#include "plot/report_parser.h"

#include <cstdlib>
#include <sstream>

namespace varisp::plot {

namespace {

const std::string kBanner =
    "\nVarisp 2.0 - a spatial autocorrelation analysis program for quantitative data \n";

std::vector<std::string> split(const std::string& text, char sep) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(sep, start);
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return parts;
        start = at + 1;
    }
}

bool starts_with(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

std::optional<double> number(const std::string& cell) {
    if (cell.empty()) return std::nullopt;
    char* end = nullptr;
    const double v = std::strtod(cell.c_str(), &end);
    if (end == cell.c_str() || *end != '\0') return std::nullopt;
    return v;
}

// Rows of a Moran or P value table: label, C class cells, an empty cell, further cells.
// Rows with a label alone (a variable without variance) carry no values.
void read_rows(const std::vector<std::string>& lines, std::size_t& i, int n_classes, std::vector<Series>& out,
               bool pvalues, Analysis& analysis) {
    for (; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.empty()) return;
        const std::vector<std::string> cells = split(line, '\t');
        if (cells.size() == 1) continue;   // a row cut short after its label
        if (int(cells.size()) < n_classes + 1) return;
        if (!pvalues) {
            Series s;
            s.label = cells[0];
            s.average = s.label == "weighted averages" || s.label == "unweighted averages";
            for (int c = 1; c <= n_classes; ++c) s.moran.push_back(number(cells[std::size_t(c)]));
            out.push_back(s);
        } else {
            for (Series& s : analysis.series) {
                if (s.label != cells[0]) continue;
                s.pvalue.clear();
                for (int c = 1; c <= n_classes; ++c) s.pvalue.push_back(number(cells[std::size_t(c)]));
            }
        }
    }
}

RunReport parse_run(const std::string& text) {
    RunReport run;
    const std::vector<std::string> lines = split(text, '\n');
    int p_analysis = -1;   // analysis the next P value rows belong to
    int n_classes = 0;
    std::vector<double> meandist;
    std::string title = "All individuals";
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (starts_with(line, "Inputfile : \"") && line.size() >= 14) {
            run.inputfile = line.substr(13, line.size() - 14);
        } else if (starts_with(line, "Analysis within type") || starts_with(line, "Analysis between types")) {
            title = line;
        } else if (starts_with(line, "Mean distance\t")) {
            meandist.clear();
            for (const std::string& cell : split(line.substr(14), '\t'))
                meandist.push_back(number(cell).value_or(0.0));
        } else if ((starts_with(line, "Moran's I statistics") || starts_with(line, "Moran's I within type") ||
                    starts_with(line, "Moran's I between types")) &&
                   i + 1 < lines.size() && starts_with(lines[i + 1], "variable\t")) {
            const std::vector<std::string> header = split(lines[i + 1], '\t');
            Analysis a;
            a.title = title;
            a.meandist = meandist;
            a.intragroup = header.size() > 1 && (header[1] == "intragroup" || header[1] == "intra-group");
            n_classes = 0;
            while (std::size_t(n_classes) + 1 < header.size() && !header[std::size_t(n_classes) + 1].empty())
                ++n_classes;
            if (int(a.meandist.size()) != n_classes) a.meandist.assign(std::size_t(n_classes), 0.0);
            i += 2;
            read_rows(lines, i, n_classes, a.series, false, a);
            run.analyses.push_back(a);
            --i;
        } else if (starts_with(line, "P values of tests of Moran's I after ")) {
            run.nperm = std::atoi(line.c_str() + 37);
            p_analysis = 0;
            if (i + 1 < lines.size()) ++i;   // the column header
            if (i + 1 < lines.size() && !lines[i + 1].empty() && !run.analyses.empty() &&
                run.analyses[0].title == "All individuals") {
                ++i;
                read_rows(lines, i, n_classes, run.analyses[0].series, true, run.analyses[0]);
                --i;
            }
        } else if (starts_with(line, "Tests for Moran's I ") && p_analysis >= 0) {
            if (std::size_t(p_analysis) < run.analyses.size()) {
                ++i;
                read_rows(lines, i, n_classes, run.analyses[std::size_t(p_analysis)].series, true,
                          run.analyses[std::size_t(p_analysis)]);
                --i;
            }
            ++p_analysis;
        }
    }
    // Complete: the Moran table of every analysis is there (one, or four with types).
    run.complete = !run.analyses.empty() &&
                   run.analyses.size() == (run.analyses[0].title == "All individuals" ? 1u : 4u);
    return run;
}

}   // namespace

std::vector<RunReport> parse_report(const std::string& text) {
    std::vector<RunReport> runs;
    std::size_t at = text.find(kBanner);
    while (at != std::string::npos) {
        const std::size_t next = text.find(kBanner, at + kBanner.size());
        runs.push_back(parse_run(text.substr(at, next == std::string::npos ? std::string::npos : next - at)));
        at = next;
    }
    return runs;
}

}   // namespace varisp::plot
