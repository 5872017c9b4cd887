#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include "plot/report_parser.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace varisp::plot {

namespace {

// Has to match the report byte for byte, including the line feed in front and the space before the
// last one; a run whose banner differs is not found.
const std::string kBanner =
    "\nVarisp 2.0 - a spatial autocorrelation analysis program for quantitative data \n";

// n separators give n + 1 parts, empty ones included: "a\t\tb" gives "a", "" and "b", and empty
// text gives one empty part. The tables rely on this, since an empty cell marks the end of the
// classes.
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

// Searching backwards from position 0 tests the start alone and does not scan the rest of the
// line.
bool starts_with(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

// The whole cell has to be a number: "12*" gives none, as does an empty cell.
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
    // Leaves i on the line that ended the table, an empty one or one with too few cells. The
    // callers step back by one, so that their own loop looks at that line next.
    for (; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.empty()) return;
        const std::vector<std::string> cells = split(line, '\t');
        if (cells.size() == 1) continue;   // a row cut short after its label
        if (int(cells.size()) < n_classes + 1) return;
        if (!pvalues) {
            Series s;
            s.label = cells[0];
            // A report marks its average rows by their labels alone.
            s.average = s.label == "weighted averages" || s.label == "unweighted averages";
            for (int c = 1; c <= n_classes; ++c) s.moran.push_back(number(cells[std::size_t(c)]));
            out.push_back(s);
        } else {
            // P values find their series by label, not by position, so a row without a matching
            // series changes nothing. Clearing first makes a repeated row replace the earlier
            // values instead of lengthening the list.
            for (Series& s : analysis.series) {
                if (s.label != cells[0]) continue;
                s.pvalue.clear();
                for (int c = 1; c <= n_classes; ++c) s.pvalue.push_back(number(cells[std::size_t(c)]));
            }
        }
    }
}

// A run of a report as its lines are read: where the reading stands, and what the tables
// read so far say of the analysis to come.
struct RunParse {
    explicit RunParse(const std::vector<std::string>& text) : lines(text) {}
    const std::vector<std::string>& lines;
    std::size_t i = 0;
    RunReport run;
    int p_analysis = -1;   // analysis the next P value rows belong to
    int n_classes = 0;
    std::vector<double> meandist;
    std::vector<int> pairs;
    std::string title = "All individuals";
    bool correlations = false;
};

// A Moran's I table (its header line at i, the column header after it): a new analysis with
// the classes read before it.
void read_moran_table(RunParse& p) {
    const std::vector<std::string> header = split(p.lines[p.i + 1], '\t');
    Analysis a;
    a.title = p.title;
    a.meandist = p.meandist;
    a.pairs = p.pairs;
    a.intragroup = header.size() > 1 && (header[1] == "intragroup" || header[1] == "intra-group");
    int& n_classes = p.n_classes;
    n_classes = 0;
    while (std::size_t(n_classes) + 1 < header.size() && !header[std::size_t(n_classes) + 1].empty())
        ++n_classes;
    if (int(a.meandist.size()) != n_classes) a.meandist.assign(std::size_t(n_classes), 0.0);
    if (int(a.pairs.size()) != n_classes) a.pairs.assign(std::size_t(n_classes), 0);
    p.i += 2;
    read_rows(p.lines, p.i, n_classes, a.series, false, a);
    p.run.analyses.push_back(a);
    --p.i;
}

// The head of the P values (their permutations), and the table of the analysis over all
// individuals when it follows at once.
void read_pvalues_head(RunParse& p) {
    const std::vector<std::string>& lines = p.lines;
    std::size_t& i = p.i;
    p.run.nperm = std::atoi(lines[i].c_str() + 37);
    p.p_analysis = 0;
    if (i + 1 < lines.size()) ++i;   // the column header
    std::vector<Analysis>& analyses = p.run.analyses;
    if (i + 1 < lines.size() && !lines[i + 1].empty() && !analyses.empty() &&
        analyses[0].title == "All individuals") {
        ++i;
        read_rows(lines, i, p.n_classes, analyses[0].series, true, analyses[0]);
        --i;
    }
}

// The last table of every run: a header of the variables and a row for each, whole or not.
void read_correlations(RunParse& p) {
    const std::vector<std::string>& lines = p.lines;
    const std::size_t i = p.i;
    const std::size_t nvar = i + 1 < lines.size() ? split(lines[i + 1], '\t').size() - 1 : 0;
    bool whole = nvar >= 1 && i + 1 + nvar < lines.size();
    for (std::size_t r = 1; whole && r <= nvar; ++r) whole = split(lines[i + 1 + r], '\t').size() == nvar + 1;
    p.correlations = whole;
}

// One line of the run, and what follows it when it heads a table.
void read_line(RunParse& p) {
    const std::string& line = p.lines[p.i];
    if (starts_with(line, "Inputfile : \"") && line.size() >= 14) {
        p.run.inputfile = line.substr(13, line.size() - 14);
    } else if (starts_with(line, "Distances: great-circle")) {
        p.run.great_circle = true;
    } else if (starts_with(line, "Analysis within type") || starts_with(line, "Analysis between types")) {
        p.title = line;
    } else if (starts_with(line, "Number of pairs\t")) {
        p.pairs.clear();
        for (const std::string& cell : split(line.substr(16), '\t'))
            p.pairs.push_back(std::atoi(cell.c_str()));
    } else if (starts_with(line, "Mean distance\t")) {
        p.meandist.clear();
        for (const std::string& cell : split(line.substr(14), '\t'))
            p.meandist.push_back(number(cell).value_or(0.0));
    } else if ((starts_with(line, "Moran's I statistics") || starts_with(line, "Moran's I within type") ||
                starts_with(line, "Moran's I between types")) &&
               p.i + 1 < p.lines.size() && starts_with(p.lines[p.i + 1], "variable\t")) {
        read_moran_table(p);
    } else if (starts_with(line, "P values of tests of Moran's I after ")) {
        read_pvalues_head(p);
    } else if (starts_with(line, "Global correlation coefficients between pairs of characters")) {
        read_correlations(p);
    } else if (starts_with(line, "Tests for Moran's I ") && p.p_analysis >= 0) {
        std::vector<Analysis>& analyses = p.run.analyses;
        if (std::size_t(p.p_analysis) < analyses.size()) {
            ++p.i;
            read_rows(p.lines, p.i, p.n_classes, analyses[std::size_t(p.p_analysis)].series, true,
                      analyses[std::size_t(p.p_analysis)]);
            --p.i;
        }
        ++p.p_analysis;
    }
}

RunReport parse_run(const std::string& text) {
    const std::vector<std::string> lines = split(text, '\n');
    RunParse p(lines);
    for (p.i = 0; p.i < lines.size(); ++p.i) read_line(p);
    RunReport& run = p.run;
    // Complete: the Moran table of every analysis is there (one, or four with types), and the
    // correlation tables that end every run (a run cut short during its permutation tests has
    // its Moran tables but not them).
    run.has_results = !run.analyses.empty() &&
                      run.analyses.size() == (run.analyses[0].title == "All individuals" ? 1u : 4u);
    run.complete = run.has_results && p.correlations;
    const char* const names[] = {"within_1", "within_2", "within_both", "between"};
    for (std::size_t a = 0; a < run.analyses.size(); ++a) {
        run.analyses[a].name =
            run.analyses[a].title == "All individuals" ? "all" : names[std::min<std::size_t>(a, 3)];
    }
    return run;
}

}   // namespace

namespace {

// The columns of a moran or geary table that a picture takes.
struct PictureColumns {
    const std::vector<std::string>&analysis, &variable, &statistic;
    const std::vector<double>&row, &cls, &max_distance, &mean_distance, &pairs, &observed, &q025, &q975,
        &p_perm, &p_holm;
};

PictureColumns picture_columns(const Table& m) {
    const auto text = [&m](const char* name) -> const std::vector<std::string>& {
        return m.find(name)->text;
    };
    const auto numbers = [&m](const char* name) -> const std::vector<double>& {
        return m.find(name)->number;
    };
    return {text("analysis"),    text("variable"),        text("statistic"),        numbers("row"),
            numbers("class"),    numbers("max_distance"), numbers("mean_distance"), numbers("pairs"),
            numbers("observed"), numbers("q025"),         numbers("q975"),          numbers("p_perm"),
            numbers("p_holm")};
}

// The tables hold NaN where a value is absent; the series hold an empty optional.
std::optional<double> value_of(double v) {
    return std::isnan(v) ? std::optional<double>() : std::optional<double>(v);
}

// The names of the types (run.tsv) and where the rows come from, for titles and messages.
struct TableSource {
    // The names 1 and 2 stay when run.tsv gives no others.
    std::string type1 = "1", type2 = "2", path;
};

// The title of an analysis as the report writes it; empty for an unknown name.
std::string analysis_title(const std::string& name, const TableSource& t) {
    // parse_run compares against this exact title to recognise an analysis over all individuals.
    if (name == "all") return "All individuals";
    if (name == "within_1") return "Analysis within type '" + t.type1 + "'";
    if (name == "within_2") return "Analysis within type '" + t.type2 + "'";
    if (name == "within_both") return "Analysis within type ('" + t.type1 + "' and '" + t.type2 + "')";
    if (name == "between") return "Analysis between types ('" + t.type1 + "' and '" + t.type2 + "')";
    return "";
}

// Row r of the table into the run: a new analysis or series where one begins, then the class.
void add_row(RunReport& run, const PictureColumns& c, std::size_t r, const TableSource& t) {
    const auto bad = [&](const std::string& what) {
        return std::runtime_error(t.path + " line " + std::to_string(r + 2) + ": " + what);
    };
    if (std::isnan(c.cls[r]) || c.cls[r] < 1) throw bad("no class number");
    const std::size_t k = std::size_t(c.cls[r]) - 1;
    if (run.analyses.empty() || run.analyses.back().name != c.analysis[r]) {
        Analysis a;
        a.name = c.analysis[r];
        a.title = analysis_title(a.name, t);
        if (a.title.empty()) throw bad("unknown analysis '" + a.name + "'");
        run.analyses.push_back(a);
    }
    Analysis& a = run.analyses.back();
    // The report's labels of the average rows.
    const std::string label = c.variable[r] == "weighted average"     ? "weighted averages"
                              : c.variable[r] == "unweighted average" ? "unweighted averages"
                                                                      : c.variable[r];
    if (a.series.empty() || a.series.back().label != label) {
        Series s;
        s.label = label;
        s.average = c.row[r] == -2.0 || c.row[r] == -1.0;
        a.series.push_back(s);
    }
    Series& s = a.series.back();
    if (k != s.moran.size()) throw bad("classes out of order");
    s.moran.push_back(value_of(c.observed[r]));
    s.low.push_back(value_of(c.q025[r]));
    s.high.push_back(value_of(c.q975[r]));
    s.pvalue.push_back(value_of(c.p_perm[r]));
    s.p_holm.push_back(value_of(c.p_holm[r]));
    if (a.meandist.size() == k) {
        // A class without pairs has no mean distance: it is drawn at its bound.
        a.meandist.push_back(
            value_of(c.mean_distance[r]).value_or(value_of(c.max_distance[r]).value_or(0.0)));
        a.pairs.push_back(std::isnan(c.pairs[r]) ? 0 : int(c.pairs[r]));
        if (k == 0) a.intragroup = value_of(c.max_distance[r]).value_or(1.0) == 0.0;
    }
}

// The class definition that made a run's classes: the bounds of the classes the program did
// not add (an equal-count selection's bounds included).
ClassDefinition definition_of(const Table& classes) {
    ClassDefinition definition;
    definition.given = true;
    const Column* analysis = classes.find("analysis");
    const Column* added = classes.find("added");
    const Column* bound = classes.find("max_distance");
    for (std::size_t r = 0; r < classes.rows(); ++r) {
        if (analysis->text[r] != analysis->text[0]) break;
        if (added->text[r].empty()) definition.bounds.push_back(bound->number[r]);
    }
    return definition;
}

// The pairs with both values of every row, from the run's data file when it is at hand and
// holds what the tables were made from (its individuals, variables and classes); else nothing
// (the classes' pairs judge). Only within the specified engine's size: a pass over every pair.
void add_pairs_with_values(const RunResult& tables, const std::string& data_file, RunReport& run) {
    std::error_code ec;
    if (data_file.empty() || !std::filesystem::is_regular_file(data_file, ec) || tables.classes.rows() == 0)
        return;
    std::string individuals, variables;
    for (std::size_t r = 0; r < tables.run.rows(); ++r) {
        if (tables.run.columns[0].text[r] == "individuals") individuals = tables.run.columns[1].text[r];
        if (tables.run.columns[0].text[r] == "variables") variables = tables.run.columns[1].text[r];
    }
    if (std::atoi(individuals.c_str()) > kMaxIndividuals) return;
    try {
        const DatasetPtr data =
            read_dataset(data_file, run.great_circle ? Distance::great_circle : Distance::euclidean);
        const DataSummary summary = describe(*data);
        if (std::to_string(summary.individuals) != individuals ||
            std::to_string(summary.variables) != variables)
            return;
        const Table pairs = pairs_with_values(*data, *make_classes(*data, definition_of(tables.classes)),
                                              run.analyses.size() > 1);
        const Column *analysis = pairs.find("analysis"), *variable = pairs.find("variable"),
                     *count = pairs.find("pairs");
        std::vector<Analysis> filled = run.analyses;   // all of them, or none
        for (Analysis& a : filled) {
            for (Series& s : a.series) {
                const std::string label = s.label == "weighted averages"     ? "weighted average"
                                          : s.label == "unweighted averages" ? "unweighted average"
                                                                             : s.label;
                std::vector<int> used;
                for (std::size_t r = 0; r < pairs.rows(); ++r) {
                    if (analysis->text[r] == a.name && variable->text[r] == label)
                        used.push_back(int(count->number[r]));
                }
                if (used.size() != a.pairs.size()) return;   // other classes: not the run's data
                for (std::size_t c = 0; c < used.size(); ++c) {
                    if (used[c] > a.pairs[c]) return;
                }
                s.used = used;
            }
        }
        run.analyses = std::move(filled);
    } catch (const std::exception&) {   // a file that is no longer the run's: the classes' pairs
    }
}

}   // namespace

RunReport parse_tables(const std::string& dir, bool geary) {
    RunResult tables;
    try {
        tables = read_tables(dir);
    } catch (const FatalError& error) {   // one line, without the report's leading line feed
        std::string message = error.what();
        while (!message.empty() && message.front() == '\n') message.erase(0, 1);
        throw std::runtime_error(message);
    }
    RunReport run;
    run.from_tables = true;
    run.has_results = run.complete = true;
    run.geary = geary;
    TableSource source;
    source.path = dir + (geary ? "/geary.tsv" : "/moran.tsv");
    const Table& info = tables.run;
    for (std::size_t r = 0; r < info.rows(); ++r) {
        const std::string& key = info.columns[0].text[r];
        const std::string& value = info.columns[1].text[r];
        if (key == "data_file") run.inputfile = value;
        if (key == "permutations") run.nperm = std::atoi(value.c_str());   // checked by read_tables
        if (key == "type1") source.type1 = value;
        if (key == "type2") source.type2 = value;
        if (key == "distance") run.great_circle = value == "great-circle";
    }
    const Table& m = geary ? tables.geary : tables.moran;
    const PictureColumns columns = picture_columns(m);
    for (std::size_t r = 0; r < m.rows(); ++r) {
        if (columns.statistic[r] == (geary ? "c" : "I")) add_row(run, columns, r, source);
    }
    if (run.analyses.empty() && geary) {
        throw std::runtime_error(source.path +
                                 " holds no Geary's c (a run with --tables gives it for the analysis "
                                 "over all individuals)");
    }
    if (run.analyses.empty()) throw std::runtime_error(source.path + " holds no Moran's I");
    add_pairs_with_values(tables, run.inputfile, run);
    return run;
}

std::vector<RunReport> parse_report(const std::string& written) {
    // A report whose lines end in CRLF (copied through another system) reads as written.
    std::string text;
    text.reserve(written.size());
    for (std::size_t i = 0; i < written.size(); ++i) {
        // Only a carriage return directly before a line feed is dropped. Left in, it would keep
        // the banner from matching and cling to the last cell of each row.
        if (!(written[i] == '\r' && i + 1 < written.size() && written[i + 1] == '\n')) text += written[i];
    }
    std::vector<RunReport> runs;
    std::size_t at = text.find(kBanner);
    while (at != std::string::npos) {
        // Each run reaches to the next banner, the last one to the end of the text. Anything
        // before the first banner is ignored, and without a banner the result is empty.
        const std::size_t next = text.find(kBanner, at + kBanner.size());
        runs.push_back(parse_run(text.substr(at, next == std::string::npos ? std::string::npos : next - at)));
        at = next;
    }
    return runs;
}

}   // namespace varisp::plot
