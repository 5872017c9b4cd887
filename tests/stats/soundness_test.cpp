// Numbers that a common offset of the values cannot change (variances, Moran's I, Geary's c,
// global and intraclass correlations, in both engines), checked against a brute-force
// double-precision two-pass computation made here; and the tests that no arrangement can
// change, which stay untested in both engines.
#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engines/specified/specified.h"
#include "input/dataset.h"
#include "numeric/layout.h"
#include "numeric/missing.h"
#include "spatial/classes.h"
#include "stats/correlation.h"
#include "stats/observed.h"
#include "support.h"
#include "varisp.h"

namespace varisp {
namespace {

constexpr int kInd = 360;
const std::vector<double> kBounds = {0, 3, 7, 12};   // the zero class: places are shared

// Individuals on a 20 x 20 grid, every fifth standing at the place of the one before it, two
// names taking turns; variable 0 is offset + base(i) (or missing), variable 1 a plain value.
struct Sample {
    std::vector<double> x, y, base, plain;
    std::vector<std::uint8_t> missing;
};

Sample make_sample(const std::function<double(std::mt19937&)>& base, bool with_missing) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> place(0.0, 20.0);
    Sample s;
    for (int i = 0; i < kInd; ++i) {
        const bool shared = i % 5 == 4;
        s.x.push_back(shared ? s.x.back() : std::floor(place(rng)));
        s.y.push_back(shared ? s.y.back() : std::floor(place(rng)));
        s.base.push_back(base(rng));
        s.plain.push_back(std::floor(place(rng)) + 0.5 * s.base.back());
        s.missing.push_back(with_missing && i % 11 == 3 ? 1 : 0);
    }
    return s;
}

Columns columns_of(const Sample& s, double offset, bool two_names) {
    Columns c;
    for (int i = 0; i < kInd; ++i) c.names.push_back(two_names && i % 2 == 1 ? "oak" : "ash");
    c.x = s.x;
    c.y = s.y;
    c.variables = {"offset", "plain"};
    std::vector<double> shifted;
    for (double b : s.base) shifted.push_back(offset + b);
    c.values = {shifted, s.plain};
    c.missing = {s.missing, {}};
    c.missing_value = -1e9;
    c.classes.bounds = kBounds;
    c.classes.given = true;
    return c;
}

// The brute-force reference: two passes in double over the present values.
struct Reference {
    const Sample& s;
    double offset;
    double value(int i) const { return offset + s.base[std::size_t(i)]; }
    bool present(int i) const { return s.missing[std::size_t(i)] == 0; }
    int cls(int i, int j) const {
        const double d =
            std::hypot(s.x[std::size_t(i)] - s.x[std::size_t(j)], s.y[std::size_t(i)] - s.y[std::size_t(j)]);
        for (std::size_t c = 0; c < kBounds.size(); ++c) {
            if (d <= kBounds[c]) return int(c) + 1;
        }
        return int(kBounds.size()) + 1;
    }
    std::pair<double, double> moments() const {   // mean, population variance
        double sum = 0, n = 0, squares = 0;
        for (int i = 0; i < kInd; ++i) {
            if (present(i)) sum += value(i), n += 1;
        }
        const double m = sum / n;
        for (int i = 0; i < kInd; ++i) {
            if (present(i)) squares += (value(i) - m) * (value(i) - m);
        }
        return {m, squares / n};
    }
    // Moran's I (mean of the standardised cross-products plus 1/(n - 1)) and Geary's c of class c.
    std::pair<double, double> moran_geary(int c) const {
        const auto [m, v] = moments();
        double n = 0, cross = 0, squares = 0, pairs = 0;
        for (int i = 0; i < kInd; ++i) n += present(i) ? 1 : 0;
        for (int i = 0; i < kInd; ++i) {
            for (int j = i + 1; j < kInd; ++j) {
                if (!present(i) || !present(j) || cls(i, j) != c) continue;
                pairs += 1;
                cross += (value(i) - m) * (value(j) - m) / v;
                squares += (value(i) - value(j)) * (value(i) - value(j));
            }
        }
        return {cross / pairs + 1 / (n - 1), (n - 1) * squares / (2 * pairs * v * n)};
    }
    double global() const {
        double mx = 0, my = 0, n = 0;
        for (int i = 0; i < kInd; ++i) {
            if (present(i)) mx += value(i), my += s.plain[std::size_t(i)], n += 1;
        }
        mx /= n, my /= n;
        double sxy = 0, sxx = 0, syy = 0;
        for (int i = 0; i < kInd; ++i) {
            if (!present(i)) continue;
            const double dx = value(i) - mx, dy = s.plain[std::size_t(i)] - my;
            sxy += dx * dy, sxx += dx * dx, syy += dy * dy;
        }
        return sxy / std::sqrt(sxx * syy);
    }
    // The intraclass coefficient of the offset variable over the runs of equal places.
    double intraclass() const {
        std::vector<std::vector<double>> groups;
        for (int i = 0; i < kInd; ++i) {
            const bool same = i > 0 && s.x[std::size_t(i)] == s.x[std::size_t(i - 1)] &&
                              s.y[std::size_t(i)] == s.y[std::size_t(i - 1)];
            if (!same) groups.emplace_back();
            if (present(i)) groups.back().push_back(value(i));
        }
        double n = 0, k = 0, total = 0, n2 = 0, ssw = 0, ssb = 0;
        for (const auto& g : groups) {
            if (g.empty()) continue;
            k += 1, n += double(g.size()), n2 += double(g.size() * g.size());
            for (double x : g) total += x;
        }
        for (const auto& g : groups) {
            if (g.empty()) continue;
            double gm = 0;
            for (double x : g) gm += x;
            gm /= double(g.size());
            for (double x : g) ssw += (x - gm) * (x - gm);
            ssb += double(g.size()) * (gm - total / n) * (gm - total / n);
        }
        const double msb = ssb / (k - 1), msw = ssw / (n - k), n0 = (n - n2 / n) / (k - 1);
        return (msb - msw) / ((n0 - 1) * msw + msb);
    }
};

// The observed value of a statistic of the first variable in a table of the run.
double observed_of(const Table& t, const std::string& analysis, const std::string& statistic, int c) {
    for (std::size_t r = 0; r < t.rows(); ++r) {
        if (t.find("analysis")->text[r] == analysis && t.find("row")->number[r] == 0 &&
            t.find("statistic")->text[r] == statistic && t.find("class")->number[r] == c)
            return t.find("observed")->number[r];
    }
    ADD_FAILURE() << "no " << statistic << " of class " << c << " in " << analysis;
    return NAN;
}

double correlation_of(const Table& t, const std::string& kind) {
    for (std::size_t r = 0; r < t.rows(); ++r) {
        if (t.find("kind")->text[r] == kind && t.find("variable1")->text[r] == "offset" &&
            t.find("variable2")->text[r] == (kind == "global" ? "plain" : "offset"))
            return t.find("value")->number[r];
    }
    ADD_FAILURE() << "no " << kind << " coefficient";
    return NAN;
}

RunResult run(const Columns& columns, Engine engine, bool by_type) {
    const DatasetPtr data = make_dataset(columns);
    Options options;
    options.engine = engine;
    options.by_type = by_type;
    options.seed = 1;
    return analyse(*data, *make_classes(*data, {}), options);
}

struct OffsetCase {
    const char* name;
    double offset;
    std::function<double(std::mt19937&)> base;   // exactly a float, with and without the offset
    bool missing;
};

const OffsetCase kOffsetCases[] = {
    {"10,000,000 + integers 0..8", 1e7,
     [](std::mt19937& r) { return double(std::uniform_int_distribution<int>(0, 8)(r)); }, false},
    {"1,000,000 + N(0, 1) in sixteenths", 1e6,
     [](std::mt19937& r) { return std::round(16 * std::normal_distribution<double>(0, 1)(r)) / 16; }, false},
    {"years 2000..2020, some missing", 2000,
     [](std::mt19937& r) { return double(std::uniform_int_distribution<int>(0, 20)(r)); }, true},
};

TEST(Soundness, TheSpecifiedEngineGivesTheSameIAndCWithAndWithoutAnOffset) {
    for (const OffsetCase& oc : kOffsetCases) {
        for (const bool by_type : {false, true}) {
            SCOPED_TRACE(std::string(oc.name) + (by_type ? ", by type" : ""));
            const Sample s = make_sample(oc.base, oc.missing);
            const RunResult with = run(columns_of(s, oc.offset, by_type), Engine::specified, by_type);
            const RunResult without = run(columns_of(s, 0.0, by_type), Engine::specified, by_type);
            const std::vector<std::string> analyses =
                by_type ? std::vector<std::string>{"within_1", "within_2", "within_both", "between"}
                        : std::vector<std::string>{"all"};
            for (const std::string& a : analyses) {
                for (int c = 1; c <= int(kBounds.size()) + 1; ++c) {
                    const double i0 = observed_of(without.moran, a, "I", c);
                    EXPECT_NEAR(observed_of(with.moran, a, "I", c), i0, 1e-5 * std::max(std::fabs(i0), 0.05))
                        << a << " class " << c;
                    if (a != "all") continue;
                    const double c0 = observed_of(without.geary, a, "c", c);
                    EXPECT_NEAR(observed_of(with.geary, a, "c", c), c0, 1e-5 * std::max(std::fabs(c0), 0.05))
                        << "class " << c;
                }
            }
        }
    }
}

TEST(Soundness, BothEnginesMatchATwoPassDoubleComputationWithAnOffset) {
    for (const OffsetCase& oc : kOffsetCases) {
        SCOPED_TRACE(oc.name);
        const Sample s = make_sample(oc.base, oc.missing);
        const Reference ref{s, oc.offset};
        const Columns columns = columns_of(s, oc.offset, false);
        const RunResult large = run(columns, Engine::large, false);
        for (int c = 1; c <= int(kBounds.size()) + 1; ++c) {
            const auto [i, g] = ref.moran_geary(c);
            EXPECT_NEAR(observed_of(large.moran, "all", "I", c), i, 1e-6 * std::max(std::fabs(i), 1.0));
            EXPECT_NEAR(observed_of(large.geary, "all", "c", c), g, 1e-6 * std::max(std::fabs(g), 1.0));
        }
        const RunResult specified = run(columns, Engine::specified, false);
        for (const RunResult* r : {&large, &specified}) {
            EXPECT_NEAR(correlation_of(r->correlations, "global"), ref.global(), 1e-6);
            EXPECT_NEAR(correlation_of(r->correlations, "intraclass"), ref.intraclass(), 1e-6);
        }
        // The variance as stored: the float nearest the exact one, within its rounding.
        const DatasetPtr data = make_dataset(columns);
        const ClassesPtr classes = make_classes(*data, {});
        const Observed observed = analyse_observed(*data, *classes, false).observed;
        const double v = ref.moments().second;
        EXPECT_NEAR(double(observed.variance[0][0]), v, v * 0x1p-23);
    }
}

TEST(Soundness, TheVariancesPerTypeIgnoreAnOffsetToo) {
    const Sample s = make_sample(kOffsetCases[0].base, false);
    const DatasetPtr with = make_dataset(columns_of(s, 1e7, true)),
                     without = make_dataset(columns_of(s, 0, true));
    const ClassesPtr classes = make_classes(*with, {});
    const Observed a = analyse_observed(*with, *classes, true).observed,
                   b = analyse_observed(*without, *classes, true).observed;
    for (int t = 0; t < 3; ++t) EXPECT_EQ(a.variance[std::size_t(t)][0], b.variance[std::size_t(t)][0]) << t;
}

// Tests that no arrangement of their scheme can change: empty P values in both engines.
struct VoidCase {
    const char* name;
    std::function<void(Columns&)> change;
};

Columns plain_grid() {
    Columns c;
    for (int i = 0; i < 60; ++i) {
        c.x.push_back(i % 8);
        c.y.push_back(i / 8);
    }
    c.variables = {"v"};
    std::vector<double> v;
    for (int i = 0; i < 60; ++i) v.push_back(double((i * 7) % 11));
    c.values = {v};
    c.classes.bounds = {1.5, 4};
    c.classes.given = true;
    return c;
}

const VoidCase kVoidCases[] = {
    {"one class holding every pair", [](Columns& c) { c.classes.bounds = {100}; }},
    {"every individual at one place, a bound beyond 0",
     [](Columns& c) { std::fill(c.x.begin(), c.x.end(), 3.0), std::fill(c.y.begin(), c.y.end(), 3.0); }},
    {"a constant variable", [](Columns& c) { std::fill(c.values[0].begin(), c.values[0].end(), 4.0); }},
    {"one location group for the groups' scheme, its pairs in class 1",
     [](Columns& c) {
         std::fill(c.x.begin(), c.x.end(), 1.0), std::fill(c.y.begin(), c.y.end(), 1.0);
         c.classes.bounds = {0, 5};
     }},
};

TEST(Soundness, ATestThatCannotVaryIsUntestedInBothEngines) {
    for (const VoidCase& vc : kVoidCases) {
        for (const Engine engine : {Engine::specified, Engine::large}) {
            SCOPED_TRACE(std::string(vc.name) + (engine == Engine::large ? ", large engine" : ""));
            Columns c = plain_grid();
            vc.change(c);
            const DatasetPtr data = make_dataset(c);
            Options options;
            options.engine = engine;
            options.permutations = 99;
            options.seed = 3;
            const RunResult r = analyse(*data, *make_classes(*data, {}), options);
            for (const Table* t : {&r.moran, &r.geary}) {
                for (std::size_t row = 0; row < t->rows(); ++row) {
                    if (t->find("statistic")->text[row] == "r_lindist" ||
                        t->find("statistic")->text[row] == "b_lindist" ||
                        t->find("statistic")->text[row] == "r_logdist" ||
                        t->find("statistic")->text[row] == "b_logdist")
                        continue;   // regressions: undefined here in both engines anyway
                    SCOPED_TRACE(t->find("statistic")->text[row] + " " +
                                 std::to_string(t->find("class")->number[row]));
                    for (const char* column : {"p_two_sided", "p_perm", "p_holm", "z_perm"}) {
                        const Column* col = t->find(column);
                        if (col != nullptr) {
                            EXPECT_TRUE(std::isnan(col->number[row])) << column;
                        }
                    }
                }
            }
        }
    }
}

// By type, the arrangements keep every individual among its own type's places: a class that
// holds all the pairs of each block (within type a, within type b, between them) or none of
// them cannot vary, although the blocks' classes differ. Type a stands on a unit square (its
// pairs in class 1), type b on a line 1000 away with spacing 3 (class 2), so the pairs
// between them are all in class 3: no class of any analysis, the overall one included, can
// vary (within both types, classes 1 and 2 each hold one whole block and none of the other).
TEST(Soundness, ByTypeAClassOfWholeBlocksIsUntested) {
    Columns c;
    const double ax[] = {0, 1, 0, 1}, ay[] = {0, 0, 1, 1};
    for (int i = 0; i < 4; ++i) c.names.push_back("a"), c.x.push_back(ax[i]), c.y.push_back(ay[i]);
    for (int i = 0; i < 4; ++i) c.names.push_back("b"), c.x.push_back(1000.0 + 3.0 * i), c.y.push_back(0.0);
    c.variables = {"v"};
    c.values = {{1, 4, 2, 8, 5, 7, 3, 6}};
    c.classes.bounds = {2, 10, 2000};
    c.classes.given = true;
    const DatasetPtr data = make_dataset(c);
    Options options;
    options.permutations = 99;
    options.seed = 3;
    options.by_type = true;
    const RunResult r = analyse(*data, *make_classes(*data, {}), options);
    std::set<std::string> analyses;
    for (const Table* t : {&r.moran, &r.geary}) {
        for (std::size_t row = 0; row < t->rows(); ++row) {
            const std::string& statistic = t->find("statistic")->text[row];
            if (statistic != "I" && statistic != "c") continue;
            const std::string& analysis = t->find("analysis")->text[row];
            analyses.insert(analysis);
            SCOPED_TRACE(analysis + " " + statistic + " " + std::to_string(t->find("class")->number[row]));
            EXPECT_TRUE(std::isnan(t->find("p_two_sided")->number[row]));
            if (t->find("pairs")->number[row] > 0) {
                EXPECT_FALSE(std::isnan(t->find("observed")->number[row]));
            }
        }
    }
    EXPECT_EQ(analyses, (std::set<std::string>{"all", "within_1", "within_2", "within_both", "between"}));
    EXPECT_GT(r.geary.rows(), 0u);
}

// By type, a type whose individuals all stand at one place: for an individual of the other
// type, its coefficients with them sum to that type's centred values' sum, 0, whatever the
// arrangement, so Moran's I of every class and the regressions between the types are 0 but for
// rounding. Every test of a variable in the analysis between types is left untested (its
// chi-square too), in the specified engine and its literal form alike; the averages' too while
// that type has every value, not once it misses one; and none once one of its individuals
// stands elsewhere.
TEST(Soundness, ByTypeATypeAtOnePlaceLeavesTheAnalysisBetweenTypesUntested) {
    struct Case {
        const char* name;
        bool gap, moved;
        bool variables_untested, averages_untested;
    };
    const Case cases[] = {{"type a at one place", false, false, true, true},
                          {"type a at one place, missing a value of w", true, false, true, false},
                          {"one individual of type a elsewhere", false, true, false, false}};
    for (const Case& vc : cases) {
        Columns c;
        c.variables = {"v", "w"};
        c.values.resize(2);
        c.missing = {{}, std::vector<std::uint8_t>(20, 0)};
        for (int i = 0; i < 20; ++i) {
            const bool a = i < 8;
            c.names.push_back(a ? "a" : "b");
            c.x.push_back(a ? (vc.moved && i == 7 ? 9.0 : 1.0) : double((i * 37) % 13));
            c.y.push_back(a ? 1.0 : double((i * 11) % 7));
            c.values[0].push_back(double((i * 7) % 10));
            c.values[1].push_back(double((i * 5) % 9));
        }
        if (vc.gap) c.missing[1][2] = 1;
        c.classes = ClassDefinition{{3, 6, 12}, std::nullopt, true};
        const DatasetPtr data = make_dataset(c);
        const ClassesPtr classes = make_classes(*data, {});
        const Observation observed = analyse_observed(*data, *classes, true);
        const PermutationJob job{*data, *classes, observed.observed, *observed.tables, 99, 1};
        for (const PermutationEngine engine : {permute_specified, permute_literal}) {
            SCOPED_TRACE(std::string(vc.name) + (engine == permute_literal ? ", literal form" : ""));
            Generator generator = seeded_generator(9);
            const PermutationSummary tests = permutation_tests(job, engine, generator, {});
            const RMatrix& between = tests.summary[4];
            for (int k = first_row(data->nvar); k < data->nvar; ++k) {
                const bool untested = k >= 0 ? vc.variables_untested : vc.averages_untested;
                int without_p = 0, statistics = 0;
                for (int col = kFirstColumn; col <= classes->nclass; ++col) {
                    if (!is_statistic_column(col) && col != kColChiSquare) continue;
                    ++statistics;
                    without_p += between[k][col].ptwosided == kMissingCode;
                }
                if (untested) {
                    EXPECT_EQ(without_p, statistics) << "row " << k;
                } else {
                    EXPECT_LT(without_p, statistics - 4)
                        << "row " << k;   // its classes and regressions tested
                }
            }
            // Within type b nothing changes: its tests have P values.
            EXPECT_NE(tests.summary[2][0][2].ptwosided, kMissingCode);
        }
    }
}

// The same through the command line: the tables and the report leave the test empty.
TEST(Soundness, TheCommandLineLeavesATestThatCannotVaryEmpty) {
    for (const char* engine : {"specified", "large"}) {
        SCOPED_TRACE(engine);
        test::ScratchDir dir;
        // 40 individuals at one place: every pair in class 1.
        std::string file = "40\t1\t-99\tv\n1\t2\n";
        for (int i = 0; i < 40; ++i) file += "a\t1\t1\t" + std::to_string((i * 37) % 101) + "\n";
        dir.write("d.txt", file + "END\n");
        const test::ProcessResult r =
            test::run_command(std::string(VARISP_BINARY) + " --quiet --permutations 99 --seed 2 --engine " +
                                  engine + " --tables t d.txt out.txt",
                              "");
        ASSERT_EQ(r.status, 0) << r.errors;
        const std::string moran = dir.read("t/moran.tsv");
        // The class row of I: observed set, every P value empty.
        const std::size_t at = moran.find("all\t0\tv\tI\t1\t");
        ASSERT_NE(at, std::string::npos) << moran;
        const std::string line = moran.substr(at, moran.find('\n', at) - at);
        EXPECT_NE(line.find("\t99\tindividuals\t\t\t\t\t\t\t\t\t"), std::string::npos) << line;
    }
}

// c of a class whose pairs all join equal values is exactly 0 (its sums cancel): one outlier
// standing far from the others, whose pairs then all lie in the last class. Both engines give
// 0 and, from the same arrangements, the same P values.
TEST(Soundness, GearysCOfAClassOfEqualValuesIsExactlyZeroInBothEngines) {
    Columns c;
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> place(0.0, 100.0);
    for (int i = 0; i < 300; ++i) {
        c.x.push_back(i == 7 ? 1000.0 : place(rng));
        c.y.push_back(i == 7 ? 1000.0 : place(rng));
    }
    c.variables = {"v"};
    c.values = {std::vector<double>(300, 3.0)};
    c.values[0][7] = 100.0;
    c.classes.bounds = {10, 50, 2000};
    c.classes.given = true;
    const DatasetPtr data = make_dataset(c);
    Options options;
    options.permutations = 99;
    options.seed = 1;
    std::vector<RunResult> runs;
    for (const Engine engine : {Engine::specified, Engine::large}) {
        options.engine = engine;
        runs.push_back(analyse(*data, *make_classes(*data, {}), options));
        for (int cls : {1, 2}) EXPECT_EQ(observed_of(runs.back().geary, "all", "c", cls), 0.0) << cls;
        EXPECT_GT(observed_of(runs.back().geary, "all", "c", 3), 1.0);
    }
    for (const char* p : {"p_lower", "p_upper"}) {
        EXPECT_EQ(runs[0].geary.find(p)->number, runs[1].geary.find(p)->number) << p;
    }
}

// A place effect alone: four individuals at each of 25 places, half the variance between the
// places, none of it spatial. Under the permutations of individuals the intra-group class lies
// beyond every arrangement; the chi-square is that of the permutations of groups, over
// classes 2 to 11, and sees nothing (with class 1 added it was beyond every arrangement too).
TEST(Soundness, APlaceEffectAloneLeavesTheChiSquareOfTheGroupsUnmoved) {
    Columns c;
    std::mt19937 rng(1133);
    const auto uniform = [&rng] { return double(rng()) / 4294967296.0; };
    const auto normal = [&uniform] {   // the sum of twelve uniforms: the same bits everywhere
        double sum = -6.0;
        for (int k = 0; k < 12; ++k) sum += uniform();
        return sum;
    };
    std::vector<double> v;
    for (int place = 0; place < 25; ++place) {
        const double x = 100.0 * uniform(), y = 100.0 * uniform(), effect = normal();
        for (int k = 0; k < 4; ++k) c.x.push_back(x), c.y.push_back(y), v.push_back(effect + normal());
    }
    c.variables = {"v"};
    c.values = {v};
    c.classes.equal_count = 10;
    c.classes.given = true;
    const DatasetPtr data = make_dataset(c);
    const ClassesPtr classes = make_classes(*data, {});
    Options options;
    options.permutations = 199;
    options.seed = 1133;
    const RunResult r = analyse(*data, *classes, options);
    const Table& m = r.moran;
    std::size_t chisq = m.rows(), intra = m.rows();
    for (std::size_t row = 0; row < m.rows(); ++row) {
        if (m.find("statistic")->text[row] == "chisq") chisq = row;
        if (m.find("statistic")->text[row] == "I" && m.find("class")->number[row] == 1.0) intra = row;
    }
    ASSERT_LT(chisq, m.rows());
    ASSERT_LT(intra, m.rows());
    EXPECT_EQ(m.find("p_perm")->number[intra], 2.0 / 200);
    EXPECT_EQ(m.find("scheme")->text[chisq], "groups");
    EXPECT_EQ(m.find("permutations")->number[chisq], 199.0);
    // The mean of the chi-square over the arrangements is its number of classes, 10.
    EXPECT_NEAR(m.find("perm_mean")->number[chisq], 10.0, 1e-4);
    EXPECT_GE(m.find("p_two_sided")->number[chisq], 0.05);
    EXPECT_GE(m.find("p_perm")->number[chisq], 0.05);
}

}   // namespace
}   // namespace varisp
