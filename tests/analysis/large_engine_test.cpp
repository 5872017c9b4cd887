// The large engine against the specified one on every fixture and example (observed
// statistics, class tables, P values), against a brute-force replay of the same arrangements
// in plain double loops, and on one thread against two; its progress; and a run shared by the
// ranks of a job, with either engine, against the whole run.
#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include <algorithm>
#include <bit>
#include <cmath>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/analysis.h"
#include "brute_force.h"
#include "engines/large/large.h"
#include "engines/specified/specified.h"
#include "numeric/layout.h"
#include "numeric/missing.h"
#include "support.h"
#include "varisp.h"

namespace varisp {
namespace {

RunResult run(const Dataset& data, const ClassTable& classes, Engine engine, int seed) {
    Options options;
    options.permutations = 99;
    options.seed = seed;
    options.by_type = false;
    options.engine = engine;
    return analyse(data, classes, options);
}

// a within 1e-5 relative of b, or 1e-6 absolute near 0; NaN matches NaN.
bool near(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return std::fabs(a - b) <= std::max(1e-6, 1e-5 * std::fabs(b));
}

const Column& column(const Table& t, const char* name) { return *t.find(name); }

TEST(LargeEngine, AgreesWithTheSpecifiedEngineOnEveryFixtureAndExample) {
    // Not extreme.txt: its values (1e15 beside denormal 1e-45) are beyond the single-precision
    // sums of the specified engine, which then differ from the exact ones by percents.
    std::vector<std::string> files;
    for (const char* f : {"bound_on_pair.txt", "grid_equal_count.txt", "grove.txt", "line.txt", "lonlat.txt",
                          "mixed.txt", "outlier_pair.txt", "sparse.txt"})
        files.push_back(std::string(VARISP_TEST_DATA) + "/" + f);
    for (const char* f : {"oaks.txt", "woodland.txt", "meadow.txt"})
        files.push_back(std::string(VARISP_EXAMPLES) + "/" + f);
    int compared = 0, p_compared = 0;
    for (const std::string& path : files) {
        for (const bool by_count : {false, true}) {   // the file's bounds, and 4 equal-count classes
            SCOPED_TRACE(path + (by_count ? ", equal-count" : ", the file's classes"));
            const Distance kind =
                path.find("lonlat") != std::string::npos ? Distance::great_circle : Distance::euclidean;
            const DatasetPtr data = read_dataset(path, kind);
            ClassDefinition definition;
            if (by_count) definition.equal_count = 4, definition.given = true;
            ClassesPtr classes;
            try {
                classes = make_classes(*data, definition);
            } catch (const FatalError&) {
                continue;   // fewer pairs than classes
            }
            const RunResult a = run(*data, *classes, Engine::specified, 11);
            const RunResult b = run(*data, *classes, Engine::large, 11);
            for (const Table* pair : {&a.classes, &b.classes}) ASSERT_GT(pair->rows(), 0u);
            for (const char* name :
                 {"max_distance", "mean_distance", "pairs", "participation", "cv_participation"}) {
                for (std::size_t r = 0; r < a.classes.rows(); ++r)
                    EXPECT_TRUE(near(column(b.classes, name).number[r], column(a.classes, name).number[r]))
                        << name;
            }
            for (const auto& [ta, tb] : {std::pair{&a.moran, &b.moran}, std::pair{&a.geary, &b.geary}}) {
                ASSERT_EQ(ta->rows(), tb->rows());
                for (std::size_t r = 0; r < ta->rows(); ++r) {
                    const std::string& statistic = column(*ta, "statistic").text[r];
                    SCOPED_TRACE(column(*ta, "variable").text[r] + " " + statistic + " " +
                                 std::to_string(column(*ta, "class").number[r]));
                    // The chi-square of a row exists where the row is tested (the large engine does
                    // not test the averages of variables with missing values).
                    const bool tested_here = !std::isnan(column(*tb, "p_two_sided").number[r]);
                    for (const char* name : {"observed", "var_normal", "var_random"}) {
                        if (statistic == "chisq" && !tested_here) break;
                        EXPECT_TRUE(near(column(*tb, name).number[r], column(*ta, name).number[r]))
                            << name << " " << column(*tb, name).number[r] << " vs "
                            << column(*ta, name).number[r];
                    }
                    ++compared;
                    const double pa = column(*ta, "p_two_sided").number[r],
                                 pb = column(*tb, "p_two_sided").number[r];
                    if (std::isnan(pa) || std::isnan(pb)) continue;   // the regressions: untested here
                    // Permuted values equal to the observed one (ties, on small or gridded data) fall
                    // on either side by the last bit of each engine's sums: within 2/(m + 1) beyond
                    // those, as the counts at or below and at or above the observed value tell. A tie
                    // in one engine may be a near-tie in the other (each rounds its own I, and c
                    // follows it), so each tie counts on both sides.
                    const double m = column(*ta, "permutations").number[r];
                    const auto ties = [&](const Table& t) {
                        const auto count = [m](double p) {
                            return p == 0.0 ? 0.0 : p == 1.0 ? m : std::round(p * (m + 1)) - 1;
                        };
                        return count(column(t, "p_lower").number[r]) + count(column(t, "p_upper").number[r]) -
                               m;
                    };
                    const double tied = std::max({ties(*ta), ties(*tb), 0.0});
                    EXPECT_LE(std::fabs(pa - pb), (2.0 + 2.0 * tied) / (m + 1.0) + 1e-12)
                        << statistic << ", ties " << tied;
                    ++p_compared;
                }
            }
        }
    }
    EXPECT_GT(compared, 500);
    EXPECT_GT(p_compared, 300);
}

// A data set of a few hundred individuals, some at shared places, some values missing.
std::string replay_data(int n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> coord(0, 40), pick(0, 99), value(-80, 160);
    std::ostringstream out;
    out << n << "\t2\t-9\tu\tv\n3\t5\t12\t25\n";
    int x = 0, y = 0;
    for (int i = 0; i < n; ++i) {
        if (i == 0 || pick(gen) < 80) x = coord(gen), y = coord(gen);
        out << "A\t" << x << '\t' << y << '\t' << value(gen) / 8.0 << '\t';
        if (pick(gen) < 10)
            out << -9;
        else
            out << value(gen) / 4.0;
        out << '\n';
    }
    out << "END\n";
    return out.str();
}

// Every permuted I and c of the large engine against the same arrangements recomputed in
// double loops (the arrangements drawn as the generator gives them, as the other tests of the
// permutations check).
TEST(LargeEngine, EveryPermutedValueAgreesWithABruteForceReplay) {
    test::ScratchDir dir;
    const std::string path = dir.write("data.txt", replay_data(300, 3));
    const Dataset data = read_datafile(path);
    const ClassTable classes = distanceclasses(data);
    const Observation observed = analyse_observed_large(data, classes, 2, true);
    const int nperm = 30;
    const PermutationJob job{data, classes, observed.observed, *observed.tables, nperm, 2};
    Generator generator = seeded_generator(41);
    const PermutedStatistics permuted = permute_large(job, generator, Progress{});
    const test::Replay replay(test::load(path), false);
    const test::Arrangements drawn = replay.arrangements(41, nperm);
    ASSERT_FALSE(drawn.groups.empty());   // shared places: both schemes
    int compared = 0;
    for (int p = 1; p <= nperm; ++p) {
        const test::Stats s1 = replay.statistics(drawn.individuals[std::size_t(p - 1)].x,
                                                 drawn.individuals[std::size_t(p - 1)].y);
        const test::Stats s2 =
            replay.statistics(drawn.groups[std::size_t(p - 1)].x, drawn.groups[std::size_t(p - 1)].y);
        for (int k = 0; k < data.nvar; ++k) {
            const auto g1 = replay.geary(k, drawn.individuals[std::size_t(p - 1)].x,
                                         drawn.individuals[std::size_t(p - 1)].y);
            const auto g2 =
                replay.geary(k, drawn.groups[std::size_t(p - 1)].x, drawn.groups[std::size_t(p - 1)].y);
            for (int c = 1; c <= classes.nclass; ++c) {
                SCOPED_TRACE("permutation " + std::to_string(p) + " variable " + std::to_string(k) +
                             " class " + std::to_string(c));
                const double want_i = (c == 1 ? s1 : s2).at(0).at(k).at(c);
                const double want_c = (c == 1 ? g1 : g2)[std::size_t(c)].c;
                const float got_i = permuted.moran[0][k][c][p], got_c = permuted.geary[k][c][p];
                if (want_i == test::kUndefined) {
                    EXPECT_TRUE(is_missing(got_i));
                } else {
                    EXPECT_NEAR(got_i, want_i, 1e-5 * std::max(1.0, std::fabs(want_i)));
                }
                if (want_c == test::kUndefined) {
                    EXPECT_TRUE(is_missing(got_c));
                } else {
                    EXPECT_NEAR(got_c, want_c, 1e-5 * std::max(1.0, std::fabs(want_c)));
                }
                ++compared;
            }
        }
    }
    EXPECT_EQ(compared, nperm * data.nvar * classes.nclass);
}

// Sums made in pieces fixed by the data, added in piece order: one thread and two give the
// same bits, on a data set of several pieces (beyond 4 million pairs).
TEST(LargeEngine, OneThreadAndTwoGiveTheSameBits) {
    test::ScratchDir dir;
    const std::string path = dir.write("data.txt", replay_data(3200, 5));
    const Dataset data = read_datafile(path);
    const ClassTable one_classes = distanceclasses(data, 1), two_classes = distanceclasses(data, 2);
    for (int c = 1; c <= one_classes.nclass; ++c) {
        EXPECT_EQ(std::bit_cast<std::uint64_t>(one_classes.meandist[0][c]),
                  std::bit_cast<std::uint64_t>(two_classes.meandist[0][c]));
    }
    const Observation one = analyse_observed_large(data, one_classes, 1, true);
    const Observed two = analyse_observed_large(data, one_classes, 2, true).observed;
    for (int k = data.kfirst(); k < data.nvar; ++k) {
        for (int c = kFirstColumn; c <= one_classes.nclass; ++c) {
            if (!is_statistic_column(c)) continue;
            EXPECT_EQ(std::bit_cast<std::uint32_t>(one.observed.moran[0][k][c]),
                      std::bit_cast<std::uint32_t>(two.moran[0][k][c]));
        }
    }
    const int nperm = 8;
    PermutedStatistics result[2];
    for (int t = 0; t < 2; ++t) {
        const PermutationJob job{data, one_classes, one.observed, *one.tables, nperm, t + 1};
        Generator generator = seeded_generator(9);
        result[t] = permute_large(job, generator, Progress{});
    }
    for (int k = data.kfirst(); k < data.nvar; ++k) {
        for (int c = 1; c <= one_classes.nclass; ++c) {
            for (int p = 1; p <= nperm; ++p) {
                EXPECT_EQ(std::bit_cast<std::uint32_t>(result[0].moran[0][k][c][p]),
                          std::bit_cast<std::uint32_t>(result[1].moran[0][k][c][p]));
                if (k >= 0) {
                    EXPECT_EQ(std::bit_cast<std::uint32_t>(result[0].geary[k][c][p]),
                              std::bit_cast<std::uint32_t>(result[1].geary[k][c][p]));
                }
            }
        }
    }
}

// A data file's bounds need not ascend; a pair then falls in the first class whose bound is
// not below its distance, in the large engine as in the specified one (a count of the bounds
// below the distance would put a pair at 8 from bounds 12, 5 in the third class).
TEST(LargeEngine, BoundsThatDoNotAscendClassPairsAsTheSpecifiedEngine) {
    test::ScratchDir dir;
    std::string text = replay_data(300, 11);
    const std::string ascending = "\n3\t5\t12\t25\n";
    text.replace(text.find(ascending), ascending.size(), "\n3\t12\t5\t25\n");
    const Dataset data = read_datafile(dir.write("data.txt", text));
    const ClassTable classes = distanceclasses(data);
    const Observed specified = analyse_observed(data, classes, false, 1, true).observed;
    const Observed large = analyse_observed_large(data, classes, 1, true).observed;
    int compared = 0;
    for (int k = 0; k < data.nvar; ++k) {
        for (int c = 1; c <= classes.nclass; ++c) {
            if (specified.moran[0][k][c] == kMissingCode) continue;
            EXPECT_TRUE(near(large.moran[0][k][c], specified.moran[0][k][c])) << k << ", class " << c;
            EXPECT_TRUE(near(large.geary[k][c], specified.geary[k][c])) << k << ", class " << c;
            ++compared;
        }
    }
    EXPECT_GE(compared, 6);
}

// Progress after each batch, in order and without a gap; a stop asked for at permutation 37
// ends the tests with RunStopped after the batch holding it (at most 128 arrangements).
TEST(LargeEngine, ProgressAfterEachBatchInOrderAndStops) {
    test::ScratchDir dir;
    const Dataset data = read_datafile(dir.write("data.txt", replay_data(300, 3)));
    const ClassTable classes = distanceclasses(data);
    const Observation observed = analyse_observed_large(data, classes, 2, true);
    const PermutationJob job{data, classes, observed.observed, *observed.tables, 400, 2};
    std::vector<int> told;
    Progress progress;
    progress.done = [&](int p) {
        told.push_back(p);
        return p < 37;
    };
    Generator generator = seeded_generator(4711);
    EXPECT_THROW(permute_large(job, generator, progress), RunStopped);
    ASSERT_GE(told.size(), 37u);
    EXPECT_LE(told.size(), 37u + 127u);
    for (std::size_t k = 0; k < told.size(); ++k) ASSERT_EQ(told[k], int(k) + 1);
}

// The ranks' blocks cover permutations 1..N once each, in rank order, nearly equal (also
// with more ranks than permutations: some blocks are empty).
TEST(SharedRun, BlocksCoverEveryPermutationOnceInOrder) {
    for (const int nperm : {40, 50, 999, 10000}) {
        for (const int ranks : {1, 2, 3, 4, 7, 64}) {
            int next = 1;
            for (int rank = 0; rank < ranks; ++rank) {
                const auto [first, last] = share_of(nperm, rank, ranks);
                EXPECT_EQ(first, next) << nperm << " in " << ranks;
                EXPECT_LE(last - first + 1, nperm / ranks + 1);
                EXPECT_GE(last - first + 1, nperm / ranks);
                next = last + 1;
            }
            EXPECT_EQ(next, nperm + 1);
        }
    }
}

// Two tables equal to the bit (NaN where the other has NaN).
void expect_same_bits(const Table& a, const Table& b) {
    ASSERT_EQ(a.columns.size(), b.columns.size());
    for (std::size_t k = 0; k < a.columns.size(); ++k) {
        const Column &x = a.columns[k], &y = b.columns[k];
        SCOPED_TRACE(x.name);
        ASSERT_EQ(x.size(), y.size());
        EXPECT_EQ(x.text, y.text);
        for (std::size_t r = 0; r < x.number.size(); ++r) {
            if (std::isnan(x.number[r]) && std::isnan(y.number[r])) continue;
            EXPECT_EQ(std::bit_cast<std::uint64_t>(x.number[r]), std::bit_cast<std::uint64_t>(y.number[r]))
                << r;
        }
    }
}

// A run shared by three ranks as a front end drives one through the API: ranks 1 and 2 send
// what they evaluated (each its own block of the 50 permutations), and rank 0, given their
// exchanges, has the tables of the whole run to the bit, with both engines (both schemes:
// places are shared). A rank that failed ends rank 0's run with its message.
TEST(SharedRun, RankZeroHasTheWholeRunsTablesAndAFailedRanksMessage) {
    test::ScratchDir dir;
    const Dataset data = read_datafile(dir.write("data.txt", replay_data(300, 7)));
    const ClassTable classes = distanceclasses(data);
    for (const Engine engine : {Engine::specified, Engine::large}) {
        SCOPED_TRACE(engine_name(engine));
        Options options;
        options.permutations = 50;
        options.seed = 12345;
        options.by_type = false;
        options.engine = engine;
        options.start_time = "2026-01-01T00:00:00+0000";
        const RunResult whole = analyse(data, classes, options);
        std::vector<Exchange> sent(3);
        for (int rank = 1; rank < 3; ++rank) {
            Hooks hooks;
            hooks.share = Share{rank, 3, [&sent, rank](const Exchange& mine) {
                                    sent[std::size_t(rank)] = mine;
                                    return std::vector<Exchange>{};
                                }};
            (void)analyse(data, classes, options, hooks);
            EXPECT_FALSE(sent[std::size_t(rank)].values.empty());
        }
        Hooks lead;
        lead.share = Share{0, 3, [&sent](const Exchange& mine) {
                               std::vector<Exchange> all = sent;
                               all[0] = mine;
                               return all;
                           }};
        const RunResult shared = analyse(data, classes, options, lead);
        expect_same_bits(shared.moran, whole.moran);
        expect_same_bits(shared.geary, whole.geary);
        sent[2] = Exchange{true, "\nthe message of rank 2", {}};
        try {
            (void)analyse(data, classes, options, lead);
            ADD_FAILURE() << "a failed rank did not end the run";
        } catch (const FatalError& error) {
            EXPECT_STREQ(error.what(), "\nthe message of rank 2");
        }
    }
}

}   // namespace
}   // namespace varisp
