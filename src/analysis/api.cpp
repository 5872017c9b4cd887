// The library's interface (varisp.h) over the run sequence and its parts.
#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <set>

#include "analysis/analysis.h"
#include "engines/specified/specified.h"
#include "input/datafile.h"
#include "input/fields.h"
#include "input/frames.h"
#include "input/types.h"
#include "numeric/message.h"
#include "numeric/missing.h"
#include "numeric/parallel.h"
#include "numeric/random.h"
#include "report/report.h"
#include "report/tables.h"
#include "spatial/distances.h"
#include "varisp.h"

namespace varisp {

namespace {

std::string dashed(std::string name) {
    std::replace(name.begin(), name.end(), '_', '-');
    return name;
}

bool is_number_text(const std::string& v) {
    double x = 0.0;
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), x);
    return ec == std::errc() && end == v.data() + v.size();
}

// The shortest decimal text that reads back to the same value.
template <class T>
std::string shortest(T v) {
    char text[64];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, v);
    return std::string(text, ec == std::errc() ? end : text);
}

// The definition as a data file's second line gives it, checked as an argument.
void intervals_of(const ClassDefinition& definition, int& nintervals, DVector& bounds) {
    bounds = dvector(0, kMaxBounds);
    for (int c = 0; c <= kMaxBounds; ++c) bounds[c] = 0.0;
    if (definition.equal_count) {
        const int count = *definition.equal_count;
        if (!definition.bounds.empty()) {
            throw ArgumentError("classes", std::to_string(count), "is not allowed together with bounds");
        }
        if (count < 1 || count > kMaxClasses) {
            throw ArgumentError("classes", std::to_string(count), "is not a number of classes from 1 to 101");
        }
        nintervals = -count;
        return;
    }
    const std::vector<double>& b = definition.bounds;
    std::string text;
    for (std::size_t c = 0; c < b.size(); ++c) text += (c ? ", " : "") + shortest(b[c]);
    if (b.size() > std::size_t(kMaxClasses))
        throw ArgumentError("bounds", text, "holds more than 101 bounds");
    for (std::size_t c = 0; c < b.size(); ++c) {
        const bool bad =
            !std::isfinite(b[c]) || b[c] < 0.0 || (c > 0 && b[c] <= b[c - 1]) || (c > 0 && b[c] == 0.0);
        if (bad) {
            throw ArgumentError("bounds", text,
                                "is not a list of ascending distinct upper bounds, none negative, 0 only as "
                                "the first");
        }
        bounds[int(c) + 1] = b[c];
    }
    nintervals = int(b.size());
}

}   // namespace

// ---------------------------------------------------------------------------------------
// Errors and warnings

ArgumentError::ArgumentError(std::string argument, std::string value, std::string problem, bool about_data)
    : std::invalid_argument(argument + " = " + value + (about_data ? ": " : " ") + problem),
      argument_(std::move(argument)),
      value_(std::move(value)),
      problem_(std::move(problem)),
      about_data_(about_data) {}

ArgumentError& ArgumentError::suggest(std::string argument, std::string value) {
    suggested_argument_ = std::move(argument);
    suggested_value_ = std::move(value);
    return *this;
}

std::string ArgumentError::message_for(Frontend frontend) const {
    // A positional argument of the command line (DATAFILE, OUTPUTFILE) by its name there.
    const bool positional =
        std::all_of(argument_.begin(), argument_.end(), [](char ch) { return ch >= 'A' && ch <= 'Z'; });
    if (positional) return argument_ + " '" + value_ + "' " + problem_;
    std::string problem = problem_;
    if (const std::size_t at = problem.find("{}"); at != std::string::npos && !suggested_argument_.empty())
        problem.replace(at, 2, spell_argument(frontend, suggested_argument_, suggested_value_));
    if (about_data_) return spell_argument(frontend, argument_, value_) + ": " + problem;
    switch (frontend) {
        case Frontend::command_line:
            return "--" + dashed(argument_) + ": '" + value_ + "' " + problem;
        case Frontend::r:
            return argument_ + " = " + value_ + " " + problem;
        default:
            return argument_ + "=" + value_ + " " + problem;
    }
}

std::string spell_argument(Frontend frontend, const std::string& argument, const std::string& value) {
    const bool flag = value == "yes" || value == "no";
    switch (frontend) {
        case Frontend::command_line:
            return "--" + dashed(argument) + " " + value;
        case Frontend::r:
            return argument + " = " +
                   (flag                    ? (value == "yes" ? "TRUE" : "FALSE")
                    : is_number_text(value) ? value
                                            : "\"" + value + "\"");
        default:
            return argument + "=" +
                   (flag                    ? (value == "yes" ? "True" : "False")
                    : is_number_text(value) ? value
                                            : "\"" + value + "\"");
    }
}

const char* warning_kind_name(WarningKind kind) {
    switch (kind) {
        case WarningKind::degrees:
            return "degrees";
        case WarningKind::locations_apart:
            return "locations_apart";
        case WarningKind::names_cut:
            return "names_cut";
        case WarningKind::names_repeated:
            return "names_repeated";
        case WarningKind::columns_left_out:
            return "columns_left_out";
        case WarningKind::types_not_analysed:
            return "types_not_analysed";
        case WarningKind::averages_untested:
            return "averages_untested";
        case WarningKind::variables_empty:
            return "variables_empty";
        case WarningKind::classes_default:
            return "classes_default";
        case WarningKind::holm_cannot_reject:
            return "holm_cannot_reject";
        case WarningKind::units:
            return "units";
        case WarningKind::precision:
            return "precision";
        case WarningKind::large_engine:
            return "large_engine";
        case WarningKind::bounds_ignored:
            return "bounds_ignored";
        default:
            return "threads_env";
    }
}

std::string Warning::text_for(Frontend frontend) const {
    std::string out = text;
    const std::size_t at = out.find("{}");
    if (at != std::string::npos && !argument.empty())
        out = out.substr(0, at) + spell_argument(frontend, argument, value) + out.substr(at + 2);
    return out;
}

// ---------------------------------------------------------------------------------------
// Data sets

DatasetPtr read_dataset(const std::string& path, std::optional<Distance> distance, bool beyond_file_limit,
                        bool decimal_values) {
    return std::make_shared<const Dataset>(read_datafile(path, distance, beyond_file_limit, decimal_values));
}

const char* engine_name(Engine engine) {
    switch (engine) {
        case Engine::specified:
            return "specified";
        case Engine::large:
            return "large";
        default:
            return "auto";
    }
}

namespace {

// A data file reads a name up to a blank: a name that holds one could not be written and read
// back, so the columns of a front end are held to the file's rule.
constexpr const char* kNameWithBlank =
    "holds a blank, which ends a name in a data file: replace it, for instance by _";
bool name_with_blank(const std::string& name) {
    return name.empty() || std::any_of(name.begin(), name.end(), [](char ch) { return is_blank(ch); });
}

// The sizes of the columns, their agreement and the limits of a data file, in the words of a
// user of R or Python (the file reader keeps the program's own).
void check_columns(const Columns& in) {
    const std::size_t n = in.x.size(), nvar = in.variables.size();
    if (n == 0) fatal(format("\nthe data hold no row: at least %d individuals are needed", kMinIndividuals));
    if (in.y.size() != n)
        throw ArgumentError("y", std::to_string(in.y.size()) + " values", "is not one per individual");
    if (!in.names.empty() && in.names.size() != n)
        throw ArgumentError("names", std::to_string(in.names.size()) + " names", "is not one per individual");
    if (in.values.size() != nvar)
        throw ArgumentError("values", std::to_string(in.values.size()) + " columns",
                            "is not one per variable");
    for (std::size_t k = 0; k < nvar; ++k) {
        if (in.values[k].size() != n)
            throw ArgumentError("values",
                                std::to_string(in.values[k].size()) + " values of " + in.variables[k],
                                "is not one per individual");
        if (k < in.missing.size() && !in.missing[k].empty() && in.missing[k].size() != n)
            throw ArgumentError("missing",
                                std::to_string(in.missing[k].size()) + " marks of " + in.variables[k],
                                "is not one per individual");
    }
    const long long nind = (long long)n;
    if (nind > kMaxLargeIndividuals)
        fatal(format("\nthe data hold %lld individuals: at most %d can be analysed", nind,
                     kMaxLargeIndividuals));
    if (nind < kMinIndividuals)
        fatal(format("\nthe data hold %lld individual(s): at least %d are needed", nind, kMinIndividuals));
    if (nvar > std::size_t(kMaxVariables))
        fatal(format("\nthe data hold %zu variables: at most %d can be analysed", nvar, kMaxVariables));
    if (nvar < std::size_t(kMinVariables))
        fatal(format("\nthe data hold no variable: at least %d is needed", kMinVariables));
    std::set<std::string> seen;
    for (const std::string& v : in.variables) {
        if (v.empty()) throw ArgumentError("variables", v, "is an empty name");
        if (name_with_blank(v)) throw ArgumentError("variables", v, kNameWithBlank);
        if (!seen.insert(v).second) throw ArgumentError("variables", v, "is not unique");
    }
}

// The names and coordinates of the individuals, checked row by row.
void place_individuals(const Columns& in, Dataset& d) {
    for (int i = 0; i < d.nind; ++i) {
        const auto at = std::size_t(i);
        std::string name = in.names.empty() ? std::to_string(i + 1) : in.names[at];
        if (name.empty()) throw ArgumentError("names", name, "is an empty name");
        if (name_with_blank(name)) throw ArgumentError("names", name, kNameWithBlank);
        d.indname[at] = std::move(name);
        const double x = in.x[at], y = in.y[at];
        const int row = i + 1;
        if (std::isnan(x) || std::isnan(y)) fatal(format("\ncoordinate missing on row %d", row));
        if (!(std::fabs(x) <= kMaxCoordinate && std::fabs(y) <= kMaxCoordinate)) {
            fatal(format("\ncoordinate too large (absolute value above 1e18) on row %d", row));
        }
        if (d.distance == Distance::great_circle) {
            if (!(y >= -90.0 && y <= 90.0)) fatal(format("\nlatitude outside -90..90 on row %d", row));
            if (!(x >= -180.0 && x <= 360.0)) fatal(format("\nlongitude outside -180..360 on row %d", row));
        }
        d.xcoord[i] = x;
        d.ycoord[i] = y;
    }
}

// The values as floats, the missing ones marked with a code that no value has (the one the
// columns ask for when they can).
void fill_values(const Columns& in, Dataset& d) {
    const auto n = std::size_t(d.nind), nvar = std::size_t(d.nvar);
    std::vector<std::vector<bool>> missing(nvar, std::vector<bool>(n, false));
    float lowest = -9.0f;
    std::set<float> present;
    d.float_error.assign(nvar, 0.0);
    for (std::size_t k = 0; k < nvar; ++k) {
        for (std::size_t i = 0; i < n; ++i) {
            const double v = in.values[k][i];
            const bool marked = k < in.missing.size() && !in.missing[k].empty() && in.missing[k][i] != 0;
            if (marked || std::isnan(v)) {
                missing[k][i] = true;
                continue;
            }
            const float f = static_cast<float>(v);
            if (!(std::fabs(f) <= kMaxValue)) {
                fatal(format("\nvalue too large (absolute value above 1e15) on row %zu, variable %s", i + 1,
                             in.variables[k].c_str()));
            }
            d.values[int(i)][int(k)] = f;
            d.float_error[k] = std::max(d.float_error[k], std::fabs(double(f) - v));
            present.insert(f);
            lowest = std::min(lowest, f);
        }
    }
    float code = -9.0f;
    if (in.missing_value && std::isfinite(*in.missing_value) &&
        std::fabs(*in.missing_value) <= double(kMaxValue))
        code = static_cast<float>(*in.missing_value);
    if (present.count(code)) code = present.count(-9.0f) ? std::nextafter(lowest, -1e30f) : -9.0f;
    d.missval = code;
    for (std::size_t k = 0; k < nvar; ++k) {
        for (std::size_t i = 0; i < n; ++i) {
            if (missing[k][i]) d.values[int(i)][int(k)] = code;
        }
    }
}

}   // namespace

DatasetPtr make_dataset(const Columns& in) {
    check_columns(in);
    Dataset d;
    d.inputfile = in.source;
    d.nind = int(in.x.size());
    d.nvar = int(in.variables.size());
    d.distance = in.distance.value_or(Distance::euclidean);
    d.distance_chosen = in.distance.has_value();
    d.has_classes = in.classes.given;
    allocate_dataset(d);
    if (in.classes.given) intervals_of(in.classes, d.nintervals, d.bounds);
    d.varname = in.variables;
    place_individuals(in, d);
    fill_values(in, d);
    derive_types_and_locations(d);
    d.warnings = data_warnings(d, {}, {}, 1);   // names are kept whole: none is cut
    d.from_columns = true;
    d.names_column = in.names_column;
    d.type_columns = type_columns_of(in.left_out);
    const Warning left_out = left_out_warning(in.left_out, in.frontend);
    if (!left_out.text.empty()) d.warnings.insert(d.warnings.begin(), left_out);
    return std::make_shared<const Dataset>(std::move(d));
}

// The names hold no blank: make_dataset and the reader both keep to the file's rule. A name
// that the reader would take for the END line cannot be written either.
std::vector<Warning> write_dataset(const Dataset& data, const std::string& path) {
    for (const std::string& name : data.indname) {
        if (cut_name(name, kIndNameLength) == "END")
            throw ArgumentError(
                "names", name,
                "is read as the END line that closes the individuals of a data file: rename it");
    }
    std::string text = format("%d\t%d\t", data.nind, data.nvar) + shortest(data.missval);
    for (const std::string& name : data.varname) text += "\t" + name;
    if (data.has_classes) {
        text += "\n" + std::to_string(data.nintervals);
        for (int c = 1; c <= data.nintervals; ++c) text += "\t" + shortest(data.bounds[c]);
    } else {   // what make_classes would take: Sturges' rule
        text += "\n" + std::to_string(-*default_classes(data).equal_count);
    }
    text += "\n";
    for (int i = 0; i < data.nind; ++i) {
        text +=
            data.indname[std::size_t(i)] + "\t" + shortest(data.xcoord[i]) + "\t" + shortest(data.ycoord[i]);
        for (int k = 0; k < data.nvar; ++k) text += "\t" + shortest(data.values[i][k]);
        text += "\n";
    }
    text += "END\n";
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    file.close();
    if (!file) fatal(format("\ncannot write the data file %s (%s)", path.c_str(), std::strerror(errno)));
    return names_cut_when_read(data);
}

DataSummary describe(const Dataset& data) {
    DataSummary s;
    s.source = data.inputfile;
    s.individuals = data.nind;
    s.variables = data.nvar;
    s.locations = data.nloc;
    s.schemes = data.nloc < data.nind ? 2 : 1;
    s.names = data.indname;
    s.variable_names = data.varname;
    s.column_names = frame_column_names(data.varname);
    for (int i = 0; i < data.nind; ++i) s.x.push_back(data.xcoord[i]), s.y.push_back(data.ycoord[i]);
    const bool decimal = !data.decimal_values.empty();
    for (int k = 0; k < data.nvar; ++k) {
        std::vector<double> column;
        for (int i = 0; i < data.nind; ++i) {
            const float v = data.values[i][k];
            const double written =
                decimal ? data.decimal_values[std::size_t(k) * std::size_t(data.nind) + std::size_t(i)]
                        : double(v);
            column.push_back(v == data.missval ? std::nan("") : written);
        }
        s.values.push_back(std::move(column));
    }
    s.missing_value = double(data.missval);
    s.classes.given = data.has_classes;
    if (data.has_classes && data.nintervals < 0) s.classes.equal_count = -data.nintervals;
    for (int c = 1; data.has_classes && c <= data.nintervals; ++c) s.classes.bounds.push_back(data.bounds[c]);
    s.distance = data.distance;
    s.two_types = data.two_types();
    if (s.two_types) {
        s.type1 = data.typename1;
        s.type2 = data.typename2;
        s.type_count[0] = data.typecount[1];
        s.type_count[1] = data.typecount[2];
    }
    s.types_can_be_analysed = data.types_can_be_analysed();
    s.warnings = data.warnings;
    return s;
}

// ---------------------------------------------------------------------------------------
// Classes and runs

ClassDefinition default_classes(const Dataset& data) {
    const double pairs = double(data.nind) * double(data.nind - 1) / 2.0;
    ClassDefinition definition;
    definition.given = true;
    definition.equal_count = std::clamp(int(std::ceil(std::log2(pairs) + 1.0)), 1, kMaxClasses);
    return definition;
}

namespace {

// The progress of the passes of one stage, for the passes' own hook, and the run's stop poll.
PassTick pass_tick(const Progress& progress, const char* stage, StopPoll* stop) {
    PassTick tick;
    tick.stop = stop;
    if (progress.pass)
        tick.told = [&progress, stage](double fraction) { return progress.pass(stage, fraction); };
    return tick;
}

}   // namespace

ClassesPtr make_classes(const Dataset& data, const ClassDefinition& definition, Warning* note,
                        const Progress& progress, std::optional<int> threads_asked) {
    Options asked;
    asked.threads = threads_asked;
    check_options(asked);
    const int threads = run_threads(threads_asked);
    int nintervals = data.nintervals;
    DVector bounds;
    StopPoll stop(progress.go_on);
    const PassTick tick = pass_tick(progress, "classes", &stop);
    if (definition.given) {
        intervals_of(definition, nintervals, bounds);
        return std::make_shared<const ClassTable>(distanceclasses(data, nintervals, bounds, threads, tick));
    }
    if (data.has_classes) return std::make_shared<const ClassTable>(distanceclasses(data, threads, tick));
    const ClassDefinition fallback = default_classes(data);
    if (note != nullptr) {
        *note = Warning{WarningKind::classes_default,
                        format("no distance classes were given and the data carry none: %d classes of about "
                               "equal numbers of pairs (Sturges' rule on %lld pairs)",
                               *fallback.equal_count, (long long)data.nind * (data.nind - 1) / 2),
                        "", ""};
    }
    intervals_of(fallback, nintervals, bounds);
    return std::make_shared<const ClassTable>(distanceclasses(data, nintervals, bounds, threads, tick));
}

const char* seed_source_name(SeedSource source) {
    switch (source) {
        case SeedSource::clock:
            return "clock";
        case SeedSource::random:
            return "random";
        case SeedSource::r:
            return "r";
        case SeedSource::python:
            return "python";
        default:
            return "option";
    }
}

int permutations_from_answer(int answer) {
    return answer >= kMinPermutations && answer <= kMaxPermutations ? answer : 0;
}

int clock_seed() { return clockseed(); }

int random_seed() {
    std::random_device source;
    return std::uniform_int_distribution<int>(1, kMaxSeed)(source);
}

void check_options(const Options& options) {
    const int nperm = options.permutations;
    if (nperm != 0 && (nperm < kMinPermutations || nperm > kMaxPermutations)) {
        throw ArgumentError("permutations", std::to_string(nperm), "is not 0 or a number from 40 to 10000");
    }
    if (options.seed && (*options.seed < 1 || *options.seed > kMaxSeed)) {
        throw ArgumentError("seed", std::to_string(*options.seed), "is not a number from 1 to 2147483646");
    }
    if (options.threads && *options.threads < 1) {
        throw ArgumentError("threads", std::to_string(*options.threads),
                            "is not a number of threads from 1 on");
    }
}

namespace {

// Whether a run takes the large engine: asked for, or automatic beyond the file reader's limit.
bool large_engine(const Dataset& data, const Options& options) {
    return engine_for(data, options.engine).name == Engine::large;
}

// The individuals carry two names and no analysis by type was asked for: what would run them.
Warning types_not_analysed(const Dataset& data, bool large) {
    const std::string found = format(
        "the individuals carry two names ('%s' %d times, '%s' %d times) and the analyses within and "
        "between them were not run: ",
        data.typename1.c_str(), data.typecount[1], data.typename2.c_str(), data.typecount[2]);
    if (!large) return {WarningKind::types_not_analysed, found + "add {} for them", "by_type", "yes"};
    if (data.nind <= kMaxIndividuals)
        return {WarningKind::types_not_analysed, found + "add {} with the specified engine for them",
                "by_type", "yes"};
    return {WarningKind::types_not_analysed,
            found + format("they need the specified engine (at most %d individuals)", kMaxIndividuals), "",
            ""};
}

// The large engine runs: why, for how many, and what it does otherwise than the specified one.
Warning large_engine_runs(const Dataset& data, const Options& options) {
    const std::string why =
        options.engine == Engine::large
            ? format("as asked, for %d individuals", data.nind)
            : format("for %d individuals, more than the specified engine's %d", data.nind, kMaxIndividuals);
    const std::string untested =
        options.permutations > 0
            ? "the regressions on distance are not tested (their P values stay empty), and "
            : "";
    return {WarningKind::large_engine,
            "the large engine runs (" + why + "): " + untested +
                "Moran's I and Geary's c may differ from the specified engine's from the fifth significant "
                "digit (the specified engine sums in single precision)",
            "", ""};
}

// by_type without two types: in a data frame, where the names come from and which column
// could give them.
ArgumentError no_two_types(const Dataset& data) {
    std::string problem = "the individuals of " + data.inputfile +
                          " do not carry exactly two names, each on more than one individual";
    if (!data.from_columns) return ArgumentError("by_type", "yes", problem, true);
    const std::set<std::string> names(data.indname.begin(), data.indname.end());
    problem += data.names_column.empty() ? format(": the row names name them (%zu names)", names.size())
                                         : format(": the column %s names them (%zu names)",
                                                  data.names_column.c_str(), names.size());
    ArgumentError error("by_type", "yes", problem + "; give the column of the two types as {}", true);
    error.suggest("name", data.type_columns.empty() ? "..." : data.type_columns.front());
    return error;
}

}   // namespace

std::vector<Warning> check_options(const Dataset& data, const Options& options) {
    check_options(options);
    if (options.engine == Engine::specified && data.nind > kMaxIndividuals) {
        throw ArgumentError("engine", "specified",
                            format("the specified engine takes at most %d individuals and %s holds %d: use "
                                   "large or auto",
                                   kMaxIndividuals, data.inputfile.c_str(), data.nind),
                            true);
    }
    const bool large = large_engine(data, options);
    if (large && options.by_type.value_or(false)) {
        throw ArgumentError("by_type", "yes",
                            "the analyses within and between types need the specified engine (at most 4999 "
                            "individuals); the large engine analyses all individuals together",
                            true);
    }
    if (large && options.matrices != 0) {
        throw ArgumentError("matrices", options.matrices == 1 ? "averages" : "all",
                            "the matrices need the pairwise tables of the specified engine (at most 4999 "
                            "individuals)",
                            true);
    }
    if (options.by_type.value_or(false) && !data.types_can_be_analysed()) throw no_two_types(data);
    std::vector<Warning> warnings;
    if (!options.threads && thread_cap() < 0) {
        warnings.push_back({WarningKind::threads_env,
                            format("VARISP_THREADS=%s is not a number of threads from 1 on: every hardware "
                                   "thread is used",
                                   std::getenv("VARISP_THREADS")),
                            "", ""});
    }
    if (!options.by_type && data.types_can_be_analysed()) warnings.push_back(types_not_analysed(data, large));
    if (large) warnings.push_back(large_engine_runs(data, options));
    if (large && options.permutations > 0 && data.nvar >= 2) {
        std::string gaps;
        for (int k = 0; k < data.nvar; ++k) {
            if (data.nmiss[0][k] > 0) gaps += (gaps.empty() ? "" : ", ") + data.varname[std::size_t(k)];
        }
        if (!gaps.empty()) {
            warnings.push_back({WarningKind::averages_untested,
                                "the averages over variables are not tested by the large engine when a "
                                "variable has missing values (" +
                                    gaps + "): their P values stay empty",
                                "", ""});
        }
    }
    return warnings;
}

namespace {

// The matrices as the report writes them.
Matrices matrices_of(const Dataset& data, const PairCoef& paircoef, int matrixopt) {
    const int n = data.nind;
    Matrices m;
    m.individuals = data.indname;
    FMatrix dist = matrix(0, n, 0, n);
    distancematrix(n, data.xcoord, data.ycoord, data.distance, dist);
    m.distance.resize(std::size_t(n) * std::size_t(n));
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            m.distance[std::size_t(i) * std::size_t(n) + std::size_t(j)] =
                double(i <= j ? dist[i][j] : dist[j][i]);
        }
    }
    const int last = (matrixopt == 1 && data.nvar > 1) ? kRowUnweighted : data.nvar - 1;
    for (int r = data.kfirst(); r <= last; ++r) {
        m.rows.push_back(r == kRowWeighted     ? "weighted average"
                         : r == kRowUnweighted ? "unweighted average"
                                               : data.varname[std::size_t(r)]);
        std::vector<double> coef(std::size_t(n) * std::size_t(n), 0.0);
        for (int i = 0; i < n; ++i) {
            for (int j = i + 1; j < n; ++j) {
                const float p = paircoef(r, i, j);
                const double v = is_missing(p) ? std::nan("") : double(p);
                coef[std::size_t(i) * std::size_t(n) + std::size_t(j)] = v;
                coef[std::size_t(j) * std::size_t(n) + std::size_t(i)] = v;
            }
        }
        m.coefficients.push_back(std::move(coef));
    }
    return m;
}

}   // namespace

RunResult analyse(const Dataset& data, const ClassTable& classes, const Options& options,
                  const Hooks& hooks) {
    RunResult result;
    result.warnings = check_options(data, options);
    if (hooks.share.ranks > 1 && !options.seed) {   // every rank must draw the same arrangements
        throw ArgumentError("seed", "", "must be given to a run shared by several processes");
    }
    if (hooks.share.ranks > 1 && !hooks.share.exchange)
        throw std::logic_error("a shared run without its exchange");
    const std::string start_time = options.start_time.empty() ? local_time_iso8601() : options.start_time;
    if (options.seed) {
        result.seed = *options.seed;
        result.seed_source = options.seed_source;
    } else {
        result.seed = random_seed();
        result.seed_source = SeedSource::random;
    }
    RunSettings settings;
    settings.nperm = options.permutations;
    settings.by_type = options.by_type.value_or(false);
    settings.matrixopt = options.matrices;
    settings.threads = run_threads(options.threads);
    settings.extra = options.extra_statistics;
    settings.engine = engine_for(data, options.engine);
    result.threads = settings.threads;

    Generator generator = seeded_generator(result.seed);
    StopPoll stop(hooks.progress.go_on);
    const Reporting how{hooks.report, hooks.progress, &hooks.share, &stop};
    const Analysis analysis = analyse_and_report(data, classes, settings, generator, how);

    RunInfo info;
    info.version = kVersion;
    info.outputfile = options.outputfile;
    info.start_time = start_time;
    info.seed = result.seed;
    info.seed_source = result.seed_source;
    info.nperm = settings.runs_tests() ? settings.nperm : 0;
    info.by_type = settings.by_type;
    info.matrixopt = settings.matrixopt;
    info.threads = settings.threads;
    info.engine = settings.engine.name;
    const TableSources sources{
        data, classes, analysis.observed, analysis.tests ? &*analysis.tests : nullptr, analysis.correlations,
        info};
    result.moran = moran_table(sources);
    result.geary = geary_table(sources);
    if (std::optional<Warning> holm = holm_warning(sources)) result.warnings.push_back(*holm);
    result.classes = classes_table(sources);
    result.correlations = correlations_table(sources);
    result.run = run_table(sources);
    if (settings.matrixopt != 0)
        result.matrices = matrices_of(data, specified_tables(*analysis.tables).paircoef, settings.matrixopt);
    return result;
}

namespace {

namespace fs = std::filesystem;

// A path with every link followed, dangling ones too (as far as they lead), and the rest
// made absolute and normal: where a file would be written.
fs::path resolved(const fs::path& path) {
    std::error_code ec;
    fs::path p = fs::absolute(path, ec);
    for (int hops = 0; hops < 40 && fs::is_symlink(fs::symlink_status(p, ec)); ++hops) {
        const fs::path target = fs::read_symlink(p, ec);
        if (ec) break;
        p = target.is_absolute() ? target : p.parent_path() / target;
    }
    return fs::weakly_canonical(p, ec).lexically_normal();
}

// What stands at a path (links followed): a regular file, a directory, or something else
// (a pipe, a device), or nothing.
enum class Kind { none, regular, directory, other };
Kind kind_of(const std::string& path) {
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    if (ec || !fs::exists(st)) return Kind::none;
    if (fs::is_regular_file(st)) return Kind::regular;
    return fs::is_directory(st) ? Kind::directory : Kind::other;
}

// Whether two paths name one file: the same device and inode when both exist (links and hard
// links resolved), else the same path once every link is followed. Pipes and devices
// (/dev/stdin, /dev/null) are not files to compare.
bool same_file(const std::string& a, const std::string& b) {
    const Kind ka = kind_of(a), kb = kind_of(b);
    if (ka == Kind::other || kb == Kind::other) return false;
    std::error_code ec;
    if (ka != Kind::none && kb != Kind::none) return fs::equivalent(a, b, ec);
    return resolved(a) == resolved(b);
}

// Whether path is dir or lies inside it, links followed.
bool inside(const std::string& path, const std::string& dir) {
    const fs::path p = resolved(path), d = resolved(dir);
    auto pi = p.begin();
    for (auto di = d.begin(); di != d.end(); ++di, ++pi) {
        if (di->empty()) continue;   // a trailing separator
        if (pi == p.end() || *pi != *di) return false;
    }
    return true;
}

// Whether a file can be created in dir and written: a probe file made and removed.
bool writable_directory(const fs::path& dir) {
    const fs::path probe = dir / format(".varisp-probe-%08x", std::random_device()());
    bool ok = false;
    {
        std::ofstream file(probe, std::ios::binary | std::ios::trunc);
        file << "probe";
        file.close();
        ok = bool(file);
    }
    std::error_code ec;
    fs::remove(probe, ec);
    return ok;
}

void check_tables(const RunFiles& files) {
    const std::string& dir = files.tables;
    if (inside(files.outputfile, dir))
        throw ArgumentError("OUTPUTFILE", files.outputfile, "is or leads into the tables directory " + dir,
                            true);
    if (inside(files.datafile, dir) && kind_of(files.datafile) != Kind::other) {
        for (const char* table : kTableFiles) {
            if (same_file((fs::path(dir) / table).string(), files.datafile))
                throw ArgumentError("tables", dir, "holds the data file as " + std::string(table), true);
        }
    }
    if (inside(files.errorfile, dir) && kind_of(files.errorfile) != Kind::other) {
        throw ArgumentError(
            "tables", dir,
            files.errorfile + " is or leads into it, and a run that fails empties " + files.errorfile, true);
    }
    const Kind k = kind_of(dir);
    if (k != Kind::none && k != Kind::directory)
        throw ArgumentError("tables", dir, "is not a directory", true);
    if (k == Kind::none) {   // made when the run holds it: where it is made must take it
        const std::string why = why_not_makeable(dir);
        if (!why.empty()) throw ArgumentError("tables", dir, "cannot be made (" + why + ")", true);
        return;
    }
    if (!writable_directory(dir)) throw ArgumentError("tables", dir, "cannot be written to", true);
    std::error_code ec;
    for (const char* table : kTableFiles) {
        const fs::path path = fs::path(dir) / table;
        const Kind tk = kind_of(path.string());
        if (tk != Kind::none && tk != Kind::regular)
            throw ArgumentError("tables", dir, "holds " + std::string(table) + " that is not a file", true);
        const fs::perms perms = fs::status(path, ec).permissions();
        if (tk == Kind::regular && (perms & fs::perms::owner_write) == fs::perms::none)
            throw ArgumentError("tables", dir, "holds a read-only " + std::string(table), true);
    }
}

}   // namespace

void check_files(const RunFiles& files) {
    if (same_file(files.datafile, files.errorfile))
        throw ArgumentError("DATAFILE", files.datafile, "is " + files.errorfile + ", which every run empties",
                            true);
    if (same_file(files.outputfile, files.datafile)) {
        throw ArgumentError("OUTPUTFILE", files.outputfile,
                            "is the data file: the report would be appended to the data", true);
    }
    if (same_file(files.outputfile, files.errorfile)) {
        throw ArgumentError("OUTPUTFILE", files.outputfile,
                            "is " + files.errorfile + ", which every run empties: the report would be lost",
                            true);
    }
    if (kind_of(files.outputfile) == Kind::directory)
        throw ArgumentError("OUTPUTFILE", files.outputfile, "is a directory", true);
    if (!files.tables.empty()) check_tables(files);
    // The report is appended at the end of the run: a file or directory that cannot take it is
    // refused now, before the run empties error.txt or makes the tables directory.
    const std::string why =
        why_not_appendable(files.outputfile, resolved(files.outputfile).parent_path().string());
    if (!why.empty())
        throw ArgumentError("OUTPUTFILE", files.outputfile, "cannot be written (" + why + ")", true);
}

void write_input_summary(const ReportSink& sink, const Dataset& data, const ClassTable& classes,
                         void (*pause)()) {
    writeinputsummary(sink, data, classes, pause);
}

}   // namespace varisp
