// End-to-end: the real binary on data files with the answers on standard input; the whole
// output file, error.txt, the console and the exit status are checked.
#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "support.h"

namespace varisp {
namespace {

namespace fs = std::filesystem;
const std::string kData = VARISP_TEST_DATA;
const std::string kExpected = std::string(VARISP_TEST_DATA) + "/../e2e/expected/";

// The console shows the report plus the prompts, which never reach the output file.
std::string without_prompts(std::string console) {
    const std::string prompts[] = {
        "\nCheck the values and press Return to continue, or Ctrl+c to stop",
        "\n\nEnter the number of resamplings used for permutation tests (40<= <=10000): ",
        "\nDo you wish matrices of pairwise correlation coefficients\n\t('0'= no, '1'= only for averages, "
        "'2'= for each variable)? ",
    };
    for (const std::string& p : prompts) {
        for (std::size_t at; (at = console.find(p)) != std::string::npos;) console.erase(at, p.size());
    }
    // The seed and what the answer of permutations means: one line each.
    for (const std::string line :
         {"\nseed: ", "\nno permutation test will run: ", " permutations will run"}) {
        const std::size_t at = console.find(line);
        if (at == std::string::npos) continue;
        const std::size_t from = line[0] == '\n' ? at : console.rfind('\n', at);
        console.erase(from, console.find('\n', at + 1) - from);
    }
    // The permutation headers and their progress numbers (" 2 4 ... 40").
    for (const std::string header : {"\nPermutations of individuals\n", "\nPermutations of groups\n"}) {
        const std::size_t at = console.find(header);
        if (at == std::string::npos) continue;
        std::size_t end = at + header.size();
        while (end < console.size() && console[end] == ' ' && end + 1 < console.size() &&
               std::isdigit(static_cast<unsigned char>(console[end + 1]))) {
            ++end;
            while (end < console.size() && std::isdigit(static_cast<unsigned char>(console[end]))) ++end;
        }
        console.erase(at, end - at);
    }
    const std::size_t types = console.find("\nThere are two types of individuals:");
    if (types != std::string::npos) {
        const std::string tail = "(y/n)? ";
        console.erase(types, console.find(tail, types) + tail.size() - types);
    }
    return console;
}

// Compares with tests/e2e/expected/NAME; VARISP_UPDATE_EXPECTED=1 rewrites the file
// (every rewritten file must be checked by hand or against an independent computation).
void expect_matches(const std::string& name, const std::string& actual) {
    const std::string path = kExpected + name;
    // Any value of the variable counts, even an empty one. The temporary stream closes at the end
    // of this statement, so the file is complete before it is read back below, and an updating run
    // compares the text with itself.
    if (std::getenv("VARISP_UPDATE_EXPECTED") != nullptr) std::ofstream(path, std::ios::binary) << actual;
    EXPECT_EQ(actual, test::read_file(path)) << "expected file " << path;
}

struct ReportCase {
    // Serves both as the trace label and, with ".txt" added, as the name of the expected file.
    const char* name;
    const char* data;   // under tests/data, or examples/ with a leading '@'
    // One line per answer, in the order asked: Return at two pauses, y or n only where the data
    // hold two types, the number of permutations, the matrices choice. So "\n\nn\n0\n0\n" pools
    // the types and asks for neither tests nor matrices.
    const char* answers;
};

TEST(EndToEnd, WholeReports) {
    // The answers 39 and 10001 lie just outside the 40 to 10000 the prompt names, and 3 is no
    // matrices choice; the expected files pin what the program does with them.
    const ReportCase cases[] = {
        {"oaks_all", "@oaks.txt", "\n\nn\n0\n0\n"},
        {"oaks_types", "@oaks.txt", "\n\ny\n0\n0\n"},
        {"grove_matrices_1", "grove.txt", "\n\n0\n1\n"},
        {"grove_matrices_2", "grove.txt", "\n\n0\n2\n"},
        {"grove_matrices_3", "grove.txt", "\n\n39\n3\n"},
        {"line_one_variable", "line.txt", "\n\n10001\n1\n"},
        // Everyone at one place and no bound: no class at all, yet permutations asked for
        // (found by the fuzzer: the specified engine read past its class counts).
        {"one_place_permuted", "one_place.txt", "\n\n40\n0\n"},
        // A variable with one value (empty mean and variance, name alone) and one constant
        // within type A but not within type B.
        {"sparse_types", "sparse.txt", "\n\ny\n0\n0\n"},
    };
    for (const ReportCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScratchDir dir;
        const std::string source =
            c.data[0] == '@' ? std::string(VARISP_EXAMPLES) + "/" + (c.data + 1) : kData + "/" + c.data;
        // The report echoes its file names, so every case runs under the same data.txt and
        // out.txt; the expected text then depends on neither the source name nor the scratch
        // directory.
        fs::copy_file(source, dir.path("data.txt"));
        const test::ProcessResult result = test::run_varisp("data.txt", "out.txt", c.answers);
        EXPECT_EQ(result.status, 0);
        const std::string report = dir.read("out.txt");
        expect_matches(std::string(c.name) + ".txt", report);
        EXPECT_EQ(dir.read("error.txt"), "");
        // Compared as a whole, so text that reaches only the console or only the file fails,
        // unless it is one of the prompts removed above.
        EXPECT_EQ(without_prompts(result.console), report);
    }
}

TEST(EndToEnd, ReportsAccumulateInTheOutputFile) {
    test::ScratchDir dir;
    fs::copy_file(std::string(VARISP_EXAMPLES) + "/oaks.txt", dir.path("data.txt"));
    test::run_varisp("data.txt", "out.txt", "\n\nn\n0\n0\n");
    const std::string first = dir.read("out.txt");
    test::run_varisp("data.txt", "out.txt", "\n\nn\n0\n0\n");
    // Exact doubling shows that the second run appends without touching the first report. It also
    // needs two equal reports, which holds here because no permutations are drawn.
    EXPECT_EQ(dir.read("out.txt"), first + first);
}

// Without file names, qin.txt and qout.txt (one name alone is a usage error: see the mistakes).
TEST(EndToEnd, DefaultFileNames) {
    test::ScratchDir dir;
    fs::copy_file(std::string(VARISP_EXAMPLES) + "/oaks.txt", dir.path("qin.txt"));
    const test::ProcessResult r = test::run_command(std::string(VARISP_BINARY), "\n\nn\n0\n0\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(dir.read("qout.txt").find("Inputfile : \"qin.txt\"\nOutputfile : \"qout.txt\""),
              std::string::npos);
}

TEST(EndToEnd, MalformedFilesStopWithTheirMessageAndLeaveTheReportAlone) {
    const std::string corpus = kData + "/malformed";
    int files = 0;
    for (const auto& entry : fs::directory_iterator(corpus)) {
        // Each .txt file has an .err file beside it with the exact message; the .err files are
        // passed over here.
        if (entry.path().extension() != ".txt") continue;
        ++files;
        SCOPED_TRACE(entry.path().filename().string());
        test::ScratchDir dir;
        fs::copy_file(entry.path(), dir.path("data.txt"));
        // Has no final line feed, so even a single character appended by the failing run would
        // show.
        const std::string earlier = "\nan earlier run's report\tkept as it is";
        dir.write("out.txt", earlier);
        // The comparison with the whole expected message below also proves that this old text was
        // replaced, not appended to.
        dir.write("error.txt", "stale text of an earlier run");
        const test::ProcessResult r = test::run_varisp("data.txt", "out.txt", "\n\n0\n0\n");
        // replace_extension changes the path it is called on, and the entry's own path is const,
        // hence the copy.
        std::string expected = test::read_file(fs::path(entry.path()).replace_extension(".err").string());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(dir.read("error.txt"), expected);
        EXPECT_EQ(r.console, expected);
        EXPECT_EQ(dir.read("out.txt"), earlier);
    }
    // An empty corpus would otherwise pass without checking anything.
    EXPECT_GT(files, 0);
}

TEST(EndToEnd, UnreadableInputs) {
    {
        test::ScratchDir dir;
        fs::create_directory(dir.path("folder"));
        const test::ProcessResult r = test::run_varisp("folder", "out.txt", "");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(dir.read("error.txt"), "\ncannot read line 1 from file folder");
    }
    {
        test::ScratchDir dir;
        const test::ProcessResult r = test::run_varisp("absent.txt", "out.txt", "");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(dir.read("error.txt"), "\ncannot open inputfile absent.txt");
        EXPECT_FALSE(dir.exists("out.txt"));
    }
}

// An output file that cannot be made is refused before anything is written, as the other
// files at risk are: one line naming it and the system's reason, exit status 2, error.txt as
// it was.
TEST(EndToEnd, UnwritableOutputFileStopsTheRun) {
    test::ScratchDir dir;
    fs::copy_file(std::string(VARISP_EXAMPLES) + "/oaks.txt", dir.path("data.txt"));
    dir.write("error.txt", "an earlier error\n");
    const test::ProcessResult r = test::run_varisp("data.txt", "no-such-dir/out.txt", "\n\nn\n0\n0\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.console, "");
    EXPECT_EQ(r.errors,
              "varisp: OUTPUTFILE 'no-such-dir/out.txt' cannot be written (No such file or directory) (try "
              "varisp --help)\n");
    EXPECT_EQ(dir.read("error.txt"), "an earlier error\n");
}

TEST(EndToEnd, WindowsLineEndsByteOrderMarkAndTrailingTabsReadAsTheSameData) {
    test::ScratchDir dir;
    std::string unix_text = test::read_file(std::string(VARISP_EXAMPLES) + "/oaks.txt"),
                windows = "\xEF\xBB\xBF";
    for (char ch : unix_text) windows += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    dir.write("data.txt", windows + "\r\n\t\r\n");   // and a blank line after END
    const test::ProcessResult r = test::run_varisp("data.txt", "out.txt", "\n\nn\n0\n0\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(dir.read("out.txt"), test::read_file(kExpected + "oaks_all.txt"));

    // Trailing tabs after the last field of every line are ignored too.
    std::string tabbed;
    for (char ch : unix_text) tabbed += ch == '\n' ? std::string("\t\t\n") : std::string(1, ch);
    dir.write("data.txt", tabbed);
    // Reports are appended, so without this the file would hold two of them and could not equal
    // the expected one.
    std::filesystem::remove(dir.path("out.txt"));
    EXPECT_EQ(test::run_varisp("data.txt", "out.txt", "\n\nn\n0\n0\n").status, 0);
    EXPECT_EQ(dir.read("out.txt"), test::read_file(kExpected + "oaks_all.txt"));
}

TEST(EndToEnd, EndOfInputAtThePausesAndQuestionsCompletesWithoutTests) {
    test::ScratchDir dir;
    fs::copy_file(std::string(VARISP_EXAMPLES) + "/oaks.txt", dir.path("data.txt"));
    const std::string long_word(100000, 'y');
    // Input ends at the first pause, at the second, at the first question, or inside a very long
    // answer without a line feed. The explicit std::string elements give the braced list the
    // single type it needs.
    for (const std::string& input :
         {std::string(), std::string("\n"), std::string("\n\n"), "\n\n" + long_word}) {
        std::filesystem::remove(dir.path("out.txt"));
        const test::ProcessResult r = test::run_varisp("data.txt", "out.txt", input);
        EXPECT_EQ(r.status, 0);
        const std::string report = dir.read("out.txt");
        EXPECT_EQ(report.find("P values"), std::string::npos);
        // Without the long word the run is the one answered n, 0, 0.
        if (input.size() < 3) {
            // End of input thus counts as n, 0 and 0. The long word is left out because this test
            // fixes only that it leads to no tests.
            EXPECT_EQ(report, test::read_file(kExpected + "oaks_all.txt"));
        }
    }
}

TEST(EndToEnd, ErrorFileThatCannotBeCreated) {
    test::ScratchDir dir;
    // A directory holding the name makes opening error.txt for writing fail.
    fs::create_directory(dir.path("error.txt"));
    // Declares one individual, below the minimum of two, so the run has an error to record.
    dir.write("data.txt", "1\t1\t-9\tv\n0\n");
    const test::ProcessResult r = test::run_varisp("data.txt", "out.txt", "");
    EXPECT_EQ(r.status, 1);
    const std::string message = "\nNumber of individuals=1 is lower than min allowed=2";
    // The message still reaches the console first; the failure to write it then quotes it a second
    // time.
    EXPECT_EQ(r.console, message + "error in writing " + message + " : cannot open file");
}

TEST(EndToEnd, ExtremeNumbersNeverPrintNaNOrInfinity) {
    test::ScratchDir dir;
    fs::copy_file(kData + "/extreme.txt", dir.path("data.txt"));
    // Both answers to the type question, each with the fewest permutations accepted and matrices
    // for each variable, so the scan covers as many kinds of output as possible.
    for (const char* answers : {"\n\ny\n40\n2\n", "\n\nn\n40\n2\n"}) {
        SCOPED_TRACE(answers);
        std::filesystem::remove(dir.path("out.txt"));
        const test::ProcessResult r = test::run_varisp("data.txt", "out.txt", answers);
        EXPECT_EQ(r.status, 0);
        const std::string report = dir.read("out.txt");
        // No cell or word of the report is a NaN or an infinity, in any spelling printf has.
        for (std::size_t start = 0; start < report.size();) {
            // At the last cell the search returns npos; capping it at the size lets start step
            // past the end. Uncapped, npos + 1 would wrap to 0 and the scan would begin again.
            const std::size_t end = std::min(report.find_first_of("\t\n ", start), report.size());
            std::string cell = report.substr(start, end - start);
            for (char& ch : cell) ch = char(std::tolower(static_cast<unsigned char>(ch)));
            // Drops one sign after lowering the case, so "-NaN" and "+inf" become "nan" and "inf"
            // for the test below.
            if (!cell.empty() && (cell[0] == '-' || cell[0] == '+')) cell.erase(0, 1);
            EXPECT_TRUE(cell != "nan" && cell != "inf" && cell != "infinity") << cell << " in\n" << report;
            start = end + 1;
        }
        // Makes sure the matrices were printed, so that the scan above really covered them.
        EXPECT_NE(report.find("\n\nPairwise correlation coefficients\n"), std::string::npos);
    }
}

TEST(EndToEnd, MatricesAfterPermutationsShowTheRealDistances) {
    test::ScratchDir dir;
    fs::copy_file(kData + "/grove.txt", dir.path("data.txt"));
    // Cuts out the distance matrix alone, up to the next matrix heading, because the rest of the
    // two reports differs by file name and P values.
    const auto distances = [](const std::string& report) {
        const std::size_t from = report.find("\n\nMatrix of spatial distances\n");
        return report.substr(from, report.find("\n\nMatrix of pairwise", from) - from);
    };
    ASSERT_EQ(test::run_varisp("data.txt", "plain.txt", "\n\n0\n2\n").status, 0);
    ASSERT_EQ(test::run_varisp("data.txt", "permuted.txt", "\n\n40\n2\n").status, 0);
    const std::string plain = dir.read("plain.txt"), permuted = dir.read("permuted.txt");
    // Without P values no permutation would have run, and equal distances would prove nothing.
    ASSERT_NE(permuted.find("P values"), std::string::npos);
    EXPECT_EQ(distances(permuted), distances(plain));
    // The list: one line per pair, N(N-1)/2 = 21 for 7 individuals.
    const std::string list = plain.substr(plain.find("\nName i\tName j"));
    // The text starts at the line feed before the heading and runs to the end of the report: 1 for
    // that line feed and one before each of the 7 x 6 / 2 = 21 pairs, with none after the last.
    EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 1 + 21);
}

}   // namespace
}   // namespace varisp
