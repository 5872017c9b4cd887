// Runs with options never destroy or half-write a file the user had: the files are checked
// before any work, the tables replaced as a set; and the tables' P values are the exact
// fractions of the counts.
#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support.h"

namespace varisp {
namespace {

namespace fs = std::filesystem;

test::ProcessResult varisp(const std::string& args) {
    return test::run_command(std::string(VARISP_BINARY) + " " + args, "");
}

// Every file under the scratch directory with its bytes.
std::map<std::string, std::string> files_in(const test::ScratchDir& dir, const std::string& root) {
    std::map<std::string, std::string> files;
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(dir.path(root), ec)) {
        if (entry.is_regular_file()) files[entry.path().string()] = test::read_file(entry.path().string());
    }
    return files;
}

TEST(Outputs, FilesAtRiskAreRefusedBeforeAnyWork) {
    struct Case {
        const char* name;
        const char* args;
        const char* message;   // the start of the one line on standard error
    };
    const Case cases[] = {
        {"report into a table", "--tables T data.txt T/run.tsv",
         "varisp: OUTPUTFILE 'T/run.tsv' is or leads into the tables directory T"},
        {"data file is a table", "--tables T T/classes.tsv out.txt",
         "varisp: --tables T: holds the data file as classes.tsv"},
        {"report into the data file", "data.txt data.txt", "varisp: OUTPUTFILE 'data.txt' is the data file"},
        {"report into the data file through a link", "data.txt link.txt",
         "varisp: OUTPUTFILE 'link.txt' is the data file"},
        {"tables into a file", "--tables plain.txt data.txt out.txt",
         "varisp: --tables plain.txt: is not a directory"},
        {"tables under /proc", "--tables /proc/varisp-tables data.txt out.txt",
         "varisp: --tables /proc/varisp-tables: cannot be made"},
        {"tables over a read-only run.tsv", "--tables R data.txt out.txt",
         "varisp: --tables R: holds a read-only run.tsv"},
        {"tables where none can be made", "--tables plain.txt/T data.txt out.txt",
         "varisp: --tables plain.txt/T: cannot be made (Not a directory)"},
        {"report into a directory that is not there", "data.txt no-such/out.txt",
         "varisp: OUTPUTFILE 'no-such/out.txt' cannot be written (No such file or directory)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScratchDir dir;
        fs::copy_file(std::string(VARISP_EXAMPLES) + "/woodland.txt", dir.path("data.txt"));
        fs::create_directory(dir.path("T"));
        dir.write("T/run.tsv", "key\tvalue\nseed\t1\n");
        fs::copy_file(dir.path("data.txt"), dir.path("T/classes.tsv"));
        fs::create_symlink("data.txt", dir.path("link.txt"));
        dir.write("plain.txt", "a file\n");
        fs::create_directory(dir.path("R"));
        dir.write("R/run.tsv", "key\tvalue\n");
        fs::permissions(dir.path("R/run.tsv"), fs::perms::owner_read | fs::perms::group_read);
        dir.write("error.txt", "an earlier error\n");
        const auto before = files_in(dir, ".");
        const test::ProcessResult r = varisp(std::string("--quiet --permutations 99 --seed 1 ") + c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.errors.rfind(c.message, 0), 0u) << r.errors;
        EXPECT_EQ(std::count(r.errors.begin(), r.errors.end(), '\n'), 1) << r.errors;
        EXPECT_EQ(files_in(dir, "."), before);   // nothing written, error.txt untouched
        EXPECT_FALSE(dir.exists("out.txt"));
    }
}

// A table that cannot be written (the file size limit stands in for a full disk) fails the
// run and leaves the earlier set of tables whole: no new table beside an old run.tsv.
TEST(Outputs, AFailedWriteLeavesTheEarlierTablesWhole) {
    test::ScratchDir dir;
    fs::copy_file(std::string(VARISP_EXAMPLES) + "/woodland.txt", dir.path("data.txt"));
    ASSERT_EQ(varisp("--quiet --permutations 0 --seed 1 --tables T data.txt first.txt").status, 0);
    const auto before = files_in(dir, "T");
    ASSERT_EQ(before.size(), 5u);
    // moran.tsv of a run with types and tests is over 40 KB; the report stays below 32 KB.
    const test::ProcessResult r = test::run_command(
        "sh -c 'trap \"\" XFSZ; ulimit -f 64; exec " + std::string(VARISP_BINARY) +
            " --quiet --permutations 99 --by-type yes --seed 1 --tables T data.txt second.txt'",
        "");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.errors.find("cannot write the table"), std::string::npos) << r.errors;
    EXPECT_EQ(files_in(dir, "T"), before);   // the first run's tables, and nothing else
    // A report that cannot be written ends the run before any table.
    const test::ProcessResult full =
        varisp("--quiet --permutations 0 --seed 2 --tables T data.txt /dev/full");
    EXPECT_EQ(full.status, 1);
    EXPECT_NE(full.errors.find("error in writing"), std::string::npos) << full.errors;
    EXPECT_EQ(files_in(dir, "T"), before);
}

// With 499 permutations the meadow's biomass, class 2, has 487 permuted values below the
// observed I and 12 above: P = 1 - |488 - 13| / 500 = 25 / 500, exactly 0.05 in the tables;
// the report keeps its float arithmetic and prints 0.0500. Counting the data's arrangement
// on its side, p_perm = 2 (12 + 1) / 500 = 0.052.
TEST(Outputs, PValuesAreTheExactFractionsOfTheCounts) {
    test::ScratchDir dir;
    ASSERT_EQ(varisp("--quiet --permutations 499 --seed 1 --tables t " + std::string(VARISP_EXAMPLES) +
                     "/meadow.txt out.txt")
                  .status,
              0);
    std::istringstream in(dir.read("t/moran.tsv"));
    std::string line;
    std::getline(in, line);
    std::map<int, std::vector<std::string>> classes;   // biomass's Moran's I rows by class
    int tested = 0;
    while (std::getline(in, line)) {
        std::vector<std::string> cells;
        std::istringstream fields(line + "\t");
        for (std::string cell; std::getline(fields, cell, '\t');) cells.push_back(cell);
        if (cells[2] == "biomass" && cells[3] == "I") classes[std::stoi(cells[4])] = cells;
        // Every row: p_perm of 499 permutations at least 2/500 (the chi-square's, one-sided,
        // 1/500), Holm's adjustment not below it.
        if (cells[18].empty()) continue;
        ++tested;
        EXPECT_GE(std::stod(cells[19]), (cells[3] == "chisq" ? 1.0 : 2.0) / 500) << line;
        if (cells[3] == "I") {
            EXPECT_GE(std::stod(cells[20]), std::stod(cells[19])) << line;
        }
    }
    EXPECT_GT(tested, 100);
    ASSERT_TRUE(classes.count(2));
    const std::vector<std::string>& row = classes[2];
    EXPECT_EQ(row[9], "499");
    EXPECT_EQ(row[16], "0.976");   // 488 / 500
    EXPECT_EQ(row[17], "0.026");   // 13 / 500
    EXPECT_EQ(row[18], "0.05");
    EXPECT_LT(0.0499999, std::stod(row[18]));
    EXPECT_EQ(row[19], "0.052");
    // p_perm of every class from its one-sided counts (k + 1 out of 500; a P of 0 is k = 0),
    // and Holm over the row's classes from them as counts out of 500.
    std::vector<std::pair<long, int>> p;   // 500 p_perm, class
    for (const auto& [c, cells] : classes) {
        if (cells[18].empty()) continue;
        const auto k_plus_one = [](const std::string& cell) {
            const double v = std::stod(cell);
            return v == 0.0 ? 1L : std::lround(v * 500);
        };
        const long perm = std::min(500L, 2 * std::min(k_plus_one(cells[16]), k_plus_one(cells[17])));
        EXPECT_EQ(std::stod(cells[19]), double(perm) / 500.0) << "class " << c;
        p.emplace_back(perm, c);
    }
    std::sort(p.begin(), p.end());
    long running = 0;
    for (std::size_t j = 0; j < p.size(); ++j) {
        running = std::max(running, std::min(500L, long(p.size() - j) * p[j].first));
        EXPECT_EQ(std::stod(classes[p[j].second][20]), double(running) / 500.0) << "class " << p[j].second;
        EXPECT_GE(std::stod(classes[p[j].second][20]), std::stod(classes[p[j].second][19]));
    }
    // The report's P value of the same class.
    const std::string report = dir.read("out.txt");
    const std::size_t at = report.find("\nbiomass\t", report.find("P values of tests"));
    ASSERT_NE(at, std::string::npos);
    std::istringstream cells(report.substr(at + 1, report.find('\n', at + 1) - at - 1));
    std::string cell;
    for (int k = 0; k <= 2; ++k) std::getline(cells, cell, '\t');
    EXPECT_EQ(cell, "0.0500");
}

// Names in UTF-8 are cut to their 10 and 15 bytes on a character boundary, in the report and
// the tables alike, so both stay valid UTF-8.
TEST(Outputs, Utf8NamesAreCutOnACharacterBoundary) {
    test::ScratchDir dir;
    const std::string variable = "a\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9";   // a and six e-acute
    const std::string tree = "Fagus_sylvatic\xC3\xA9";                                  // 16 bytes
    dir.write("data.txt", "3\t2\t-9\t" + variable + "\tplain\n0\n" + tree + "\t0\t0\t1\t2\n" + tree +
                              "\t1\t0\t2\t3\nQuercus\t0\t2\t4\t1\nEND\n");
    ASSERT_EQ(varisp("--quiet --permutations 0 --seed 1 --matrices all --tables t data.txt out.txt").status,
              0);
    const std::string cut_variable = "a\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", cut_tree = "Fagus_sylvatic";
    const std::string report = dir.read("out.txt");
    EXPECT_NE(report.find("Name of variables: " + cut_variable + " plain"), std::string::npos);
    EXPECT_NE(report.find("\n" + cut_tree + "\t" + cut_tree + "\t1\t2\t"), std::string::npos);
    EXPECT_NE(dir.read("t/moran.tsv").find("\t" + cut_variable + "\tI\t"), std::string::npos);
    EXPECT_NE(dir.read("t/correlations.tsv").find("global\t" + cut_variable + "\tplain\t"),
              std::string::npos);
}

// The tables of a report: each header line that opens a Moran or P-value table, with the
// rows under it that have cells (a row cut short is its label alone).
std::vector<std::pair<std::string, std::vector<std::string>>> report_tables(const std::string& report) {
    std::vector<std::string> lines;
    std::istringstream in(report);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::vector<std::pair<std::string, std::vector<std::string>>> tables;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const bool moran = lines[i].rfind("variable\t", 0) == 0;
        const bool tests = i > 0 && lines[i - 1].rfind("P values of tests", 0) == 0;
        if (!moran && !tests) continue;
        tables.push_back({lines[i], {}});
        // Rows up to the first empty line; in the P values by type, past each analysis's title.
        for (std::size_t j = i + 1; j < lines.size(); ++j) {
            const bool title = j + 1 < lines.size() && lines[j + 1].rfind("Tests for", 0) == 0;
            if (lines[j].empty() && tests && title) {
                ++j;
                continue;
            }
            if (lines[j].empty()) break;
            if (lines[j].find('\t') != std::string::npos) tables.back().second.push_back(lines[j]);
        }
    }
    return tables;
}

// With no bounds and places shared (some, or every individual at one), every row of the Moran
// and P-value tables has one cell per column of its header, by type too; and classes.tsv
// names the first class, which holds the pairs at distance 0, as reaching down to 0.
TEST(Outputs, TheLayoutWithoutBoundsHasACellPerColumn) {
    struct Case {
        const char* name;
        const char* individuals;   // name, x, y, value lines
        const char* first_class;   // distance_range of class 1 ("" when there is no class)
    };
    const Case cases[] = {
        {"places shared", "a\t0\t0\t1\na\t0\t0\t2\nb\t1\t1\t3\nb\t1\t1\t5\na\t2\t2\t4\nb\t2\t2\t9\n",
         "[0, 2.82871]"},
        {"every individual at one place",
         "a\t0\t0\t1\na\t0\t0\t2\nb\t0\t0\t3\nb\t0\t0\t5\na\t0\t0\t4\nb\t0\t0\t9\n", ""},
    };
    for (const Case& c : cases) {
        for (const char* by_type : {"no", "yes"}) {
            SCOPED_TRACE(std::string(c.name) + ", by type " + by_type);
            test::ScratchDir dir;
            dir.write("data.txt", std::string("6\t1\t-9\tv\n0\n") + c.individuals + "END\n");
            const test::ProcessResult r =
                varisp(std::string("--quiet --permutations 99 --seed 1 --tables T --by-type ") + by_type +
                       " data.txt out.txt");
            ASSERT_EQ(r.status, 0) << r.errors;
            const auto tables = report_tables(dir.read("out.txt"));
            EXPECT_EQ(tables.size(), std::string(by_type) == "yes" ? 5u : 2u);
            for (const auto& [header, rows] : tables) {
                const auto cells = [](const std::string& line) {
                    return std::count(line.begin(), line.end(), '\t');
                };
                EXPECT_FALSE(rows.empty()) << header;
                for (const std::string& row : rows)
                    EXPECT_EQ(cells(row), cells(header)) << header << "\n" << row;
            }
            const std::string classes = dir.read("T/classes.tsv");
            const std::size_t first = classes.find('\n') + 1;
            const std::string row = classes.substr(first, classes.find('\n', first) - first);
            if (*c.first_class == '\0') {
                EXPECT_EQ(row, "");
            } else {
                EXPECT_NE(row.find(std::string("\t") + c.first_class + "\t"), std::string::npos) << row;
            }
        }
    }
}

}   // namespace
}   // namespace varisp
