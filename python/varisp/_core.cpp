// The Python front end of the library: converts Python's values to the library's records and
// its results back, and nothing else. Every check, limit, message and warning is the
// library's. The analysis runs without the GIL; the progress hook takes it back to report and
// to look for Ctrl-C between groups of permutations.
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

// The distance a user chose, or none ("": Euclidean, not chosen).
std::optional<Distance> distance_of(const std::string& name) {
    if (name.empty()) return std::nullopt;
    return name == "great-circle" ? Distance::great_circle : Distance::euclidean;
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
    c.frontend = Frontend::python;
    return c;
}

py::list warning_texts(const std::vector<Warning>& warnings) {
    py::list out;
    for (const Warning& w : warnings) out.append(text_of(w.text_for(Frontend::python)));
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
        raise(PyExc_ValueError, error.message_for(Frontend::python));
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
// (scheme, p, schemes; every 1 % of a scheme) and of the passes over all pairs (stage,
// fraction), either None; Ctrl-C stops the run at the next piece or group of permutations
// and sets interrupted (the KeyboardInterrupt stays raised).
Progress python_progress(std::pair<const py::object&, const py::object&> callbacks, int permutations,
                         int schemes, bool& interrupted) {
    const auto stopped = [&interrupted] {
        if (PyErr_CheckSignals() == 0) return false;
        interrupted = true;
        return true;
    };
    Progress progress;
    progress.go_on = [stopped] {   // many times a second in every pass: Ctrl-C acts at once
        py::gil_scoped_acquire locked;
        return !stopped();
    };
    const py::object& passes = callbacks.second;
    progress.pass = [&passes, stopped](const std::string& stage, double fraction) {
        py::gil_scoped_acquire locked;
        if (stopped()) return false;
        if (!passes.is_none()) passes(stage, fraction);
        return true;
    };
    auto scheme = std::make_shared<int>(1);
    progress.begin = [scheme](Scheme s) { *scheme = int(s); };
    const int every = std::max(1, permutations / 100);
    const py::object& tell = callbacks.first;
    progress.done = [&tell, stopped, scheme, every, permutations, schemes](int p) {
        if (p % every != 0 && p != permutations) return true;
        py::gil_scoped_acquire locked;
        if (stopped()) return false;
        if (!tell.is_none()) tell(*scheme, p, schemes);
        return true;
    };
    return progress;
}

py::dict correlogram(const py::dict& data, const py::dict& settings, const py::object& progress,
                     const py::object& passes) {
    const Columns columns = columns_of(data);
    Options options;
    options.permutations = settings["permutations"].cast<int>();
    if (!settings["by_type"].is_none()) options.by_type = settings["by_type"].cast<bool>();
    options.matrices = settings["matrices"].cast<int>();
    if (!settings["seed"].is_none()) options.seed = settings["seed"].cast<int>();
    options.seed_source = SeedSource::option;
    if (!settings["threads"].is_none()) options.threads = settings["threads"].cast<int>();
    const std::string engine = settings["engine"].cast<std::string>();
    options.engine = engine == "specified" ? Engine::specified
                     : engine == "large"   ? Engine::large
                                           : Engine::automatic;
    const ClassDefinition definition = class_definition(settings["bounds"], settings["classes"]);
    return guarded([&] {
        DatasetPtr d;
        ClassesPtr classes;
        Warning note;
        std::optional<RunResult> result;
        Table pairs;
        DataSummary summary;
        bool interrupted = false;
        {
            py::gil_scoped_release unlocked;   // the analysis needs nothing of Python's
            d = make_dataset(columns);
            summary = describe(*d);
            Hooks hooks;
            hooks.progress =
                python_progress({progress, passes}, options.permutations, summary.schemes, interrupted);
            try {
                (void)check_options(*d, options);   // what the data refuse, before any pass over the pairs
                classes = make_classes(*d, definition, &note, hooks.progress, options.threads);
                result = analyse(*d, *classes, options, hooks);
                pairs = pairs_with_values(*d, *classes, options.by_type.value_or(false));
            } catch (const RunStopped&) {
            }
        }
        if (interrupted || !result) throw py::error_already_set();   // the KeyboardInterrupt raised
        std::vector<Warning> warnings = summary.warnings;
        warnings.insert(warnings.end(), result->warnings.begin(), result->warnings.end());
        py::dict out;
        out["moran"] = table_of(result->moran);
        out["geary"] = table_of(result->geary);
        out["classes"] = table_of(result->classes);
        out["correlations"] = table_of(result->correlations);
        out["run"] = table_of(result->run);
        out["pairs_with_values"] = table_of(pairs);
        out["warnings"] = warning_texts(warnings);
        out["note"] = text_of(note.text);
        if (result->matrices) {
            const Matrices& m = *result->matrices;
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
    return column_not_found(argument, text, escaped_texts(columns)).message_for(Frontend::python);
}

// The columns of a table without rows, as table_of gives them.
py::list table_columns(const std::string& table) {
    return guarded([&] { return table_of(empty_table_named(table)); });
}

// The print of summary(): per row (analysis as a reader names it, variable, classes tested,
// significant classes, chi-square, its P; NaN for none), within width.
std::string summary_of(
    const std::vector<std::tuple<std::string, std::string, int, std::string, double, double>>& rows,
    double alpha, int permutations, int width) {
    std::vector<SummaryRow> summary;
    for (const auto& [analysis, variable, tested, significant, chisq, p] : rows)
        summary.push_back({analysis, variable, tested, significant, chisq, p});
    return summary_text(summary, alpha, permutations, width);
}

}   // namespace

PYBIND11_MODULE(_core, m) {
    m.doc() = "The varisp library: spatial autocorrelation analysis of quantitative data.";
    m.attr("version") = kVersion;
    m.attr("limits") =
        py::dict(py::arg("seed") = kMaxSeed, py::arg("individuals") = kMaxIndividuals,
                 py::arg("large_individuals") = kMaxLargeIndividuals, py::arg("variables") = kMaxVariables,
                 py::arg("classes") = kMaxClasses, py::arg("plot_min_pairs") = kPlotMinPairs);
    m.def("read", &read_file, py::arg("path"), py::arg("distance"));
    m.def("write", &write_file, py::arg("data"), py::arg("path"));
    m.def("correlogram", &correlogram, py::arg("data"), py::arg("settings"), py::arg("progress"),
          py::arg("passes"));
    m.def("read_tables", &read_tables_of, py::arg("dir"));
    m.def("table_columns", &table_columns, py::arg("table"));
    m.def("check_column_names", &check_names, py::arg("columns"));
    m.def("missing_column", &missing_column, py::arg("argument"), py::arg("value"), py::arg("columns"));
    m.def("wrapped", &wrapped, py::arg("pieces"), py::arg("width"), py::arg("indent") = 0,
          py::arg("exdent") = 4);
    m.def("summary_text", &summary_of, py::arg("rows"), py::arg("alpha"), py::arg("permutations"),
          py::arg("width"));
}
