// varisp-plot: reports of the end-to-end fixtures read back, markers filled where P < 0.05,
// and the tool's errors.
#include <filesystem>
#include <regex>

#include <gtest/gtest.h>

#include "plot/report_parser.h"
#include "plot/svg.h"
#include "support.h"

namespace varisp::plot {
namespace {

const std::string kExpected = std::string(VARISP_TEST_DATA) + "/../e2e/expected/";

const Series& find(const Analysis& a, const std::string& label) {
    for (const Series& s : a.series) {
        if (s.label == label) return s;
    }
    ADD_FAILURE() << "no row " << label;
    return a.series.front();
}

TEST(PlotParser, RunWithoutTypesOrPValues) {
    const auto runs = parse_report(test::read_file(kExpected + "oaks_all.txt"));
    ASSERT_EQ(runs.size(), 1u);
    const RunReport& run = runs[0];
    EXPECT_EQ(run.inputfile, "data.txt");
    EXPECT_EQ(run.nperm, 0);
    EXPECT_TRUE(run.complete);
    ASSERT_EQ(run.analyses.size(), 1u);
    const Analysis& a = run.analyses[0];
    EXPECT_TRUE(a.intragroup);
    EXPECT_EQ(a.meandist, (std::vector<double>{0.0, 5.32, 13.85}));
    ASSERT_EQ(a.series.size(), 4u);
    EXPECT_TRUE(find(a, "weighted averages").average);
    EXPECT_FALSE(find(a, "height").average);
    EXPECT_EQ(find(a, "height").moran[1], 0.4288);
    EXPECT_FALSE(find(a, "weight").moran[0].has_value());   // undefined: a gap
    EXPECT_EQ(find(a, "weight").moran[2], -0.0714);
    EXPECT_TRUE(find(a, "height").pvalue.empty());
}

TEST(PlotParser, RunWithTypesAndSeveralRunsInOneFile) {
    const std::string two =
        test::read_file(kExpected + "oaks_types.txt") + test::read_file(kExpected + "line_one_variable.txt");
    const auto runs = parse_report(two);
    ASSERT_EQ(runs.size(), 2u);
    ASSERT_EQ(runs[0].analyses.size(), 4u);
    EXPECT_EQ(runs[0].analyses[0].title, "Analysis within type 'oakA'");
    EXPECT_EQ(runs[0].analyses[3].title, "Analysis between types ('oakA' and 'oakB')");
    EXPECT_TRUE(runs[0].complete);
    // One variable: no average rows.
    ASSERT_EQ(runs[1].analyses.size(), 1u);
    ASSERT_EQ(runs[1].analyses[0].series.size(), 1u);
    EXPECT_EQ(runs[1].analyses[0].series[0].label, "size");
    EXPECT_FALSE(runs[1].analyses[0].intragroup);
}

// The markers of an SVG: label, class, filled.
std::vector<std::tuple<std::string, int, bool>> markers(const std::string& svg) {
    std::vector<std::tuple<std::string, int, bool>> out;
    const std::regex re(
        "class=\"marker\" data-label=\"([^\"]*)\" data-class=\"([0-9]+)\" data-filled=\"([01])\"");
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), re); it != std::sregex_iterator(); ++it) {
        out.emplace_back((*it)[1].str(), std::stoi((*it)[2].str()), (*it)[3].str() == "1");
    }
    return out;
}

TEST(PlotSvg, MarkersAreFilledWhereThePValueIsBelowFivePercent) {
    test::ScratchDir dir;
    std::filesystem::copy_file(std::string(VARISP_EXAMPLES) + "/woodland.txt", dir.path("data.txt"));
    for (const char* answers : {"\n\nn\n200\n0\n", "\n\ny\n200\n0\n"}) {
        SCOPED_TRACE(answers);
        std::filesystem::remove(dir.path("out.txt"));
        ASSERT_EQ(
            test::run_command(std::string(VARISP_SEEDED_BINARY) + " 99 data.txt out.txt", answers).status, 0);
        const auto runs = parse_report(dir.read("out.txt"));
        ASSERT_EQ(runs.size(), 1u);
        const RunReport& run = runs[0];
        EXPECT_EQ(run.nperm, 200);
        const auto all = markers(render_svg(run));
        // Panel by panel, row by row, class by class: one marker per defined Moran's I,
        // filled exactly where the report's two-sided P value is below 0.05.
        std::size_t m = 0;
        int filled = 0;
        for (const Analysis& a : run.analyses) {
            for (const Series& s : a.series) {
                ASSERT_EQ(s.pvalue.size(), s.moran.size()) << s.label;
                for (std::size_t c = 0; c < s.moran.size(); ++c) {
                    if (!s.moran[c]) continue;
                    ASSERT_LT(m, all.size());
                    const auto& [label, cls, is_filled] = all[m++];
                    EXPECT_EQ(label, s.label);
                    EXPECT_EQ(cls, int(c) + 1);
                    EXPECT_EQ(is_filled,
                              s.pvalue[c].has_value() && *s.pvalue[c] >= 0.0 && *s.pvalue[c] < 0.05);
                    filled += is_filled;
                }
            }
        }
        EXPECT_EQ(m, all.size());
        EXPECT_GT(filled, 0) << "the example has spatial structure";
        EXPECT_LT(std::size_t(filled), all.size());
    }
}

TEST(PlotSvg, NiceTicks) {
    EXPECT_EQ(nice_ticks(0, 13.85, 6), (std::vector<double>{0, 5, 10, 15}));
    EXPECT_EQ(nice_ticks(-0.33, 0.5, 6), (std::vector<double>{-2 * 0.2, -0.2, 0, 0.2, 2 * 0.2, 3 * 0.2}));
    EXPECT_EQ(nice_ticks(0, 1, 4), (std::vector<double>{0, 0.5, 1}));
}

TEST(PlotTool, WritesWellFormedSvgAndRefusesBadInput) {
    test::ScratchDir dir;
    const std::string tool = VARISP_PLOT_BINARY;
    dir.write("report.txt", test::read_file(kExpected + "oaks_all.txt") +
                                test::read_file(kExpected + "grove_matrices_2.txt"));
    auto r = test::run_command(tool + " report.txt", "");
    EXPECT_EQ(r.status, 0) << r.console;
    ASSERT_TRUE(dir.exists("report.svg"));
    EXPECT_EQ(test::run_command("xmllint --noout report.svg", "").status, 0) << "xmllint must be installed";
    r = test::run_command(tool + " report.txt --run 0", "");
    EXPECT_EQ(r.console, "1\tdata.txt\n2\tdata.txt\n");
    EXPECT_EQ(test::run_command(tool + " report.txt --run 1 -o first.svg", "").status, 0);
    EXPECT_NE(dir.read("first.svg"), dir.read("report.svg"));

    struct Bad {
        const char* name;
        std::string file;
        const char* args;
        const char* message;
    };
    const std::string cut = test::read_file(kExpected + "oaks_all.txt").substr(0, 400);
    const Bad bad[] = {
        {"not a report", "just some text\n", "",
         "varisp-plot: bad.txt is not a varisp report (no run found)\n"},
        {"run out of range", test::read_file(kExpected + "oaks_all.txt"), " --run 3",
         "varisp-plot: run 3 does not exist: bad.txt holds 1 run(s)\n"},
        {"cut short", cut, "", "varisp-plot: run 1 of bad.txt stopped before its results tables\n"},
        {"binary", std::string("\0\xff\x01garbage", 11), "",
         "varisp-plot: bad.txt is not a varisp report (no run found)\n"},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        dir.write("bad.txt", b.file);
        r = test::run_command(tool + " bad.txt" + b.args, "");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.errors, b.message);   // one line on standard error
        EXPECT_EQ(r.console, "");
    }
    EXPECT_EQ(test::run_command(tool + " absent.txt", "").status, 1);
}

}   // namespace
}   // namespace varisp::plot
