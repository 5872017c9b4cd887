// The class table and Moran's I of the real program against a brute-force double
// computation: every pair counts in the class of its double distance, in the table and in
// the statistics alike, and every computed Moran's I is printed, however negative.
#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include <cmath>
#include <filesystem>
#include <sstream>

#include <gtest/gtest.h>

#include "brute_force.h"
#include "support.h"

namespace varisp {
namespace {

std::vector<std::string> cells_of(const std::string& line) {
    std::vector<std::string> cells;
    std::istringstream in(line);
    for (std::string cell; std::getline(in, cell, '\t');) cells.push_back(cell);
    return cells;
}

// The line of the report that starts with label, after the first occurrence of after.
std::string line_after(const std::string& report, const std::string& after, const std::string& label) {
    const std::size_t from = report.find(after);
    const std::size_t at = report.find("\n" + label, from);
    if (from == std::string::npos || at == std::string::npos) return "";
    return report.substr(at + 1, report.find('\n', at + 1) - at - 1);
}

struct ClassCase {
    const char* data;
    const char* why;
};

TEST(ClassConsistency, TableAndMoranUseTheDoubleDistanceOfEveryPair) {
    const ClassCase cases[] = {
        {"bound_on_pair.txt", "a pair exactly at the file bound 1.95, whose float distance is above it"},
        {"grid_equal_count.txt", "equal-count bounds (float values) on a 0.35 grid: ties at every bound"},
        {"outlier_pair.txt", "a class holding only two opposite outliers: I about -5.9"},
    };
    for (const ClassCase& c : cases) {
        SCOPED_TRACE(std::string(c.data) + ": " + c.why);
        test::ScratchDir dir;
        std::filesystem::copy_file(std::string(VARISP_TEST_DATA) + "/" + c.data, dir.path("data.txt"));
        const test::ProcessResult r = test::run_varisp("data.txt", "out.txt", "\n\n0\n0\n");
        ASSERT_EQ(r.status, 0);
        const std::string report = dir.read("out.txt");
        const test::Replay replay(test::load(dir.path("data.txt")), false);

        const std::vector<int> pairs = replay.pairs_per_class();
        const std::vector<std::string> table =
            cells_of(line_after(report, "\n\nDist classes", "Number of pairs"));
        ASSERT_EQ(int(table.size()), replay.C + 1);
        for (int k = 1; k <= replay.C; ++k)
            EXPECT_EQ(table[std::size_t(k)], std::to_string(pairs[std::size_t(k)])) << "class " << k;

        std::vector<double> x, y;
        for (const auto& p : replay.d.ind) x.push_back(p.x), y.push_back(p.y);
        const test::Stats observed = replay.statistics(x, y);
        const int nvar = replay.d.nvar;
        for (int row = nvar == 1 ? 0 : -2; row < nvar; ++row) {
            const std::string label = row == -2   ? "weighted averages"
                                      : row == -1 ? "unweighted averages"
                                                  : "";
            std::string line;
            if (row < 0) {
                line = line_after(report, "Moran's I statistics", label);
            } else {   // variable rows in file order after the two average rows
                std::istringstream in(report.substr(report.find("Moran's I statistics")));
                std::string l;
                for (int skip = 0; skip < 2 + (nvar == 1 ? 0 : 2) + row; ++skip) std::getline(in, l);
                std::getline(in, line);
            }
            SCOPED_TRACE(line);
            const std::vector<std::string> cells = cells_of(line);
            ASSERT_GE(int(cells.size()), replay.C + 1);
            for (int k = 1; k <= replay.C; ++k) {
                const double expected = observed.at(0).at(row).at(k);
                if (expected == test::kUndefined) {
                    EXPECT_EQ(cells[std::size_t(k)], "") << "class " << k;
                } else {
                    ASSERT_NE(cells[std::size_t(k)], "") << "class " << k << " expected " << expected;
                    // Printed to 4 decimals from a float class mean.
                    EXPECT_NEAR(std::stod(cells[std::size_t(k)]), expected, 1.5e-4) << "class " << k;
                }
            }
        }
    }
}

}   // namespace
}   // namespace varisp
