#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include "report/tables.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <ctime>
#include <optional>

#include "engines/schemes.h"
#include "numeric/layout.h"
#include "numeric/local_time.h"
#include "numeric/message.h"
#include "numeric/missing.h"
#include "numeric/normal.h"
#include "report/schema.h"
#include "stats/pvalues.h"

namespace varisp {

namespace {

const char* const kAnalysisNames[] = {"all", "within_1", "within_2", "within_both", "between"};

// Appends one row, cell by cell in column order.
class RowWriter {
public:
    explicit RowWriter(Table& t) : t_(t) {}
    ~RowWriter() { assert(next_ == t_.columns.size()); }
    RowWriter& text(const std::string& v) { return put(ColumnType::text, v, 0.0); }
    RowWriter& integer(long long v) { return put(ColumnType::integer, "", double(v)); }
    // A float, as the double that its text in the file reads as (9 significant digits), so
    // that a table in memory holds what a reader of the file gets; the missing code is an
    // undefined value.
    RowWriter& single(float v) {
        return put(ColumnType::single, "", is_missing(v) ? std::nan("") : single_as_written(v));
    }
    RowWriter& real(double v) { return put(ColumnType::real, "", v); }
    RowWriter& empty(int n = 1) {
        for (int i = 0; i < n; ++i) {
            Column& c = t_.columns[next_];
            put(c.type, "", std::nan(""));
        }
        return *this;
    }

private:
    RowWriter& put(ColumnType type, const std::string& text, double number) {
        Column& c = t_.columns[next_++];
        assert(c.type == type);
        (void)type;
        if (c.type == ColumnType::text)
            c.text.push_back(text);
        else
            c.number.push_back(number);
        return *this;
    }
    Table& t_;
    std::size_t next_ = 0;
};

std::string row_name(int k, const Dataset& data) {
    if (k == kRowWeighted) return "weighted average";
    if (k == kRowUnweighted) return "unweighted average";
    return data.varname[std::size_t(k)];
}

}   // namespace

namespace {

// The permutation summaries of one statistic of one analysis: Moran's I and the regressions
// (with the chi-square), or Geary's c.
struct Tests {
    const RMatrix* summary = nullptr;   // null: not tested
    const ResampleCounts* counts = nullptr;
};
Tests moran_tests(const TableSources& in, int a) {
    if (in.tests == nullptr) return {};
    return {&in.tests->summary[std::size_t(a)], &in.tests->counts[std::size_t(a)]};
}
Tests geary_tests(const TableSources& in) {
    if (in.tests == nullptr || in.tests->geary_summary.empty()) return {};
    return {&in.tests->geary_summary[0], &in.tests->geary_counts[0]};
}

// Whether a statistic was tested (its summary is not the undefined record).
bool tested(const Tests& t, int k, int c) {
    return t.summary != nullptr && !is_missing((*t.summary)[k][c].ptwosided);
}

// The chi-square's p_perm is one-sided: (1 + the arrangements at or above the data's, with
// the moments over all m + 1 values) / (m + 1).
ExactP exact_p_of(const Tests& t, int k, int c) {
    const int m = t.counts->usable[k][c];
    ExactP p = exact_p(m, t.counts->low[k][c], t.counts->high[k][c]);
    if (c == kColChiSquare) p.perm = {1LL + t.counts->chi_pooled_high[k], m + 1LL};
    return p;
}

// The summary cells of one tested statistic: permutations, scheme, perm_mean, the four
// quantiles, the four P values; all empty without tests.
void test_cells(const TableSources& in, const Tests& t, int k, int c, RowWriter& row) {
    if (t.summary == nullptr) {
        row.empty().text("").empty(9);
        return;
    }
    const resample_stat_type& rec = (*t.summary)[k][c];
    const int m = t.counts->usable[k][c];
    row.integer(m);
    row.text(scheme_name(scheme_testing(in.data, c)));
    const bool is_tested = tested(t, k, c);
    const float undefined = kMissingCode;
    row.single(is_tested ? rec.resmean : undefined);
    // The quantiles exist from 40 (95 %) and 200 (99 %) usable values on.
    row.single(is_tested && m >= 40 ? rec.lower95 : undefined);
    row.single(is_tested && m >= 40 ? rec.upper95 : undefined);
    row.single(is_tested && m >= 200 ? rec.lower99 : undefined);
    row.single(is_tested && m >= 200 ? rec.upper99 : undefined);
    if (!is_tested) {
        row.empty(4);
        return;
    }
    // From the counts in double precision: the report's float arithmetic would store
    // 25 / 500 as 0.0499999896, below 0.05.
    const ExactP p = exact_p_of(t, k, c);
    row.real(p.lower.value()).real(p.upper.value()).real(p.two_sided.value()).real(p.perm.value());
}

// The cells after p_holm of a class statistic (I or c): the permutations' standard deviation
// and standardised deviate, then the expectation and the variance, z and two-sided P value
// under normality and under randomization (P from the normal distribution, the same bits on
// every processor). moments: null where they are undefined.
struct Moments {
    double expected, var_normal, var_random;
};
void further_cells(const Tests& t, int k, int c, float observed, const Moments* moments, RowWriter& row) {
    const double undefined = std::nan("");
    double sd = undefined, z = undefined;
    if (tested(t, k, c) && t.counts->sd) {
        sd = t.counts->sd[k][c];
        if (sd > 0.0) z = (double(observed) - double((*t.summary)[k][c].resmean)) / sd;
    }
    row.real(sd).real(z);
    if (moments == nullptr || is_missing(observed) || std::isnan(moments->expected)) {
        row.empty(7);
        return;
    }
    row.real(moments->expected);
    for (const double variance : {moments->var_normal, moments->var_random}) {
        const double zv = (double(observed) - moments->expected) / std::sqrt(variance);
        row.real(variance).real(zv).real(normal_two_sided_p(zv));
    }
}

}   // namespace

std::string local_time_iso8601() {
    const std::time_t t = std::time(nullptr);
    const std::tm local = local_time(t);
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
    return text;
}

namespace {

// Holm's adjustment of p_perm over the classes 1..nclass of row k that have a P value.
std::vector<double> holm_of_row(const Tests& t, int k, int nclass) {
    std::vector<std::optional<Ratio>> p(std::size_t(std::max(nclass, 0)));
    for (int c = 1; c <= nclass; ++c) {
        if (tested(t, k, c)) p[std::size_t(c - 1)] = exact_p_of(t, k, c).perm;
    }
    return holm_exact(p);
}

// The moments of class c of row k of the analysis over all individuals, when computed.
std::optional<Moments> moments_of(const TableSources& in, int a, int k, int c, bool geary) {
    const Observed& observed = in.observed;
    if (!observed.has_geary || a != 0 || k < 0) return std::nullopt;
    const AnalyticMoments& m =
        observed.moments[std::size_t(k) * std::size_t(in.classes.nclass) + std::size_t(c - 1)];
    if (geary) return Moments{m.c_expected, m.c_normal, m.c_random};
    return Moments{m.i_expected, m.i_normal, m.i_random};
}

// The leading cells of a class statistic's row, up to p_holm, and the further ones.
void class_row(const TableSources& in, const Tests& t, int a, int k, int c, float observed, double holm,
               bool geary, Table& table) {
    RowWriter row(table);
    row.text(kAnalysisNames[a]).integer(k).text(row_name(k, in.data)).text(geary ? "c" : "I");
    const long long pairs = in.classes.npairs[std::size_t(a)][c];
    row.integer(c).real(in.classes.maxdist[c]);
    row.real(pairs > 0 ? in.classes.meandist[std::size_t(a)][c] : std::nan(""));
    row.integer(pairs).single(observed);
    test_cells(in, t, k, c, row);
    row.real(holm);
    const std::optional<Moments> moments = moments_of(in, a, k, c, geary);
    further_cells(t, k, c, observed, moments ? &*moments : nullptr, row);
}

}   // namespace

Table moran_table(const TableSources& in) {
    static const char* const kRegressionNames[] = {"r_lindist", "b_lindist", "r_logdist", "b_logdist"};
    const Dataset& data = in.data;
    const Design& design = in.observed.design;
    const int nclass = in.classes.nclass;
    Table t = empty_table(moran_schema());
    for (int a = first_analysis(design); a < design.nanalyses; ++a) {
        const Tests tests = moran_tests(in, a);
        for (int k = data.kfirst(); k < data.nvar; ++k) {
            const auto lead = [&](RowWriter& row, const char* statistic) {
                row.text(kAnalysisNames[a]).integer(k).text(row_name(k, data)).text(statistic);
            };
            const std::vector<double> adjusted = holm_of_row(tests, k, nclass);
            for (int c = 1; c <= nclass; ++c) {
                class_row(in, tests, a, k, c, in.observed.moran[std::size_t(a)][k][c],
                          adjusted[std::size_t(c - 1)], false, t);
            }
            for (int c = kColRLin; c <= kColBLog; ++c) {
                RowWriter row(t);
                lead(row, kRegressionNames[c - kColRLin]);
                row.empty(4).single(in.observed.moran[std::size_t(a)][k][c]);
                test_cells(in, tests, k, c, row);
                row.empty(10);
            }
            if (in.tests == nullptr) continue;
            RowWriter row(t);
            lead(row, "chisq");
            row.empty(4).single(in.tests->summary[std::size_t(a)][k][kColChiSquare].observed);
            test_cells(in, tests, k, kColChiSquare, row);
            row.empty(10);
        }
    }
    return t;
}

std::optional<Warning> holm_warning(const TableSources& in) {
    if (in.tests == nullptr) return std::nullopt;
    const int nperm = in.tests->nperm, nclass = in.classes.nclass;
    int largest = 0;   // the most classes of a family that cannot reject
    const auto family = [&](const Tests& t, int k) {
        int tested_classes = 0;
        for (int c = 1; c <= nclass; ++c) tested_classes += tested(t, k, c) ? 1 : 0;
        if (tested_classes >= 1 && nperm + 1 <= 40 * tested_classes)
            largest = std::max(largest, tested_classes);
    };
    const Design& design = in.observed.design;
    for (int a = first_analysis(design); a < design.nanalyses; ++a) {
        for (int k = in.data.kfirst(); k < in.data.nvar; ++k) family(moran_tests(in, a), k);
    }
    if (geary_tests(in).summary != nullptr) {
        for (int k = 0; k < in.data.nvar; ++k) family(geary_tests(in), k);
    }
    if (largest == 0) return std::nullopt;
    return Warning{WarningKind::holm_cannot_reject,
                   format("no class can pass Holm's adjustment (p_holm < 0.05): over %d tested classes the "
                          "smallest P value must be below 0.05/%d, and with %d permutations it is at least "
                          "2/%d; {} or more would allow it",
                          largest, largest, nperm, nperm + 1),
                   "permutations", format("%d", 40 * largest)};
}

Table geary_table(const TableSources& in) {
    Table t = empty_table(moran_schema());
    if (!in.observed.has_geary) return t;
    const Tests tests = geary_tests(in);
    const int nclass = in.classes.nclass;
    for (int k = 0; k < in.data.nvar; ++k) {
        const std::vector<double> adjusted = holm_of_row(tests, k, nclass);
        for (int c = 1; c <= nclass; ++c)
            class_row(in, tests, 0, k, c, in.observed.geary[k][c], adjusted[std::size_t(c - 1)], true, t);
    }
    return t;
}

namespace {

// Each class's distances as a reader names them: "0" for the class of distance 0, "(a, b]"
// for the others (a the largest bound before; "none" when no distance can fall in it, as
// after a larger bound of a data file); and why the program added it, when it did. Where
// places are shared but no class of distance 0 was made (a data file without bounds), the
// first class holds the pairs at distance 0 too and is the one tested among the places:
// "[0, b]".
std::vector<std::pair<std::string, std::string>> class_names(const ClassTable& classes, bool shared_places) {
    std::vector<std::pair<std::string, std::string>> names(std::size_t(std::max(classes.nclass, 0)) + 1);
    double lower = 0.0;
    for (int c = 1; c <= classes.nclass; ++c) {
        const double upper = classes.maxdist[c];
        std::string& range = names[std::size_t(c)].first;
        if (upper == 0.0)
            range = "0";
        else if (c == 1 && shared_places)
            range = format("[0, %.6g]", upper);
        else if (upper > lower)
            range = format("(%.6g, %.6g]", lower, upper);
        else
            range = "none";
        lower = std::max(lower, upper);
    }
    if (classes.zero_added && classes.nclass >= 1) names[1].second = "individuals share places";
    if (classes.end_added && classes.nclass >= 1)
        names[std::size_t(classes.nclass)].second = "pairs lie beyond the last bound";
    return names;
}

}   // namespace

Table classes_table(const TableSources& in) {
    const Design& design = in.observed.design;
    Table t = empty_table(classes_schema());
    const std::vector<std::pair<std::string, std::string>> names =
        class_names(in.classes, in.data.nloc < in.data.nind);
    for (int a = first_analysis(design); a < design.nanalyses; ++a) {
        const auto slot = std::size_t(a);
        for (int c = 1; c <= in.classes.nclass; ++c) {
            const long long pairs = in.classes.npairs[slot][c];
            // A class without pairs has no mean distance and no participation.
            RowWriter row(t);
            row.text(kAnalysisNames[a]).integer(c).real(in.classes.maxdist[c]);
            row.real(pairs > 0 ? in.classes.meandist[slot][c] : std::nan("")).integer(pairs);
            if (pairs > 0)
                row.single(in.classes.partic[slot][c][0]).single(in.classes.partic[slot][c][1]);
            else
                row.empty(2);
            row.text(names[std::size_t(c)].first).text(names[std::size_t(c)].second);   // "": not added
        }
    }
    return t;
}

Table correlations_table(const TableSources& in) {
    const Dataset& data = in.data;
    const Correlations& cc = in.correlations;
    Table t = empty_table(correlations_schema());
    const auto add = [&](const char* kind, int v1, int v2, int plane, int i, int j) {
        RowWriter row(t);
        row.text(kind).text(data.varname[std::size_t(v1)]).text(data.varname[std::size_t(v2)]);
        if (cc.defined[plane][i][j])
            row.single(cc.corrcoef[plane][i][j]);
        else
            row.empty();
    };
    if (cc.intraclass) {
        for (int v = 0; v < data.nvar; ++v) add("intraclass", v, v, 0, -1, v);
        for (int i = 0; i < data.nvar; ++i) {
            for (int j = i + 1; j < data.nvar; ++j) add("intraclass", i, j, 0, i, j);
        }
    }
    for (int i = 0; i < data.nvar; ++i) {
        for (int j = i + 1; j < data.nvar; ++j) add("global", i, j, 1, i, j);
    }
    return t;
}

Table run_table(const TableSources& in) {
    const Dataset& data = in.data;
    const RunInfo& info = in.info;
    const char* const matrices[] = {"none", "averages", "all"};
    const int nintervals = in.classes.nintervals;
    const char* mode = nintervals < 0 ? "equal_count" : nintervals == 0 ? "none" : "bounds";
    const auto int_text = [](int v) { return format("%d", v); };
    Table t = empty_table(run_schema());
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"version", info.version},
        {"data_file", data.inputfile},
        {"output_file", info.outputfile},
        {"start_time", info.start_time},
        {"seed", int_text(info.seed)},
        {"seed_source", info.seed_source},
        {"permutations", int_text(info.nperm)},
        {"analyses_by_type", info.by_type ? "yes" : "no"},
        {"matrices",
         info.matrixopt >= 0 && info.matrixopt <= 2 ? matrices[info.matrixopt] : int_text(info.matrixopt)},
        {"threads", int_text(info.threads)},
        {"engine", engine_name(info.engine)},
        {"individuals", int_text(data.nind)},
        {"variables", int_text(data.nvar)},
        {"locations", int_text(data.nloc)},
        {"classes", int_text(in.classes.nclass)},
        {"class_mode", mode},
        {"zero_class_added", in.classes.zero_added ? "yes" : "no"},
        {"last_class_added", in.classes.end_added ? "yes" : "no"},
        {"distance", distance_name(data.distance)},
    };
    for (const auto& [key, value] : rows) RowWriter(t).text(key).text(value);
    if (data.two_types()) {   // the names of the types, for the titles of the analyses by type
        RowWriter(t).text("type1").text(data.typename1);
        RowWriter(t).text("type2").text(data.typename2);
    }
    return t;
}

}   // namespace varisp
