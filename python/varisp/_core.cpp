// The Python front end of the library: converts Python's values to the library's records and
// its results back, and nothing else. Every check, limit, message and warning is the
// library's. The analysis runs without the GIL; the progress hook takes it back to report and
// to look for Ctrl-C between groups of permutations.
#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <optional>
#include <pybind11/functional.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <string>
#include <tuple>
#include <vector>

#include "varisp.h"

namespace py = pybind11;
using namespace varisp;

namespace {

// Text of the library (the bytes of a data file or table) as Python's str: UTF-8 where it is
// valid UTF-8, else byte by byte as Latin-1, so that every name the command line reads can be
// read here too.
py::str text_of(const std::string& text) {
    PyObject* decoded = PyUnicode_DecodeUTF8(text.data(), py::ssize_t(text.size()), nullptr);
    if (decoded == nullptr) {
        PyErr_Clear();
        decoded = PyUnicode_DecodeLatin1(text.data(), py::ssize_t(text.size()), nullptr);
    }
    if (decoded == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(decoded);
}

py::list texts_of(const std::vector<std::string>& texts) {
    py::list out;
    for (const std::string& t : texts) out.append(text_of(t));
    return out;
}

// Python's names as the library's text (UTF-8): a lone surrogate, which UTF-8 cannot hold (nor
// a data file), is an error naming the argument.
std::vector<std::string> utf8_texts(const py::handle& values, const char* argument, const char* what) {
    std::vector<std::string> out;
    std::size_t at = 0;
    for (const py::handle item : values) {
        ++at;
        const py::str text(item);
        py::ssize_t size = 0;
        const char* bytes = PyUnicode_AsUTF8AndSize(text.ptr(), &size);
        if (bytes == nullptr) {
            PyErr_Clear();
            throw py::value_error(std::string(argument) + ": " + what + " " + std::to_string(at) +
                                  " holds a lone surrogate, a character that no data file can hold");
        }
        out.emplace_back(bytes, std::size_t(size));
    }
    return out;
}

// Column names for the checks of the frame and their messages: a lone surrogate kept as an
// escape, so that the column is named (the variables' own check refuses it, naming it).
std::vector<std::string> escaped_texts(const py::handle& values) {
    std::vector<std::string> out;
    for (const py::handle item : values)
        out.push_back(py::str(item).attr("encode")("utf-8", "backslashreplace").cast<std::string>());
    return out;
}

// How Python writes an argument in a message: by_type=True, permutations=7, engine='x' (a
// word as repr() shows it; called with the GIL held).
const Spelling& python_words() {
    static const Spelling words{
        "",     false,   "=",
        "True", "False", "\"",
        "=",    "",      [](const std::string& word) {
                                    return py::repr(py::str(word)).cast<std::string>(); }};
    return words;
}

// The distance a user chose, or none ("": Euclidean, not chosen).
std::optional<Distance> distance_of(const std::string& name) {
    if (name.empty()) return std::nullopt;
    return distance_named(name);
}

// The class definition: bounds (a list of numbers) or classes (a whole number), or neither.
ClassDefinition class_definition(const py::object& bounds, const py::object& classes) {
    ClassDefinition definition;
    if (!classes.is_none()) {
        definition.given = true;
        definition.equal_count = classes.cast<int>();
    }
    if (!bounds.is_none()) {
        definition.given = true;
        definition.bounds = bounds.cast<std::vector<double>>();
    }
    return definition;
}

// Columns from what Python prepared: names (or None), x, y, variable names, a float64 array
// of values [individual, variable] with NaN for missing data.
Columns columns_of(const py::dict& in) {
    Columns c;
    c.source = in["source"].cast<std::string>();
    if (!in["names"].is_none()) c.names = utf8_texts(in["names"], "name", "the name of row");
    c.x = in["x"].cast<std::vector<double>>();
    c.y = in["y"].cast<std::vector<double>>();
    c.variables = utf8_texts(in["variables"], "variables", "the name of variable");
    const auto values = in["values"].cast<py::array_t<double, py::array::c_style | py::array::forcecast>>();
    const auto v = values.unchecked<2>();
    for (py::ssize_t k = 0; k < v.shape(1); ++k) {
        std::vector<double> column(std::size_t(v.shape(0)));
        for (py::ssize_t i = 0; i < v.shape(0); ++i) column[std::size_t(i)] = v(i, k);
        c.values.push_back(std::move(column));
    }
    if (!in["missing_value"].is_none()) c.missing_value = in["missing_value"].cast<double>();
    c.classes = class_definition(in["bounds"], in["classes"]);
    c.distance = distance_of(in["distance"].cast<std::string>());
    c.names_column = in["names_column"].cast<std::string>();
    for (const py::handle other : in["left_out"].cast<py::list>()) {
        const auto t = other.cast<py::tuple>();
        c.left_out.push_back(
            {t[0].cast<std::string>(), t[1].cast<std::string>(), t[2].cast<std::vector<std::string>>()});
    }
    c.decimal_commas = "read the file with pandas.read_csv(..., decimal=\",\")";
    return c;
}

py::list warning_texts(const std::vector<Warning>& warnings) {
    py::list out;
    for (const Warning& w : warnings) out.append(text_of(w.text_for(python_words())));
    return out;
}

// A table as a list of (name, kind, values): kind "text" (a list of str, None where empty),
// "count" (whole numbers that no row leaves empty), "integer" or "real" (float64 arrays, NaN
// where empty).
py::list table_of(const Table& table) {
    py::list out;
    for (const Column& col : table.columns) {
        if (col.type == ColumnType::text) {
            py::list values;
            for (const std::string& v : col.text)
                values.append(v.empty() ? py::object(py::none()) : py::object(text_of(v)));
            out.append(py::make_tuple(col.name, "text", values));
        } else {
            py::array_t<double> values(py::ssize_t(col.number.size()));
            auto w = values.mutable_unchecked<1>();
            for (std::size_t i = 0; i < col.number.size(); ++i) w(py::ssize_t(i)) = col.number[i];
            const char* kind = col.type != ColumnType::integer ? "real"
                               : col.never_empty               ? "count"
                                                               : "integer";
            out.append(py::make_tuple(col.name, kind, values));
        }
    }
    return out;
}

py::array_t<double> square(const std::vector<double>& values, std::size_t n) {
    py::array_t<double> m({py::ssize_t(n), py::ssize_t(n)});
    auto w = m.mutable_unchecked<2>();
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) w(py::ssize_t(i), py::ssize_t(j)) = values[i * n + j];
    }
    return m;
}

// Raises a Python exception of type kind with the library's message (its names decoded as
// text_of decodes them).
[[noreturn]] void raise(PyObject* kind, const std::string& message) {
    PyErr_SetObject(kind, text_of(message).ptr());
    throw py::error_already_set();
}

// Library errors as Python's: a file that cannot be read or written is an OSError, any other
// fault of the data or of an argument a ValueError, with the library's message.
[[noreturn]] void raise_fatal(const FatalError& error) {
    std::string message = error.what();
    while (!message.empty() && message.front() == '\n') message.erase(0, 1);
    if (!error.hint().empty()) message += " (" + error.hint() + ")";
    const bool file = message.rfind("cannot open", 0) == 0 || message.rfind("cannot write", 0) == 0 ||
                      message.rfind("error in writing", 0) == 0 || message.rfind("cannot create", 0) == 0;
    raise(file ? PyExc_OSError : PyExc_ValueError, message);
}

template <class F>
auto guarded(F&& f) -> decltype(f()) {
    try {
        return f();
    } catch (const ArgumentError& error) {
        raise(PyExc_ValueError, error.message_for(python_words()));
    } catch (const FatalError& error) {
        raise_fatal(error);
    } catch (const std::bad_alloc&) {   // one message, never an abort
        std::string message = out_of_memory().what();
        raise(PyExc_MemoryError, message.substr(message.find_first_not_of('\n')));
    }
}

py::dict read_file(const std::string& path, const std::string& distance) {
    return guarded([&] {
        const DataSummary d = describe(*read_dataset(path, distance_of(distance), true, true));
        py::array_t<double> values({py::ssize_t(d.individuals), py::ssize_t(d.variables)});
        auto w = values.mutable_unchecked<2>();
        for (int k = 0; k < d.variables; ++k) {
            for (int i = 0; i < d.individuals; ++i) w(i, k) = d.values[std::size_t(k)][std::size_t(i)];
        }
        py::dict out;
        out["names"] = texts_of(d.names);
        out["x"] = d.x;
        out["y"] = d.y;
        out["variables"] = texts_of(d.column_names);
        out["values"] = values;
        out["missing_value"] = d.missing_value;
        out["bounds"] = d.classes.equal_count ? py::object(py::none()) : py::cast(d.classes.bounds);
        out["classes"] = d.classes.equal_count ? py::cast(*d.classes.equal_count) : py::object(py::none());
        out["warnings"] = warning_texts(d.warnings);
        return out;
    });
}

py::list write_file(const py::dict& data, const std::string& path) {
    return guarded([&] {
        const DatasetPtr d = make_dataset(columns_of(data));
        std::vector<Warning> warnings = describe(*d).warnings;
        for (Warning& w : write_dataset(*d, path)) warnings.push_back(std::move(w));
        return warning_texts(warnings);
    });
}

// A run's progress for Python, called without the GIL: the callbacks of the permutations
// (scheme, p, schemes) at the library's pace and of the passes over all pairs (stage,
// fraction), either None; Ctrl-C stops the run and sets interrupted (the KeyboardInterrupt
// stays raised). Each takes the GIL for its own time.
ProgressCalls python_progress(const py::object& tell, const py::object& passes, bool& interrupted) {
    ProgressCalls calls;
    calls.go_on = [&interrupted] {   // many times a second in every pass: Ctrl-C acts at once
        py::gil_scoped_acquire locked;
        if (PyErr_CheckSignals() == 0) return true;
        interrupted = true;
        return false;
    };
    if (!tell.is_none()) {
        calls.permutations = [&tell](int scheme, int p, int of) {
            py::gil_scoped_acquire locked;
            tell(scheme, p, of);
        };
    }
    if (!passes.is_none()) {
        calls.pass = [&passes](const std::string& stage, double fraction) {
            py::gil_scoped_acquire locked;
            passes(stage, fraction);
        };
    }
    return calls;
}

// The options of settings, as Python's side prepared them (a seed as a whole number of any
// size, the library checks its range).
Options options_of(const py::dict& settings) {
    Options options;
    options.permutations = settings["permutations"].cast<int>();
    if (!settings["by_type"].is_none()) options.by_type = settings["by_type"].cast<bool>();
    options.matrices = matrices_named(settings["matrices"].cast<std::string>());
    if (!settings["seed"].is_none()) options.seed = seed_named(py::str(settings["seed"]).cast<std::string>());
    if (!settings["threads"].is_none()) options.threads = settings["threads"].cast<int>();
    options.engine = engine_named(settings["engine"].cast<std::string>());
    return options;
}

// A run's results for Python: its tables, warnings and note, the matrices when asked for.
py::dict results_of(const ColumnsRun& run) {
    const RunResult& result = run.result;
    py::dict out;
    out["moran"] = table_of(result.moran);
    out["geary"] = table_of(result.geary);
    out["classes"] = table_of(result.classes);
    out["correlations"] = table_of(result.correlations);
    out["run"] = table_of(result.run);
    out["pairs_with_values"] = table_of(run.pairs_with_values);
    out["warnings"] = warning_texts(run.warnings);
    out["note"] = text_of(run.note.text);
    if (result.matrices) {
        const Matrices& m = *result.matrices;
        py::dict coefficients;
        for (std::size_t r = 0; r < m.rows.size(); ++r)
            coefficients[text_of(m.rows[r])] = square(m.coefficients[r], m.individuals.size());
        py::dict matrices;
        matrices["individuals"] = texts_of(m.individuals);
        matrices["distance"] = square(m.distance, m.individuals.size());
        matrices["coefficients"] = coefficients;
        out["matrices"] = matrices;
    }
    return out;
}

py::dict correlogram(const py::dict& data, const py::dict& settings, const py::object& progress,
                     const py::object& passes) {
    const Columns columns = columns_of(data);
    return guarded([&] {
        const Options options = options_of(settings);
        const ClassDefinition definition = class_definition(settings["bounds"], settings["classes"]);
        std::optional<ColumnsRun> run;
        bool interrupted = false;
        {
            py::gil_scoped_release unlocked;   // the analysis needs nothing of Python's
            try {
                run = analyse_columns(columns, definition, options,
                                      python_progress(progress, passes, interrupted));
            } catch (const RunStopped&) {
            }
        }
        if (interrupted || !run) throw py::error_already_set();   // the KeyboardInterrupt raised
        return results_of(*run);
    });
}

py::dict read_tables_of(const std::string& dir) {
    return guarded([&] {
        const RunResult result = read_tables(dir);
        py::dict out;
        out["moran"] = table_of(result.moran);
        out["geary"] = table_of(result.geary);
        out["classes"] = table_of(result.classes);
        out["correlations"] = table_of(result.correlations);
        out["run"] = table_of(result.run);
        return out;
    });
}

// A data frame's column names, checked before any is taken.
void check_names(const py::list& columns) {
    const std::vector<std::string> names = escaped_texts(columns);
    guarded([&] { check_column_names(names); });
}

// The message of an argument naming a column that the data frame lacks.
std::string missing_column(const std::string& argument, const py::str& value, const py::list& columns) {
    const std::string text = py::str(value).attr("encode")("utf-8", "backslashreplace").cast<std::string>();
    return column_not_found(argument, text, escaped_texts(columns)).message_for(python_words());
}

// A word of an argument of choices (engine, distance, matrices, statistic) as given, else
// the library's error in Python's words (a value that is no str as repr() shows it).
py::str choice(const std::string& argument, const py::object& value) {
    return guarded([&] {
        const char* bytes = nullptr;
        py::ssize_t size = 0;
        if (py::isinstance<py::str>(value)) bytes = PyUnicode_AsUTF8AndSize(value.ptr(), &size);
        if (bytes == nullptr) {
            PyErr_Clear();
            throw not_a_choice(argument, py::repr(value).cast<std::string>(), false);
        }
        const std::string word(bytes, std::size_t(size));
        const std::vector<std::string>& words = choices_of(argument);
        if (std::find(words.begin(), words.end(), word) == words.end()) throw not_a_choice(argument, word);
        return py::str(value);
    });
}

// The columns of a table without rows, as table_of gives them.
py::list table_columns(const std::string& table) {
    return guarded([&] { return table_of(empty_table_named(table)); });
}

// A DataFrame (or None) as a table of the library: object and text columns as text (empty
// where a cell is not a str), the others as numbers (NaN where missing).
Table table_of_frame(const py::object& frame) {
    Table t;
    if (frame.is_none()) return t;
    for (const py::handle name : frame.attr("columns")) {
        const py::object column = frame[name];
        Column c;
        c.name = py::str(name).cast<std::string>();
        const std::string kind = column.attr("dtype").attr("kind").cast<std::string>();
        if (kind == "O" || kind == "U" || kind == "S") {
            for (const py::handle cell : column.attr("tolist")())
                c.text.push_back(py::isinstance<py::str>(cell) ? cell.cast<std::string>() : std::string());
        } else {
            c.type = ColumnType::real;
            const auto numbers =
                column.attr("to_numpy")(py::arg("dtype") = "float64", py::arg("na_value") = NAN)
                    .cast<py::array_t<double, py::array::c_style | py::array::forcecast>>();
            c.number.assign(numbers.data(), numbers.data() + numbers.size());
        }
        t.columns.push_back(std::move(c));
    }
    return t;
}

// The tables of a Result that its summaries and prints read.
RunResult result_of(const py::object& result) {
    RunResult r;
    r.moran = table_of_frame(result.attr("moran"));
    r.classes = table_of_frame(result.attr("classes"));
    r.run = table_of_frame(result.attr("run"));
    return r;
}

// Classes by number: {class: text} (NaN where the table has no text).
py::dict by_class(const std::vector<std::pair<int, std::string>>& classes) {
    py::dict out;
    for (const auto& [number, text] : classes)
        out[py::int_(number)] =
            text.empty() ? py::object(py::float_(std::nan(""))) : py::object(text_of(text));
    return out;
}

// summary(): per row (analysis, label, variable, classes tested, significant, chisq, p_chisq).
py::list summary_rows_of(const py::object& result, double alpha) {
    py::list out;
    for (const SummaryRow& row : summary_rows(result_of(result), alpha)) {
        out.append(py::make_tuple(text_of(row.analysis), text_of(row.label), text_of(row.variable),
                                  row.classes_tested, text_of(row.significant), row.chisq, row.p_chisq));
    }
    return out;
}

// The classes __repr__ names: the test ("permutations", "analytic", "none") and per class
// (analysis, label, variable, distances, P).
py::tuple significant_of(const py::object& result, double alpha) {
    const Significant s = significant_classes(result_of(result), alpha);
    py::list classes;
    for (const SignificantClass& c : s.classes) {
        classes.append(py::make_tuple(text_of(c.analysis), text_of(c.label), text_of(c.variable),
                                      text_of(c.range), c.p));
    }
    const char* test = s.test == Significant::Test::permutations ? "permutations"
                       : s.test == Significant::Test::analytic   ? "analytic"
                                                                 : "none";
    return py::make_tuple(test, classes);
}

// What plot() marks at each row of the statistic's rows: (grey, filled) as boolean arrays.
py::tuple marks_of(const py::object& rows, const py::object& pairs_with_values, double alpha, int min_pairs) {
    const FigureMarks marks =
        figure_marks(table_of_frame(rows), table_of_frame(pairs_with_values), alpha, min_pairs);
    py::array_t<bool> grey(py::ssize_t(marks.grey.size())), filled(py::ssize_t(marks.filled.size()));
    for (std::size_t i = 0; i < marks.grey.size(); ++i) {
        grey.mutable_at(py::ssize_t(i)) = marks.grey[i];
        filled.mutable_at(py::ssize_t(i)) = marks.filled[i];
    }
    return py::make_tuple(grey, filled);
}

// The print of summary(): per row (analysis as a reader names it, variable, classes tested,
// significant classes, chi-square, its P; NaN for none), within width.
std::string summary_of(
    const std::vector<std::tuple<std::string, std::string, int, std::string, double, double>>& rows,
    double alpha, int permutations, int width) {
    std::vector<SummaryRow> summary;
    for (const auto& [analysis, variable, tested, significant, chisq, p] : rows)
        summary.push_back({"", analysis, variable, tested, significant, chisq, p});
    return summary_text(summary, alpha, permutations, width);
}

}   // namespace

PYBIND11_MODULE(_core, m) {
    m.doc() = "The varisp library: spatial autocorrelation analysis of quantitative data.";
    m.attr("version") = kVersion;
    m.attr("limits") =
        py::dict(py::arg("seed") = kMaxSeed, py::arg("individuals") = kMaxIndividuals,
                 py::arg("large_individuals") = kMaxLargeIndividuals, py::arg("variables") = kMaxVariables,
                 py::arg("classes") = kMaxClasses, py::arg("plot_min_pairs") = kPlotMinPairs,
                 py::arg("permutations") = py::make_tuple(kMinPermutations, kMaxPermutations));
    m.def("read", &read_file, py::arg("path"), py::arg("distance"));
    m.def("write", &write_file, py::arg("data"), py::arg("path"));
    m.def("correlogram", &correlogram, py::arg("data"), py::arg("settings"), py::arg("progress"),
          py::arg("passes"));
    m.def("read_tables", &read_tables_of, py::arg("dir"));
    m.def("table_columns", &table_columns, py::arg("table"));
    m.def("choice", &choice, py::arg("argument"), py::arg("value"));
    m.def(
        "class_labels",
        [](const py::object& classes) { return by_class(class_labels(table_of_frame(classes))); },
        py::arg("classes"));
    m.def(
        "added_classes",
        [](const py::object& classes) { return by_class(added_classes(table_of_frame(classes))); },
        py::arg("classes"));
    m.def(
        "analysis_label",
        [](const std::string& analysis, const py::object& run) {
            return text_of(analysis_label(analysis, table_of_frame(run)));
        },
        py::arg("analysis"), py::arg("run"));
    m.def("summary_rows", &summary_rows_of, py::arg("result"), py::arg("alpha"));
    m.def("significant", &significant_of, py::arg("result"), py::arg("alpha"));
    m.def("figure_marks", &marks_of, py::arg("rows"), py::arg("pairs_with_values"), py::arg("alpha"),
          py::arg("min_pairs"));
    m.def("check_column_names", &check_names, py::arg("columns"));
    m.def("missing_column", &missing_column, py::arg("argument"), py::arg("value"), py::arg("columns"));
    m.def("wrapped", &wrapped, py::arg("pieces"), py::arg("width"), py::arg("indent") = 0,
          py::arg("exdent") = 4);
    m.def("summary_text", &summary_of, py::arg("rows"), py::arg("alpha"), py::arg("permutations"),
          py::arg("width"));
}
