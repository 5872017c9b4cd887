#include "report/tables.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <numeric>

#include "numeric/layout.h"
#include "numeric/message.h"
#include "numeric/missing.h"

namespace varisp {

namespace {

const char* const kAnalysisNames[] = {"all", "within_1", "within_2", "within_both", "between"};

// One tab-separated line from its fields.
std::string line_of(const std::vector<std::string>& fields) {
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) line += '\t';
        line += fields[i];
    }
    return line + '\n';
}

// A float with enough digits to read back exactly; empty when missing.
std::string float_field(float v) { return is_missing(v) ? std::string() : format("%.9g", double(v)); }
std::string double_field(double v) { return std::isnan(v) ? std::string() : format("%.17g", v); }
std::string int_field(int v) { return format("%d", v); }

std::string row_name(int k, const Dataset& data) {
    if (k == kRowWeighted) return "weighted average";
    if (k == kRowUnweighted) return "unweighted average";
    return data.varname[std::size_t(k)];
}

// The summary fields of one tested statistic: permutations, scheme, perm_mean, the four
// quantiles, the three P values; all empty without tests.
void test_fields(const TableSources& in, int a, int k, int c, std::vector<std::string>& fields) {
    if (in.tests == nullptr) {
        fields.insert(fields.end(), 10, std::string());
        return;
    }
    const resample_stat_type& rec = in.tests->summary[std::size_t(a)][k][c];
    const int m = in.tests->usable[std::size_t(a)][k][c];
    fields.push_back(int_field(m));
    // Class 1 is tested by permutations of individuals when some locations are shared, the
    // other statistics by permutations of groups; without shared locations, all by individuals.
    const bool grouped = in.data.nloc < in.data.nind;
    fields.push_back(!grouped || c == 1 ? "individuals" : "groups");
    const bool tested = !is_missing(rec.ptwosided);
    fields.push_back(tested ? float_field(rec.resmean) : "");
    // The quantiles exist from 40 (95 %) and 200 (99 %) usable values on.
    fields.push_back(tested && m >= 40 ? float_field(rec.lower95) : "");
    fields.push_back(tested && m >= 40 ? float_field(rec.upper95) : "");
    fields.push_back(tested && m >= 200 ? float_field(rec.lower99) : "");
    fields.push_back(tested && m >= 200 ? float_field(rec.upper99) : "");
    fields.push_back(tested ? float_field(rec.plower) : "");
    fields.push_back(tested ? float_field(rec.pupper) : "");
    fields.push_back(tested ? float_field(rec.ptwosided) : "");
}

}   // namespace

std::string local_time_iso8601() {
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
    return text;
}

std::vector<double> holm(const std::vector<double>& p) {
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < p.size(); ++i) {
        if (!std::isnan(p[i])) order.push_back(i);
    }
    std::stable_sort(order.begin(), order.end(), [&p](std::size_t x, std::size_t y) { return p[x] < p[y]; });
    std::vector<double> adjusted(p.size(), std::nan(""));
    const double m = double(order.size());
    double running = 0.0;
    for (std::size_t j = 0; j < order.size(); ++j) {
        running = std::max(running, std::min(1.0, (m - double(j)) * p[order[j]]));
        adjusted[order[j]] = running;
    }
    return adjusted;
}

std::string moran_table(const TableSources& in) {
    static const char* const kRegressionNames[] = {"r_lindist", "b_lindist", "r_logdist", "b_logdist"};
    const Dataset& data = in.data;
    const Design& design = in.observed.design;
    const int nclass = in.classes.nclass;
    std::string text = line_of({"analysis",     "row",           "variable", "statistic",   "class",
                                "max_distance", "mean_distance", "pairs",    "observed",    "permutations",
                                "scheme",       "perm_mean",     "q025",     "q975",        "q005",
                                "q995",         "p_lower",       "p_upper",  "p_two_sided", "p_holm"});
    for (int a = design.first; a < design.nanalyses; ++a) {
        for (int k = data.kfirst(); k < data.nvar; ++k) {
            const auto lead = [&](const char* statistic) {
                return std::vector<std::string>{kAnalysisNames[a], int_field(k), row_name(k, data),
                                                statistic};
            };
            // Holm's adjustment over the classes of this row that have a P value.
            std::vector<double> p(std::size_t(std::max(nclass, 0)), std::nan(""));
            if (in.tests != nullptr) {
                for (int c = 1; c <= nclass; ++c) {
                    const float pc = in.tests->summary[std::size_t(a)][k][c].ptwosided;
                    if (!is_missing(pc)) p[std::size_t(c - 1)] = double(pc);
                }
            }
            const std::vector<double> adjusted = holm(p);
            for (int c = 1; c <= nclass; ++c) {
                std::vector<std::string> fields = lead("I");
                const int pairs = in.classes.npairs[std::size_t(a)][c];
                fields.push_back(int_field(c));
                fields.push_back(double_field(in.classes.maxdist[c]));
                fields.push_back(pairs > 0 ? double_field(in.classes.meandist[std::size_t(a)][c]) : "");
                fields.push_back(int_field(pairs));
                fields.push_back(float_field(in.observed.moran[std::size_t(a)][k][c]));
                test_fields(in, a, k, c, fields);
                fields.push_back(double_field(adjusted[std::size_t(c - 1)]));
                text += line_of(fields);
            }
            for (int c = kColRLin; c <= kColBLog; ++c) {
                std::vector<std::string> fields = lead(kRegressionNames[c - kColRLin]);
                fields.insert(fields.end(), 4, std::string());
                fields.push_back(float_field(in.observed.moran[std::size_t(a)][k][c]));
                test_fields(in, a, k, c, fields);
                fields.emplace_back();
                text += line_of(fields);
            }
            if (in.tests == nullptr) continue;
            std::vector<std::string> fields = lead("chisq");
            fields.insert(fields.end(), 4, std::string());
            fields.push_back(float_field(in.tests->summary[std::size_t(a)][k][kColChiSquare].observed));
            test_fields(in, a, k, kColChiSquare, fields);
            fields.emplace_back();
            text += line_of(fields);
        }
    }
    return text;
}

std::string classes_table(const TableSources& in) {
    const Design& design = in.observed.design;
    std::string text = line_of(
        {"analysis", "class", "max_distance", "mean_distance", "pairs", "participation", "cv_participation"});
    for (int a = design.first; a < design.nanalyses; ++a) {
        const auto slot = std::size_t(a);
        for (int c = 1; c <= in.classes.nclass; ++c) {
            const int pairs = in.classes.npairs[slot][c];
            // A class without pairs has no mean distance and no participation.
            text += line_of({kAnalysisNames[a], int_field(c), double_field(in.classes.maxdist[c]),
                             pairs > 0 ? double_field(in.classes.meandist[slot][c]) : "", int_field(pairs),
                             pairs > 0 ? float_field(in.classes.partic[slot][c][0]) : "",
                             pairs > 0 ? float_field(in.classes.partic[slot][c][1]) : ""});
        }
    }
    return text;
}

std::string correlations_table(const TableSources& in) {
    const Dataset& data = in.data;
    const Correlations& cc = in.correlations;
    std::string text = line_of({"kind", "variable1", "variable2", "value"});
    const auto value = [&cc](int plane, int i, int j) {
        return cc.defined[plane][i][j] ? float_field(cc.corrcoef[plane][i][j]) : std::string();
    };
    const auto name = [&data](int v) { return data.varname[std::size_t(v)]; };
    if (cc.intraclass) {
        for (int v = 0; v < data.nvar; ++v)
            text += line_of({"intraclass", name(v), name(v), value(0, -1, v)});
        for (int i = 0; i < data.nvar; ++i) {
            for (int j = i + 1; j < data.nvar; ++j)
                text += line_of({"intraclass", name(i), name(j), value(0, i, j)});
        }
    }
    for (int i = 0; i < data.nvar; ++i) {
        for (int j = i + 1; j < data.nvar; ++j) text += line_of({"global", name(i), name(j), value(1, i, j)});
    }
    return text;
}

std::string run_table(const TableSources& in) {
    const Dataset& data = in.data;
    const RunInfo& info = in.info;
    const char* const matrices[] = {"none", "averages", "all"};
    const char* mode = data.nintervals < 0 ? "equal_count" : data.nintervals == 0 ? "none" : "bounds";
    std::string text = line_of({"key", "value"});
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"version", info.version},
        {"data_file", data.inputfile},
        {"output_file", info.outputfile},
        {"start_time", info.start_time},
        {"seed", int_field(info.seed)},
        {"seed_source", info.seed_from_option ? "option" : "clock"},
        {"permutations", int_field(info.nperm)},
        {"analyses_by_type", info.by_type ? "yes" : "no"},
        {"matrices",
         info.matrixopt >= 0 && info.matrixopt <= 2 ? matrices[info.matrixopt] : int_field(info.matrixopt)},
        {"threads", int_field(info.threads)},
        {"individuals", int_field(data.nind)},
        {"variables", int_field(data.nvar)},
        {"locations", int_field(data.nloc)},
        {"classes", int_field(in.classes.nclass)},
        {"class_mode", mode},
        {"distance", info.distance},
    };
    for (const auto& [key, value] : rows) text += line_of({key, value});
    if (data.two_types()) {   // the names of the types, for the titles of the analyses by type
        text += line_of({"type1", data.typename1});
        text += line_of({"type2", data.typename2});
    }
    return text;
}

void write_tables(const std::string& dir, const TableSources& in) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) fatal(format("\ncannot create the tables directory %s", dir.c_str()));
    const std::pair<const char*, std::string> files[] = {
        {"moran.tsv", moran_table(in)},
        {"classes.tsv", classes_table(in)},
        {"correlations.tsv", correlations_table(in)},
        {"run.tsv", run_table(in)},
    };
    for (const auto& [name, text] : files) {
        const std::string path = (std::filesystem::path(dir) / name).string();
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file << text;
        file.close();
        if (!file) fatal(format("\ncannot write the table %s", path.c_str()));
    }
}

}   // namespace varisp
