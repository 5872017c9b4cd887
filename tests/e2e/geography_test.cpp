// Longitude and latitude data: great-circle distances in the whole program, checked against
// an independent computation; coordinates out of range; and the warnings for data that look
// wrong, each shown where it applies and absent on clean data.
#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include <filesystem>
#include <sstream>

#include <gtest/gtest.h>

#include "brute_force.h"
#include "support.h"

namespace varisp {
namespace {

namespace fs = std::filesystem;
// Root of the fixture files named below; each test copies its fixture into a scratch directory, so
// a run leaves the originals alone.
const std::string kData = VARISP_TEST_DATA;

// Joins options and file names into one command line after the binary. The input goes to standard
// input and is empty by default, so it has to be given wherever a run asks questions.
test::ProcessResult varisp(const std::string& args, const std::string& input = "") {
    return test::run_command(std::string(VARISP_BINARY) + " " + args, input);
}

// Splits the report line that starts with the label into its cells. The newline before the label
// and the tab after it rule out a match inside a line or on a longer label. Cell 0 is the label
// itself, so class c, counted from 0, is at index c + 1. The label must occur in the report, and
// not on its very first line.
std::vector<std::string> row_of(const std::string& report, const std::string& label) {
    const std::size_t at = report.find("\n" + label + "\t");
    std::istringstream in(report.substr(at + 1, report.find('\n', at + 1) - at - 1));
    std::vector<std::string> cells;
    for (std::string cell; std::getline(in, cell, '\t');) cells.push_back(cell);
    return cells;
}

// Runs the program once, then rebuilds the distance classes from the same data file with the
// test's own loader and distance function, and compares counts, means and bounds as printed text.
TEST(GreatCircle, TheClassTableAgreesWithAnIndependentComputation) {
    test::ScratchDir dir;
    fs::copy_file(kData + "/lonlat.txt", dir.path("data.txt"));
    const test::ProcessResult r =
        varisp("--distance great-circle --permutations 0 --tables t data.txt out.txt");
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.errors, "");
    const std::string report = dir.read("out.txt");
    EXPECT_NE(report.find("\nDistances: great-circle, in km"), std::string::npos);
    // The newlines on both sides make this match a whole line of the table, not part of a longer
    // one.
    EXPECT_NE(dir.read("t/run.tsv").find("\ndistance\tgreat-circle\n"), std::string::npos);

    const test::Data d = test::load(dir.path("data.txt"));
    std::vector<double> bounds = d.bounds;
    // The greatest distance over all pairs i < j has to be known before classifying, because the
    // bound of the last class is derived from it.
    double largest = 0;
    for (std::size_t i = 0; i < d.ind.size(); ++i) {
        for (std::size_t j = i + 1; j < d.ind.size(); ++j) {
            largest =
                std::max(largest, test::great_circle_km(d.ind[i].x, d.ind[i].y, d.ind[j].x, d.ind[j].y));
        }
    }
    // The fixture must hold a pair beyond the last bound of the file. Otherwise the extra class
    // pushed next would not be expected in the report, and the column counts would differ.
    ASSERT_GT(largest, bounds.back());   // a class is added at the end
    // The factor puts the added bound just above the greatest distance: 300 km would give 300.03.
    // The same value is compared with the last cell of the "Max distance" row.
    bounds.push_back(1.0001 * largest);
    std::vector<int> count(bounds.size(), 0);
    std::vector<double> sum(bounds.size(), 0.0);
    for (std::size_t i = 0; i < d.ind.size(); ++i) {
        for (std::size_t j = i + 1; j < d.ind.size(); ++j) {
            const double km = test::great_circle_km(d.ind[i].x, d.ind[i].y, d.ind[j].x, d.ind[j].y);
            // Class c takes distances above bounds[c - 1] and up to bounds[c] inclusive. With
            // bounds 100, 200 and 300.03, a distance of 100 stays in class 0, while 250 passes two
            // bounds and ends in class 2. The check on c + 1 keeps the index within the last
            // class.
            std::size_t c = 0;
            while (c + 1 < bounds.size() && km > bounds[c]) ++c;
            ++count[c];
            sum[c] += km;
        }
    }
    const std::vector<std::string> pairs = row_of(report, "Number of pairs");
    const std::vector<std::string> mean = row_of(report, "Mean distance");
    const std::vector<std::string> max = row_of(report, "Max distance");
    // One label cell plus one cell per class; the test stops here on a mismatch, since the loop
    // below indexes by class.
    ASSERT_EQ(pairs.size(), bounds.size() + 1);
    for (std::size_t c = 0; c < bounds.size(); ++c) {
        SCOPED_TRACE(c + 1);
        char text[32];
        EXPECT_EQ(pairs[c + 1], std::to_string(count[c]));
        // The division needs at least one pair in each class, which the fixture must provide.
        // Rounding to two decimals comes last, on the full sum, so that the text can be compared
        // exactly.
        std::snprintf(text, sizeof text, "%.2f", sum[c] / count[c]);
        EXPECT_EQ(mean[c + 1], text);
        std::snprintf(text, sizeof text, "%.2f", bounds[c]);
        EXPECT_EQ(max[c + 1], text);
    }
}

// Puts one coordinate pair at a time into the second individual. Values just outside the ranges
// must be refused, and the end values -180, 360, -90 and 90 themselves accepted.
TEST(GreatCircle, CoordinatesOutOfRangeAreErrorsNamingTheLine) {
    struct Case {
        const char* x;
        const char* y;
        const char* message;   // empty: accepted
    };
    const Case cases[] = {
        {"10", "90.5", "\nlatitude outside -90..90 on line 4 from file data.txt"},
        {"10", "-91", "\nlatitude outside -90..90 on line 4 from file data.txt"},
        {"-180.5", "10", "\nlongitude outside -180..360 on line 4 from file data.txt"},
        {"360.25", "10", "\nlongitude outside -180..360 on line 4 from file data.txt"},
        {"-180", "-90", ""},
        {"360", "90", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.x) + " " + c.y);
        test::ScratchDir dir;
        dir.write("data.txt",
                  std::string("2\t1\t-9\tv\n0\nA\t0\t0\t1\nB\t") + c.x + "\t" + c.y + "\t2\nEND\n");
        const test::ProcessResult r = varisp("--distance great-circle --permutations 0 data.txt out.txt");
        if (*c.message == '\0') {
            EXPECT_EQ(r.status, 0);
            continue;
        }
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(dir.read("error.txt"), c.message);
        EXPECT_NE(r.console.find(c.message), std::string::npos);
        // Refused coordinates must stop the run before an output file exists.
        EXPECT_FALSE(dir.exists("out.txt"));
    }
}

// Every case must exit with 0, since a warning does not stop the run. A case expects either one
// warning line or an empty standard error, so a second, unplanned warning fails it too.
TEST(Warnings, EachShowsWhereItAppliesOnStandardErrorOnly) {
    struct Case {
        const char* name;
        std::string file;   // a data file, or @name for tests/data/name
        const char* args;
        const char* warning;   // what standard error must hold; empty: nothing
    };
    // Announces four individuals, one variable and the missing value code -9, followed by the
    // second header line; the text added to it must therefore hold exactly four individuals before
    // END.
    const std::string header2 = "4\t1\t-9\tv\n0\n";
    // The small fixtures lie within the ranges of longitudes and latitudes: their distance is
    // chosen, so that only the warning of each case is said.
    const char* planar = "--permutations 0 --distance euclidean";
    const Case cases[] = {
        {"degrees read as planar coordinates", "@lonlat.txt", "--permutations 0",
         "varisp: warning: the coordinates look like longitudes and latitudes in degrees"},
        {"degrees with two decimals",
         header2 + "a\t2.35\t48.86\t1\nb\t13.40\t52.52\t2\nc\t-3.70\t40.42\t3\nd\t12.50\t41.90\t4\nEND\n",
         "--permutations 0",
         "varisp: warning: the coordinates look like longitudes and latitudes in degrees (x within "
         "-180..180, y "
         "within -90..90, over 17.1 units), but distances are Euclidean: for distances in km, use --distance "
         "great-circle"},
        {"degrees with great-circle distances", "@lonlat.txt", "--permutations 0 --distance great-circle",
         ""},
        {"degrees with Euclidean distances chosen", "@lonlat.txt", "--permutations 0 --distance euclidean",
         ""},
        {"within the ranges, over less than a degree",
         header2 + "a\t0.1\t0\t1\nb\t0.5\t0.9\t2\nc\t1\t0.2\t3\nd\t0.7\t0.7\t4\nEND\n", "--permutations 0",
         ""},
        {"an x beyond 180", header2 + "a\t0\t0\t1\nb\t181\t1\t2\nc\t2\t0\t3\nd\t3\t3\t4\nEND\n",
         "--permutations 0", ""},
        {"equal coordinates on lines apart",
         header2 + "a\t0\t0\t1\nb\t1\t1\t2\nc\t0\t0\t3\nd\t2\t2\t4\nEND\n", planar,
         "varisp: warning: 2 individuals share their coordinates with individuals on lines not next to them "
         "(first: lines 3 and 5); they count as different locations: sort the file by location"},
        {"equal coordinates on consecutive lines",
         header2 + "a\t0\t0\t1\nb\t0\t0\t2\nc\t1\t1\t3\nd\t2\t2\t4\nEND\n", planar, ""},
        {"variable names equal once cut",
         "3\t2\t-9\ttemperature_min\ttemperature_max\n0\na\t0\t0\t1\t2\nb\t1\t1\t2\t3\nc\t2\t0\t3\t1\nEND\n",
         planar,
         "varisp: warning: 2 variable names are the same once cut to 10 characters (first: 'temperature_min' "
         "and "
         "'temperature_max', both read as 'temperatur')"},
        {"individual names equal once cut",
         header2 + "population_north_1\t0\t0\t1\npopulation_north_2\t1\t1\t2\nc\t2\t0\t3\nd\t3\t3\t4\nEND\n",
         planar,
         "varisp: warning: 2 individual names are the same once cut to 15 characters (first: "
         "'population_north_1' "
         "and 'population_north_2', both read as 'population_nort')"},
        {"two names without --by-type", "@mixed.txt", "--permutations 160 --distance euclidean",
         "varisp: warning: the individuals carry two names ('A' 5 times, 'B' 5 times) and the analyses "
         "within and "
         "between them were not run: add --by-type yes for them"},
        {"two names with --by-type no", "@mixed.txt", "--permutations 160 --by-type no --distance euclidean",
         ""},
        {"two names in the dialogue", "@mixed.txt", "--distance euclidean", ""},
        // Four tested classes: Holm's first threshold is 0.05/4, and the smallest P value of m
        // permutations 2/(m + 1); at m = 159 p_holm can be 0.05 at best, not below.
        {"too few permutations for Holm's adjustment", "@mixed.txt",
         "--permutations 159 --by-type no --distance euclidean",
         "varisp: warning: no class can pass Holm's adjustment (p_holm < 0.05): over 4 tested classes the "
         "smallest P value must be below 0.05/4, and with 159 permutations it is at least 2/160; "
         "--permutations 160 or more would allow it"},
        {"too few permutations for Holm's adjustment by type", "@mixed.txt",
         "--permutations 40 --by-type yes --distance euclidean",
         "varisp: warning: no class can pass Holm's adjustment (p_holm < 0.05): over 4 tested classes the "
         "smallest P value must be below 0.05/4, and with 40 permutations it is at least 2/41; "
         "--permutations 160 or more would allow it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScratchDir dir;
        // A leading '@' cannot be confused with inline data, which starts with the number of
        // individuals.
        if (c.file[0] == '@')
            fs::copy_file(kData + "/" + c.file.substr(1), dir.path("data.txt"));
        else
            dir.write("data.txt", c.file);
        // The answers serve the case without --permutations, which goes through the dialogue: two
        // Returns, n for the types, then 0 permutations and 0 for no matrices.
        const test::ProcessResult r = varisp(std::string(c.args) + " data.txt out.txt", "\n\nn\n0\n0\n");
        EXPECT_EQ(r.status, 0);
        if (*c.warning == '\0') {
            EXPECT_EQ(r.errors, "");
        } else {
            // Searching backwards from position 0 tests for a prefix, so a case may give only the
            // start of its warning.
            EXPECT_EQ(r.errors.rfind(c.warning, 0), 0u) << r.errors;
            EXPECT_EQ(r.errors.find('\n'), r.errors.size() - 1);   // one line
        }
        EXPECT_EQ(dir.read("out.txt").find("warning"), std::string::npos);   // never in the report
    }
}

TEST(Warnings, NoneOnTheCleanExample) {
    // The empty string runs the dialogue, where the answers y and 280 take the place of the
    // options. 280 is the least number that works for 7 classes: 2/281 is below 0.05/7, whereas
    // 2/280 equals it.
    for (const char* args :
         {"", "--permutations 280 --by-type yes --seed 1", "--permutations 280 --by-type no"}) {
        SCOPED_TRACE(args);
        test::ScratchDir dir;
        fs::copy_file(std::string(VARISP_EXAMPLES) + "/woodland.txt", dir.path("data.txt"));
        // 280 permutations: enough for Holm's adjustment over its 7 classes.
        const test::ProcessResult r = varisp(std::string(args) + " data.txt out.txt", "\n\ny\n280\n0\n");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.errors, "");
    }
}

// Checks the same bad value both ways: with options, standard error holds the message and then the
// hint; in the dialogue it holds the hint alone. The error file gets the message without the hint.
TEST(Warnings, TextForAMissingValueKeepsItsMessageAndGetsAHint) {
    test::ScratchDir dir;
    dir.write("data.txt", "2\t1\t-9\tv\n0\nA\t0\t0\t1\nB\t1\t1\tNA\nEND\n");
    const test::ProcessResult r = varisp("--permutations 0 data.txt out.txt");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(dir.read("error.txt"), "\ncannot read float from NA\n on line 4 from file data.txt");
    const std::string hint =
        "varisp: hint: a missing value is written as the code of line 1 (-9), not as "
        "text\n";
    // Here the message starts with "varisp: " in place of the newline that opens it in error.txt;
    // its inner newline after NA stays.
    EXPECT_EQ(r.errors, "varisp: cannot read float from NA\n on line 4 from file data.txt\n" + hint);
    // The dialogue's run shows the same message and hint (the message on the console alone).
    const test::ProcessResult dialogue = varisp("data.txt out.txt", "\n\n0\n0\n");
    EXPECT_EQ(dialogue.status, 1);
    EXPECT_EQ(dialogue.errors, hint);
    // A coordinate that is not a number gets no hint: the code marks values only.
    dir.write("data.txt", "2\t1\t-9\tv\n0\nA\t0\t0\t1\nB\tNA\t1\t2\nEND\n");
    // Now NA stands in the x column of B while its variable has a proper value, so only the kind
    // of field decides about the hint.
    EXPECT_EQ(varisp("--permutations 0 data.txt out.txt").errors.find("hint"), std::string::npos);
}

}   // namespace
}   // namespace varisp
