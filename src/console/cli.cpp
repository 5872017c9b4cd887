#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include "console/cli.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <set>
#include <vector>

#include "console/dialogue.h"

namespace varisp {

namespace {

// A whole decimal number, or a UsageError naming the option; the library checks its range.
int integer_value(const std::string& option, const std::string& text) {
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would
    // reject a good number.
    errno = 0;
    const long v = text.empty() ? 0 : std::strtol(text.c_str(), &end, 10);
    // The empty test must come first, since end is still null then. "12x" fails because parsing
    // stops at the x, and 3000000000 fails on INT_MAX where long has 64 bits or on ERANGE where it
    // has 32.
    if (text.empty() || *end != '\0' || errno == ERANGE || v < INT_MIN || v > INT_MAX) {
        throw UsageError(option + ": '" + text + "' is not a whole number");
    }
    return int(v);
}

// The meaning of an option's word (the library's words), or a UsageError naming them.
template <class Named>
auto word_of(Named&& named, const std::string& word) {
    try {
        return named(word);
    } catch (const ArgumentError& error) {
        throw UsageError(error.message_for(command_line_words()));
    }
}

// Takes one option with its value (from value(), which reads it) into cl.
template <class Value>
void take_option(CommandLine& cl, const std::string& name, Value&& value) {
    if (name == "--permutations") {
        cl.permutations = integer_value(name, value());
    } else if (name == "--by-type") {
        cl.by_type = word_of([](const std::string& w) { return yes_named("by_type", w); }, value());
    } else if (name == "--matrices") {
        cl.matrices = word_of(matrices_named, value());
    } else if (name == "--seed") {
        cl.seed = integer_value(name, value());
    } else if (name == "--threads") {
        cl.threads = integer_value(name, value());
    } else if (name == "--distance") {
        cl.distance = word_of(distance_named, value());
    } else if (name == "--engine") {
        cl.engine = word_of(engine_named, value());
    } else if (name == "--tables") {
        cl.tables = value();
        if (cl.tables.empty()) throw UsageError(name + " needs a directory");
    } else {
        throw UsageError("unknown option " + name);
    }
}

// An argument that begins with "-" but not with "--": -h is --help; any other is no option
// (never a file name: "-p 999" must not name a data file "-p").
bool take_short_option(CommandLine& cl, const std::string& arg) {
    if (arg.size() < 1 || arg[0] != '-' || arg.rfind("--", 0) == 0) return false;
    if (arg != "-h") throw UsageError("unknown option " + arg);
    cl.has_options = true;
    cl.help = true;
    return true;
}

// The file names after the options: both or neither, and what goes with what.
void take_file_names(CommandLine& cl, const std::vector<std::string>& names) {
    if (cl.help || cl.version) return;
    if (names.size() == 2) {
        cl.inputfile = names[0];
        cl.outputfile = names[1];
    } else if (!names.empty()) {
        throw UsageError(
            "give both file names, as in varisp DATAFILE OUTPUTFILE, or neither for qin.txt and "
            "qout.txt (" +
            std::to_string(names.size()) + " given)");
    }
    if (!cl.has_options) return;
    if (!cl.permutations && cl.by_type) throw UsageError("--by-type goes with --permutations");
    if (!cl.permutations && cl.matrices) throw UsageError("--matrices goes with --permutations");
}

// An option given twice: refused, so that no value is silently dropped for another.
void refuse_repeated(std::set<std::string>& given, const std::string& name) {
    if (!given.insert(name).second) throw UsageError(name + " is given twice");
}

// The value of an option given as the next argument: one that begins with -- is the next
// option, so the value is missing (--tables --quiet makes no directory named --quiet; the
// form --tables=--odd takes such a value).
std::string separate_value(const std::string& name, const std::string& next) {
    if (next.rfind("--", 0) == 0) throw UsageError(name + " needs a value ('" + next + "' is an option)");
    return next;
}

}   // namespace

CommandLine parse_command_line(int argc, const char* const* argv) {
    CommandLine cl;
    std::vector<std::string> names;
    std::set<std::string> given;
    bool options_ended = false;
    for (int a = 1; a < argc; ++a) {
        const std::string arg = argv[a];
        if (!options_ended && take_short_option(cl, arg)) continue;
        if (options_ended || arg.rfind("--", 0) != 0) {
            names.push_back(arg);
            continue;
        }
        if (arg == "--") {
            options_ended = true;
            cl.has_options = true;
            continue;
        }
        cl.has_options = true;
        std::string name = arg, value;
        bool has_value = false;
        if (const std::size_t eq = arg.find('='); eq != std::string::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            has_value = true;
        }
        refuse_repeated(given, name);
        const auto flag = [&](bool& target) {
            if (has_value) throw UsageError(name + " takes no value");
            target = true;
        };
        const auto take_value = [&]() -> const std::string& {
            if (!has_value) {
                if (a + 1 >= argc) throw UsageError(name + " needs a value");
                value = separate_value(name, argv[++a]);
            }
            return value;
        };
        if (name == "--help") {
            flag(cl.help);
        } else if (name == "--version") {
            flag(cl.version);
        } else if (name == "--quiet") {
            flag(cl.quiet);
        } else {
            take_option(cl, name, take_value);
        }
    }
    take_file_names(cl, names);
    return cl;
}

Options options_of(const CommandLine& cl) {
    Options options;
    options.permutations = cl.permutations.value_or(0);
    options.by_type = cl.by_type;
    options.matrices = cl.matrices.value_or(0);
    options.seed = cl.seed;
    options.seed_source = "option";
    if (!cl.seed && cl.has_options) {   // scripts: a seed no other run is likely to share
        options.seed = random_seed();
        options.seed_source = "random";
    } else if (!cl.seed) {   // the dialogue: the clock's, as it always was
        options.seed = clock_seed();
        options.seed_source = "clock";
    }
    options.threads = cl.threads;
    options.extra_statistics = !cl.tables.empty();   // only the tables show them
    options.engine = cl.engine;
    options.outputfile = cl.outputfile;
    return options;
}

const Spelling& command_line_words() {
    static const Spelling words{"--", true, " ", "yes", "no", "", ": '", "'", {}};
    return words;
}

// The raw string is shown exactly as laid out here. Its defaults and ranges are plain text, so a
// change to the code that applies them must be repeated here by hand.
std::string usage_text() {
    return R"(Usage: varisp [OPTIONS] [DATAFILE OUTPUTFILE]

Spatial autocorrelation analysis of quantitative data. Without options, the program shows
what it read, pauses twice and asks its questions on the console; the data file and the
output file default to qin.txt and qout.txt. The report is appended to OUTPUTFILE, which is
never emptied, so that successive runs accumulate in it.

Options:
  --permutations N       run without pauses or questions: N permutations per test,
                         0 (no tests) or 40..10000
  --by-type yes|no       with --permutations: analyses within and between the two types
                         (default no; yes needs exactly two names, each on more than one
                         individual)
  --matrices none|averages|all
                         with --permutations: matrices of pairwise coefficients (default none)
  --distance euclidean|great-circle
                         great-circle: x is the longitude and y the latitude in decimal
                         degrees, distances in km along the Earth (default euclidean)
  --seed N               seed the permutations with N (1..2147483646); default: drawn from
                         the system's random source
  --threads N            permutation threads (default: every core; VARISP_THREADS=N too)
  --engine auto|specified|large
                         specified: the full pairwise tables (at most 4999 individuals; the
                         only one with --by-type yes and --matrices); large: up to 1,000,000
                         individuals in memory that grows with them, not with the pairs;
                         auto (default): specified up to 4999 individuals, large beyond
  --tables DIR           also write moran.tsv, geary.tsv, classes.tsv, correlations.tsv
                         and run.tsv into DIR (created if missing; files replaced), with
                         Geary's c and the analytic tests beside the permutation tests
  --quiet                show no report and no progress on the console
  --help, -h             show this text
  --version              show the version
  --                     end of options

Example:
  varisp --permutations 1000 --by-type yes --seed 42 --tables out data.txt report.txt
)";
}

}   // namespace varisp
