// The library's interface as a front end meets it: data sets from columns with the file
// reader's checks, argument errors in each front end's words, the tables and their reader,
// two runs in one process, and a thread that cannot be started.
#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <new>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "console/cli.h"
#include "numeric/parallel.h"
#include "support.h"
#include "varisp.h"

namespace varisp {
namespace {

// Five individuals, two variables, the second missing on individual 2.
Columns five() {
    Columns c;
    c.names = {"a", "a", "b", "b", "b"};
    c.x = {0, 1, 2, 3, 5};
    c.y = {0, 1, 0, 1, 3};
    c.variables = {"height_above_ground_m", "height_above_ground_cm"};
    c.values = {{1, 2, 3, 4, 6}, {3, 1, 0, 5, 4}};
    c.missing = {{}, {0, 0, 1, 0, 0}};
    c.distance = Distance::euclidean;   // chosen: no warning that the coordinates look like degrees
    return c;
}

// The words of three front ends, as each passes them: the command line's own, and R's and
// Python's as their glue gives them.
const Spelling& command_line = command_line_words();
const Spelling r_words{"", false, " = ", "TRUE", "FALSE", "\"", " = ", "", {}};
const Spelling python_words{
    "", false, "=", "True", "False", "\"", "=", "", [](const std::string& w) { return "'" + w + "'"; }};

std::string message_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const FatalError& e) {
        return e.what();
    } catch (const ArgumentError& e) {
        return e.message_for(command_line);
    }
    return "(no error)";
}

TEST(Api, ColumnsAreCheckedAsTheFileReaderChecksItsLines) {
    struct Case {
        const char* name;
        std::function<void(Columns&)> change;
        const char* message;
    };
    const Case cases[] = {
        {"one individual",
         [](Columns& c) {
             c.x.resize(1), c.y.resize(1), c.names.resize(1), c.values = {{1}, {2}}, c.missing.clear();
         },
         "\nthe data hold 1 individual(s): at least 2 are needed"},
        {"1000001 individuals",
         [](Columns& c) {
             c.names.clear();
             c.x.assign(1000001, 1.0), c.y.assign(1000001, 1.0),
                 c.values = {std::vector<double>(1000001, 1.0)};
             c.variables = {"v"}, c.missing.clear();
         },
         "\nthe data hold 1000001 individuals: at most 1000000 can be analysed"},
        {"no variable", [](Columns& c) { c.variables.clear(), c.values.clear(), c.missing.clear(); },
         "\nthe data hold no variable: at least 1 is needed"},
        {"coordinate NaN", [](Columns& c) { c.y[3] = std::nan(""); }, "\ncoordinate missing on row 4"},
        {"coordinate huge", [](Columns& c) { c.x[0] = 2e18; },
         "\ncoordinate too large (absolute value above 1e18) on row 1"},
        {"value huge", [](Columns& c) { c.values[0][4] = 1e16; },
         "\nvalue too large (absolute value above 1e15) on row 5, variable height_above_ground_m"},
        {"latitude", [](Columns& c) { c.distance = Distance::great_circle, c.y[2] = 91; },
         "\nlatitude outside -90..90 on row 3"},
        {"same variable twice", [](Columns& c) { c.variables[1] = c.variables[0]; },
         "--variables: 'height_above_ground_m' is not unique"},
        // A data file would cut these names at the blank: refused here as when written.
        {"name with a tab", [](Columns& c) { c.names[1] = "a\tb"; },
         "--names: 'a\tb' holds a blank, which ends a name in a data file: replace it, for instance by _"},
        {"variable with a space", [](Columns& c) { c.variables[0] = "Zn ppm"; },
         "--variables: 'Zn ppm' holds a blank, which ends a name in a data file: replace it, for instance by "
         "_"},
        {"empty name", [](Columns& c) { c.names[0] = ""; }, "--names: '' is an empty name"},
        {"infinite bound",
         [](Columns& c) {
             c.classes = ClassDefinition{{5, std::numeric_limits<double>::infinity()}, std::nullopt, true};
         },
         "--bounds: '5, inf' is not a list of finite numbers"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Columns columns = five();
        c.change(columns);
        EXPECT_EQ(message_of([&] { make_dataset(columns); }), c.message);
    }
}

// Bounds follow the data file's rule wherever they come from: bounds that do not ascend (and a
// negative one) give the classes that the same bounds on a file's line 2 give, the classes
// no distance falls in named "none" with no pair.
TEST(Api, BoundsFollowTheDataFilesRule) {
    test::ScratchDir dir;
    const std::string woodland = test::read_file(std::string(VARISP_EXAMPLES) + "/woodland.txt");
    std::string text = woodland;
    const std::string line2 = "\n5\t100\t200\t400\t700\t1100\n";
    text.replace(text.find(line2), line2.size(), "\n3\t400\t200\t-5\n");
    const DatasetPtr with_bounds = read_dataset(dir.write("bounds.txt", text));
    const DatasetPtr plain = read_dataset(dir.write("plain.txt", woodland));
    const auto classes_of = [](const Dataset& data, const ClassDefinition& definition) {
        return table_text(analyse(data, *make_classes(data, definition), Options{}).classes);
    };
    const std::string from_file = classes_of(*with_bounds, ClassDefinition{});
    EXPECT_EQ(classes_of(*plain, ClassDefinition{{400, 200, -5}, std::nullopt, true}), from_file);
    // Class 1 at distance 0 (places are shared), then (0, 400], two classes of no pair, and the
    // class added beyond the last bound.
    EXPECT_NE(from_file.find("\tnone\t"), std::string::npos);
    EXPECT_EQ(std::count(from_file.begin(), from_file.end(), '\n'), 6);
    const DataSummary columns_with_bounds = describe(*with_bounds);
    EXPECT_EQ(columns_with_bounds.classes.bounds, (std::vector<double>{400, 200, -5}));
}

TEST(Api, NamesStayWholeAndTheMissingMaskIsNotASentinel) {
    Columns c = five();
    c.values[0][0] = -123456789.0;   // the same float as -123456790 and as the code R once chose
    c.values[0][1] = -123456790.0;
    c.missing_value = -123456790.0;   // a code that is a value: another one is taken
    const DatasetPtr d = make_dataset(c);
    const DataSummary s = describe(*d);
    EXPECT_EQ(s.variable_names, c.variables);
    EXPECT_EQ(s.values[0][0], double(float(-123456789.0)));
    EXPECT_EQ(s.values[0][1], double(float(-123456790.0)));
    EXPECT_TRUE(std::isnan(s.values[1][2]));
    EXPECT_EQ(std::count_if(s.values[1].begin(), s.values[1].end(), [](double v) { return std::isnan(v); }),
              1);
    EXPECT_NE(float(s.missing_value), float(-123456790.0));
    EXPECT_TRUE(s.warnings.empty());
}

TEST(Api, WarningsAndErrorsSpeakEachFrontEndsWords) {
    Columns c = five();
    c.x = {0, 1, 0, 3, 5};   // individual 3 where individual 1 stands, one line apart
    c.y = {0, 1, 0, 1, 3};
    const DataSummary s = describe(*make_dataset(c));
    ASSERT_EQ(s.warnings.size(), 1u);
    EXPECT_EQ(s.warnings[0].kind, WarningKind::locations_apart);
    EXPECT_NE(s.warnings[0].text.find("(first: rows 1 and 3)"), std::string::npos) << s.warnings[0].text;

    const DatasetPtr typed = make_dataset(five());
    Options options;
    const std::vector<Warning> w = check_options(*typed, options);
    ASSERT_EQ(w.size(), 1u);
    EXPECT_NE(w[0].text_for(command_line).find("add --by-type yes for them"), std::string::npos);
    EXPECT_NE(w[0].text_for(r_words).find("add by_type = TRUE for them"), std::string::npos);
    EXPECT_NE(w[0].text_for(python_words).find("add by_type=True for them"), std::string::npos);

    // The large engine says so too, that it runs and leaves the regressions untested, and when
    // it leaves the averages over variables untested.
    options.engine = Engine::large;
    options.permutations = 99;
    const std::vector<Warning> large = check_options(*typed, options);
    ASSERT_EQ(large.size(), 3u);
    EXPECT_EQ(large[0].kind, WarningKind::types_not_analysed);
    EXPECT_NE(large[0].text_for(command_line).find("add --by-type yes with the specified engine"),
              std::string::npos);
    EXPECT_EQ(large[1].kind, WarningKind::large_engine);
    EXPECT_EQ(large[1].text.rfind("the large engine runs (as asked, for 5 individuals): the regressions on "
                                  "distance are not tested",
                                  0),
              0u)
        << large[1].text;
    EXPECT_EQ(large[2].kind, WarningKind::averages_untested);
    EXPECT_NE(large[2].text.find("(height_above_ground_cm)"), std::string::npos) << large[2].text;
    options.engine = Engine::automatic;

    options.permutations = 7;
    try {
        check_options(options);
        ADD_FAILURE() << "no error";
    } catch (const ArgumentError& e) {
        EXPECT_EQ(e.message_for(command_line), "--permutations: '7' is not 0 or a number from 40 to 10000");
        EXPECT_EQ(e.message_for(r_words), "permutations = 7 is not 0 or a number from 40 to 10000");
        EXPECT_EQ(e.message_for(python_words), "permutations=7 is not 0 or a number from 40 to 10000");
    }
}

// Values that single precision changes by a noticeable share of their spread (a large common
// offset) are named; values it holds exactly, or nearly so, are not.
TEST(Api, ValuesThatSinglePrecisionChangesAreNamed) {
    struct Case {
        std::vector<double> values;
        bool said;
    };
    const Case cases[] = {
        {{16000000, 16000001, 16000002, 16000003, 16000005}, false},       // whole numbers below 2^24: exact
        {{4600000.1, 4600001.2, 4600002.3, 4600003.4, 4600005.5}, true},   // floats 0.5 apart there
        {{0.1, 0.2, 0.3, 0.4, 0.6}, false},                  // rounded by about 1e-8, the spread 0.19
        {{1000.1, 1001.2, 1002.3, 1003.4, 1005.5}, false},   // rounded by 3e-5 at most, the spread 2
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.values[1]);
        Columns c = five();
        c.variables = {"elevation", "v"};
        c.values = {k.values, {3, 1, 0, 5, 4}};
        c.missing = {};
        std::string said;
        for (const Warning& w : describe(*make_dataset(c)).warnings) {
            if (w.kind == WarningKind::precision) said = w.text;
        }
        EXPECT_EQ(said.rfind("the values of elevation (by up to ", 0) == 0, k.said) << said;
        EXPECT_EQ(said.find("values of v"), std::string::npos);
    }
}

// A variable without two different present values has empty rows in every table: the data
// warn of it, naming each such variable and why, and of no other.
TEST(Api, VariablesWithoutTwoValuesAreNamed) {
    struct Case {
        std::vector<double> values;
        std::vector<std::uint8_t> missing;
        const char* said;   // nullptr: no warning
    };
    const std::vector<Case> cases = {
        {{1, 2, 3, 4, 6}, {}, nullptr},
        {{7, 7, 7, 7, 7}, {}, "the variable v (every value equal): its statistics are empty"},
        {{7, 1, 7, 7, 7}, {0, 1, 0, 0, 0}, "the variable v (every value equal): its statistics are empty"},
        {{1, 2, 3, 4, 5}, {1, 1, 0, 1, 1}, "the variable v (a single value): its statistics are empty"},
        {{1, 2, 3, 4, 5}, {1, 1, 1, 1, 1}, "the variable v (no value): its statistics are empty"},
        {{7, 7, 7, 7, 7.000001}, {}, nullptr},   // two different floats
    };
    for (const Case& k : cases) {
        Columns c = five();
        c.variables = {"v"};
        c.values = {k.values};
        c.missing = {k.missing};
        const DataSummary s = describe(*make_dataset(c));
        std::string said;
        for (const Warning& w : s.warnings) {
            if (w.kind == WarningKind::variables_empty) said = w.text;
        }
        EXPECT_EQ(said, k.said == nullptr ? "" : k.said) << k.values[4];
    }
    Columns two = five();
    two.values = {{5, 5, 5, 5, 5}, {3, 1, 0, 5, 4}};
    two.missing = {{}, {1, 1, 1, 1, 1}};
    const DataSummary s = describe(*make_dataset(two));
    ASSERT_FALSE(s.warnings.empty());
    EXPECT_EQ(s.warnings.back().text,
              "the variables height_above_ground_m (every value equal), height_above_ground_cm (no value): "
              "their statistics are empty");
}

TEST(Api, TablesReadBackToTheSameBytes) {
    test::ScratchDir dir;
    const DatasetPtr d = read_dataset(std::string(VARISP_TEST_DATA) + "/mixed.txt");
    Options options;
    options.permutations = 200;
    options.by_type = true;
    options.seed = 11;
    options.matrices = 2;
    const RunResult result = analyse(*d, *make_classes(*d, ClassDefinition{}), options);
    write_tables(dir.path("a"), result);
    const RunResult back = read_tables(dir.path("a"));
    write_tables(dir.path("b"), back);
    for (const char* table : {"moran.tsv", "classes.tsv", "correlations.tsv", "run.tsv"}) {
        SCOPED_TRACE(table);
        EXPECT_EQ(dir.read(std::string("b/") + table), dir.read(std::string("a/") + table));
    }
    const Column& observed = *back.moran.find("observed");
    const Column& original = *result.moran.find("observed");
    for (std::size_t r = 0; r < observed.number.size(); ++r) {
        EXPECT_TRUE(observed.number[r] == original.number[r] ||
                    (std::isnan(observed.number[r]) && std::isnan(original.number[r])));
    }
    // The matrices of the report: distances with its codes, coefficients 0 on the diagonal.
    ASSERT_TRUE(result.matrices.has_value());
    const std::size_t n = result.matrices->individuals.size();
    EXPECT_EQ(result.matrices->distance[0], -2.0);
    EXPECT_EQ(result.matrices->coefficients[0][0], 0.0);
    EXPECT_EQ(result.matrices->distance[1], result.matrices->distance[n]);
}

// Tables of an earlier version have no p_perm, and their p_holm adjusted p_two_sided: read,
// they get p_perm from the counts that p_lower, p_upper and permutations give and p_holm from
// it, as this version writes them (but the chi-square's p_perm, which needs the permuted
// values: empty).
TEST(Api, TablesOfTheEarlierLayoutGetPPermAndItsHolm) {
    test::ScratchDir dir;
    const DatasetPtr d = read_dataset(std::string(VARISP_TEST_DATA) + "/mixed.txt");
    Options options;
    options.permutations = 200;
    options.by_type = true;
    options.seed = 11;
    const RunResult result = analyse(*d, *make_classes(*d, ClassDefinition{}), options);
    std::filesystem::create_directory(dir.path("old"));
    for (const Table* t : {&result.moran, &result.geary}) {
        std::string earlier;   // without p_perm, and p_holm from p_two_sided as it was
        std::istringstream in(table_text(*t));
        std::size_t perm_at = 0;
        for (std::string line; std::getline(in, line);) {
            std::vector<std::string> cells;
            std::istringstream fields(line + "\t");
            for (std::string cell; std::getline(fields, cell, '\t');) cells.push_back(cell);
            if (earlier.empty())
                perm_at = std::size_t(std::find(cells.begin(), cells.end(), "p_perm") - cells.begin());
            if (!earlier.empty() && !cells[perm_at + 1].empty()) cells[perm_at + 1] = cells[perm_at - 1];
            cells.erase(cells.begin() + std::ptrdiff_t(perm_at));
            for (std::size_t c = 0; c < cells.size(); ++c) earlier += (c ? "\t" : "") + cells[c];
            earlier += "\n";
        }
        dir.write(t == &result.moran ? "old/moran.tsv" : "old/geary.tsv", earlier);
    }
    const RunResult back = read_tables(dir.path("old"));
    for (const auto& [now, then] :
         {std::pair{&result.moran, &back.moran}, std::pair{&result.geary, &back.geary}}) {
        ASSERT_EQ(then->columns.size(), now->columns.size());
        ASSERT_EQ(then->rows(), now->rows());
        const std::vector<std::string>& statistic = now->find("statistic")->text;
        for (const char* name : {"p_perm", "p_holm", "p_two_sided"}) {
            SCOPED_TRACE(name);
            const std::vector<double>&a = now->find(name)->number, &b = then->find(name)->number;
            for (std::size_t r = 0; r < a.size(); ++r) {
                if (statistic[r] == "chisq" && std::string(name) == "p_perm") {
                    EXPECT_TRUE(std::isnan(b[r]));
                    continue;
                }
                EXPECT_TRUE(a[r] == b[r] || (std::isnan(a[r]) && std::isnan(b[r])))
                    << r << ": " << a[r] << " " << b[r];
            }
        }
    }
}

// The passes over all pairs of a large data set tell their progress on the calling thread,
// pass by pass: 0 when it begins, then at most once per hundredth, then 1 when it ends. A
// smaller data set tells nothing. A hook that says stop ends the run with RunStopped in the
// stage it stops, and a run without the hook gives the same tables.
TEST(Api, ThePassesBeforeTheTestsTellTheirProgressAndStop) {
    Columns c;
    const int n = 6000;   // 1.8e7 pairs: pieces of the passes
    for (int i = 0; i < n; ++i) {
        c.x.push_back(double((i * 7919) % 1000));
        c.y.push_back(double((i * 104729) % 997));
    }
    c.variables = {"v"};
    c.values = {std::vector<double>(c.x.size())};
    for (int i = 0; i < n; ++i) c.values[0][std::size_t(i)] = double((i * 31) % 17);
    c.missing = {{}};
    const DatasetPtr d = make_dataset(c);
    ClassDefinition definition;
    definition.given = true;
    definition.equal_count = 5;
    Options options;
    options.engine = Engine::large;
    options.seed = 1;
    options.threads = 2;
    const std::thread::id caller = std::this_thread::get_id();
    std::vector<std::pair<std::string, double>> told;
    bool elsewhere = false;
    Hooks hooks;
    hooks.progress.pass = [&](const std::string& stage, double fraction) {
        elsewhere = elsewhere || std::this_thread::get_id() != caller;
        told.emplace_back(stage, fraction);
        return true;
    };
    const ClassesPtr classes = make_classes(*d, definition, nullptr, hooks.progress);
    const RunResult followed = analyse(*d, *classes, options, hooks);
    EXPECT_FALSE(elsewhere);
    std::vector<std::string> passes;   // the stage of each pass, told whole from 0 to 1
    for (std::size_t k = 0; k < told.size(); ++k) {
        SCOPED_TRACE(k);
        const bool begins = k == 0 || told[k - 1].second == 1.0;
        if (begins) {
            EXPECT_EQ(told[k].second, 0.0);
            passes.push_back(told[k].first);
            continue;
        }
        EXPECT_EQ(told[k].first, told[k - 1].first);
        if (told[k].second < 1.0) {   // the end is told however near the last
            EXPECT_GE(told[k].second - told[k - 1].second, 0.0099);
        } else {
            EXPECT_GT(told[k].second, told[k - 1].second);
        }
    }
    EXPECT_EQ(told.back().second, 1.0);
    // The selection's two counting passes, the class pass, the observed pass.
    EXPECT_EQ(passes, (std::vector<std::string>{"classes", "classes", "classes", "observed"}));
    EXPECT_EQ(table_text(analyse(*d, *make_classes(*d, definition), options).moran),
              table_text(followed.moran));

    Columns smaller = c;   // 7,998,000 pairs: one piece
    smaller.x.resize(4000), smaller.y.resize(4000), smaller.values[0].resize(4000);
    told.clear();
    (void)make_classes(*make_dataset(smaller), definition, nullptr, hooks.progress);
    EXPECT_TRUE(told.empty());

    for (const std::string stop_in : {"classes", "observed"}) {
        Hooks stopping;
        stopping.progress.pass = [&](const std::string& stage, double) { return stage != stop_in; };
        EXPECT_THROW(
            analyse(*d, *make_classes(*d, definition, nullptr, stopping.progress), options, stopping),
            RunStopped)
            << stop_in;
    }
}

// The summary's print: pieces (a class, a count of classes, a chi-square with its P) wrapped
// whole within the width, counted in characters (a line of exactly 40 with a two-byte one
// stays whole); a P of 0 is below 1/(permutations + 1).
TEST(Api, TheSummaryTextKeepsItsPiecesWholeWithinTheWidth) {
    const double none = std::nan("");
    const std::vector<SummaryRow> rows = {
        {"between", "between types", "seeds", 7, "0 +; (0, 100] +; (400, 700] -", 124.8, 0.0},
        {"all", "all", "bark", 7, "", 2.943, 0.375},
        {"all", "all", "\u00e9", 0, "", none, none},
    };
    EXPECT_EQ(summary_text(rows, 0.05, 199, 40),
              "Per analysis and variable: classes\n"
              "tested, those with Holm-adjusted\n"
              "P < 0.05 (+ above, - below the\n"
              "permutations' mean) and the chi-square\n"
              "over the classes\n"
              "\n"
              "between types: seeds: 7 classes tested;\n"
              "    chi-square 124.8 (P < 0.005)\n"
              "    significant: 0 +; (0, 100] +;\n"
              "        (400, 700] -\n"
              "\n"
              "all: bark: 7 classes tested;\n"
              "    chi-square 2.943 (P = 0.375)\n"
              "    significant: none\n"
              "\n"
              "all: \u00e9: 0 classes tested; no chi-square\n"
              "    significant: none\n");
    // A piece too wide for any line is cut between its words, and a word too wide stands alone.
    EXPECT_EQ(wrapped({"a", "bbb ccc ddd", "eeeeeeee"}, 6, 0, 2), "a bbb\n  ccc\n  ddd\n  eeeeeeee\n");
}

// Two runs at once in one process, each with its generator, give what each gives alone.
TEST(Api, TwoRunsAtOnceDoNotDisturbEachOther) {
    const DatasetPtr d = read_dataset(std::string(VARISP_TEST_DATA) + "/mixed.txt");
    const ClassesPtr classes = make_classes(*d, ClassDefinition{});
    const auto run = [&](int seed) {
        Options options;
        options.permutations = 100;
        options.by_type = false;
        options.seed = seed;
        options.threads = 1;
        return table_text(analyse(*d, *classes, options).moran);
    };
    const std::string alone1 = run(1), alone2 = run(2);
    std::string together1, together2;
    std::thread other([&] { together2 = run(2); });
    together1 = run(1);
    other.join();
    EXPECT_EQ(together1, alone1);
    EXPECT_EQ(together2, alone2);
    EXPECT_NE(alone1, alone2);
}

// Starts threads 1 and 3 but not thread 2, as a system out of threads would.
struct FailSecond {
    template <class W>
    std::thread operator()(W&& work, int t) const {
        if (t == 2) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        return std::thread(std::forward<W>(work), t);
    }
};

// A thread that cannot be started ends the call with the message, not the process.
TEST(Api, AThreadThatCannotStartIsAnError) {
    std::atomic<int> done{0};
    try {
        parallel_for(
            4, 1000, [&](int, int) { done.fetch_add(1); }, FailSecond{});
        ADD_FAILURE() << "no error";
    } catch (const FatalError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("\ncannot start 4 threads (", 0), 0u) << e.what();
    }
    EXPECT_LE(done.load(), 1000);
}

// An item that throws on a worker (out of memory, say) ends the call with that exception on
// the calling thread once every thread has stopped, not the process.
TEST(Api, AnItemThatThrowsEndsTheCallOnTheCallingThread) {
    std::atomic<bool> thrown{false};
    EXPECT_THROW(parallel_for(4, 1000,
                              [&](int, int thread) {
                                  if (thread != 0) {
                                      thrown.store(true);
                                      throw std::bad_alloc();
                                  }
                                  // The calling thread's first item waits for a worker's throw.
                                  while (!thrown.load()) std::this_thread::yield();
                              }),
                 std::bad_alloc);
}

// 300 individuals, the first 60 two to a place (both schemes run), two names, two variables
// (the second with gaps).
Columns stoppable() {
    Columns c;
    for (int i = 0; i < 300; ++i) {
        const int at = i < 60 ? i / 2 : i;
        c.names.push_back(i % 3 == 0 ? "a" : "b");
        c.x.push_back(double((at * 7919) % 211));
        c.y.push_back(double((at * 104729) % 199));
    }
    c.variables = {"v", "w"};
    c.values = {std::vector<double>(300), std::vector<double>(300)};
    c.missing = {{}, std::vector<std::uint8_t>(300, 0)};
    for (int i = 0; i < 300; ++i) {
        c.values[0][std::size_t(i)] = double((i * 31) % 17);
        c.values[1][std::size_t(i)] = double((i * 13) % 11);
        c.missing[1][std::size_t(i)] = i % 29 == 0;
    }
    c.classes = ClassDefinition{{0, 40, 90, 160}, std::nullopt, true};
    return c;
}

// A front end's go_on is asked on the calling thread throughout every stage of a run: the
// class pass, the observed pass, inside a group of permutations of either scheme (before its
// first permutation is told) and the correlations, in both engines; a false answer ends the
// run there with RunStopped and nothing of a later stage happens.
TEST(Api, AStopAskedInAnyStageEndsTheRunThere) {
    const DatasetPtr d = make_dataset(stoppable());
    const std::thread::id caller = std::this_thread::get_id();
    struct Case {
        Engine engine;
        int threads;
        bool by_type;
    };
    const char* const stages[] = {"classes", "observed", "scheme 1", "scheme 2", "correlations"};
    for (const Case c : {Case{Engine::specified, 1, false}, Case{Engine::specified, 2, true},
                         Case{Engine::large, 1, false}, Case{Engine::large, 2, false}}) {
        for (const std::string target : stages) {
            SCOPED_TRACE(std::string(engine_name(c.engine)) + " on " + std::to_string(c.threads) +
                         " threads, stopped in " + target);
            std::string stage = "classes";
            int polls = 0, begun = 0, told_in_stage = 0;
            bool elsewhere = false;
            Hooks hooks;
            hooks.progress.go_on = [&] {
                elsewhere = elsewhere || std::this_thread::get_id() != caller;
                if (stage != target) return true;
                // In a scheme the second poll: the first may come before its first group.
                return ++polls < (target.rfind("scheme", 0) == 0 ? 2 : 1);
            };
            hooks.progress.begin = [&](Scheme s) {
                stage = "scheme " + std::to_string(int(s));
                ++begun;
                told_in_stage = 0;
            };
            hooks.progress.done = [&](int p) {
                ++told_in_stage;
                if (stage == "scheme 2" && p == 40) stage = "correlations";
                return true;
            };
            Options options;
            options.engine = c.engine;
            options.threads = c.threads;
            options.permutations = 40;
            options.seed = 5;
            options.by_type = c.by_type;
            if (target == "classes") {
                EXPECT_THROW(make_classes(*d, ClassDefinition{}, nullptr, hooks.progress), RunStopped);
                continue;
            }
            const ClassesPtr classes = make_classes(*d, ClassDefinition{}, nullptr, hooks.progress);
            stage = "observed";
            EXPECT_THROW(analyse(*d, *classes, options, hooks), RunStopped);
            EXPECT_FALSE(elsewhere);
            const std::map<std::string, int> begun_by = {
                {"observed", 0}, {"scheme 1", 1}, {"scheme 2", 2}, {"correlations", 2}};
            EXPECT_EQ(begun, begun_by.at(target));
            EXPECT_EQ(told_in_stage, target == "correlations" ? 40 : 0);
        }
    }
}

}   // namespace
}   // namespace varisp
