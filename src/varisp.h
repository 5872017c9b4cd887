// Varisp as a library: the whole interface of its front ends (the console program,
// varisp-plot, the R and Python packages). Everything else under src/ is internal.
//
// A run, in order (analyse_columns does the first three for a front end's columns):
//   read_dataset(path) or make_dataset(columns)     the data set, never changed afterwards
//   make_classes(data, definition)                  the distance classes
//   analyse(data, classes, options, hooks)          every result, as typed tables
//   write_tables(dir, result)                       the tables as TSV files (read_tables: back)
// Every check, limit, message and warning lives here: a front end converts its own types and
// names, calls, and shows what comes back. Errors are exceptions: FatalError for the data
// (the program's message), ArgumentError for a call's argument, RunStopped when the progress
// hook asked to stop. Nothing here exits, pauses or asks, and no state outlives a call: two
// runs in one process (two threads, two R sessions' objects) never disturb each other.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "numeric/errors.h"   // FatalError, RunStopped: the foundation throws them too

namespace varisp {

inline constexpr const char* kVersion = "2.0";

// The limits a front end must know, every one inclusive (its own checks are the library's:
// these are for its help texts and for drawing a seed of its own).
// Permutations per test: 0 (none) or kMinPermutations..kMaxPermutations.
inline constexpr int kMinPermutations = 40;
inline constexpr int kMaxPermutations = 10000;
inline constexpr int kMaxSeed = 2147483646;            // seeds 1..kMaxSeed
inline constexpr int kMaxIndividuals = 4999;           // the data file reader and the specified engine
inline constexpr int kMaxLargeIndividuals = 1000000;   // the large engine
inline constexpr int kMaxVariables = 99;
inline constexpr int kMaxClasses = 101;   // bounds, or equal-count classes
// A correlogram draws a class of fewer pairs than this grey, outside its scale: its statistic
// is too unsteady to be judged (varisp-plot's default, R's and Python's plot()).
inline constexpr int kPlotMinPairs = 30;

// ---------------------------------------------------------------------------------------
// Errors and warnings

// How a front end writes its arguments in messages and warnings: its own words, given by the
// caller as data. An argument given a value reads prefix, the name (its underscores as dashes
// with dashes), assign and the value, the values "yes" and "no" written as yes and no and any
// other value that is not a number between text_quote marks: "--by-type yes", "by_type =
// TRUE", "name=\"species\"". At the head of an error about the value itself the value stands
// between refused_assign and refused_end: "--permutations: '7'", "permutations = 7". A word
// of an argument's choices, listed or refused, is written by word ('auto'; empty: as it is).
struct Spelling {
    std::string prefix;
    bool dashes = false;
    std::string assign = " ";
    std::string yes = "yes", no = "no";
    std::string text_quote;
    std::string refused_assign = " ", refused_end;
    std::function<std::string(const std::string& word)> word;
};

// An argument of a call outside what it accepts. argument() is the API's name
// ("permutations"), value() the value as given, problem() what is wrong: either how the
// value falls short ("is not 0 or a number from 40 to 10000") or, when about_data(), why the
// data set does not allow it.
class ArgumentError : public std::invalid_argument {
public:
    ArgumentError(std::string argument, std::string value, std::string problem, bool about_data = false);
    const std::string& argument() const { return argument_; }
    const std::string& value() const { return value_; }
    const std::string& problem() const { return problem_; }
    bool about_data() const { return about_data_; }
    // One line in the front end's words: "--permutations: '7' is not 0 or a number from 40
    // to 10000", "permutations = 7 is not ...", "permutations=7 is not ..."; about the
    // data: "--by-type yes: the individuals ...", "by_type = TRUE: the individuals ...".
    std::string message_for(const Spelling& spelling) const;
    // An argument the problem suggests giving: "{}" in the problem becomes its spelling in the
    // front end (name = "species", name="species").
    ArgumentError& suggest(std::string argument, std::string value);
    // The value is none of these words (listed as the front end writes words; with word_value
    // the value is a word too).
    ArgumentError& choices(std::vector<std::string> words, bool word_value);

private:
    std::string argument_, value_, problem_;
    bool about_data_;
    std::string suggested_argument_, suggested_value_;
    std::vector<std::string> choices_;
    bool word_value_ = false;
};

// The words that the arguments of choices take, the same in every front end: engine (auto,
// specified, large), distance (euclidean, great-circle), matrices (none, averages, all),
// statistic (moran, geary), by_type (yes, no); the argument's own words (ArgumentError
// "argument" for any other argument).
const std::vector<std::string>& choices_of(const std::string& argument);
// The error of a value outside them: "--engine: 'x' is not auto, specified or large". word:
// the value is a word of text (a string), written as the front end writes words; else a value
// of another kind, as the front end shows it ("None").
ArgumentError not_a_choice(const std::string& argument, const std::string& value, bool word = true);
// Whether a word of statistic is Geary's c (geary, not moran), of a yes/no argument yes.
bool geary_named(const std::string& word);
bool yes_named(const std::string& argument, const std::string& word);

// Something that looks wrong in the data or the call without being an error. The text may
// name an argument to give (argument, value): "{}" in the text, where text_for spells it.
enum class WarningKind {
    degrees,              // coordinates that look like longitude and latitude, read as planar
    locations_apart,      // equal coordinates on lines that are not next to each other
    names_cut,            // names that become equal once cut to the data file's lengths
    names_repeated,       // variables of one name in a data file (read for a data frame: renamed)
    columns_left_out,     // columns of a data frame that are not numbers, left out of the variables
    types_not_analysed,   // two names, and no analysis by type asked for
    averages_untested,    // the large engine leaves the averages over variables untested
    variables_empty,      // variables without two different values: their statistics are empty
    classes_default,      // no class definition: Sturges' rule
    threads_env,          // VARISP_THREADS that is not a number of threads
    holm_cannot_reject,   // too few permutations for any class to pass Holm's adjustment at 0.05
    units,                // numbers followed by text (a unit), which is ignored
    precision,            // values that single precision does not hold as written
    large_engine,         // the large engine runs: what it leaves untested
    bounds_ignored        // fields on a data file's line 2 after its bounds: not read
};
const char* warning_kind_name(WarningKind kind);   // "degrees", "locations_apart", ...

struct Warning {
    WarningKind kind;
    std::string text;
    std::string argument, value;   // the argument the text suggests, when any
    std::string text_for(const Spelling& spelling) const;
};

// An argument with a value in a front end's words (see Spelling): --by-type yes, by_type = TRUE.
std::string spell_argument(const Spelling& spelling, const std::string& argument, const std::string& value);

// ---------------------------------------------------------------------------------------
// Data sets

// How distances are measured: in the plane of the coordinates, or along the Earth between
// x = longitude and y = latitude in decimal degrees (haversine, sphere of 6371.0088 km, in km).
enum class Distance { euclidean, great_circle };
const char* distance_name(Distance distance);       // euclidean, great-circle
Distance distance_named(const std::string& word);   // the distance of a word, else not_a_choice

struct Dataset;      // the data set, defined inside the library
struct ClassTable;   // the distance classes of a data set, defined inside the library
using DatasetPtr = std::shared_ptr<const Dataset>;
using ClassesPtr = std::shared_ptr<const ClassTable>;

// The definition of the distance classes: upper bounds, or a number of classes of about equal
// numbers of pairs, or neither (one class holding every pair). The bounds as a data file's
// line 2 holds them, at most 101 finite numbers: in use ascending, 0 first for the intra-group
// class; a bound not above an earlier one makes a class that no distance falls in ("none").
struct ClassDefinition {
    std::vector<double> bounds;
    std::optional<int> equal_count;   // that many equal-count classes (1..101; bounds then empty)
    bool given = false;               // false: no definition at all (a data set made from columns)
};

// A data file: the header, the individuals and the END line, checked field by field (limits,
// messages with line numbers). With great-circle distances a latitude outside -90..90 or a
// longitude outside -180..360 is an error. Names are cut to 10 (variables) and 15
// (individuals) characters, with a warning when that makes different names equal, and a
// warning names variables of one name. distance unset: Euclidean, not chosen by the user, so
// that coordinates within the ranges of longitudes and latitudes give a warning (degrees).
// beyond_file_limit: up to kMaxLargeIndividuals individuals (for the large engine), else the
// file reader's 4999. decimal_values: read for a data frame, whose columns rename variables of
// one name and variables named name, x or y (DataSummary::column_names, named in a warning),
// and whose values describe() gives as the double of each decimal text (the analysis still
// takes the float the file reader makes of the text: every result is the command line's).
DatasetPtr read_dataset(const std::string& path, std::optional<Distance> distance = std::nullopt,
                        bool beyond_file_limit = false, bool decimal_values = false);

// A data set from columns in memory, with the file reader's rules and warnings (two to
// 1,000,000 individuals: beyond 4999 for the large engine; one to 99 variables; coordinates
// within 1e18, values within 1e15). Names are kept whole. values[k][i] is variable k of
// individual i; missing[k][i] != 0 marks it missing (missing may be empty, or hold an empty
// vector for a variable without any).
struct Columns {
    std::string source = "data";      // what the data are called in run.tsv
    std::vector<std::string> names;   // per individual; empty: 1..n
    std::vector<double> x, y;
    std::vector<std::string> variables;
    std::vector<std::vector<double>> values;
    std::vector<std::vector<std::uint8_t>> missing;
    // The code recorded for missing data (the data file's missing value); used when no
    // present value equals it as a float, else the library chooses one.
    std::optional<double> missing_value;
    ClassDefinition classes;            // the data's own class definition, when it carries one
    std::optional<Distance> distance;   // unset: Euclidean, not chosen (see read_dataset)
    // What else the front end's data frame holds, for its messages: the column naming the
    // individuals (empty: the row names or the index), and the columns left out of the
    // variables as they hold no numbers, each with its kind in the front end's words ("text",
    // "factor", "category", ...) and its cells as text: one warning, or an error (FatalError)
    // for text of numbers with decimal commas.
    struct Other {
        std::string name, kind;
        std::vector<std::string> cells;
    };
    std::string names_column;
    std::vector<Other> left_out;
    // How the front end's user reads numbers written with decimal commas, for the error that
    // finds them among the columns left out ("read the file with read.csv2() ...").
    std::string decimal_commas;
};
DatasetPtr make_dataset(const Columns& columns);

// The columns of a front end's data frame, before any is taken: a name that two columns bear is
// an error naming each such name (FatalError).
void check_column_names(const std::vector<std::string>& columns);

// The error of an argument naming a column that the data frame lacks, listing its columns.
ArgumentError column_not_found(const std::string& argument, const std::string& value,
                               const std::vector<std::string>& columns);

// Writes a data set as a data file: every value with the fewest digits that read back to the
// same float, missing values as the data set's code, and the class definition that
// make_classes would take (the data's own, else Sturges' rule), so that the command line
// analyses the file as the front end analyses the data. A name with a blank cannot be written,
// nor one the reader would take for the END line (ArgumentError). Returns the warnings of
// writing: names that the file's reader would cut into equal ones.
std::vector<Warning> write_dataset(const Dataset& data, const std::string& path);

// What a front end shows of a data set.
struct DataSummary {
    std::string source;   // the file name, or Columns::source
    int individuals = 0, variables = 0;
    int locations = 0;   // runs of consecutive individuals at equal coordinates
    int schemes = 1;     // permutation schemes a test runs: 2 when locations are shared
    std::vector<std::string> names, variable_names;
    // The variables' names as the columns of a data frame beside name, x and y: the second and
    // later of one name get the suffixes .1, .2, ... (a warning of the data names each change).
    std::vector<std::string> column_names;
    std::vector<double> x, y;
    std::vector<std::vector<double>> values;   // [variable][individual]; NaN where missing
    double missing_value = 0.0;
    ClassDefinition classes;   // the data's own class definition (a file's second line)
    Distance distance = Distance::euclidean;
    int type_count[2] = {0, 0};   // with exactly two names: individuals of type 1 and type 2
    std::string type1, type2;     // the first individual's name, and the other one
    bool two_types = false;
    bool types_can_be_analysed = false;   // two names, each on more than one individual
    std::vector<Warning> warnings;
};
DataSummary describe(const Dataset& data);

// ---------------------------------------------------------------------------------------
// Classes and runs

// The schemes of the permutation tests: of individuals and, where locations are shared, of
// location groups (every statistic but class 1, which the individuals' test). As numbers, 1, 2.
enum class Scheme { individuals = 1, groups = 2 };

// How a front end follows a run. begin(scheme) when a scheme of the permutation tests starts
// (individuals first, then groups); done(p) after permutation p of that scheme,
// in order, on the calling thread; done returning false stops the run (RunStopped) before the
// next group of permutations. pass(stage, fraction) during the passes over all pairs of the
// large engine's data sets of more than one piece of about 4 million pairs (from 4,001
// individuals; smaller data tell nothing): stage "classes" (make_classes: the equal-count
// selection's two passes and the class pass) or "observed" (the observed statistics); each
// pass is told 0 when it begins, then at most once per hundredth, then 1 when it ends, on the
// calling thread; false stops the run (RunStopped) at the next piece. go_on() on the calling
// thread at every point where a pass over the pairs, a sweep of the permutations or the
// correlations can stop (many times a second, in every pass of either engine, of make_classes
// too): false stops the run (RunStopped) there; a front end looks for the user's interrupt in
// it. Any may be empty.
struct Progress {
    std::function<void(Scheme scheme)> begin;
    std::function<bool(int p)> done;
    std::function<bool(const std::string& stage, double fraction)> pass;
    std::function<bool()> go_on;
};

// The distance classes of definition, or of the data's own when definition.given is false;
// when the data carry none either, equal-count classes by Sturges' rule on the number of
// pairs, with a warning (kind classes_default) in *note when given. Checks the bounds. threads:
// as Options::threads (the same classes on any number).
ClassesPtr make_classes(const Dataset& data, const ClassDefinition& definition, Warning* note = nullptr,
                        const Progress& progress = {}, std::optional<int> threads = std::nullopt);

// The definition Sturges' rule gives: ceil(log2(pairs) + 1) equal-count classes, at most 101.
ClassDefinition default_classes(const Dataset& data);

// Which engine analyses a data set: the one with the full pairwise tables (up to 4999
// individuals; the only one with analyses by type and matrices), the one for large data sets
// (up to 1,000,000 individuals, memory that grows with n, not with the pairs), or the
// specified one up to 4999 individuals and the large one beyond (automatic).
enum class Engine { automatic, specified, large };
const char* engine_name(Engine engine);         // auto, specified, large
Engine engine_named(const std::string& word);   // the engine of a word, else not_a_choice

// The matrices of a word: none 0, averages 1, all 2 (Options::matrices), else not_a_choice.
int matrices_named(const std::string& word);

struct Options {
    int permutations = 0;          // 0 (no tests) or 40..10000 per scheme
    std::optional<bool> by_type;   // unset: no, with a warning when the data have two types
    int matrices = 0;              // 0 none, 1 the averages only, 2 every variable
    std::optional<int> seed;       // 1..2147483646; unset: drawn from the system's random source
    // Where a given seed came from, in the caller's word (small letters, digits, _): "option",
    // "clock", the caller's own generator ("r"); run.tsv records it ("random": drawn here).
    std::string seed_source = "option";
    std::optional<int> threads;   // >= 1, capped at the hardware threads; unset: all (VARISP_THREADS caps)
    // Geary's c, the analytic tests and the permutations' standard deviations (the tables'
    // columns beyond the report); false: only what the report shows.
    bool extra_statistics = true;
    Engine engine = Engine::automatic;
    std::string outputfile;   // recorded in run.tsv
    std::string start_time;   // recorded in run.tsv; empty: now
};

// A seed from the system's random source (1..2147483646), as analyse() draws one.
int random_seed();

// A seed that a front end holds as a whole number of any size, in its decimal digits: the
// int it is, when it is one that the library takes (1..2147483646), else ArgumentError as
// check_options says it ("seed = 1099511627776 is not a number from 1 to 2147483646").
int seed_named(const std::string& digits);

// Checks the options by themselves (ArgumentError), then against the data set, returning the
// warnings of the run (types_not_analysed). analyse() makes the same checks.
void check_options(const Options& options);
std::vector<Warning> check_options(const Dataset& data, const Options& options);

// Where a report goes: appended to outputfile, and each piece given to echo first (to be
// shown; empty: not shown). The report is the program's own text.
struct ReportSink {
    std::string outputfile;
    std::function<void(const std::string& text)> echo;
    std::string* held = nullptr;   // when given, the text is held here instead (see HeldReport)
};

// A run shared by the processes of a job (the ranks of an MPI job): every rank reads the same
// data, takes the same seed and draws every arrangement of the one seeded sequence, but
// evaluates only its own block of the permutations (share_of). exchange then brings the
// ranks' permuted statistics to rank 0, which alone has the tests (and should write). It is
// one collective step, called exactly once by every rank: by analyse() when the tests are
// evaluated, or by the front end itself (the same call, failed or not) when a rank's run ends
// without reaching it. Rank 0 gets every rank's Exchange in rank order (the others get what
// they like); a rank that failed sends its message, which rank 0's analyse() throws.
struct Exchange {
    bool failed = false;
    std::string message;         // of a rank that failed
    std::vector<float> values;   // the rank's permuted statistics
    std::uint64_t digest = 0;    // of the rank's data set, classes and options: all ranks alike
};
struct Share {
    int rank = 0, ranks = 1;
    std::function<std::vector<Exchange>(const Exchange& mine)> exchange;
};

// The permutations rank `rank` of `ranks` evaluates, first..last of 1..nperm: nearly equal
// blocks in rank order (empty, first > last, when there are more ranks than permutations).
std::pair<int, int> share_of(int nperm, int rank, int ranks);

struct Hooks {
    Progress progress;
    const ReportSink* report = nullptr;   // when given, the report is written as the run goes
    Share share;                          // a rank of a job; by default the whole run
};

// A table of results: named columns of one type each. Numbers are doubles; an undefined or
// untested value is NaN (an empty field in the TSV file, NA in R, NaN in pandas).
enum class ColumnType {
    text,
    integer,   // whole numbers
    single,    // single-precision values, written with 9 significant digits and held as the
               // double that those digits read as (what read.delim and read_csv give)
    real       // double-precision values (written with 17 significant digits)
};
struct Column {
    std::string name;
    ColumnType type = ColumnType::text;
    // Whole numbers that no row leaves empty (a front end may hold them without a missing
    // value: Python's int64); every other whole-number column can have empty cells (float64
    // there, as pandas.read_csv reads such a column).
    bool never_empty = false;
    std::vector<std::string> text;   // type text
    std::vector<double> number;      // the other types
    std::size_t size() const { return type == ColumnType::text ? text.size() : number.size(); }
};
struct Table {
    std::vector<Column> columns;
    std::size_t rows() const { return columns.empty() ? 0 : columns.front().size(); }
    const Column* find(const std::string& name) const;
};

// The pairs that each class's statistic of a variable rests on: per analysis (all, and with
// by_type the analyses within and between types), variable row and class, the pairs whose two
// values of the variable are present (for the averages: of some variable), in the order of the
// I rows of the moran table (columns analysis, row, variable, class, pairs). A correlogram
// judges a class by them (fewer than kPlotMinPairs: not judged). Without missing values, or
// beyond kMaxIndividuals individuals (a pass over every pair and variable), the class's pairs.
Table pairs_with_values(const Dataset& data, const ClassTable& classes, bool by_type);

// The matrices of a run as the report writes them, row-major: distances with the report's
// codes (-1 within a location group, -2 on the diagonal), and the pairwise coefficients of the
// averages (with matrices = 2 of every variable), 0 on the diagonal and NaN where undefined.
struct Matrices {
    std::vector<std::string> individuals;
    std::vector<double> distance;
    std::vector<std::string> rows;                   // "weighted average", ..., variables
    std::vector<std::vector<double>> coefficients;   // one per row
};

struct RunResult {
    Table moran, classes, correlations, run;   // the tables of --tables
    Table geary;                               // Geary's c (no rows without extra_statistics)
    std::optional<Matrices> matrices;          // with options.matrices != 0
    std::vector<Warning> warnings;             // of the run (the data's are in describe())
    int seed = 0;
    std::string seed_source = "option";
    int threads = 1;
};

// The whole analysis: observed statistics, permutation tests, correlations and, on request,
// the matrices. Owns the run order, the generator and the threads. With hooks.report the
// report is written as it goes (and what a front end shows of the progress is the hooks').
RunResult analyse(const Dataset& data, const ClassTable& classes, const Options& options,
                  const Hooks& hooks = {});

// ---------------------------------------------------------------------------------------
// What the front ends show of a run's tables (summary(), print(), plot(), varisp-plot), read as
// they stand: analyse()'s, read_tables()'s or a front end's copies (a column lacking: empty).

// Each class's distances as the classes table names them ("0", "(a, b]"), by class number,
// and the classes the program added with the reason ("individuals share places"): from the
// rows of the table's first analysis.
std::vector<std::pair<int, std::string>> class_labels(const Table& classes);
std::vector<std::pair<int, std::string>> added_classes(const Table& classes);

// An analysis as a reader names it: "all", "within beech" (the type's name as the run table
// records it, else its number: "within 1"), "within both types", "between types".
std::string analysis_label(const std::string& analysis, const Table& run);

// One row of a run's summary, as the front ends' summary() gives it: per analysis (label: as
// analysis_label names it) and variable row of the moran table, in its order, the classes
// whose permutation test was made, those whose Holm-adjusted P is below alpha ("(0, 100] +; 0
// -": each by its distances, else its number, with the sign of its departure from the
// permutations' mean), and the chi-square over the classes with its P value (NaN: none).
struct SummaryRow {
    std::string analysis, label, variable;
    int classes_tested = 0;
    std::string significant;   // "; " between classes
    double chisq = 0.0, p_chisq = 0.0;
};
std::vector<SummaryRow> summary_rows(const RunResult& result, double alpha);

// The classes a print names, in the moran table's order: with permutation tests those whose
// Holm-adjusted P (p_holm) is below alpha, else, with the analytic tests, those whose P under
// randomization (p_random) is; test says which ran (none: nothing was tested).
struct SignificantClass {
    std::string analysis, label, variable;
    std::string range;   // the class by its distances, else its number
    double p = 0.0;
};
struct Significant {
    enum class Test { none, permutations, analytic } test = Test::none;
    std::vector<SignificantClass> classes;
};
Significant significant_classes(const RunResult& result, double alpha);

// What a correlogram marks at a class: grey where its statistic rests on fewer than min_pairs
// pairs or on an unknown number (NaN): not judged, drawn apart, dashed and outside the scale;
// filled where it is judged and its P (NaN: untested) is below alpha.
struct ClassMark {
    bool grey = false, filled = false;
};
ClassMark class_mark(double pairs, double p, double alpha, int min_pairs);

// The marks of each row of a table of class statistics (the I rows of moran, or geary), in
// its order: the pairs its statistic rests on (those of pairs_with_values where it has the
// row's analysis, variable and class, else the class's), and its class_mark by its
// Holm-adjusted P.
struct FigureMarks {
    std::vector<double> pairs;
    std::vector<bool> grey, filled;
};
FigureMarks figure_marks(const Table& rows, const Table& pairs_with_values, double alpha, int min_pairs);

// A front end's progress at the library's pace: permutations(scheme, p, schemes) after every
// nperm / 100-th permutation of a scheme (at least every one, and the last), pass as told;
// go_on before each (false stops the run) and wherever a pass can stop. Any may be empty.
struct ProgressCalls {
    std::function<void(int scheme, int p, int schemes)> permutations;
    std::function<void(const std::string& stage, double fraction)> pass;
    std::function<bool()> go_on;
};
Progress progress_of(ProgressCalls calls, int nperm, int schemes);

// A front end's whole run of columns in the library's order: the data set (make_dataset), the
// options checked against it before any pass over the pairs, the classes of definition
// (make_classes, with Sturges' rule's note), the analysis with progress_of's pace, and the
// pairs a figure judges each class by (pairs_with_values); the data's warnings, then the run's.
struct ColumnsRun {
    RunResult result;
    Table pairs_with_values;
    std::vector<Warning> warnings;
    Warning note{};   // empty text: the classes were not Sturges' rule's
};
ColumnsRun analyse_columns(const Columns& columns, const ClassDefinition& definition, const Options& options,
                           ProgressCalls progress);

// Pieces on lines of at most width columns (characters of UTF-8 text) ending with a newline,
// one space between two, the first line indented by indent and the later ones by exdent
// spaces; a piece is never cut, save one too wide for a line alone (between its words).
std::string wrapped(const std::vector<std::string>& pieces, int width, int indent = 0, int exdent = 4);

// The summary as its print shows it: a head naming alpha, then a block of two lines per row
// (by its label), wrapped between words within width columns (a class, a count of classes and
// a P value never cut). A P of 0 reads "P < 1/(permutations + 1)" when permutations > 0.
std::string summary_text(const std::vector<SummaryRow>& rows, double alpha, int permutations, int width);

// The files of a run, checked before anything is written so that none of them is lost: the
// data file is not the log, the output file neither the data file nor the log nor in the
// tables directory, and it can be appended to (or made in its directory); no table is the
// data file, the log does not lead into the tables directory, and the tables directory, when
// it exists, is a directory that can be written to and holds no read-only table and nothing
// else under a table's name, or else can be made where it would be. Files are compared by
// device and inode where they exist, else by path with every link followed (dangling ones
// too); pipes and devices are not compared. Nothing is made or changed. Throws ArgumentError
// (argument "DATAFILE", "OUTPUTFILE" or "tables"); a data file that cannot be read is left to
// the reader.
struct RunFiles {
    std::string datafile, outputfile;
    std::string tables;   // empty: no tables
    std::string log;      // a file the caller empties at every run and logs its errors in; empty: none
};
void check_files(const RunFiles& files);

// An exclusive hold on a tables directory (made when missing), from the check of a run's
// files to the last rename of its tables; released when the last copy is dropped. Throws
// ArgumentError (argument "tables") when another run holds it, or the directory cannot be
// made or locked.
using TablesHold = std::shared_ptr<const void>;
TablesHold hold_tables(const std::string& dir);

// The tables of a run as TSV files in dir (created when missing), and back. The five files
// replace the earlier set as one: a run killed at any instant leaves the old set or the new
// one, whole (an interrupted replacement is finished by the next run or read), and two runs
// never write into one directory at once (without hold, write_tables takes one itself).
// run.tsv records a digest of the others. read_tables needs moran.tsv (the others are read
// when present, else left empty; the columns an earlier version did not write are read as
// empty), accepts a byte-order mark, CRLF line ends and blank lines, and throws FatalError
// naming the file and line of what is malformed, or saying that the files are not one set.
void write_tables(const std::string& dir, const RunResult& result, const TablesHold& hold = {});
RunResult read_tables(const std::string& dir);

// The columns of a table ("moran", "geary", "classes", "correlations" or "run") without rows:
// each column's name and its one type, whatever the data. ArgumentError (argument "table")
// for any other name.
Table empty_table_named(const std::string& table);

// One table as TSV text: a header line, then one line per row.
std::string table_text(const Table& table);

// The banner, what was read and the class table: the first part of the report, in two parts
// (what was read, then the classes), calling after_part (when given) after each.
void write_input_summary(const ReportSink& sink, const Dataset& data, const ClassTable& classes,
                         const std::function<void()>& after_part = {});

// ---------------------------------------------------------------------------------------
// Files a program writes beside the library's

// A report held whole and appended to its file at the end (two runs appending to one file
// never interleave; a run that ends early adds nothing): the file opened at the first piece
// (FatalError "error in writing <piece> : cannot open file" when it cannot be), each piece
// shown through echo (when given) and held; append() adds the whole text in one piece, under
// a lock against other writers, or takes it back out (FatalError naming the file and why).
class HeldReport {
public:
    HeldReport(std::string outputfile, std::function<void(const std::string& text)> echo);
    ~HeldReport();
    HeldReport(const HeldReport&) = delete;
    HeldReport& operator=(const HeldReport&) = delete;
    const ReportSink& sink() const { return sink_; }
    void append();   // nothing when no piece came

private:
    struct File;
    std::unique_ptr<File> file_;
    std::string text_;
    ReportSink sink_;
};

// A text appended to a file in one piece as a report is, a pipe that nobody reads not waited
// for: "" when written, else "\nerror in writing FILE (reason): the file is left as it was".
std::string append_text(const std::string& path, const std::string& text);

// Empties a regular file (made when missing); a pipe or a device is left alone.
void empty_file(const std::string& path);

// Standard streams closed when the program starts are opened on /dev/null, so that no file the
// library opens takes their place (a report would get the screen's text). Called first of all.
void keep_standard_streams();

}   // namespace varisp
