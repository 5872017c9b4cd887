// The tidy tables of a run with types, permutations and shared locations, checked value by
// value against the digits the report prints; and their reproducibility.
#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "support.h"

namespace varisp {
namespace {

namespace fs = std::filesystem;
using Cells = std::vector<std::string>;

// getline yields no cell after a final tab, so an empty last field is put back by hand: "a\t"
// gives "a" and "", not just "a". Without this, a record whose last value is undefined would look
// one cell short. An empty line gives no cells.
Cells split(const std::string& line) {
    Cells cells;
    std::istringstream in(line);
    for (std::string cell; std::getline(in, cell, '\t');) cells.push_back(cell);
    if (!line.empty() && line.back() == '\t') cells.emplace_back();
    return cells;
}

// A tab-separated table as records keyed by its header.
std::vector<std::map<std::string, std::string>> read_table(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    std::getline(in, line);
    const Cells header = split(line);
    std::vector<std::map<std::string, std::string>> rows;
    while (std::getline(in, line)) {
        const Cells cells = split(line);
        // A line of the wrong length is reported but reading goes on, since the fatal ASSERT
        // macros cannot be used in a function that returns a value. The loop below stops at the
        // shorter of the two, so a missing column later shows up as an exception from row.at.
        EXPECT_EQ(cells.size(), header.size()) << line;
        std::map<std::string, std::string> row;
        for (std::size_t i = 0; i < header.size() && i < cells.size(); ++i) row[header[i]] = cells[i];
        rows.push_back(row);
    }
    return rows;
}

// The report's rows between a title and the next title, by label (first cell).
std::map<std::string, Cells> block(const std::string& report, const std::string& title) {
    // A missing title is recorded as a failure, and the substr below then throws, because npos
    // lies past the end of the report. The search for the closing blank line starts after the
    // title, and a block that ends the report runs to its last character.
    const std::size_t from = report.find(title);
    EXPECT_NE(from, std::string::npos) << title;
    const std::size_t to = report.find("\n\n", from + title.size());
    std::istringstream in(report.substr(from, to == std::string::npos ? std::string::npos : to - from));
    std::map<std::string, Cells> rows;
    for (std::string line; std::getline(in, line);) {
        const Cells cells = split(line);
        // The first row with a given label wins, so later repeats of a label inside the block are
        // ignored.
        if (!cells.empty() && !rows.count(cells[0])) rows[cells[0]] = cells;
    }
    return rows;
}

std::string printed(const char* format, double v) {
    char text[64];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

// How the report prints a table value: an empty field is the undefined mark it prints.
std::string as_report(const std::string& field, const char* format, const char* undefined) {
    // The text goes through float before it is printed, so that rounding starts from a
    // single-precision value like the report's. With "%.4f", "0.026" becomes "0.0260", while an
    // empty field becomes the mark passed in.
    return field.empty() ? undefined : printed(format, double(std::stof(field)));
}

// Walks the tidy tables row by row and finds the matching cell of the report: the analysis picks
// the title, the variable picks the row, and the class or statistic picks the column. The table
// value is then printed in the report's format and compared as text, so agreement is checked to
// the digits shown.
TEST(Tables, EveryValueAgreesWithTheReportDigits) {
    test::ScratchDir dir;
    fs::copy_file(std::string(VARISP_TEST_DATA) + "/mixed.txt", dir.path("data.txt"));
    const test::ProcessResult r =
        test::run_command(std::string(VARISP_BINARY) +
                              " --permutations 200 --by-type yes --seed 11 --tables t data.txt out.txt",
                          "");
    ASSERT_EQ(r.status, 0);
    const std::string report = dir.read("out.txt");
    const std::map<std::string, std::string> titles = {
        {"within_1", "Analysis within type 'A'"},
        {"within_2", "Analysis within type 'B'"},
        {"within_both", "Analysis within type ('A' and 'B')"},
        {"between", "Analysis between types ('A' and 'B')"},
    };
    // The newline after A and B makes the match demand that the title line end right there.
    const std::map<std::string, std::string> tests = {
        {"within_1", "Tests for Moran's I within type A\n"},
        {"within_2", "Tests for Moran's I within type B\n"},
        {"within_both", "Tests for Moran's I within type (A and B)"},
        {"between", "Tests for Moran's I between types (A and B)"},
    };
    // The tables name the two averages in the singular, the report's rows in the plural.
    const std::map<std::string, std::string> labels = {{"weighted average", "weighted averages"},
                                                       {"unweighted average", "unweighted averages"},
                                                       {"v1", "v1"},
                                                       {"v2", "v2"}};
    const int nclass = 4;   // bounds 4, 8, 12 and the zero class
    // Offsets of the regression columns from cell nclass + 2. With 4 classes, r_lindist is in cell
    // 6 and b_logdist in cell 9, in the Moran row and the P value row alike.
    const std::map<std::string, int> regression = {
        {"r_lindist", 0}, {"b_lindist", 1}, {"r_logdist", 2}, {"b_logdist", 3}};

    int checked = 0;
    for (const auto& row : read_table(dir.read("t/moran.tsv"))) {
        if (row.at("analysis") == "all") continue;   // a report by type leaves it out
        SCOPED_TRACE(row.at("analysis") + " " + row.at("variable") + " " + row.at("statistic") + " " +
                     row.at("class"));
        // The Moran block of the analysis: from its title to the P values.
        const std::string title = titles.at(row.at("analysis"));
        // The quotes and brackets in the titles keep the analyses apart: the title for 'A' alone
        // cannot match inside the one for ('A' and 'B').
        const std::size_t from = report.find(title);
        const std::string results = report.substr(from, report.find("\n\n", from + title.size()) - from);
        std::map<std::string, Cells> rows;
        {
            std::istringstream in(results);
            for (std::string line; std::getline(in, line);) {
                const Cells cells = split(line);
                // Here a later row with the same label replaces an earlier one, the opposite of
                // block().
                if (!cells.empty()) rows[cells[0]] = cells;
            }
        }
        const Cells& moran = rows.at(labels.at(row.at("variable")));
        const std::map<std::string, Cells> p_rows = block(report, tests.at(row.at("analysis")));
        const Cells& p = p_rows.at(labels.at(row.at("variable")));
        // Cell 0 is the label and cells 1 to 4 are the classes. The Moran row ends with the
        // regressions at cell 9; the P value row has one more, cell 10, for chi-square.
        ASSERT_EQ(moran.size(), std::size_t(nclass + 6));
        ASSERT_EQ(p.size(), std::size_t(nclass + 7));
        const std::string& statistic = row.at("statistic");
        if (statistic == "I") {
            const int c = std::stoi(row.at("class"));
            EXPECT_EQ(row.at("observed").empty() ? "" : printed("%.4f", std::stof(row.at("observed"))),
                      moran[std::size_t(c)]);
            EXPECT_EQ(as_report(row.at("p_two_sided"), "%.4f", "-99.9972"), p[std::size_t(c)]);
            EXPECT_EQ(row.at("pairs"), rows.at("Number of pairs")[std::size_t(c)]);
            EXPECT_EQ(printed("%.2f", std::stod(row.at("max_distance"))),
                      rows.at("Max distance")[std::size_t(c)]);
            EXPECT_EQ(row.at("mean_distance").empty() ? "0.00"
                                                      : printed("%.2f", std::stod(row.at("mean_distance"))),
                      rows.at("Mean distance")[std::size_t(c)]);
            // Class 1 must be marked as permuting individuals and classes 2 to 4 as permuting
            // groups.
            EXPECT_EQ(row.at("scheme"), c == 1 ? "individuals" : "groups");
        } else if (statistic == "chisq") {
            EXPECT_EQ(as_report(row.at("p_two_sided"), "%.4f", "-99.9972"), p[std::size_t(nclass + 6)]);
        } else {
            const std::size_t col = std::size_t(nclass + 2 + regression.at(statistic));
            // The same undefined mark as for the P values, shown here with six decimals.
            EXPECT_EQ(as_report(row.at("observed"), "%.6f", "-99.997246"), moran[col]);
            EXPECT_EQ(as_report(row.at("p_two_sided"), "%.4f", "-99.9972"), p[col]);
        }
        EXPECT_EQ(row.at("permutations").empty(), false);
        ++checked;
    }
    // 4 analyses x 4 rows x (4 classes + 4 regressions + chi-square).
    EXPECT_EQ(checked, 4 * 4 * 9);

    for (const auto& row : read_table(dir.read("t/classes.tsv"))) {
        if (row.at("analysis") == "all") continue;   // a report by type leaves it out
        SCOPED_TRACE(row.at("analysis") + " " + row.at("class"));
        const std::string title = titles.at(row.at("analysis"));
        // Including the start of the next line in the title ties the match to the place where the
        // class table follows directly.
        const std::map<std::string, Cells> rows = block(report, title + "\nDist classes");
        const std::size_t c = std::size_t(std::stoi(row.at("class")));
        EXPECT_EQ(row.at("pairs"), rows.at("Number of pairs")[c]);
        // The table holds a fraction and the report a percentage: 0.8 is compared as "80.0". An
        // empty field is printed as zero here, not as a negative mark.
        EXPECT_EQ(row.at("participation").empty()
                      ? "0.0"
                      : printed("%.1f", 100.0 * double(std::stof(row.at("participation")))),
                  rows.at("% partic")[c]);
        EXPECT_EQ(as_report(row.at("cv_participation"), "%.2f", "0.00"), rows.at("CV partic")[c]);
    }

    const std::map<std::string, Cells> icc =
        block(report, "Intraclass correlation coefficients per characters");
    const std::map<std::string, Cells> within =
        block(report, "Intraclass correlation coefficients between pairs");
    const std::map<std::string, Cells> global =
        block(report, "Global correlation coefficients between pairs");
    int correlations = 0;
    for (const auto& row : read_table(dir.read("t/correlations.tsv"))) {
        SCOPED_TRACE(row.at("kind") + " " + row.at("variable1") + " " + row.at("variable2"));
        // Columns of a correlation matrix follow the row label, so v1 is cell 1 and v2 is cell 2.
        const std::size_t j = row.at("variable2") == "v1" ? 1 : 2;
        // A variable paired with itself is looked up in the list per character, which has a single
        // value after the name. Pairs of different variables come from one of the two matrices,
        // and the undefined marks differ: -2 in the list, -9 in the matrices.
        if (row.at("kind") == "intraclass" && row.at("variable1") == row.at("variable2")) {
            EXPECT_EQ(as_report(row.at("value"), "%.4f", "-2.0000"), icc.at(row.at("variable1"))[1]);
        } else {
            const auto& matrix = row.at("kind") == "global" ? global : within;
            EXPECT_EQ(as_report(row.at("value"), "%.4f", "-9.0000"), matrix.at(row.at("variable1"))[j]);
        }
        ++correlations;
    }
    // Two variables give two coefficients of their own, one intraclass pair and one global pair.
    EXPECT_EQ(correlations, 2 + 1 + 1);

    const std::string run = dir.read("t/run.tsv");
    for (const char* line :
         {"key\tvalue\n", "\nversion\t2.0\n", "\ndata_file\tdata.txt\n", "\noutput_file\tout.txt\n",
          "\nseed\t11\n", "\nseed_source\toption\n", "\npermutations\t200\n", "\nanalyses_by_type\tyes\n",
          "\nmatrices\tnone\n", "\nindividuals\t10\n", "\nvariables\t2\n", "\nlocations\t7\n",
          "\nclasses\t4\n", "\nclass_mode\tbounds\n", "\ndistance\teuclidean\n"}) {
        // The newlines around an entry make it match a whole line, so "variables" with 2 is not
        // satisfied by 20.
        EXPECT_NE(run.find(line), std::string::npos) << line;
    }
}

TEST(Tables, ASeededRunIsTheSameWithOneOrTwoThreadsAndTheSecondTime) {
    test::ScratchDir dir;
    fs::copy_file(std::string(VARISP_TEST_DATA) + "/mixed.txt", dir.path("data.txt"));
    // Each run has its own table directory and report name, so the three can share one scratch
    // directory without overwriting each other.
    const auto run = [&](const std::string& threads, const std::string& name) {
        const test::ProcessResult r = test::run_command(
            std::string(VARISP_BINARY) + " --quiet --permutations 300 --by-type yes --seed 5 --threads " +
                threads + " --tables " + name + " data.txt " + name + ".txt",
            "");
        EXPECT_EQ(r.status, 0);
        std::string report = dir.read(name + ".txt");
        // The report contains its own file name, which differs between runs. The first occurrence
        // is replaced by a common one, the 4 being the length of ".txt"; if the name were absent,
        // replace would throw.
        report.replace(report.find(name + ".txt"), name.size() + 4, "out.txt");
        return report;
    };
    // "two" against "one" tests the thread count; "again" repeats the two-thread run, where
    // differences in scheduling could show.
    const std::string one = run("1", "one"), two = run("2", "two"), again = run("2", "again");
    EXPECT_EQ(two, one);
    EXPECT_EQ(again, one);
    for (const char* table : {"moran.tsv", "classes.tsv", "correlations.tsv"}) {
        SCOPED_TRACE(table);
        EXPECT_EQ(dir.read(std::string("two/") + table), dir.read(std::string("one/") + table));
        EXPECT_EQ(dir.read(std::string("again/") + table), dir.read(std::string("one/") + table));
    }
    // run.tsv: the same but for the start time, the thread count and the output file.
    const auto stable = [&](const std::string& name) {
        std::istringstream in(dir.read(name + "/run.tsv"));
        std::string kept;
        for (std::string line; std::getline(in, line);) {
            // The tab in each prefix makes it match a complete key rather than the beginning of a
            // longer one.
            if (line.rfind("start_time\t", 0) != 0 && line.rfind("threads\t", 0) != 0 &&
                line.rfind("output_file\t", 0) != 0)
                kept += line + "\n";
        }
        return kept;
    };
    EXPECT_EQ(stable("two"), stable("one"));
    EXPECT_EQ(stable("again"), stable("one"));
}

// The documented runs (docs/plot.md) give the tables of tests/golden to the last digit on every platform
// and compiler: a fused multiply-add anywhere in the arithmetic changes the meadow's classes
// and Moran's I in the ninth digit.
TEST(Tables, TheDocumentedRunsGiveTheSameBytesEverywhere) {
    struct Run {
        const char* example;
        const char* options;
    };
    // options is appended directly after 999, so a non-empty one must begin with a space.
    for (const Run run : {Run{"woodland", " --by-type yes"}, Run{"meadow", ""}}) {
        SCOPED_TRACE(run.example);
        test::ScratchDir dir;
        const std::string name = run.example;
        const test::ProcessResult r =
            test::run_command(std::string(VARISP_BINARY) + " --quiet --permutations 999" + run.options +
                                  " --seed 9 --tables t " + VARISP_EXAMPLES + "/" + name + ".txt out.txt",
                              "");
        ASSERT_EQ(r.status, 0) << r.errors;
        for (const char* table : {"moran.tsv", "geary.tsv", "classes.tsv", "correlations.tsv"}) {
            SCOPED_TRACE(table);
            // The comparison is byte for byte, so an intended change to a digit, a column or the
            // row order of these tables also needs new golden files.
            EXPECT_EQ(dir.read(std::string("t/") + table),
                      test::read_file(std::string(VARISP_GOLDEN) + "/" + name + "/" + table));
        }
    }
}

}   // namespace
}   // namespace varisp
