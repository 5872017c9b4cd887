// varisp-plot REPORT|TABLES_DIR [options]: the correlogram of a varisp run as an SVG picture.
#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>

#include "plot/report_parser.h"
#include "plot/svg.h"

namespace {

// Goes to stderr through fail when an argument is not recognised or no input is named.
constexpr const char* kUsage =
    "usage: varisp-plot REPORT|TABLES_DIR [-o OUT.svg] [--run K] [--layout grid|overlay] [--free-y] "
    "[--analysis NAME] [--alpha A] [--adjust holm|none] [--min-pairs N] [--unit TEXT] [--title TEXT] "
    "[--vars a,b,c] [--statistic moran|geary]";

// The defaults are repeated here in words only. parse_args sets an option just when it is given,
// so a changed default in PlotOptions has to be changed in this text too.
constexpr const char* kHelp = R"(Usage: varisp-plot REPORT|TABLES_DIR [options]

Draws the correlogram of a varisp run as one SVG file: Moran's I (or Geary's c) against the
mean distance of each class. REPORT is an output file of varisp (it may hold many runs);
TABLES_DIR a directory written by varisp --tables, which adds the permutation envelope, the
pair counts, Holm's adjusted P values and Geary's c.

Options:
  -o OUT.svg              the picture (default: the input with .svg)
  --run K                 the K-th run of a report, from 1 (default the last); 0 lists them
  --layout grid|overlay   grid: a panel per variable and one for the averages; overlay: one
                          panel per analysis (default: overlay up to six variables)
  --free-y                each panel its own y scale (default: one scale for the figure)
  --analysis NAME         one analysis only: all, within_1, within_2, within_both, between
  --alpha A               markers are filled where P < A (default 0.05)
  --adjust holm|none      P values after Holm's adjustment over the classes (default holm;
                          a report has none, so its P values are unadjusted)
  --min-pairs N           classes with fewer pairs are hollow and dashed (default 30)
  --unit TEXT             the unit of the distances, on the x axis (km by default for
                          great-circle distances)
  --title TEXT            the title in place of the data file's name
  --vars a,b,c            these variables only
  --statistic moran|geary Moran's I (default), or Geary's c from a tables directory (the
                          analysis over all individuals; the dotted line at 1)
  --help                  this text
)";

// Returns the status so that a caller can report and leave in one statement. The status must not
// be negative, since -1 tells main to go on. Problems with the picture's path use 2, the other
// failures 1.
int fail(const std::string& message, int status = 1) {
    std::fprintf(stderr, "varisp-plot: %s\n", message.c_str());
    return status;
}

namespace fs = std::filesystem;

// The picture's default name: a report's name with .txt replaced by .svg, or .svg added (so
// that res.a and res.b do not both draw to res.svg); a tables directory's name with .svg
// added. Empty when that name would be hidden (a name that begins with a dot).
std::string default_picture(const std::string& source) {
    fs::path p = fs::path(source).lexically_normal();
    // "out/tables/" has an empty file name; its parent "out/tables" gives "out/tables.svg" beside
    // the directory, not a file inside it.
    if (p.has_parent_path() && p.filename().empty()) p = p.parent_path();   // a trailing separator
    const std::string name = p.filename().string();
    // This also catches "." and "..", which have no name of their own to build on.
    if (name.empty() || name[0] == '.') return "";
    fs::path out = p;
    if (p.extension() == ".txt")
        out.replace_extension(".svg");
    else
        out += ".svg";
    return out.string();
}

// Whether the picture would replace what it is drawn from: the report, or the tables
// directory or one of its files.
bool replaces_input(const std::string& out, const std::string& source) {
    std::error_code ec;
    // A picture that does not exist yet can replace nothing. After this, fs::equivalent compares
    // the files themselves and not their spelling, so "./res.txt" or a link to the report is
    // recognised as the report.
    if (!fs::exists(out, ec)) return false;
    if (fs::equivalent(out, source, ec)) return true;
    if (!fs::is_directory(source, ec)) return false;
    // Looks at the direct entries of the directory only, not into subdirectories.
    for (const auto& entry : fs::directory_iterator(source, ec)) {
        if (fs::equivalent(out, entry.path(), ec)) return true;
    }
    return false;
}

// The command line: -1 to go on, else the exit status (after --help, or an error said).
struct Args {
    std::string source, out_path;
    // -1 means that --run was not given: a report then draws its last run. A tables directory
    // refuses 0 or more.
    long run_number = -1;
    bool geary = false;
    varisp::plot::PlotOptions options;
};

// How varisp-plot writes an option in a message: --statistic: 'x'.
const varisp::Spelling& plot_words() {
    static const varisp::Spelling words{"--", true, " ", "yes", "no", "", ": '", "'", {}};
    return words;
}

// An option with a value (value() reads it) into args: -1 to go on, else the exit status of
// its error said; -2 for no such option.
int take_option(const std::string& arg, const std::function<std::string()>& value, Args& args) {
    using namespace varisp::plot;
    PlotOptions& o = args.options;
    if (arg == "-o") {
        args.out_path = value();
    } else if (arg == "--run") {
        const std::string v = value();
        char* end = nullptr;
        args.run_number = std::strtol(v.c_str(), &end, 10);
        if (v.empty() || *end != '\0' || args.run_number < 0)
            return fail("--run needs a number of 0 or more");
    } else if (arg == "--layout") {
        const std::string v = value();
        if (v != "grid" && v != "overlay") return fail("--layout: '" + v + "' is not grid or overlay");
        o.layout = v == "grid" ? Layout::grid : Layout::overlay;
    } else if (arg == "--analysis") {
        o.analysis = value();
    } else if (arg == "--alpha") {
        const std::string v = value();
        char* end = nullptr;
        o.alpha = std::strtod(v.c_str(), &end);
        if (v.empty() || *end != '\0' || !(o.alpha > 0.0 && o.alpha < 1.0))
            return fail("--alpha: '" + v + "' is not a number between 0 and 1");
    } else if (arg == "--adjust") {
        const std::string v = value();
        if (v != "holm" && v != "none") return fail("--adjust: '" + v + "' is not holm or none");
        o.adjust_holm = v == "holm";
    } else if (arg == "--min-pairs") {
        const std::string v = value();
        char* end = nullptr;
        const long n = std::strtol(v.c_str(), &end, 10);
        if (v.empty() || *end != '\0' || n < 0 || n > 1000000000)
            return fail("--min-pairs: '" + v + "' is not a whole number of 0 or more");
        o.min_pairs = int(n);
    } else if (arg == "--unit") {
        o.unit = value();
    } else if (arg == "--title") {
        o.title = value();
    } else if (arg == "--vars") {
        std::stringstream list(value());
        for (std::string v; std::getline(list, v, ',');) {
            if (!v.empty()) o.vars.push_back(v);
        }
    } else if (arg == "--statistic") {
        try {
            args.geary = varisp::geary_named(value());
        } catch (const varisp::ArgumentError& error) {
            return fail(error.message_for(plot_words()));
        }
    } else {
        return -2;
    }
    return -1;
}

int parse_args(int argc, char** argv, Args& args) {
    for (int a = 1; a < argc; ++a) {
        const std::string arg = argv[a];
        const auto value = [&]() -> std::string {
            if (a + 1 >= argc) throw std::runtime_error(arg + " needs a value");
            return argv[++a];
        };
        try {
            if (arg == "--help") {
                std::fputs(kHelp, stdout);
                return 0;
            }
            if (arg == "--free-y") {
                args.options.free_y = true;
                continue;
            }
            const int status = take_option(arg, value, args);
            if (status == -2 && args.source.empty() && !arg.empty() && arg[0] != '-') {
                args.source = arg;
            } else if (status == -2) {
                return fail(kUsage);
            } else if (status >= 0) {
                return status;
            }
        } catch (const std::runtime_error& error) {
            return fail(error.what());
        }
    }
    if (args.source.empty()) return fail(kUsage);
    return -1;
}

// The run of a report to draw (the last one, or --run K), or the list of its runs: -1 to go
// on with run, else the exit status. A run cut short is drawn without its P values.
int run_of_report(const Args& args, varisp::plot::RunReport& run) {
    using namespace varisp::plot;
    const std::string& source = args.source;
    const long run_number = args.run_number;
    // Tested before the file is opened, so the message names the real obstacle even when the
    // report cannot be read.
    if (args.geary) return fail("--statistic geary goes with a tables directory: a report has no Geary's c");
    std::ifstream in(source, std::ios::binary);
    if (!in) return fail("cannot read " + source);
    std::ostringstream text;
    text << in.rdbuf();   // an empty file is read as empty (then: no run found)
    if (in.bad()) return fail("cannot read " + source);
    const std::vector<RunReport> runs = parse_report(text.str());
    if (runs.empty()) return fail(source + " is not a varisp report (no run found)");
    // The list goes to stdout with the numbers that --run takes, and ends the program with status
    // 0 without drawing.
    if (run_number == 0) {
        for (std::size_t k = 0; k < runs.size(); ++k) {
            std::printf("%zu\t%s%s\n", k + 1, runs[k].inputfile.c_str(),
                        runs[k].complete ? "" : "\t(cut short)");
        }
        return 0;
    }
    if (run_number > long(runs.size())) {
        return fail("run " + std::to_string(run_number) + " does not exist: " + source + " holds " +
                    std::to_string(runs.size()) + " run(s)");
    }
    // With three runs, no --run gives index 2 and --run 2 gives index 1. Zero has returned above,
    // so the subtraction cannot wrap.
    const std::size_t index = run_number < 0 ? runs.size() - 1 : std::size_t(run_number - 1);
    run = runs[index];
    if (!run.has_results) {
        return fail("run " + std::to_string(index + 1) + " of " + source +
                    " stopped before its results tables");
    }
    // The warning goes to stderr and the picture is still drawn. nperm is cleared together with
    // the P values, so that the run no longer claims a permutation test.
    if (!run.complete) {   // its P values, if any, are those of an unfinished report
        std::fprintf(stderr, "varisp-plot: run %zu of %s was cut short: drawn without P values\n", index + 1,
                     source.c_str());
        run.nperm = 0;
        for (Analysis& a : run.analyses) {
            for (Series& series : a.series) series.pvalue.clear();
        }
    }
    return -1;
}

}   // namespace

namespace {

// The whole program but for its standard streams and an allocation that fails.
int plot_main(int argc, char** argv) {
    using namespace varisp::plot;
    Args args;
    if (const int status = parse_args(argc, argv, args); status >= 0) return status;
    const std::string& source = args.source;
    std::string out_path = args.out_path;
    PlotOptions options = args.options;
    RunReport run;
    std::error_code ec;
    if (std::filesystem::is_directory(source, ec)) {
        if (args.run_number >= 0) return fail("--run goes with a report, not with a tables directory");
        try {
            run = parse_tables(source, args.geary);
        } catch (const std::runtime_error& error) {
            return fail(error.what());
        }
    } else if (const int status = run_of_report(args, run); status >= 0) {
        return status;
    }
    if (out_path.empty()) {
        out_path = default_picture(source);
        if (out_path.empty())
            return fail("the picture of " + source + " would be a hidden file: name it with -o", 2);
    }
    if (replaces_input(out_path, source))
        return fail("-o " + out_path + " would replace the input " + source, 2);
    if (fs::is_directory(out_path, ec)) return fail("-o " + out_path + " is a directory", 2);
    if (options.unit.empty() && run.great_circle) options.unit = "km";
    std::string svg;
    try {
        svg = render_svg(run, options);
    } catch (const std::runtime_error& error) {
        return fail(source + ": " + error.what());
    }
    std::ofstream out(out_path, std::ios::binary);
    out << svg;
    out.close();
    if (!out) return fail("cannot write " + out_path);
    return 0;
}

}   // namespace

int main(int argc, char** argv) {
    varisp::keep_standard_streams();
    try {
        return plot_main(argc, argv);
    } catch (const std::bad_alloc&) {   // one message, never an abort
        const std::string message = varisp::out_of_memory().what();
        return fail(message.substr(message.find_first_not_of('\n')));
    }
}
