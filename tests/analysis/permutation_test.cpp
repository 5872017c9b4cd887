// The permutation report of the real program (fixed seed) against a brute-force replay: the
// same permutations drawn from the same generator, every statistic recomputed from scratch
// in double precision, and the P values formed from their definition.
#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/analysis.h"
#include "brute_force.h"
#include "engines/permute.h"
#include "numeric/random.h"
#include "support.h"

namespace varisp {
namespace {

using test::kUndefined;
using test::load;
using test::Replay;
using test::Stats;

// Different arrangements can give mathematically equal statistics; which side of the
// observed value each lands on is then decided by the last bits of the program's float
// sums, which a double replay cannot reproduce. Such cells are marked unknown ("?").
bool near_tie(double x, double observed) {
    return x != kUndefined && observed != kUndefined && x != observed &&
           std::fabs(x - observed) <= 1e-9 * std::max(1.0, std::fabs(observed));
}

// Two-sided P value of an observed value among permuted ones (undefined ones dropped).
double p_value(double observed, const std::vector<double>& perm) {
    std::vector<double> v;
    for (double x : perm)
        if (x != kUndefined) v.push_back(x);
    if (v.empty() || observed == kUndefined) return -99.99724578857422;
    const double m = double(v.size());
    double low = 0, high = 0;
    for (double x : v) low += x <= observed, high += x >= observed;
    const auto one = [m](double c) { return c == 0 ? 0.0 : c == m ? 1.0 : (c + 1) / (m + 1); };
    const double pl = one(low), pu = one(high);
    if (pl == 1.0 && pu == 1.0) return -99.99724578857422;
    return std::min(1.0, 1.0 - std::fabs(pl - pu));
}

double chi_p_value(const std::vector<std::map<int, double>>& series, int first, int C) {
    // series[0] observed, series[1..] permutations; the chi-square runs over the classes
    // first..C with the values each permutation stored (from 2 with shared places: class 1
    // comes from the other scheme's arrangements).
    std::vector<double> cm(std::size_t(C + 1), 0), cv(std::size_t(C + 1), 0);
    for (int c = first; c <= C; ++c) {
        double s = 0, q = 0;
        for (std::size_t p = 1; p < series.size(); ++p)
            if (series[p].at(c) != kUndefined) s += series[p].at(c), q += 1;
        if (q == 0) continue;
        cm[std::size_t(c)] = s / q;
        for (std::size_t p = 1; p < series.size(); ++p)
            if (series[p].at(c) != kUndefined)
                cv[std::size_t(c)] += std::pow(series[p].at(c) - cm[std::size_t(c)], 2) / q;
    }
    std::vector<double> chi;
    double observed = 0;
    for (std::size_t p = 0; p < series.size(); ++p) {
        double x = 0;
        bool any = false;
        for (int c = first; c <= C; ++c) {
            const double v = series[p].at(c);
            if (cv[std::size_t(c)] == 0 || v == kUndefined) continue;
            x += std::pow(v - cm[std::size_t(c)], 2) / cv[std::size_t(c)], any = true;
        }
        if (p == 0)
            observed = x;
        else if (any)
            chi.push_back(x);
    }
    if (chi.empty()) return -99.99724578857422;
    const double m = double(chi.size());
    double low = 0, high = 0;
    for (double x : chi) low += x <= observed, high += x >= observed;
    const auto one = [m](double c) { return c == 0 ? 0.0 : c == m ? 1.0 : (c + 1) / (m + 1); };
    return std::min(1.0, 1.0 - std::fabs(one(low) - one(high)));
}

// The P value table as the program prints it, from the replay.
std::string expected_table(const Replay& r, int seed, int nperm) {
    std::vector<double> x0, y0;
    for (const auto& p : r.d.ind) x0.push_back(p.x), y0.push_back(p.y);
    const Stats observed = r.statistics(x0, y0);
    std::vector<Stats> s1, s2;   // scheme 1 and scheme 2 statistics per permutation

    const test::Arrangements drawn = r.arrangements(seed, nperm);
    for (const test::Positions& at : drawn.individuals) s1.push_back(r.statistics(at.x, at.y));
    for (const test::Positions& at : drawn.groups) s2.push_back(r.statistics(at.x, at.y));
    const bool grouped = !drawn.groups.empty();

    std::string out;
    for (int a : r.by_type ? std::vector<int>{1, 2, 3, 4} : std::vector<int>{0}) {
        for (int row = r.d.nvar == 1 ? 0 : -2; row < r.d.nvar; ++row) {
            std::string line = "row " + std::to_string(a) + " " + std::to_string(row);
            std::vector<std::map<int, double>> series{observed.at(a).at(row)};
            for (int p = 0; p < nperm; ++p) {
                std::map<int, double> values = s1[std::size_t(p)].at(a).at(row);
                if (grouped) {   // scheme 1 tests class 1 only, scheme 2 everything else
                    for (auto& [c, v] : values)
                        if (c != 1) v = s2[std::size_t(p)].at(a).at(row).at(c);
                }
                series.push_back(values);
            }
            const auto column = [&](int c) {
                std::vector<double> perm;
                for (int p = 1; p <= nperm; ++p) perm.push_back(series[std::size_t(p)].at(c));
                for (double x : perm)
                    if (near_tie(x, series[0].at(c))) return std::string("\t?");
                char cell[32];
                std::snprintf(cell, sizeof cell, "\t%.4f", p_value(series[0].at(c), perm));
                return std::string(cell);
            };
            for (int c = 1; c <= r.C; ++c) line += column(c);
            line += "\t";
            for (int c = -7; c <= -4; ++c) line += column(c);
            char cell[32];
            const int first = grouped ? 2 : 1;
            std::snprintf(cell, sizeof cell, "\t%.4f",
                          r.C - first >= 1 ? chi_p_value(series, first, r.C) : -99.99724578857422);
            out += line + cell + "\n";
        }
    }
    return out;
}

// The program's P value rows, relabelled like expected_table (variables of constant
// variance would end after their label; these data sets have none).
std::string program_table(const std::string& report, bool by_type, const std::vector<std::string>& varname) {
    std::string block = report.substr(report.find("\n\nP values of tests"));
    block = block.substr(0, std::min(block.find("\n\nIntraclass"), block.find("\n\nGlobal")));
    std::istringstream in(block);
    std::string line, out;
    int a = by_type ? 0 : -1, row = 0;
    const auto is_row = [&](const std::string& label) {
        if (label == "weighted averages" || label == "unweighted averages") return true;
        for (const std::string& name : varname) {
            if (label == name) return true;
        }
        return false;
    };
    while (std::getline(in, line)) {
        if (line.rfind("Tests for", 0) == 0) {
            ++a;
            row = -2;
            continue;
        }
        const std::size_t tab = line.find('\t');
        if (tab == std::string::npos || !is_row(line.substr(0, tab))) continue;
        if (line.rfind("weighted", 0) == 0) row = -2;
        out += "row " + std::to_string(by_type ? a : 0) + " " + std::to_string(row) + line.substr(tab) + "\n";
        ++row;
    }
    return out;
}

TEST(PermutationTests, ReportAgreesWithABruteForceReplay) {
    struct Case {
        const char* data;
        const char* answers;
        bool by_type;
        int nperm;
        int seed;
        bool grouped;
    };
    const Case cases[] = {
        {"mixed.txt", "\n\nn\n200\n0\n", false, 200, 4321, true},
        {"mixed.txt", "\n\ny\n40\n0\n", true, 40, 77, true},
        // Permuted pairs land on a distance equal to a class bound (1.95) or to a float
        // equal-count bound: classed by their double distance, as in the class table.
        {"bound_on_pair.txt", "\n\n200\n0\n", false, 200, 99, true},
        {"grid_equal_count.txt", "\n\n100\n0\n", false, 100, 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.data) + " " + c.answers);
        test::ScratchDir dir;
        std::filesystem::copy_file(std::string(VARISP_TEST_DATA) + "/" + c.data, dir.path("data.txt"));
        const test::ProcessResult r = test::run_command(
            std::string(VARISP_SEEDED_BINARY) + " " + std::to_string(c.seed) + " data.txt out.txt",
            c.answers);
        ASSERT_EQ(r.status, 0);
        const std::string report = dir.read("out.txt");
        const Replay replay(load(dir.path("data.txt")), c.by_type);
        const std::string expected = expected_table(replay, c.seed, c.nperm);
        std::string actual = program_table(report, c.by_type, replay.d.varname);
        // Cells the replay cannot decide take the program's value; there must be few.
        int unknown = 0;
        for (std::size_t at = 0; (at = expected.find("\t?", at)) != std::string::npos; ++at, ++unknown) {
            const std::size_t end = actual.find_first_of("\t\n", at + 1);
            actual.replace(at, end - at, "\t?");
        }
        EXPECT_LE(unknown, 2);
        EXPECT_EQ(actual, expected);
        // Progress: 20 numbers per scheme; the scheme of groups where locations are shared.
        EXPECT_NE(r.console.find("\nPermutations of individuals\n"), std::string::npos);
        EXPECT_EQ(r.console.find("\nPermutations of groups\n") != std::string::npos, c.grouped);
        EXPECT_NE(r.console.find(std::to_string(c.nperm / 20) + " " + std::to_string(2 * (c.nperm / 20))),
                  std::string::npos);
    }
}

TEST(PermutationTests, OnlyCountsFrom40To10000RunTheTests) {
    struct Case {
        const char* answer;
        bool tests;
    };
    const Case cases[] = {{"39", false}, {"10001", false}, {"20", false}, {"40", true}, {"10000", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        test::ScratchDir dir;
        std::filesystem::copy_file(std::string(VARISP_TEST_DATA) + "/mixed.txt", dir.path("data.txt"));
        const test::ProcessResult r =
            test::run_command(std::string(VARISP_SEEDED_BINARY) + " 5 data.txt out.txt",
                              std::string("\n\nn\n") + c.answer + "\n0\n");
        EXPECT_EQ(r.status, 0);
        const std::string report = dir.read("out.txt");
        EXPECT_NE(report.find("Global correlation"), std::string::npos);
        if (!c.tests) {
            EXPECT_EQ(report.find("P values"), std::string::npos);
            EXPECT_EQ(r.console.find("Permutations of"), std::string::npos);
        } else {
            EXPECT_NE(report.find(std::string("after ") + c.answer + " random permutations"),
                      std::string::npos);
            EXPECT_NE(r.console.find(std::string(" ") + c.answer + "\nPermutations of groups\n"),
                      std::string::npos);
        }
    }
}

TEST(PermutationTests, DrawsStayWithinTheirType) {
    test::ScratchDir dir;
    std::filesystem::copy_file(std::string(VARISP_TEST_DATA) + "/mixed.txt", dir.path("data.txt"));
    const Dataset data = read_datafile(dir.path("data.txt"));
    const Design design = make_design(data, true);
    Generator ranstate = seeded_generator(5);
    std::vector<int> who(std::size_t(data.nind));
    IndividualDraw individuals = make_individual_draw(design);
    GroupDraw groups = make_group_draw(data, design);
    // Seven locations; (5, 0) and (8, 8) hold individuals of both types: one group in each
    // type's list, so 4 groups of type 1 and 5 of type 2.
    EXPECT_EQ(data.nloc, 7);
    EXPECT_EQ(groups.groups.nloc[1], 4);
    EXPECT_EQ(groups.groups.nloc[2], 5);
    for (int p = 0; p < 200; ++p) {
        draw_individuals(design, individuals, ranstate, who.data());
        for (int i = 0; i < data.nind; ++i) EXPECT_EQ(data.indtype[who[std::size_t(i)]], data.indtype[i]);
        draw_groups(design, groups, ranstate, who.data());
        for (int i = 0; i < data.nind; ++i) {
            // The location individual i moves to held an individual of i's type.
            const int w = who[std::size_t(i)];
            bool same_type_there = false;
            for (int k = 0; k < data.nind; ++k) {
                same_type_there |= data.xcoord[k] == data.xcoord[w] && data.ycoord[k] == data.ycoord[w] &&
                                   data.indtype[k] == data.indtype[i];
            }
            EXPECT_TRUE(same_type_there) << "individual " << i;
        }
    }
}

}   // namespace
}   // namespace varisp
