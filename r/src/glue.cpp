// The R front end of the library: converts R's vectors to the library's records and its
// results to R's, and nothing else. Every check, limit, message and warning is the
// library's; errors leave C++ before R's error is raised.
#include <R_ext/Utils.h>
#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include <Rcpp.h>

#include "varisp.h"

namespace {

using namespace varisp;

// The library's messages may begin with a line feed; an R error or warning does not.
std::string one_line(const std::string& message) {
    std::size_t start = 0;
    while (start < message.size() && message[start] == '\n') ++start;
    return message.substr(start);
}

// How R writes an argument in a message: by_type = TRUE, permutations = 7.
const Spelling& r_words() {
    static const Spelling words{"", false, " = ", "TRUE", "FALSE", "\"", " = ", "", {}};
    return words;
}

// Whether the user asked R to stop (Ctrl-C), without unwinding through C++ frames.
void check_interrupt(void*) { R_CheckUserInterrupt(); }
bool interrupted() { return R_ToplevelExec(check_interrupt, nullptr) == FALSE; }

std::vector<std::string> strings(const Rcpp::CharacterVector& v) {
    std::vector<std::string> out;
    for (R_xlen_t i = 0; i < v.size(); ++i) out.push_back(Rcpp::as<std::string>(v[i]));
    return out;
}

std::vector<double> doubles(const Rcpp::NumericVector& v) { return std::vector<double>(v.begin(), v.end()); }

// An element of a list by name, NULL when the list lacks it.
SEXP element(const Rcpp::List& list, const char* name) {
    return list.containsElementNamed(name) ? SEXP(list[name]) : R_NilValue;
}

std::optional<int> optional_int(SEXP v) {
    if (Rf_isNull(v)) return std::nullopt;
    return Rcpp::as<int>(v);
}

// The class definition: list(bounds = numeric or NULL, classes = integer or NULL).
ClassDefinition class_definition(const Rcpp::List& in) {
    ClassDefinition definition;
    if (!Rf_isNull(element(in, "classes"))) {
        definition.given = true;
        definition.equal_count = Rcpp::as<int>(in["classes"]);
    }
    if (!Rf_isNull(element(in, "bounds"))) {
        definition.given = true;
        definition.bounds = doubles(in["bounds"]);
    }
    return definition;
}

// The distance a user chose, or none ("": Euclidean, not chosen).
std::optional<Distance> distance_of(const std::string& name) {
    if (name.empty()) return std::nullopt;
    return distance_named(name);
}

// The columns of a data frame as prepared by R: names (or NULL), x, y, a numeric matrix of
// the variables with NA for missing data, the missing-value code to prefer (or NULL).
Columns columns_of(const Rcpp::List& in) {
    Columns c;
    c.source = Rcpp::as<std::string>(in["source"]);
    if (!Rf_isNull(element(in, "name"))) c.names = strings(in["name"]);
    c.x = doubles(in["x"]);
    c.y = doubles(in["y"]);
    const Rcpp::NumericMatrix values = in["values"];
    c.variables = strings(in["varname"]);
    for (int k = 0; k < values.ncol(); ++k) {
        std::vector<double> column(std::size_t(values.nrow()));
        std::vector<std::uint8_t> missing(std::size_t(values.nrow()), 0);
        for (int i = 0; i < values.nrow(); ++i) {
            column[std::size_t(i)] = values(i, k);
            missing[std::size_t(i)] = Rcpp::NumericVector::is_na(values(i, k)) ? 1 : 0;
        }
        c.values.push_back(std::move(column));
        c.missing.push_back(std::move(missing));
    }
    if (!Rf_isNull(element(in, "missing_value"))) c.missing_value = Rcpp::as<double>(in["missing_value"]);
    c.classes = class_definition(in["classes"]);
    c.distance = distance_of(Rcpp::as<std::string>(in["distance"]));
    if (!Rf_isNull(element(in, "names_column"))) c.names_column = Rcpp::as<std::string>(in["names_column"]);
    if (!Rf_isNull(element(in, "left_out"))) {
        const Rcpp::List left_out = in["left_out"];
        for (R_xlen_t k = 0; k < left_out.size(); ++k) {
            const Rcpp::List column = left_out[k];
            c.left_out.push_back({Rcpp::as<std::string>(column["name"]),
                                  Rcpp::as<std::string>(column["kind"]), strings(column["cells"])});
        }
    }
    c.decimal_commas = "read the file with read.csv2() or read.delim2(), or with dec = \",\"";
    return c;
}

Rcpp::CharacterVector warning_texts(const std::vector<Warning>& warnings) {
    Rcpp::CharacterVector out;
    for (const Warning& w : warnings) out.push_back(w.text_for(r_words()));
    return out;
}

// A table of the library as a data frame: text as character, whole numbers as integer, the
// others as double; an empty cell (NaN, empty text) as NA, as read.delim reads the file.
Rcpp::DataFrame data_frame(const Table& table) {
    Rcpp::List out;
    Rcpp::CharacterVector names;
    for (const Column& col : table.columns) {
        names.push_back(col.name);
        if (col.type == ColumnType::text) {
            Rcpp::CharacterVector v(col.text.begin(), col.text.end());
            for (std::size_t i = 0; i < col.text.size(); ++i)
                if (col.text[i].empty()) v[R_xlen_t(i)] = NA_STRING;
            out.push_back(v);
        } else if (col.type == ColumnType::integer) {
            Rcpp::IntegerVector v(col.number.size());
            for (std::size_t i = 0; i < col.number.size(); ++i)
                v[R_xlen_t(i)] = std::isnan(col.number[i]) ? NA_INTEGER : int(col.number[i]);
            out.push_back(v);
        } else {
            Rcpp::NumericVector v(col.number.size());
            for (std::size_t i = 0; i < col.number.size(); ++i)
                v[R_xlen_t(i)] = std::isnan(col.number[i]) ? NA_REAL : col.number[i];
            out.push_back(v);
        }
    }
    out.attr("names") = names;
    out.attr("class") = "data.frame";
    out.attr("row.names") = Rcpp::IntegerVector::create(NA_INTEGER, -int(table.rows()));
    return Rcpp::DataFrame(out);
}

Rcpp::NumericMatrix square(const std::vector<double>& values, const std::vector<std::string>& labels) {
    const int n = int(labels.size());
    Rcpp::NumericMatrix m(n, n);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            const double v = values[std::size_t(i) * std::size_t(n) + std::size_t(j)];
            m(i, j) = std::isnan(v) ? NA_REAL : v;
        }
    }
    const Rcpp::CharacterVector names(labels.begin(), labels.end());
    m.attr("dimnames") = Rcpp::List::create(names, names);
    return m;
}

// A run's progress for R: callback(scheme, p, schemes) at the library's pace, passes(stage,
// fraction) during the passes over all pairs, and a stop when the user interrupts.
ProgressCalls r_progress(const Rcpp::Nullable<Rcpp::Function>& callback,
                         const Rcpp::Nullable<Rcpp::Function>& passes) {
    ProgressCalls calls;
    calls.go_on = [] { return !interrupted(); };
    if (callback.isNotNull()) {
        calls.permutations = [callback](int scheme, int p, int of) {
            Rcpp::Function(callback.get())(scheme, p, of);
        };
    }
    if (passes.isNotNull()) {
        calls.pass = [passes](const std::string& stage, double fraction) {
            Rcpp::Function(passes.get())(stage, fraction);
        };
    }
    return calls;
}

// An R data frame as a table of the library: character and factor columns as text (NA as
// empty), the others as numbers (NA as NaN).
Table table_of(SEXP frame) {
    Table t;
    if (Rf_isNull(frame)) return t;
    const Rcpp::List list(frame);
    const Rcpp::CharacterVector names = list.names();
    for (R_xlen_t k = 0; k < list.size(); ++k) {
        Column c;
        c.name = Rcpp::as<std::string>(names[k]);
        SEXP v = list[k];
        if (Rf_isFactor(v)) v = Rf_asCharacterFactor(v);
        if (TYPEOF(v) == STRSXP) {
            const Rcpp::CharacterVector text(v);
            for (R_xlen_t i = 0; i < text.size(); ++i)
                c.text.push_back(Rcpp::CharacterVector::is_na(text[i]) ? std::string()
                                                                       : Rcpp::as<std::string>(text[i]));
        } else {
            c.type = TYPEOF(v) == INTSXP ? ColumnType::integer : ColumnType::real;
            const Rcpp::NumericVector numbers(v);   // NA as NA_real_, a NaN
            c.number.assign(numbers.begin(), numbers.end());
        }
        t.columns.push_back(std::move(c));
    }
    return t;
}

// The tables of a result that the summaries and prints read.
RunResult result_of(const Rcpp::List& x) {
    RunResult r;
    r.moran = table_of(element(x, "moran"));
    r.classes = table_of(element(x, "classes"));
    r.run = table_of(element(x, "run"));
    return r;
}

// Classes by number as a named character vector (empty text as NA).
Rcpp::CharacterVector by_class(const std::vector<std::pair<int, std::string>>& classes) {
    Rcpp::CharacterVector values, names;
    for (const auto& [number, text] : classes) {
        values.push_back(text.empty() ? Rcpp::String(NA_STRING) : Rcpp::String(text));
        names.push_back(std::to_string(number));
    }
    values.attr("names") = names;
    return values;
}

// Runs f; a library error becomes an R error after the C++ frames are gone.
template <class F>
auto guarded(F&& f) -> decltype(f()) {
    std::string message;
    try {
        return f();
    } catch (const ArgumentError& error) {
        message = error.message_for(r_words());
    } catch (const FatalError& error) {
        message = one_line(error.what());
    } catch (const RunStopped&) {
        throw Rcpp::internal::InterruptedException();
    } catch (const std::bad_alloc&) {   // one message, never an abort
        message = one_line(out_of_memory().what());
    }
    Rcpp::stop(message);
}

}   // namespace

// The limits that R's side needs (its seed is drawn from R's generator), from the library.
// [[Rcpp::export(.varisp_limits)]]
Rcpp::List varisp_limits() {
    return Rcpp::List::create(
        Rcpp::_["seed"] = kMaxSeed, Rcpp::_["individuals"] = kMaxIndividuals,
        Rcpp::_["large_individuals"] = kMaxLargeIndividuals, Rcpp::_["variables"] = kMaxVariables,
        Rcpp::_["classes"] = kMaxClasses, Rcpp::_["plot_min_pairs"] = kPlotMinPairs,
        Rcpp::_["permutations"] = Rcpp::IntegerVector::create(kMinPermutations, kMaxPermutations));
}

// [[Rcpp::export(.varisp_read)]]
Rcpp::List varisp_read(std::string path, std::string distance) {
    return guarded([&] {
        const DataSummary d = describe(*read_dataset(path, distance_of(distance), true, true));
        Rcpp::NumericMatrix values(d.individuals, d.variables);
        for (int k = 0; k < d.variables; ++k) {
            for (int i = 0; i < d.individuals; ++i) {
                const double v = d.values[std::size_t(k)][std::size_t(i)];
                values(i, k) = std::isnan(v) ? NA_REAL : v;
            }
        }
        return Rcpp::List::create(
            Rcpp::_["name"] = Rcpp::CharacterVector(d.names.begin(), d.names.end()),
            Rcpp::_["x"] = Rcpp::NumericVector(d.x.begin(), d.x.end()),
            Rcpp::_["y"] = Rcpp::NumericVector(d.y.begin(), d.y.end()), Rcpp::_["values"] = values,
            Rcpp::_["varname"] = Rcpp::CharacterVector(d.column_names.begin(), d.column_names.end()),
            Rcpp::_["missing_value"] = d.missing_value,
            Rcpp::_["bounds"] =
                d.classes.equal_count
                    ? R_NilValue
                    : Rcpp::wrap(Rcpp::NumericVector(d.classes.bounds.begin(), d.classes.bounds.end())),
            Rcpp::_["classes"] = d.classes.equal_count ? Rcpp::wrap(*d.classes.equal_count) : R_NilValue,
            Rcpp::_["warnings"] = warning_texts(d.warnings));
    });
}

// [[Rcpp::export(.varisp_write)]]
Rcpp::CharacterVector varisp_write(Rcpp::List data, std::string path) {
    return guarded([&] {
        const DatasetPtr d = make_dataset(columns_of(data));
        std::vector<Warning> warnings = describe(*d).warnings;
        for (Warning& w : write_dataset(*d, path)) warnings.push_back(std::move(w));
        return warning_texts(warnings);
    });
}

namespace {

// The options of settings: list(permutations, by_type, matrices, seed, seed_source, threads,
// engine), as R's side prepared them.
Options options_of(const Rcpp::List& settings) {
    Options options;
    options.permutations = Rcpp::as<int>(settings["permutations"]);
    if (!Rf_isNull(element(settings, "by_type"))) options.by_type = Rcpp::as<bool>(settings["by_type"]);
    options.matrices = matrices_named(Rcpp::as<std::string>(settings["matrices"]));
    options.seed = optional_int(element(settings, "seed"));
    options.seed_source = Rcpp::as<std::string>(settings["seed_source"]);
    options.threads = optional_int(element(settings, "threads"));
    options.engine = engine_named(Rcpp::as<std::string>(settings["engine"]));
    return options;
}

// A run's results for R: its tables as data frames, its warnings and note, the matrices.
Rcpp::List results_of(const ColumnsRun& run) {
    const RunResult& result = run.result;
    Rcpp::List out = Rcpp::List::create(
        Rcpp::_["classes"] = data_frame(result.classes), Rcpp::_["moran"] = data_frame(result.moran),
        Rcpp::_["geary"] = data_frame(result.geary),
        Rcpp::_["correlations"] = data_frame(result.correlations), Rcpp::_["run"] = data_frame(result.run),
        Rcpp::_["pairs_with_values"] = data_frame(run.pairs_with_values),
        Rcpp::_["warnings"] = warning_texts(run.warnings),
        Rcpp::_["note"] =
            run.note.text.empty() ? Rcpp::CharacterVector() : Rcpp::CharacterVector(1, run.note.text));
    if (result.matrices) {
        const Matrices& m = *result.matrices;
        out["distances"] = square(m.distance, m.individuals);
        Rcpp::List coefficients;
        for (const auto& values : m.coefficients) coefficients.push_back(square(values, m.individuals));
        coefficients.attr("names") = Rcpp::CharacterVector(m.rows.begin(), m.rows.end());
        out["coefficients"] = coefficients;
    }
    return out;
}

}   // namespace

// [[Rcpp::export(.varisp_correlogram)]]
Rcpp::List varisp_correlogram(Rcpp::List data, Rcpp::List settings, Rcpp::Nullable<Rcpp::Function> progress,
                              Rcpp::Nullable<Rcpp::Function> passes) {
    return guarded([&] {
        const Columns columns = columns_of(data);
        return results_of(analyse_columns(columns, class_definition(settings["classes"]),
                                          options_of(settings), r_progress(progress, passes)));
    });
}

// [[Rcpp::export(.varisp_read_tables)]]
Rcpp::List varisp_read_tables(std::string dir) {
    return guarded([&] {
        const RunResult result = read_tables(dir);
        return Rcpp::List::create(Rcpp::_["classes"] = data_frame(result.classes),
                                  Rcpp::_["moran"] = data_frame(result.moran),
                                  Rcpp::_["geary"] = data_frame(result.geary),
                                  Rcpp::_["correlations"] = data_frame(result.correlations),
                                  Rcpp::_["run"] = data_frame(result.run));
    });
}

// Each class's distances by class number (named by it).
// [[Rcpp::export(.varisp_class_labels)]]
Rcpp::CharacterVector varisp_class_labels(SEXP classes) { return by_class(class_labels(table_of(classes))); }

// The classes added, with the reason, by class number; character(0) without any.
// [[Rcpp::export(.varisp_added_classes)]]
Rcpp::CharacterVector varisp_added_classes(SEXP classes) {
    const std::vector<std::pair<int, std::string>> added = added_classes(table_of(classes));
    return added.empty() ? Rcpp::CharacterVector() : by_class(added);
}

// The analyses as a reader names them.
// [[Rcpp::export(.varisp_analysis_labels)]]
Rcpp::CharacterVector varisp_analysis_labels(std::vector<std::string> analyses, SEXP run) {
    const Table table = table_of(run);
    Rcpp::CharacterVector out;
    for (const std::string& a : analyses) out.push_back(analysis_label(a, table));
    return out;
}

// summary(): its columns, and the analyses' labels named by analysis.
// [[Rcpp::export(.varisp_summary)]]
Rcpp::List varisp_summary(Rcpp::List x, double alpha) {
    Rcpp::CharacterVector analysis, variable, significant, labels, named;
    std::vector<std::string> seen;
    Rcpp::IntegerVector tested;
    Rcpp::NumericVector chisq, p_chisq;
    for (const SummaryRow& row : summary_rows(result_of(x), alpha)) {
        analysis.push_back(row.analysis);
        variable.push_back(row.variable);
        tested.push_back(row.classes_tested);
        significant.push_back(row.significant);
        chisq.push_back(std::isnan(row.chisq) ? NA_REAL : row.chisq);
        p_chisq.push_back(std::isnan(row.p_chisq) ? NA_REAL : row.p_chisq);
        if (std::find(seen.begin(), seen.end(), row.analysis) == seen.end()) {
            seen.push_back(row.analysis);
            named.push_back(row.analysis);
            labels.push_back(row.label);
        }
    }
    labels.attr("names") = named;
    return Rcpp::List::create(Rcpp::_["analysis"] = analysis, Rcpp::_["variable"] = variable,
                              Rcpp::_["classes_tested"] = tested, Rcpp::_["significant"] = significant,
                              Rcpp::_["chisq"] = chisq, Rcpp::_["p_chisq"] = p_chisq,
                              Rcpp::_["labels"] = labels);
}

// The classes print() names: which test ("permutations", "analytic", "none") and, per class,
// its analysis's label, variable, distances and P.
// [[Rcpp::export(.varisp_significant)]]
Rcpp::List varisp_significant(Rcpp::List x, double alpha) {
    const Significant s = significant_classes(result_of(x), alpha);
    Rcpp::CharacterVector label, variable, range;
    Rcpp::NumericVector p;
    for (const SignificantClass& c : s.classes) {
        label.push_back(c.label);
        variable.push_back(c.variable);
        range.push_back(c.range);
        p.push_back(c.p);
    }
    const char* test = s.test == Significant::Test::permutations ? "permutations"
                       : s.test == Significant::Test::analytic   ? "analytic"
                                                                 : "none";
    return Rcpp::List::create(Rcpp::_["test"] = test, Rcpp::_["label"] = label,
                              Rcpp::_["variable"] = variable, Rcpp::_["range"] = range, Rcpp::_["p"] = p);
}

// What plot() marks at each row of the statistic's rows: grey (not judged) and filled.
// [[Rcpp::export(.varisp_marks)]]
Rcpp::List varisp_marks(SEXP rows, SEXP pairs_with_values, double alpha, int min_pairs) {
    const FigureMarks marks = figure_marks(table_of(rows), table_of(pairs_with_values), alpha, min_pairs);
    return Rcpp::List::create(
        Rcpp::_["grey"] = Rcpp::LogicalVector(marks.grey.begin(), marks.grey.end()),
        Rcpp::_["filled"] = Rcpp::LogicalVector(marks.filled.begin(), marks.filled.end()));
}

// Pieces on lines within width, as the prints show their lists.
// [[Rcpp::export(.varisp_wrapped)]]
std::string varisp_wrapped(std::vector<std::string> pieces, int width, int indent, int exdent) {
    return wrapped(pieces, width, indent, exdent);
}

// The print of summary(): its columns, the analyses as a reader names them, within width.
// [[Rcpp::export(.varisp_summary_text)]]
std::string varisp_summary_text(Rcpp::DataFrame summary, Rcpp::CharacterVector labels, double alpha,
                                int permutations, int width) {
    const Rcpp::CharacterVector variable = summary["variable"], significant = summary["significant"];
    const Rcpp::IntegerVector tested = summary["classes_tested"];
    const Rcpp::NumericVector chisq = summary["chisq"], p_chisq = summary["p_chisq"];
    std::vector<SummaryRow> rows;
    for (R_xlen_t k = 0; k < variable.size(); ++k) {
        rows.push_back({"", Rcpp::as<std::string>(labels[k]), Rcpp::as<std::string>(variable[k]), tested[k],
                        Rcpp::as<std::string>(significant[k]), chisq[k], p_chisq[k]});
    }
    return summary_text(rows, alpha, permutations == NA_INTEGER ? 0 : permutations, width);
}

// A data frame's column names, checked before any is taken: NULL, or the error's message.
// [[Rcpp::export(.varisp_check_names)]]
SEXP varisp_check_names(Rcpp::CharacterVector columns) {
    try {
        check_column_names(strings(columns));
    } catch (const FatalError& error) {
        return Rcpp::wrap(one_line(error.what()));
    }
    return R_NilValue;
}

// The message of an argument naming a column that the data frame lacks.
// [[Rcpp::export(.varisp_missing_column)]]
std::string varisp_missing_column(std::string argument, std::string value, Rcpp::CharacterVector columns) {
    return column_not_found(argument, value, strings(columns)).message_for(r_words());
}

// The columns of a table, as read.delim's colClasses: "character", "integer" or "numeric".
// [[Rcpp::export(.varisp_table_columns)]]
Rcpp::CharacterVector varisp_table_columns(std::string table) {
    return guarded([&] {
        Rcpp::CharacterVector classes, names;
        for (const Column& col : empty_table_named(table).columns) {
            names.push_back(col.name);
            classes.push_back(col.type == ColumnType::text      ? "character"
                              : col.type == ColumnType::integer ? "integer"
                                                                : "numeric");
        }
        classes.attr("names") = names;
        return classes;
    });
}
