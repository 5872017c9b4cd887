// The R front end of the library: converts R's vectors to the library's records and its
// results to R's, and nothing else. Every check, limit, message and warning is the
// library's; errors leave C++ before R's error is raised.
#include <R_ext/Utils.h>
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
    return name == "great-circle" ? Distance::great_circle : Distance::euclidean;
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
    c.frontend = Frontend::r;
    return c;
}

Rcpp::CharacterVector warning_texts(const std::vector<Warning>& warnings) {
    Rcpp::CharacterVector out;
    for (const Warning& w : warnings) out.push_back(w.text_for(Frontend::r));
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

// A run's progress for R: callback(scheme, p, schemes) every 1 % of a scheme of the
// permutation tests, passes(stage, fraction) during the passes over all pairs, and a stop
// at the next piece or group of permutations when the user interrupts.
Progress r_progress(const Rcpp::Nullable<Rcpp::Function>& callback,
                    const Rcpp::Nullable<Rcpp::Function>& passes, int nperm, int schemes) {
    Progress progress;
    progress.go_on = [] { return !interrupted(); };   // many times a second in every pass
    progress.pass = [passes](const std::string& stage, double fraction) {
        if (passes.isNotNull()) {
            const Rcpp::Function tell(passes.get());
            tell(stage, fraction);
        }
        return !interrupted();
    };
    auto scheme = std::make_shared<int>(1);
    progress.begin = [scheme](Scheme s) { *scheme = int(s); };
    const int every = std::max(1, nperm / 100);
    progress.done = [callback, scheme, every, nperm, schemes](int p) {
        if (callback.isNotNull() && (p % every == 0 || p == nperm)) {
            const Rcpp::Function tell(callback.get());
            tell(*scheme, p, schemes);
        }
        return !interrupted();
    };
    return progress;
}

// Runs f; a library error becomes an R error after the C++ frames are gone.
template <class F>
auto guarded(F&& f) -> decltype(f()) {
    std::string message;
    try {
        return f();
    } catch (const ArgumentError& error) {
        message = error.message_for(Frontend::r);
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
    return Rcpp::List::create(Rcpp::_["seed"] = kMaxSeed, Rcpp::_["individuals"] = kMaxIndividuals,
                              Rcpp::_["large_individuals"] = kMaxLargeIndividuals,
                              Rcpp::_["variables"] = kMaxVariables, Rcpp::_["classes"] = kMaxClasses,
                              Rcpp::_["plot_min_pairs"] = kPlotMinPairs);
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

// [[Rcpp::export(.varisp_correlogram)]]
Rcpp::List varisp_correlogram(Rcpp::List data, Rcpp::List settings, Rcpp::Nullable<Rcpp::Function> progress,
                              Rcpp::Nullable<Rcpp::Function> passes) {
    return guarded([&] {
        const DatasetPtr d = make_dataset(columns_of(data));
        const DataSummary summary = describe(*d);
        Hooks hooks;
        hooks.progress =
            r_progress(progress, passes, Rcpp::as<int>(settings["permutations"]), summary.schemes);
        Options options;
        options.permutations = Rcpp::as<int>(settings["permutations"]);
        if (!Rf_isNull(element(settings, "by_type"))) options.by_type = Rcpp::as<bool>(settings["by_type"]);
        options.matrices = Rcpp::as<int>(settings["matrices"]);
        options.seed = optional_int(element(settings, "seed"));
        options.seed_source =
            Rcpp::as<std::string>(settings["seed_source"]) == "r" ? SeedSource::r : SeedSource::option;
        options.threads = optional_int(element(settings, "threads"));
        const std::string engine = Rcpp::as<std::string>(settings["engine"]);
        options.engine = engine == "specified" ? Engine::specified
                         : engine == "large"   ? Engine::large
                                               : Engine::automatic;
        (void)check_options(*d, options);   // what the data refuse, before any pass over the pairs
        Warning note;
        const ClassesPtr classes =
            make_classes(*d, class_definition(settings["classes"]), &note, hooks.progress, options.threads);
        const RunResult result = analyse(*d, *classes, options, hooks);
        const Table pairs = pairs_with_values(*d, *classes, options.by_type.value_or(false));
        std::vector<Warning> warnings = summary.warnings;
        warnings.insert(warnings.end(), result.warnings.begin(), result.warnings.end());
        Rcpp::List out = Rcpp::List::create(
            Rcpp::_["classes"] = data_frame(result.classes), Rcpp::_["moran"] = data_frame(result.moran),
            Rcpp::_["geary"] = data_frame(result.geary),
            Rcpp::_["correlations"] = data_frame(result.correlations),
            Rcpp::_["run"] = data_frame(result.run), Rcpp::_["pairs_with_values"] = data_frame(pairs),
            Rcpp::_["warnings"] = warning_texts(warnings),
            Rcpp::_["note"] =
                note.text.empty() ? Rcpp::CharacterVector() : Rcpp::CharacterVector(1, note.text));
        if (result.matrices) {
            const Matrices& m = *result.matrices;
            out["distances"] = square(m.distance, m.individuals);
            Rcpp::List coefficients;
            for (const auto& values : m.coefficients) coefficients.push_back(square(values, m.individuals));
            coefficients.attr("names") = Rcpp::CharacterVector(m.rows.begin(), m.rows.end());
            out["coefficients"] = coefficients;
        }
        return out;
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
        rows.push_back({Rcpp::as<std::string>(labels[k]), Rcpp::as<std::string>(variable[k]), tested[k],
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
    return column_not_found(argument, value, strings(columns)).message_for(Frontend::r);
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
