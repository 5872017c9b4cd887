// Geary's c, the permutations' spread and the analytic tests of I and c, in the tables of a
// run, against a replay in double precision written from the definitions: c and the
// moments from a weight matrix per class and the general formulas of Cliff and Ord, every
// permuted c from the same arrangements recomputed from scratch, and the moments under
// randomization against the exact moments over every permutation of a small data set.
#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "brute_force.h"
#include "support.h"
#include "varisp.h"

namespace varisp {
namespace {

using test::ClassGeary;
using test::kUndefined;
using test::Replay;

// A data file: n individuals (at most 100) on a 10 x 10 grid of whole coordinates, each at a
// place of its own or, when `shared`, in runs that share a place; values are multiples of 1/8 (the same as
// floats and doubles). missing[k] individuals of variable k get the missing value -9; a variable with
// missing[k] < 0 is constant. With `typed`, the individuals are named A and B in turn (two types).
std::string data_file(int n, bool shared, const std::vector<int>& missing, const std::string& classes,
                      unsigned seed, bool typed = false) {
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> coord(0, 9), value(-40, 80), pick(0, 99);
    std::ostringstream out;
    out << n << '\t' << missing.size() << "\t-9";
    for (std::size_t k = 0; k < missing.size(); ++k) out << "\tv" << k;
    out << '\n' << classes << '\n';
    std::vector<std::vector<bool>> gap(missing.size(), std::vector<bool>(std::size_t(n), false));
    for (std::size_t k = 0; k < missing.size(); ++k) {
        for (int left = missing[k]; left > 0;) {
            const auto i = std::size_t(gen() % unsigned(n));
            if (!gap[k][i]) gap[k][i] = true, --left;
        }
    }
    std::vector<int> places(100);   // without shared places, distinct grid points
    for (int p = 0; p < 100; ++p) places[std::size_t(p)] = p;
    std::shuffle(places.begin(), places.end(), gen);
    int x = 0, y = 0;
    for (int i = 0; i < n; ++i) {
        if (!shared) {
            x = places[std::size_t(i)] % 10, y = places[std::size_t(i)] / 10;
        } else if (i == 0 || pick(gen) < 60) {
            x = coord(gen), y = coord(gen);
        }
        out << (typed && i % 2 == 1 ? "B\t" : "A\t") << x << '\t' << y;
        for (std::size_t k = 0; k < missing.size(); ++k) {
            const double v = missing[k] < 0 ? 2.5 : value(gen) / 8.0;
            out << '\t';
            if (gap[k][std::size_t(i)])
                out << -9;
            else
                out << v;
        }
        out << '\n';
    }
    out << "END\n";
    return out.str();
}

RunResult run(const std::string& path, int nperm, int seed, bool extra = true, bool by_type = false) {
    const DatasetPtr data = read_dataset(path);
    const ClassesPtr classes = make_classes(*data, ClassDefinition{});
    Options options;
    options.permutations = nperm;
    options.seed = seed;
    options.threads = 2;
    options.by_type = by_type;
    options.extra_statistics = extra;
    return analyse(*data, *classes, options);
}

// The cells of one table row by column name.
struct Row {
    const Table* table;
    std::size_t r;
    double number(const char* column) const { return table->find(column)->number[r]; }
    const std::string& text(const char* column) const { return table->find(column)->text[r]; }
};
// The row of variable `variable`, statistic `statistic`, class c of the analysis over all.
Row find_row(const Table& t, const std::string& variable, const char* statistic, int c) {
    for (std::size_t r = 0; r < t.rows(); ++r) {
        const Row row{&t, r};
        if (row.text("analysis") == "all" && row.text("variable") == variable &&
            row.text("statistic") == statistic && row.number("class") == c)
            return row;
    }
    ADD_FAILURE() << "no row " << variable << " " << statistic << " " << c;
    return Row{&t, 0};
}

// a and b within tol relative to max(1, |b|); NaN (the table) matches undefined (the replay).
testing::AssertionResult close(double a, double b, double tol) {
    if (b == kUndefined ? std::isnan(a) : std::fabs(a - b) <= tol * std::max(1.0, std::fabs(b)))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << a << " vs " << (b == kUndefined ? NAN : b);
}

// The one-sided P values an observed value can have among permuted ones, when the values
// within `tie` of it may fall on either side (the program's float sums decide): every
// (k + 1)/(m + 1) (0 at k = 0, 1 at k = m) for k from the sure count to the possible count.
bool possible_p(double p, const std::vector<double>& perm, double observed, bool lower, double tie) {
    int sure = 0, maybe = 0;
    for (double x : perm) {
        const double d = lower ? observed - x : x - observed;
        sure += d > tie;
        maybe += std::fabs(d) <= tie;
    }
    const int m = int(perm.size());
    for (int k = sure; k <= sure + maybe; ++k) {
        const double v = k == 0 ? 0.0 : k == m ? 1.0 : double(k + 1) / double(m + 1);
        if (std::fabs(v - p) < 1e-12) return true;
    }
    return false;
}

// The overall analysis of a run by type is the run without types' own: every row and every
// value computed from the observed data alone are the same bits (the tests differ: they
// come from other arrangements, and so does the chi-square, made from their moments).
void expect_overall_as_without_types(const RunResult& typed, const RunResult& untyped) {
    const char* const observed[] = {"row",      "variable",   "statistic", "class",      "max_distance",
                                    "pairs",    "observed",   "expected",  "var_normal", "z_normal",
                                    "p_normal", "var_random", "z_random",  "p_random"};
    const auto same = [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); };
    for (const auto& [t, u] :
         {std::pair{&typed.moran, &untyped.moran}, std::pair{&typed.geary, &untyped.geary}}) {
        std::vector<std::size_t> overall;
        for (std::size_t r = 0; r < t->rows(); ++r) {
            if (t->find("analysis")->text[r] == "all") overall.push_back(r);
        }
        ASSERT_EQ(overall.size(), u->rows());
        ASSERT_GT(u->rows(), 0u);
        for (const char* name : observed) {
            const Column& a = *t->find(name);
            const Column& b = *u->find(name);
            for (std::size_t r = 0; r < u->rows(); ++r) {
                if (u->find("statistic")->text[r] == "chisq") continue;
                if (b.type == ColumnType::text) {
                    EXPECT_EQ(a.text[overall[r]], b.text[r]) << name << " " << r;
                } else {
                    EXPECT_TRUE(same(a.number[overall[r]], b.number[r])) << name << " " << r;
                }
            }
        }
    }
}

struct Case {
    const char* name;
    int n;
    bool shared;
    std::vector<int> missing;
    const char* classes;
    int seed;
    bool by_type = false;   // two types, analysed by type: the overall analysis as well
};

TEST(Geary, ObservedPermutedAndAnalyticAgreeWithADoublePrecisionReplay) {
    const Case cases[] = {
        {"distinct places, bounds", 30, false, {0, 0}, "3\t2\t5\t8", 11},
        {"shared places, missing values, a constant variable", 36, true, {3, 0, -1}, "2\t3\t6", 12},
        {"few values: more missing than present", 30, false, {19, 2}, "2\t3\t7", 13},
        {"equal-count classes", 28, true, {1}, "-4", 14},
        {"by type: the overall analysis on arrangements within types",
         32,
         true,
         {2, 0},
         "3\t2\t5\t8",
         15,
         true},
    };
    const int nperm = 99;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScratchDir dir;
        const std::string path =
            dir.write("data.txt", data_file(c.n, c.shared, c.missing, c.classes, c.seed, c.by_type));
        const RunResult result = run(path, nperm, c.seed, true, c.by_type);
        if (c.by_type) expect_overall_as_without_types(result, run(path, nperm, c.seed));
        const Replay replay(test::load(path), false);
        std::vector<double> x0, y0;
        for (const auto& p : replay.d.ind) x0.push_back(p.x), y0.push_back(p.y);
        // By type, every individual moves among the places of its own type.
        const test::Arrangements drawn = Replay(test::load(path), c.by_type).arrangements(c.seed, nperm);
        const bool grouped = !drawn.groups.empty();
        EXPECT_EQ(grouped, c.shared);
        int compared = 0;
        for (int k = 0; k < int(c.missing.size()); ++k) {
            const std::string name = replay.d.varname[std::size_t(k)];
            const std::vector<ClassGeary> observed = replay.geary(k, x0, y0);
            // Permuted c: class 1 from the permutations of individuals where places are
            // shared, the other classes from those of groups.
            std::vector<std::vector<ClassGeary>> by_individuals, by_groups;
            for (const test::Positions& at : drawn.individuals)
                by_individuals.push_back(replay.geary(k, at.x, at.y));
            for (const test::Positions& at : drawn.groups) by_groups.push_back(replay.geary(k, at.x, at.y));
            int n_k = 0;
            for (const auto& ind : replay.d.ind) n_k += ind.v[std::size_t(k)] != replay.d.missval;
            for (int cl = 1; cl <= replay.C; ++cl) {
                SCOPED_TRACE(name + " class " + std::to_string(cl));
                const ClassGeary& g = observed[std::size_t(cl)];
                const Row crow = find_row(result.geary, name, "c", cl);
                const Row irow = find_row(result.moran, name, "I", cl);
                if (c.missing[std::size_t(k)] < 0) {   // constant: no c, no moments
                    EXPECT_TRUE(std::isnan(crow.number("observed")));
                    EXPECT_TRUE(std::isnan(irow.number("var_normal")));
                    continue;
                }
                ++compared;
                // c is a float from Moran's float sums: within 2e-6.
                ASSERT_TRUE(close(crow.number("observed"), g.c, 2e-6));
                const bool moments = g.pairs >= 2;
                const double i_centred =
                    g.i_textbook == kUndefined ? kUndefined : g.i_textbook + 1.0 / (n_k - 1);
                ASSERT_TRUE(close(irow.number("observed"), i_centred, 2e-6));
                EXPECT_TRUE(close(crow.number("expected"), moments ? 1.0 : kUndefined, 0));
                EXPECT_TRUE(close(irow.number("expected"), moments ? 0.0 : kUndefined, 0));
                const auto undefined_unless = [moments](double v) { return moments ? v : kUndefined; };
                EXPECT_TRUE(close(crow.number("var_normal"), undefined_unless(g.c_normal), 1e-9));
                EXPECT_TRUE(close(crow.number("var_random"), undefined_unless(g.c_random), 1e-9));
                EXPECT_TRUE(close(irow.number("var_normal"), undefined_unless(g.i_normal), 1e-9));
                EXPECT_TRUE(close(irow.number("var_random"), undefined_unless(g.i_random), 1e-9));
                if (moments) {
                    // z from the tables' own observed value; P two-sided from the normal.
                    const double z = (g.c - 1.0) / std::sqrt(g.c_random);
                    EXPECT_TRUE(close(crow.number("z_random"), z, 1e-5));
                    EXPECT_NEAR(crow.number("p_random"), std::erfc(std::fabs(z) / std::sqrt(2.0)), 1e-5);
                    const double zi = (g.i_textbook - g.i_expected) / std::sqrt(g.i_normal);
                    EXPECT_TRUE(close(irow.number("z_normal"), zi, 1e-5));
                    EXPECT_NEAR(irow.number("p_normal"), std::erfc(std::fabs(zi) / std::sqrt(2.0)), 1e-5);
                }
                // The permutations: usable values, their mean and spread, and the P values.
                const auto& series = grouped && cl != 1 ? by_groups : by_individuals;
                std::vector<double> perm;
                for (const auto& s : series) {
                    if (s[std::size_t(cl)].c != kUndefined) perm.push_back(s[std::size_t(cl)].c);
                }
                if (g.c == kUndefined || perm.empty()) continue;
                ASSERT_EQ(crow.number("permutations"), double(perm.size()));
                double mean = 0, squares = 0;
                for (double v : perm) mean += v / double(perm.size());
                for (double v : perm) squares += (v - mean) * (v - mean);
                const double sd = std::sqrt(squares / double(perm.size() - 1));
                EXPECT_TRUE(close(crow.number("perm_mean"), mean, 2e-6));
                EXPECT_TRUE(close(crow.number("perm_sd"), sd, 1e-4));
                EXPECT_TRUE(close(crow.number("z_perm"), (g.c - mean) / sd, 1e-3));
                EXPECT_TRUE(possible_p(crow.number("p_lower"), perm, g.c, true, 2e-6))
                    << crow.number("p_lower");
                EXPECT_TRUE(possible_p(crow.number("p_upper"), perm, g.c, false, 2e-6))
                    << crow.number("p_upper");
                // Moran's I of the same arrangements.
                std::vector<double> i_perm;
                for (const auto& s : series) {
                    const double i = s[std::size_t(cl)].i_textbook;
                    if (i != kUndefined) i_perm.push_back(i + 1.0 / (n_k - 1));
                }
                EXPECT_TRUE(possible_p(irow.number("p_lower"), i_perm, i_centred, true, 2e-6))
                    << irow.number("p_lower");
                EXPECT_TRUE(possible_p(irow.number("p_upper"), i_perm, i_centred, false, 2e-6))
                    << irow.number("p_upper");
            }
        }
        EXPECT_GE(compared, 3);
    }
}

// Under randomization the variances are the exact moments over every permutation of the
// values among the individuals: enumerated for seven individuals (5040 arrangements).
TEST(Geary, RandomizationVariancesAreTheExactPermutationMoments) {
    test::ScratchDir dir;
    const std::string path = dir.write("data.txt",
                                       "7\t1\t-9\tv\n2\t2.5\t5\n"
                                       "A\t0\t0\t1.5\nA\t1\t0\t4\nA\t3\t1\t-2\nA\t4\t4\t0.25\n"
                                       "A\t1\t3\t7\nA\t6\t2\t3\nA\t2\t5\t-1\nEND\n");
    const RunResult result = run(path, 0, 1);
    const Replay replay(test::load(path), false);
    std::vector<double> x0, y0;
    for (const auto& p : replay.d.ind) x0.push_back(p.x), y0.push_back(p.y);
    std::vector<int> order = {0, 1, 2, 3, 4, 5, 6};
    std::map<int, std::vector<double>> i_values, c_values;
    do {   // individual i stands where individual order[i] stood
        std::vector<double> px, py;
        for (int who : order) px.push_back(x0[std::size_t(who)]), py.push_back(y0[std::size_t(who)]);
        const std::vector<ClassGeary> g = replay.geary(0, px, py);
        for (int c = 1; c <= replay.C; ++c) {
            i_values[c].push_back(g[std::size_t(c)].i_textbook);
            c_values[c].push_back(g[std::size_t(c)].c);
        }
    } while (std::next_permutation(order.begin(), order.end()));
    const auto moments = [](const std::vector<double>& v) {
        double mean = 0, var = 0;
        for (double x : v) mean += x / double(v.size());
        for (double x : v) var += (x - mean) * (x - mean) / double(v.size());
        return std::pair{mean, var};
    };
    ASSERT_EQ(replay.C, 3);
    for (int c = 1; c <= replay.C; ++c) {
        SCOPED_TRACE("class " + std::to_string(c));
        const auto [i_mean, i_var] = moments(i_values[c]);
        const auto [c_mean, c_var] = moments(c_values[c]);
        EXPECT_NEAR(i_mean, -1.0 / 6, 1e-12);   // the textbook expectation, 0 once centred
        EXPECT_NEAR(c_mean, 1.0, 1e-12);
        EXPECT_TRUE(close(find_row(result.moran, "v", "I", c).number("var_random"), i_var, 1e-9));
        EXPECT_TRUE(close(find_row(result.geary, "v", "c", c).number("var_random"), c_var, 1e-9));
    }
}

// Where the new columns are empty: the regression and chi-square rows, the averages, the
// analyses by type (their I is tested: it has a spread), a class of one pair; and a run
// that does not ask for them computes none.
TEST(Geary, EmptyWhereUndefinedAndWhenNotAsked) {
    test::ScratchDir dir;
    const std::string file =
        "8\t2\t-9\tv\tw\n3\t1\t3\t9\n"
        "A\t0\t0\t1\t2\nB\t0\t1\t3\t1\nA\t2\t0\t2\t5\nB\t3\t3\t5\t4\n"
        "A\t9\t9\t8\t3\nB\t4\t4\t1\t6\nA\t6\t5\t4\t8\nB\t5\t7\t6\t2\nEND\n";
    const std::string path = dir.write("data.txt", file);
    const RunResult all = run(path, 99, 3);
    const char* const further[] = {"perm_sd",  "z_perm",     "expected", "var_normal", "z_normal",
                                   "p_normal", "var_random", "z_random", "p_random"};
    const auto empty = [&](const Table& t, std::size_t r, std::size_t from) {
        for (std::size_t f = from; f < std::size(further); ++f) {
            if (!std::isnan(t.find(further[f])->number[r])) return false;
        }
        return true;
    };
    EXPECT_EQ(all.geary.rows(), 2u * all.classes.rows());   // two variables
    int checked = 0;
    for (std::size_t r = 0; r < all.moran.rows(); ++r) {
        const Row row{&all.moran, r};
        const bool class_row = row.text("statistic") == "I";
        const bool variable = row.number("row") >= 0;
        if (!class_row) {
            EXPECT_TRUE(empty(all.moran, r, 0)) << row.text("statistic");
        } else if (!variable) {
            EXPECT_FALSE(std::isnan(row.number("perm_sd")));   // the averages are tested
            EXPECT_TRUE(empty(all.moran, r, 2));
        } else if (row.number("pairs") < 2) {
            EXPECT_TRUE(empty(all.moran, r, 2));
        } else {
            EXPECT_FALSE(empty(all.moran, r, 2));
        }
        ++checked;
    }
    EXPECT_EQ(checked, int(all.moran.rows()));
    // One pair in class 1 (the places at distance 1): no moments of I or c there.
    EXPECT_EQ(find_row(all.geary, "v", "c", 1).number("pairs"), 1);
    EXPECT_TRUE(std::isnan(find_row(all.geary, "v", "c", 1).number("var_normal")));

    // By type: Geary's c of the analysis over all individuals alone; the analyses within and
    // between the types have no moments, but their I keeps its spread.
    const DatasetPtr data = read_dataset(path);
    Options options;
    options.permutations = 99;
    options.seed = 3;
    options.by_type = true;
    const RunResult typed = analyse(*data, *make_classes(*data, ClassDefinition{}), options);
    EXPECT_EQ(typed.geary.rows(), all.geary.rows());
    bool spread = false;
    for (std::size_t r = 0; r < typed.moran.rows(); ++r) {
        if (typed.moran.find("analysis")->text[r] == "all") continue;
        EXPECT_TRUE(empty(typed.moran, r, 2));
        spread = spread || !std::isnan(typed.moran.find("perm_sd")->number[r]);
    }
    EXPECT_TRUE(spread);

    // Not asked: the same existing columns, nothing beyond them.
    const RunResult plain = run(path, 99, 3, false);
    EXPECT_EQ(plain.geary.rows(), 0u);
    ASSERT_EQ(plain.moran.rows(), all.moran.rows());
    for (std::size_t r = 0; r < plain.moran.rows(); ++r) EXPECT_TRUE(empty(plain.moran, r, 0));
    for (std::size_t col = 0; col < 20; ++col) {
        const Column& a = all.moran.columns[col];
        const Column& b = plain.moran.columns[col];
        EXPECT_EQ(a.text, b.text);
        ASSERT_EQ(a.number.size(), b.number.size());
        for (std::size_t r = 0; r < a.number.size(); ++r) {
            EXPECT_TRUE(a.number[r] == b.number[r] || (std::isnan(a.number[r]) && std::isnan(b.number[r])))
                << a.name << " " << r;
        }
    }
}

}   // namespace
}   // namespace varisp
