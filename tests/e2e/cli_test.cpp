// The command line of the real program: option errors, scripted runs against the dialogue,
// quiet runs, the seed, and the tables checked against the report's printed digits.
#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "report/tables.h"
#include "stats/pvalues.h"
#include "support.h"

namespace varisp {
namespace {

namespace fs = std::filesystem;
const std::string kBinary = VARISP_BINARY;

std::string data_path(const std::string& name) {
    return name[0] == '@' ? std::string(VARISP_EXAMPLES) + "/" + name.substr(1)
                          : std::string(VARISP_TEST_DATA) + "/" + name;
}

test::ProcessResult varisp(const std::string& args, const std::string& input = "") {
    return test::run_command(kBinary + " " + args, input);
}

TEST(CommandLine, OptionErrorsNameTheOptionAndWriteNothing) {
    struct Case {
        const char* args;
        const char* names;   // what the one line must name
    };
    const Case cases[] = {
        {"--bogus data.txt out.txt", "unknown option --bogus"},
        {"data.txt out.txt --permutations", "--permutations needs a value"},
        {"--permutations 39 data.txt out.txt", "--permutations: '39' is not 0 or a number from 40 to 10000"},
        {"--permutations 10001 data.txt out.txt", "--permutations: '10001'"},
        {"--permutations 1e3 data.txt out.txt", "--permutations: '1e3'"},
        {"--permutations= data.txt out.txt", "--permutations: ''"},
        {"--seed 0 data.txt out.txt", "--seed: '0' is not a number from 1 to 2147483646"},
        {"--seed 2147483647 data.txt out.txt", "--seed: '2147483647'"},
        {"--threads 0 data.txt out.txt", "--threads: '0'"},
        {"--permutations 40 --by-type maybe data.txt out.txt", "--by-type: 'maybe' is not yes or no"},
        {"--permutations 40 --matrices some data.txt out.txt",
         "--matrices: 'some' is not none, averages or all"},
        {"--by-type yes data.txt out.txt", "--by-type goes with --permutations"},
        {"--matrices all data.txt out.txt", "--matrices goes with --permutations"},
        {"--permutations 40 data.txt",
         "give both file names, as in varisp DATAFILE OUTPUTFILE, or neither for qin.txt and qout.txt (1 "
         "given)"},
        {"--permutations 40 data.txt out.txt extra", "(3 given)"},
        {"--quiet=yes data.txt out.txt", "--quiet takes no value"},
        {"--tables= data.txt out.txt", "--tables needs a directory"},
        {"--permutations 40 --engine fast data.txt out.txt",
         "--engine: 'fast' is not auto, specified or large"},
        // A value that begins with -- is the next option: the value is missing.
        {"--permutations 40 --tables --quiet data.txt out.txt",
         "--tables needs a value ('--quiet' is an option)"},
        {"--seed --permutations 40 data.txt out.txt", "--seed needs a value ('--permutations' is an option)"},
        // No option silently takes the last of two values.
        {"--permutations 40 --seed 1 --seed 2 data.txt out.txt", "--seed is given twice"},
        {"--permutations 40 --quiet --quiet data.txt out.txt", "--quiet is given twice"},
        {"--permutations=40 --permutations 99 data.txt out.txt", "--permutations is given twice"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        test::ScratchDir dir;
        fs::copy_file(data_path("mixed.txt"), dir.path("data.txt"));
        dir.write("error.txt", "an earlier error\n");
        const test::ProcessResult r = varisp(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.console, "");
        EXPECT_NE(r.errors.find(c.names), std::string::npos) << r.errors;
        EXPECT_EQ(r.errors.rfind("varisp: ", 0), 0u);
        const std::string tail = "(try varisp --help)\n";
        ASSERT_GE(r.errors.size(), tail.size());
        EXPECT_EQ(r.errors.substr(r.errors.size() - tail.size()), tail);
        EXPECT_EQ(r.errors.find('\n'), r.errors.size() - 1);   // one line
        EXPECT_FALSE(dir.exists("out.txt"));
        EXPECT_FALSE(dir.exists("--quiet"));
        EXPECT_EQ(dir.read("error.txt"), "an earlier error\n");
    }
}

TEST(CommandLine, HelpAndVersion) {
    test::ScratchDir dir;
    const test::ProcessResult help = varisp("--help");
    EXPECT_EQ(help.status, 0);
    for (const char* word :
         {"Usage: varisp [OPTIONS] [DATAFILE OUTPUTFILE]", "--permutations N", "--by-type", "--matrices",
          "--seed", "--threads", "--tables DIR", "--quiet", "appended", "Example:"}) {
        EXPECT_NE(help.console.find(word), std::string::npos) << word;
    }
    EXPECT_EQ(varisp("-h").console, help.console);
    const test::ProcessResult version = varisp("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.console, "varisp 2.0\n");
    EXPECT_FALSE(dir.exists("error.txt"));
}

TEST(CommandLine, ByTypeOnAFileWithoutTwoTypesStopsBeforeTheReport) {
    test::ScratchDir dir;
    fs::copy_file(data_path("grove.txt"), dir.path("data.txt"));   // seven names
    dir.write("error.txt", "an earlier error\n");
    const test::ProcessResult r = varisp("--permutations 40 --by-type yes data.txt out.txt");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.errors.find("--by-type yes: the individuals of data.txt do not carry exactly two names"),
              std::string::npos);
    EXPECT_FALSE(dir.exists("out.txt"));
    EXPECT_EQ(dir.read("error.txt"), "an earlier error\n");   // nothing written before the checks
}

// Beyond the file reader's limit of 4999 individuals a run with options takes the large
// engine (run.tsv says which); what only the specified engine does is refused with one line,
// before the report; the dialogue keeps the limit.
TEST(CommandLine, BeyondTheFileLimitTheLargeEngine) {
    test::ScratchDir dir;
    std::string text = "5200\t1\t-9\tv\n2\t3\t8\n";
    for (int i = 0; i < 5200; ++i) {
        text += "A\t" + std::to_string(i % 80) + "\t" + std::to_string(i / 80) + "\t" +
                std::to_string((i * 7919) % 101) + "\n";
    }
    dir.write("data.txt", text + "END\n");
    const test::ProcessResult ok = varisp("--quiet --permutations 40 --seed 3 --tables t data.txt out.txt");
    ASSERT_EQ(ok.status, 0) << ok.errors;
    EXPECT_NE(dir.read("t/run.tsv").find("engine\tlarge\n"), std::string::npos);
    EXPECT_NE(dir.read("out.txt").find("Number of individuals: 5200"), std::string::npos);
    struct Case {
        const char* args;
        const char* message;
    };
    for (const Case& c :
         {Case{"--permutations 40 --matrices all",
               "varisp: --matrices all: the matrices need the pairwise tables"},
          Case{"--permutations 40 --engine specified",
               "varisp: --engine specified: the specified engine takes at most 4999 individuals and data.txt "
               "holds 5200"}}) {
        SCOPED_TRACE(c.args);
        const test::ProcessResult r =
            varisp(std::string("--quiet --seed 3 ") + c.args + " data.txt refused.txt");
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.errors.rfind(c.message, 0), 0u) << r.errors;
        EXPECT_EQ(std::count(r.errors.begin(), r.errors.end(), '\n'), 1);
        EXPECT_FALSE(dir.exists("refused.txt"));
    }
    const test::ProcessResult dialogue = test::run_varisp("data.txt", "dialogue.txt", "\n\n0\n0\n");
    EXPECT_EQ(dialogue.status, 1);
    EXPECT_NE(dialogue.console.find("Number of individuals=5200 is higher than max allowed=5000"),
              std::string::npos);
}

// run.tsv says which classes the program added to the definition: the class of distance 0
// where places are shared, the class beyond the last bound where a pair lies beyond it.
TEST(CommandLine, RunTableNamesTheAddedClasses) {
    struct Case {
        const char* coordinates;   // four individuals
        const char* bounds;
        const char* zero;
        const char* last;
    };
    // Distances: 1, 2 and 3 apart on a line, or two places of two individuals 5 apart.
    for (const Case& c :
         {Case{"0 0,1 0,3 0,6 0", "2\t1\t6", "no", "no"}, Case{"0 0,1 0,3 0,6 0", "1\t2", "no", "yes"},
          Case{"0 0,0 0,5 0,5 0", "1\t9", "yes", "no"}, Case{"0 0,0 0,5 0,5 0", "1\t2", "yes", "yes"},
          Case{"0 0,0 0,5 0,5 0", "2\t0\t9", "no", "no"}}) {
        test::ScratchDir dir;
        std::string text = "4\t1\t-9\tv\n" + std::string(c.bounds) + "\n";
        std::string coordinates = c.coordinates;
        for (int i = 0; i < 4; ++i) {
            const std::string xy = coordinates.substr(0, coordinates.find(','));
            coordinates.erase(0, xy.size() + 1);
            text += "A\t" + xy.substr(0, xy.find(' ')) + "\t" + xy.substr(xy.find(' ') + 1) + "\t" +
                    std::to_string(i * i) + "\n";
        }
        dir.write("data.txt", text + "END\n");
        const test::ProcessResult r = varisp("--quiet --permutations 0 --seed 3 --tables t data.txt out.txt");
        ASSERT_EQ(r.status, 0) << r.errors << c.coordinates << " " << c.bounds;
        const std::string run = dir.read("t/run.tsv");
        EXPECT_NE(run.find(std::string("\nzero_class_added\t") + c.zero + "\n"), std::string::npos) << run;
        EXPECT_NE(run.find(std::string("\nlast_class_added\t") + c.last + "\n"), std::string::npos) << run;
    }
}

TEST(CommandLine, ScriptedRunsWriteWhatTheDialogueWrites) {
    struct Case {
        const char* data;
        const char* answers;   // the dialogue's
        const char* options;   // the same answers as options
    };
    const Case cases[] = {
        {"mixed.txt", "\n\nn\n100\n0\n", "--permutations 100"},
        {"mixed.txt", "\n\ny\n100\n2\n", "--permutations 100 --by-type yes --matrices all"},
        {"grove.txt", "\n\n100\n1\n", "--permutations 100 --matrices averages"},
        {"@woodland.txt", "\n\ny\n0\n0\n", "--permutations 0 --by-type yes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.data) + " " + c.options);
        test::ScratchDir dir;
        fs::copy_file(data_path(c.data), dir.path("data.txt"));
        const test::ProcessResult dialogue = varisp("--seed 7 data.txt dialogue.txt", c.answers);
        const std::string dialogue_errors = dir.read("error.txt");
        const test::ProcessResult scripted =
            varisp(std::string("--seed 7 ") + c.options + " data.txt scripted.txt");
        ASSERT_EQ(dialogue.status, 0);
        ASSERT_EQ(scripted.status, 0);
        // The reports differ only in the output file name they echo.
        std::string expected = dir.read("dialogue.txt");
        expected.replace(expected.find("dialogue.txt"), 12, "scripted.txt");
        EXPECT_EQ(dir.read("scripted.txt"), expected);
        EXPECT_EQ(dir.read("error.txt"), dialogue_errors);
        EXPECT_EQ(scripted.console.find("press Return"), std::string::npos);
        EXPECT_EQ(scripted.console.find("Enter the number"), std::string::npos);
        EXPECT_NE(scripted.console.find("\nseed: 7"), std::string::npos);
        EXPECT_NE(dialogue.console.find("\nseed: 7"), std::string::npos);
        // The seed option draws what the seeded test program draws.
        const test::ProcessResult seeded =
            test::run_command(std::string(VARISP_SEEDED_BINARY) + " 7 data.txt seeded.txt", c.answers);
        EXPECT_EQ(seeded.status, 0);
        std::string seeded_report = dir.read("seeded.txt");
        seeded_report.replace(seeded_report.find("seeded.txt"), 10, "scripted.txt");
        EXPECT_EQ(seeded_report, expected);
    }
}

TEST(CommandLine, QuietShowsNothingButWritesTheReport) {
    test::ScratchDir dir;
    fs::copy_file(data_path("mixed.txt"), dir.path("data.txt"));
    const test::ProcessResult r =
        varisp("--quiet --permutations 160 --by-type no --seed 3 --distance euclidean data.txt out.txt");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.console, "");
    EXPECT_EQ(r.errors, "varisp: seed: 3\n");   // the seed of a quiet run, where scripts keep it
    EXPECT_NE(dir.read("out.txt").find("P values of tests"), std::string::npos);
    // A fatal error shows on standard error, one line ending in a line feed, and in error.txt.
    dir.write("bad.txt", "x\n");
    const test::ProcessResult bad = varisp("--quiet --permutations 40 --seed 3 bad.txt out.txt");
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.console, "");
    const std::string message =
        "cannot read number of ind and loci or the value for missing data on line 1 from file "
        "bad.txt";
    EXPECT_EQ(bad.errors, "varisp: " + message + "\n");   // no seed line: the data came first
    EXPECT_EQ(dir.read("error.txt"), "\n" + message);
    // Without --quiet, on the console as always too.
    const test::ProcessResult loud = varisp("--permutations 40 --seed 3 bad.txt out.txt");
    EXPECT_EQ(loud.console, "\n" + message);
    EXPECT_EQ(loud.errors, "varisp: " + message + "\n");
}

// The passes over all pairs of a large data set show their progress on the console alone,
// each pass a line naming it and its tenths to 100 whichever threads take its pieces: the
// file's equal-count classes take the selection's two counting passes and the class pass.
// The report and the tables are those of a quiet run, to the byte.
TEST(CommandLine, ThePassesOverAllPairsShowTheirProgressOnTheConsoleOnly) {
    test::ScratchDir dir;
    std::string text = "6000\t1\t-9\tv\n-5\n";   // 17,997,000 pairs: several pieces
    for (int i = 0; i < 6000; ++i)
        text += "i" + std::to_string(i) + "\t" + std::to_string((i * 37) % 1000) + "\t" +
                std::to_string((i * 91) % 997) + "\t" + std::to_string(i % 13) + "\n";
    dir.write("data.txt", text + "END\n");
    const test::ProcessResult loud =
        varisp("--permutations 0 --seed 3 --engine large --tables t data.txt out.txt");
    ASSERT_EQ(loud.status, 0) << loud.errors;
    std::vector<std::string> shown;   // each pass's line and the line of its tenths
    std::istringstream lines(loud.console);
    for (std::string line, tenths; std::getline(lines, line);) {
        if (line.find("a pass over all pairs") != std::string::npos && std::getline(lines, tenths))
            shown.push_back(line + "|" + tenths);
    }
    const std::string classes = "Distance classes: a pass over all pairs (%)| 10 20 30 40 50 60 70 80 90 100";
    const std::string observed =
        "Observed statistics: a pass over all pairs (%)| 10 20 30 40 50 60 70 80 90 100";
    EXPECT_EQ(shown, (std::vector<std::string>{classes, classes, classes, observed})) << loud.console;
    const test::ProcessResult quiet =
        varisp("--quiet --permutations 0 --seed 3 --engine large --tables q data.txt quiet.txt");
    ASSERT_EQ(quiet.status, 0) << quiet.errors;
    EXPECT_EQ(quiet.console, "");
    const std::string report = dir.read("out.txt"), quiet_report = dir.read("quiet.txt");
    EXPECT_EQ(report.find("pass over"), std::string::npos);
    // The reports differ only in the name of the output file they record.
    EXPECT_EQ(report.substr(report.find("Number of individuals")),
              quiet_report.substr(quiet_report.find("Number of individuals")));
    EXPECT_EQ(dir.read("t/moran.tsv"), dir.read("q/moran.tsv"));
}

// A scripted run without --seed draws its seed from the system's random source: runs started
// together get different seeds (the clock's, hours x minutes x seconds, would be equal).
TEST(CommandLine, TheDrawnSeedIsShownRecordedAndRepeatsTheRun) {
    test::ScratchDir dir;
    fs::copy_file(data_path("mixed.txt"), dir.path("data.txt"));
    const test::ProcessResult r = varisp("--permutations 40 --tables tables data.txt out.txt");
    ASSERT_EQ(r.status, 0);
    const std::size_t at = r.console.find("\nseed: ");
    ASSERT_NE(at, std::string::npos);
    const int seed = std::stoi(r.console.substr(at + 7));
    EXPECT_GE(seed, 1);
    const std::string run = dir.read("tables/run.tsv");
    EXPECT_NE(run.find("\nseed\t" + std::to_string(seed) + "\n"), std::string::npos);
    EXPECT_NE(run.find("\nseed_source\trandom\n"), std::string::npos);
    std::set<int> seeds{seed};
    for (int k = 0; k < 4; ++k) {
        const test::ProcessResult next = varisp("--quiet --permutations 0 data.txt next.txt");
        seeds.insert(std::stoi(next.errors.substr(next.errors.find("seed: ") + 6)));
    }
    EXPECT_EQ(seeds.size(), 5u);
    // The same seed given again reproduces the report.
    const test::ProcessResult again =
        varisp("--permutations 40 --seed " + std::to_string(seed) + " data.txt out2.txt");
    std::string first = dir.read("out.txt"), second = dir.read("out2.txt");
    second.replace(second.find("out2.txt"), 8, "out.txt");
    EXPECT_EQ(second, first);
}

// The dialogue shows the clock's seed it used: given back with --seed, it repeats the run.
TEST(CommandLine, TheDialoguesSeedIsShownAndRepeatsTheRun) {
    test::ScratchDir dir;
    fs::copy_file(data_path("mixed.txt"), dir.path("data.txt"));
    const std::string answers = "\n\nn\n100\n0\n";
    const test::ProcessResult r = test::run_varisp("data.txt", "out.txt", answers);
    ASSERT_EQ(r.status, 0);
    const std::size_t at = r.console.find("\nseed: ");
    ASSERT_NE(at, std::string::npos);
    const int seed = std::stoi(r.console.substr(at + 7));
    EXPECT_GE(seed, 1);
    EXPECT_LT(at, r.console.find("Enter the number"));   // before the questions
    const test::ProcessResult again =
        varisp("--seed " + std::to_string(seed) + " data.txt out2.txt", answers);
    ASSERT_EQ(again.status, 0);
    std::string first = dir.read("out.txt"), second = dir.read("out2.txt");
    second.replace(second.find("out2.txt"), 8, "out.txt");
    EXPECT_NE(first.find("P values of tests"), std::string::npos);
    EXPECT_EQ(second, first);
}

TEST(Tables, HolmAdjustsAHandWorkedExample) {
    // Four P values out of 200 (one class without): sorted 1/200, 2/200, 6/200, 8/200; times
    // 4, 3, 2, 1: 4/200, 6/200, 12/200, 8/200, then running maxima 0.02, 0.03, 0.06, 0.06.
    const auto r = [](long long num) { return std::optional<Ratio>(Ratio{num, 200}); };
    const std::vector<double> adjusted = holm_exact({r(2), r(8), r(6), std::nullopt, r(1)});
    EXPECT_EQ(adjusted[0], 6.0 / 200);
    EXPECT_EQ(adjusted[1], 12.0 / 200);
    EXPECT_EQ(adjusted[2], 12.0 / 200);
    EXPECT_TRUE(std::isnan(adjusted[3]));
    EXPECT_EQ(adjusted[4], 4.0 / 200);
    EXPECT_EQ(holm_exact({r(120), r(100)})[0], 1.0);   // 2 x 100/200 = 1, and 120/200 capped at 1
    // Ties in integers: 25/500 times 2 is exactly 0.1, where 2 * 0.05 in double is not 50/500.
    EXPECT_EQ(holm_exact({Ratio{25, 500}, Ratio{400, 500}})[0], 50.0 / 500);
}

// The P values of the counts of permuted values at or below (L) and at or above (H) the
// observed one among m, worked by hand; p_perm = min(1, 2 min(L + 1, H + 1) / (m + 1)).
TEST(Tables, PPermCountsTheDataAmongTheArrangements) {
    struct Case {
        const char* name;
        int m, low, high;
        long long lower, upper, two_sided, perm;   // numerators over m + 1
    };
    const Case cases[] = {
        // Beyond every permuted value: the one-sided values as always, p_perm 2/(m + 1).
        {"above all", 199, 199, 0, 200, 0, 0, 2},
        {"below all", 199, 0, 199, 0, 200, 0, 2},
        // 1, 2, 3, 4 against 3.5.
        {"middle", 4, 3, 1, 4, 2, 3, 4},
        // 1 below and 3 equal to the observed value of 99: the ties count on both sides.
        {"ties at the low tail", 99, 4, 98, 5, 99, 6, 10},
        {"median", 4, 2, 2, 3, 3, 5, 5},   // 2 x 3/5 capped at 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ExactP p = exact_p(c.m, c.low, c.high);
        for (const Ratio& r : {p.lower, p.upper, p.two_sided, p.perm}) EXPECT_EQ(r.den, c.m + 1);
        EXPECT_EQ(p.lower.num, c.lower);
        EXPECT_EQ(p.upper.num, c.upper);
        EXPECT_EQ(p.two_sided.num, c.two_sided);
        EXPECT_EQ(p.perm.num, c.perm);
    }
    // The counts as the summary takes them from tied values: 1 below 3 and three equal to it.
    std::vector<float> values = {0.0f, 1.0f, 3.0f, 3.0f, 3.0f, 5.0f, 6.0f};   // a[1..6]
    resample_stat_type record{};
    int low_high[2];
    resamplesummary(values.data(), 6, &record, 3.0f, low_high);
    EXPECT_EQ(exact_p(6, low_high[0], low_high[1]).perm.num, 7);   // 2 x min(5, 6) = 10, capped at 7
    resamplesummary(values.data(), 6, &record, 5.0f, low_high);    // L = 5, H = 2
    EXPECT_EQ(exact_p(6, low_high[0], low_high[1]).perm.num, 6);
}

}   // namespace
}   // namespace varisp
