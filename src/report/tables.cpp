#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include "report/tables.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>

#include "engines/schemes.h"
#include "numeric/decimal.h"
#include "numeric/layout.h"
#include "numeric/local_time.h"
#include "numeric/message.h"
#include "numeric/missing.h"
#include "numeric/normal.h"
#include "report/table_commit.h"

namespace varisp {

namespace {

const char* const kAnalysisNames[] = {"all", "within_1", "within_2", "within_both", "between"};

using Schema = std::vector<std::pair<const char*, ColumnType>>;
constexpr ColumnType kText = ColumnType::text, kInt = ColumnType::integer, kSingle = ColumnType::single,
                     kReal = ColumnType::real;

const Schema& moran_schema() {
    static const Schema schema = {
        {"analysis", kText},   {"row", kInt},           {"variable", kText},      {"statistic", kText},
        {"class", kInt},       {"max_distance", kReal}, {"mean_distance", kReal}, {"pairs", kInt},
        {"observed", kSingle}, {"permutations", kInt},  {"scheme", kText},        {"perm_mean", kSingle},
        {"q025", kSingle},     {"q975", kSingle},       {"q005", kSingle},        {"q995", kSingle},
        {"p_lower", kReal},    {"p_upper", kReal},      {"p_two_sided", kReal},   {"p_perm", kReal},
        {"p_holm", kReal},     {"perm_sd", kReal},      {"z_perm", kReal},        {"expected", kReal},
        {"var_normal", kReal}, {"z_normal", kReal},     {"p_normal", kReal},      {"var_random", kReal},
        {"z_random", kReal},   {"p_random", kReal}};
    return schema;
}
// The columns of moran.tsv and geary.tsv before p_perm: an earlier version's files, whose
// p_holm adjusted p_two_sided.
const Schema& earlier_moran_schema() {
    static const Schema schema = [] {
        Schema s = moran_schema();
        s.erase(std::find_if(s.begin(), s.end(), [](const auto& col) { return col.first == "p_perm"; }));
        return s;
    }();
    return schema;
}
// The columns every moran.tsv has had, up to p_holm; later ones are read as empty when a
// file lacks them.
constexpr std::size_t kMoranFirstColumns = 20;
const Schema& classes_schema() {
    static const Schema schema = {
        {"analysis", kText},           {"class", kInt},           {"max_distance", kReal},
        {"mean_distance", kReal},      {"pairs", kInt},           {"participation", kSingle},
        {"cv_participation", kSingle}, {"distance_range", kText}, {"added", kText}};
    return schema;
}
// The columns every classes.tsv has had.
constexpr std::size_t kClassesFirstColumns = 7;
const Schema& correlations_schema() {
    static const Schema schema = {
        {"kind", kText}, {"variable1", kText}, {"variable2", kText}, {"value", kSingle}};
    return schema;
}
const Schema& run_schema() {
    static const Schema schema = {{"key", kText}, {"value", kText}};
    return schema;
}

Table empty_table(const Schema& schema) {
    Table t;
    // The whole numbers that every row has: the row of moran and geary, the class and its pairs
    // of classes (moran's regression and chi-square rows have no class, an untested
    // statistic no permutations).
    const bool classes = &schema == &classes_schema();
    for (const auto& [name, type] : schema) {
        const std::string n = name;
        const bool never_empty = n == "row" || (classes && (n == "class" || n == "pairs"));
        t.columns.push_back(Column{name, type, never_empty, {}, {}});
    }
    return t;
}

// The double that the 9 significant digits of a float read as: what read.delim and
// pandas.read_csv give for the float's field.
double single_as_written(float v) {
    if (!std::isfinite(v)) return double(v);
    const std::string text = format("%.9g", double(v));
    double out = 0.0;
    std::from_chars(text.data(), text.data() + text.size(), out);
    return out;
}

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

ExactP exact_p(int m, int low, int high) {
    const long long den = m + 1;
    const auto one_sided = [m, den](int count) { return count == 0 ? 0 : count == m ? den : count + 1; };
    ExactP p;
    p.lower = {one_sided(low), den};
    p.upper = {one_sided(high), den};
    p.two_sided = {std::min(den, den - std::llabs(p.lower.num - p.upper.num)), den};
    p.perm = {std::min(den, 2 * (std::min(low, high) + 1LL)), den};
    return p;
}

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

// A number as the TSV files hold it: a single-precision value with 9 significant digits, a
// double with the fewest digits that read back to it (0.05, not 0.050000000000000003).
std::string number_text(ColumnType type, double v) {
    if (std::isnan(v)) return "";
    switch (type) {
        case ColumnType::integer:
            return format("%lld", (long long)v);
        case ColumnType::single:
            return format("%.9g", v);
        default: {
            char text[32];
            const auto [end, ec] = std::to_chars(text, text + sizeof text, v);
            return ec == std::errc() ? std::string(text, end) : format("%.17g", v);
        }
    }
}

}   // namespace

// Holm's step-down adjustment of exact P values (absent: left out, NaN back): with the M
// present values in ascending order, the i-th becomes the largest of min(1, (M - j + 1) p(j))
// over j <= i, each product formed in integers and divided once.
std::vector<double> holm_exact(const std::vector<std::optional<Ratio>>& p) {
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < p.size(); ++i) {
        if (p[i]) order.push_back(i);
    }
    std::stable_sort(order.begin(), order.end(), [&p](std::size_t x, std::size_t y) {
        return p[x]->num * p[y]->den < p[y]->num * p[x]->den;
    });
    std::vector<double> adjusted(p.size(), std::nan(""));
    const auto m = (long long)order.size();
    double running = 0.0;
    for (std::size_t j = 0; j < order.size(); ++j) {
        const Ratio& r = *p[order[j]];
        const long long scaled = (m - (long long)j) * r.num;
        running = std::max(running, scaled >= r.den ? 1.0 : double(scaled) / double(r.den));
        adjusted[order[j]] = running;
    }
    return adjusted;
}

const Column* Table::find(const std::string& name) const {
    for (const Column& c : columns) {
        if (c.name == name) return &c;
    }
    return nullptr;
}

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
        {"seed_source", seed_source_name(info.seed_source)},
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
        {"distance", data.distance == Distance::great_circle ? "great-circle" : "euclidean"},
    };
    for (const auto& [key, value] : rows) RowWriter(t).text(key).text(value);
    if (data.two_types()) {   // the names of the types, for the titles of the analyses by type
        RowWriter(t).text("type1").text(data.typename1);
        RowWriter(t).text("type2").text(data.typename2);
    }
    return t;
}

std::string table_text(const Table& table) {
    std::string text;
    for (std::size_t c = 0; c < table.columns.size(); ++c) {
        if (c > 0) text += '\t';
        text += table.columns[c].name;
    }
    text += '\n';
    for (std::size_t r = 0; r < table.rows(); ++r) {
        for (std::size_t c = 0; c < table.columns.size(); ++c) {
            const Column& col = table.columns[c];
            if (c > 0) text += '\t';
            text += col.type == ColumnType::text ? col.text[r] : number_text(col.type, col.number[r]);
        }
        text += '\n';
    }
    return text;
}

namespace {

// A number field as the writer writes it: plain decimal digits, a sign, a point, an
// exponent; nan, inf, hexadecimal and trailing text are refused.
bool parse_number(const std::string& field, ColumnType type, double& out) {
    if (field.empty()) {
        out = std::nan("");
        return true;
    }
    for (char ch : field) {
        if (!(std::isdigit((unsigned char)ch) || ch == '-' || ch == '+' || ch == '.' || ch == 'e' ||
              ch == 'E'))
            return false;
    }
    const char* first = field.data();
    const char* last = first + field.size();
    if (type == ColumnType::integer) {
        long long v = 0;
        const auto [end, ec] = std::from_chars(first + (*first == '+'), last, v);
        out = double(v);
        return ec == std::errc() && end == last;
    }
    if (type == ColumnType::single) {   // a float's digits, read as a double as a table holds them
        float v = 0.0f;
        if (!decimal_value(first, last, v)) return false;
        out = single_as_written(v);
        return true;
    }
    return decimal_value(first, last, out);
}

// The columns a table file may have: the schema's first `required` columns or more (a file
// of an earlier version; the others then read as empty).
struct Layout {
    const Schema* schema;
    std::size_t required;
};

// A table file with the header of its layout, or of the earlier layout when one is given
// (read as it stands, in the earlier schema).
Table read_table_file(const std::string& path, Layout current, Layout earlier = {nullptr, 0}) {
    std::error_code ec;
    if (std::filesystem::exists(path, ec) && !std::filesystem::is_regular_file(path, ec))
        fatal(format("\n%s is not a file", path.c_str()));   // a pipe would wait for a writer
    std::ifstream in(path, std::ios::binary);
    if (!in) fatal(format("\ncannot open the table %s", path.c_str()));
    const auto cells_of = [](std::string line) {
        if (!line.empty() && line.back() == '\r') line.pop_back();   // CRLF line ends
        std::vector<std::string> cells;
        std::size_t start = 0;
        for (;;) {
            const std::size_t tab = line.find('\t', start);
            cells.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
            if (tab == std::string::npos) break;
            start = tab + 1;
        }
        return cells;
    };
    std::string line;
    std::vector<std::string> header;
    if (std::getline(in, line)) {
        if (line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);   // a byte-order mark
        header = cells_of(line);
    }
    const auto matches = [&header](Layout l) {
        bool same = l.schema != nullptr && header.size() >= l.required && header.size() <= l.schema->size();
        for (std::size_t c = 0; same && c < header.size(); ++c) same = header[c] == (*l.schema)[c].first;
        return same;
    };
    if (!matches(current) && !matches(earlier))
        fatal(format("\n%s is not a varisp table (its header is not the expected one)", path.c_str()));
    const Schema& layout = matches(current) ? *current.schema : *earlier.schema;
    Table t = empty_table(layout);
    for (int n = 2; std::getline(in, line); ++n) {
        if (line.empty() || line == "\r") continue;   // a blank line (a table has two columns or more)
        const std::vector<std::string> cells = cells_of(line);
        if (cells.size() != header.size()) {
            fatal(format("\n%s line %d: %zu fields where the header has %zu", path.c_str(), n, cells.size(),
                         header.size()));
        }
        for (std::size_t c = 0; c < layout.size(); ++c) {
            Column& col = t.columns[c];
            const std::string cell = c < cells.size() ? cells[c] : std::string();
            if (col.type == ColumnType::text) {
                col.text.push_back(cell);
                continue;
            }
            double v = 0.0;
            if (!parse_number(cell, col.type, v)) {
                fatal(format("\n%s line %d: '%s' in column %s is not a number", path.c_str(), n, cell.c_str(),
                             col.name.c_str()));
            }
            col.number.push_back(v);
        }
    }
    return t;
}

}   // namespace

namespace {

// The digest that run.tsv records of the other four tables, as their text is written.
std::string set_digest(const RunResult& r) {
    return table_digest(table_text(r.moran) + '\x1e' + table_text(r.classes) + '\x1e' +
                        table_text(r.correlations) + '\x1e' + table_text(r.geary));
}

constexpr const char* kDigestKey = "tables_digest";

}   // namespace

void write_tables(const std::string& dir, const RunResult& result, const TablesHold& hold) {
    const TablesHold held = hold ? hold : hold_tables(dir);
    // A fixed order, run.tsv last: it names the set by the digest of the others.
    std::vector<TableFile> files = {{"moran.tsv", table_text(result.moran)},
                                    {"classes.tsv", table_text(result.classes)},
                                    {"correlations.tsv", table_text(result.correlations)},
                                    {"geary.tsv", table_text(result.geary)},
                                    {"run.tsv", table_text(result.run)}};
    files.back().text += std::string(kDigestKey) + "\t" + set_digest(result) + "\n";
    commit_tables(dir, files);
}

namespace {

// An integer field of run.tsv, within lo..hi.
int run_integer(const std::string& text, const char* key, int lo, int hi) {
    long long v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || v < lo || v > hi)
        fatal(format("\nrun.tsv: %s '%s' is not a whole number from %d to %d", key, text.c_str(), lo, hi));
    return int(v);
}

RunResult read_table_set(const std::string& dir) {
    const auto path = [&dir](int f) { return (std::filesystem::path(dir) / kTableFiles[f]).string(); };
    // moran.tsv is the run's results; the others are read when they are there.
    const auto optional = [&path](int f, Layout current, Layout earlier = {nullptr, 0}) {
        std::error_code ec;
        return std::filesystem::exists(path(f), ec) ? read_table_file(path(f), current, earlier)
                                                    : empty_table(*current.schema);
    };
    const auto whole = [](const Schema& schema) { return Layout{&schema, schema.size()}; };
    RunResult result;
    // moran.tsv up to p_holm; an earlier version's without p_perm.
    result.moran = read_table_file(path(0), {&moran_schema(), kMoranFirstColumns + 1},
                                   {&earlier_moran_schema(), kMoranFirstColumns});
    result.classes = optional(1, {&classes_schema(), kClassesFirstColumns});
    result.correlations = optional(2, whole(correlations_schema()));
    result.run = optional(3, whole(run_schema()));
    result.geary = optional(4, whole(moran_schema()), whole(earlier_moran_schema()));
    return result;
}

Column& column_named(Table& t, const char* name) {
    for (Column& c : t.columns) {
        if (c.name == name) return c;
    }
    throw std::logic_error(std::string("no column ") + name);
}

// A moran or geary table of an earlier version, whose p_holm adjusted p_two_sided, in this
// version's columns: p_perm from the counts that p_lower, p_upper and permutations give
// (the chi-square's needs the permuted values: empty), and p_holm adjusting it over the
// classes of each row.
Table with_p_perm(const Table& earlier) {
    Table t = empty_table(moran_schema());
    const std::size_t n = earlier.rows();
    for (Column& col : t.columns) {
        if (const Column* from = earlier.find(col.name))
            col = *from;
        else
            col.number.assign(n, std::nan(""));
    }
    const std::vector<std::string>& statistic = earlier.find("statistic")->text;
    const std::vector<double>&lower = earlier.find("p_lower")->number,
          &upper = earlier.find("p_upper")->number, &m = earlier.find("permutations")->number;
    std::vector<std::optional<Ratio>> perm(n);
    for (std::size_t r = 0; r < n; ++r) {
        if (statistic[r] == "chisq" || std::isnan(lower[r]) || std::isnan(upper[r]) || !(m[r] >= 1.0))
            continue;
        // A one-sided P of 0 is k = 0 below or above, else (k + 1) / (m + 1) exactly.
        const long long den = (long long)m[r] + 1;
        const auto k_plus_one = [den](double p) { return p == 0.0 ? 1LL : std::llround(p * double(den)); };
        perm[r] = Ratio{std::min(den, 2 * std::min(k_plus_one(lower[r]), k_plus_one(upper[r]))), den};
    }
    std::vector<double>& p_perm = column_named(t, "p_perm").number;
    std::vector<double>& p_holm = column_named(t, "p_holm").number;
    const Column &analysis = *earlier.find("analysis"), &row = *earlier.find("row");
    for (std::size_t first = 0, last = 0; first < n; first = last) {
        // A family: the consecutive class rows (I or c) of one analysis and row.
        for (last = first + 1; last < n && statistic[last] == statistic[first] &&
                               analysis.text[last] == analysis.text[first] &&
                               row.number[last] == row.number[first];)
            ++last;
        const std::vector<std::optional<Ratio>> family(perm.begin() + std::ptrdiff_t(first),
                                                       perm.begin() + std::ptrdiff_t(last));
        const bool classes = statistic[first] == "I" || statistic[first] == "c";
        const std::vector<double> adjusted = holm_exact(family);
        for (std::size_t r = first; r < last; ++r) {
            p_perm[r] = perm[r] ? perm[r]->value() : std::nan("");
            p_holm[r] = classes ? adjusted[r - first] : std::nan("");
        }
    }
    return t;
}

// The digest that run.tsv records, taken out of its rows; empty for a set without one.
std::string take_digest(Table& run) {
    Column& key = run.columns[0];
    Column& value = run.columns[1];
    std::string digest;
    for (std::size_t r = 0; r < key.text.size(); ++r) {
        if (key.text[r] != kDigestKey) continue;
        digest = value.text[r];
        key.text.erase(key.text.begin() + std::ptrdiff_t(r));
        value.text.erase(value.text.begin() + std::ptrdiff_t(r));
        break;
    }
    return digest;
}

}   // namespace

Table empty_table_named(const std::string& table) {
    if (table == "moran" || table == "geary") return empty_table(moran_schema());
    if (table == "classes") return empty_table(classes_schema());
    if (table == "correlations") return empty_table(correlations_schema());
    if (table == "run") return empty_table(run_schema());
    throw ArgumentError("table", table, "is not moran, geary, classes, correlations or run");
}

RunResult read_tables(const std::string& dir) {
    RunResult result;
    // A set read while another run renames its tables into place differs from its digest:
    // read again once that run is done.
    for (int attempt = 1;; ++attempt) {
        settle_tables(dir);
        result = read_table_set(dir);
        const std::string digest = take_digest(result.run);
        if (digest.empty() || digest == set_digest(result)) break;
        if (attempt == 3)
            fatal(
                format("\nthe tables in %s are not one set: moran.tsv, classes.tsv, correlations.tsv or "
                       "geary.tsv is not the one written with its run.tsv",
                       dir.c_str()));
    }
    // Checked against the digest as written, then in this version's columns.
    for (Table* t : {&result.moran, &result.geary}) {
        if (t->find("p_perm") == nullptr) *t = with_p_perm(*t);
    }
    const Column& key = result.run.columns[0];
    const Column& value = result.run.columns[1];
    for (std::size_t r = 0; r < key.text.size(); ++r) {
        if (key.text[r] == "seed") result.seed = run_integer(value.text[r], "seed", 1, 2147483646);
        if (key.text[r] == "threads") result.threads = run_integer(value.text[r], "threads", 1, 1 << 20);
        if (key.text[r] == "permutations") (void)run_integer(value.text[r], "permutations", 0, 10000);
        if (key.text[r] == "seed_source") {
            for (SeedSource s : {SeedSource::option, SeedSource::clock, SeedSource::random, SeedSource::r,
                                 SeedSource::python}) {
                if (value.text[r] == seed_source_name(s)) result.seed_source = s;
            }
        }
    }
    return result;
}

}   // namespace varisp
