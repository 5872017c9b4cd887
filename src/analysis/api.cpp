// The run order behind src/varisp.h: the classes, the checks of a run's options against its
// data, and the analysis with its tables.
#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>

#include "analysis/analysis.h"
#include "engines/specified/specified.h"
#include "input/columns.h"
#include "numeric/message.h"
#include "numeric/missing.h"
#include "numeric/parallel.h"
#include "numeric/random.h"
#include "report/tables.h"
#include "spatial/distances.h"
#include "varisp.h"

namespace varisp {

// Sturges' rule applied to the number of pairs, not of individuals: 100 individuals make 4950
// pairs, log2 of that is about 12.27, adding 1 gives 13.27, and rounding up gives 14 classes,
// unless kMaxClasses is lower.
ClassDefinition default_classes(const Dataset& data) {
    // The product is taken in double because in int it would overflow from 46342 individuals on.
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
    // Without a hook, told stays unset. With one, the lambda keeps a reference to progress and the
    // bare stage pointer, so both must outlive the passes that use the tick.
    if (progress.pass)
        tick.told = [&progress, stage](double fraction) { return progress.pass(stage, fraction); };
    return tick;
}

}   // namespace

// Classes are looked for in a fixed order: the caller's definition, then the classes the data
// carry, then the default. The first one found is used, so a given definition overrides the data's
// own classes.
ClassesPtr make_classes(const Dataset& data, const ClassDefinition& definition, Warning* note,
                        const Progress& progress, std::optional<int> threads_asked) {
    Options asked;
    asked.threads = threads_asked;
    // The thread request goes through the same check as a run's options, and does so ahead of
    // run_threads, which would turn 0 into 1 without a word.
    check_options(asked);
    const int threads = run_threads(threads_asked);
    int nintervals = data.nintervals;
    DVector bounds;
    // The poll lives on this stack frame and the tick points to it, so the tick must not be kept
    // after the classes are built.
    StopPoll stop(progress.go_on);
    const PassTick tick = pass_tick(progress, "classes", &stop);
    if (definition.given) {
        intervals_of(definition, nintervals, bounds);
        return std::make_shared<const ClassTable>(distanceclasses(data, nintervals, bounds, threads, tick));
    }
    if (data.has_classes) return std::make_shared<const ClassTable>(distanceclasses(data, threads, tick));
    const ClassDefinition fallback = default_classes(data);
    // The note is written on this path alone and left untouched on the other two, so a caller who
    // passes an empty one can tell from it whether the default classes were used.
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

namespace {

// Whether a run takes the large engine: asked for, or automatic beyond the file reader's limit.
bool large_engine(const Dataset& data, const Options& options) {
    // This asks the same chooser that analyse() uses to pick the engine, so the refusals and
    // warnings agree with what then runs.
    return engine_for(data, options.engine).name == Engine::large;
}

// The individuals carry two names and no analysis by type was asked for: what would run them.
Warning types_not_analysed(const Dataset& data, bool large) {
    // The counts of the two names are in typecount[1] and typecount[2]. The {} in the advice below
    // is a place for the option and value that travel beside the text.
    const std::string found = format(
        "the individuals carry two names ('%s' %d times, '%s' %d times) and the analyses within and "
        "between them were not run: ",
        data.typename1.c_str(), data.typecount[1], data.typename2.c_str(), data.typecount[2]);
    if (!large) return {WarningKind::types_not_analysed, found + "add {} for them", "by_type", "yes"};
    // Here the large engine was chosen for data the specified one could take, so changing the
    // engine is enough. Beyond the limit no option would help, and the last warning therefore
    // carries an empty option and value.
    if (data.nind <= kMaxIndividuals)
        return {WarningKind::types_not_analysed, found + "add {} with the specified engine for them",
                "by_type", "yes"};
    return {WarningKind::types_not_analysed,
            found + format("they need the specified engine (at most %d individuals)", kMaxIndividuals), "",
            ""};
}

// The large engine runs: why, for how many, and what it does otherwise than the specified one.
Warning large_engine_runs(const Dataset& data, const Options& options) {
    // When the large engine was not asked for, the size is given as the reason, which holds as
    // long as engine_for picks it for size alone.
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
    // Advice about columns makes sense for a data frame alone, so other input gets the bare
    // problem.
    if (!data.from_columns) return ArgumentError("by_type", "yes", problem, true);
    // The set drops repeats: the message gives the number of distinct names, not of individuals.
    const std::set<std::string> names(data.indname.begin(), data.indname.end());
    problem += data.names_column.empty() ? format(": the row names name them (%zu names)", names.size())
                                         : format(": the column %s names them (%zu names)",
                                                  data.names_column.c_str(), names.size());
    ArgumentError error("by_type", "yes", problem + "; give the column of the two types as {}", true);
    // The first candidate column is suggested, or "..." when no column could give two types.
    error.suggest("name", data.type_columns.empty() ? "..." : data.type_columns.front());
    return error;
}

}   // namespace

// Options are checked by themselves first, then against the data. Refusals throw before the first
// warning is collected, so a caller gets either an error or the full list. No pass over the pairs
// is made here, which lets analyse_columns call it ahead of the costly work.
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
    // An unset by_type counts as no and is not refused.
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
    // Tested after the engine, so a run on the large engine is told about the engine first and not
    // about its names.
    if (options.by_type.value_or(false) && !data.types_can_be_analysed()) throw no_two_types(data);
    std::vector<Warning> warnings;
    // An explicit thread count bypasses the variable, so a bad value matters only without one. The
    // message relies on thread_cap() being negative just when the variable is set, since getenv
    // would otherwise return null for the %s.
    if (!options.threads && thread_cap() < 0) {
        warnings.push_back({WarningKind::threads_env,
                            format("VARISP_THREADS=%s is not a number of threads from 1 on: every hardware "
                                   "thread is used",
                                   std::getenv("VARISP_THREADS")),
                            "", ""});
    }
    // Here unset and no differ: an unset by_type draws the hint, while an explicit no silences it.
    if (!options.by_type && data.types_can_be_analysed()) warnings.push_back(types_not_analysed(data, large));
    if (large) warnings.push_back(large_engine_runs(data, options));
    // Averages need at least two variables, and their P values are at stake only when permutations
    // were asked for.
    if (large && options.permutations > 0 && data.nvar >= 2) {
        std::string gaps;
        for (int k = 0; k < data.nvar; ++k) {
            // Names are joined with commas as they are found: gaps in the first and third of three
            // variables named a, b and c give "a, c".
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
            // Distances are read from the upper triangle and mirrored into a full square stored
            // row by row. With n = 4, cell (1, 3) is element 7 and cell (3, 1) is element 13, and
            // both take dist[1][3].
            m.distance[std::size_t(i) * std::size_t(n) + std::size_t(j)] =
                double(i <= j ? dist[i][j] : dist[j][i]);
        }
    }
    // The average rows must be numbered below variable 0 for this range to work: option 1 then
    // stops at the unweighted average, other values go on to the last variable. With a single
    // variable there is nothing to average, so option 1 also ends at row 0, the variable itself.
    const int last = (matrixopt == 1 && data.nvar > 1) ? kRowUnweighted : data.nvar - 1;
    for (int r = data.kfirst(); r <= last; ++r) {
        m.rows.push_back(r == kRowWeighted     ? "weighted average"
                         : r == kRowUnweighted ? "unweighted average"
                                               : data.varname[std::size_t(r)]);
        // The diagonal keeps this 0.0, because coefficients are asked for pairs i < j alone.
        std::vector<double> coef(std::size_t(n) * std::size_t(n), 0.0);
        for (int i = 0; i < n; ++i) {
            for (int j = i + 1; j < n; ++j) {
                const float p = paircoef(r, i, j);
                // The missing code becomes NaN, so it can't be taken for a coefficient. It is
                // tested on the float as stored, before widening to double.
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

// The checks come first, so a refused run costs no computation. The seed and settings are then
// fixed, the analysis runs and writes its report, and the result tables are formed last from the
// same statistics.
RunResult analyse(const Dataset& data, const ClassTable& classes, const Options& options,
                  const Hooks& hooks) {
    RunResult result;
    result.warnings = check_options(data, options);
    if (hooks.share.ranks > 1 && !options.seed) {   // every rank must draw the same arrangements
        throw ArgumentError("seed", "", "must be given to a run shared by several processes");
    }
    // A missing exchange is a mistake in the calling code, not an option the user could change,
    // hence the other exception type.
    if (hooks.share.ranks > 1 && !hooks.share.exchange)
        throw std::logic_error("a shared run without its exchange");
    // Taken before the analysis, so the default is the time the run began and not the time it
    // ended.
    const std::string start_time = options.start_time.empty() ? local_time_iso8601() : options.start_time;
    if (options.seed) {
        result.seed = *options.seed;
        result.seed_source = options.seed_source;
    } else {
        // The drawn seed is kept in the result, so the same arrangements can be had again by
        // passing it as an option.
        result.seed = random_seed();
        result.seed_source = "random";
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
    // This holds pointers to the caller's hooks and to the local poll, so it is valid for the
    // length of this call and no longer.
    const Reporting how{hooks.report, hooks.progress, &hooks.share, &stop};
    const Analysis analysis = analyse_and_report(data, classes, settings, generator, how);

    RunInfo info;
    info.version = kVersion;
    info.outputfile = options.outputfile;
    info.start_time = start_time;
    info.seed = result.seed;
    info.seed_source = result.seed_source;
    // A number of permutations outside the accepted range runs no tests, so 0 is recorded and not
    // the number asked for.
    info.nperm = settings.runs_tests() ? settings.nperm : 0;
    info.by_type = settings.by_type;
    info.matrixopt = settings.matrixopt;
    info.threads = settings.threads;
    info.engine = settings.engine.name;
    // A null tests pointer tells the table makers that no tests ran.
    const TableSources sources{
        data, classes, analysis.observed, analysis.tests ? &*analysis.tests : nullptr, analysis.correlations,
        info};
    result.moran = moran_table(sources);
    result.geary = geary_table(sources);
    if (std::optional<Warning> holm = holm_warning(sources)) result.warnings.push_back(*holm);
    result.classes = classes_table(sources);
    result.correlations = correlations_table(sources);
    result.run = run_table(sources);
    // check_options has already refused matrices with the large engine, so the tables here are the
    // specified engine's. They belong to analysis, which must stay alive until the coefficients
    // are copied out.
    if (settings.matrixopt != 0)
        result.matrices = matrices_of(data, specified_tables(*analysis.tables).paircoef, settings.matrixopt);
    return result;
}
}   // namespace varisp
