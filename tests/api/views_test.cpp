// What the front ends show of a run's tables, and the words of their arguments: from the
// library alone, so that R, Python and varisp-plot show the same.
#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "console/cli.h"
#include "varisp.h"

namespace varisp {
namespace {

const double na = std::nan("");

// Appends a row to t: text cells in order for its text columns named, numbers for the others.
void add(Table& t, const std::vector<std::pair<std::string, std::string>>& text,
         const std::vector<std::pair<std::string, double>>& numbers) {
    for (Column& c : t.columns) {
        if (c.type == ColumnType::text) {
            std::string v;
            for (const auto& [name, value] : text) v = name == c.name ? value : v;
            c.text.push_back(v);
        } else {
            double v = na;
            for (const auto& [name, value] : numbers) v = name == c.name ? value : v;
            c.number.push_back(v);
        }
    }
}

Column& column(Table& t, const std::string& name) {
    for (Column& c : t.columns) {
        if (c.name == name) return c;
    }
    throw std::logic_error("no column " + name);
}

// A run of one variable over three classes and an analysis within the first type: class 1
// significant at 0.05 (above the permutations' mean), class 2 at 0.1 (below), class 3
// untested; the chi-square tested.
RunResult three_classes() {
    RunResult r;
    r.moran = empty_table_named("moran");
    r.classes = empty_table_named("classes");
    r.run = empty_table_named("run");
    const auto i_row = [&r](const char* analysis, double c, double observed, double two_sided, double holm) {
        add(r.moran, {{"analysis", analysis}, {"variable", "v"}, {"statistic", "I"}},
            {{"class", c},
             {"pairs", 10.0 * c * c},
             {"observed", observed},
             {"perm_mean", 0.0},
             {"p_two_sided", two_sided},
             {"p_holm", holm}});
    };
    i_row("all", 1, 0.5, 0.01, 0.03);
    i_row("all", 2, -0.2, 0.02, 0.06);
    i_row("all", 3, 0.1, na, na);
    add(r.moran, {{"analysis", "all"}, {"variable", "v"}, {"statistic", "chisq"}},
        {{"observed", 12.5}, {"p_perm", 0.004}});
    i_row("within_1", 1, 0.3, 0.5, 1.0);
    for (const char* analysis : {"all", "within_1"}) {
        add(r.classes,
            {{"analysis", analysis}, {"distance_range", "0"}, {"added", "individuals share places"}},
            {{"class", 1}});
        add(r.classes, {{"analysis", analysis}, {"distance_range", "(0, 100]"}}, {{"class", 2}});
        add(r.classes, {{"analysis", analysis}, {"distance_range", "(100, 200]"}, {"added", "beyond"}},
            {{"class", 3}});
    }
    add(r.run, {{"key", "type1"}, {"value", "beech"}}, {});
    return r;
}

TEST(Views, SummaryRowsNameTheSignificantClassesByTheirDistances) {
    const RunResult r = three_classes();
    const std::vector<SummaryRow> rows = summary_rows(r, 0.05);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].analysis, "all");
    EXPECT_EQ(rows[0].label, "all");
    EXPECT_EQ(rows[0].classes_tested, 2);
    EXPECT_EQ(rows[0].significant, "0 +");
    EXPECT_EQ(rows[0].chisq, 12.5);
    EXPECT_EQ(rows[0].p_chisq, 0.004);
    EXPECT_EQ(rows[1].label, "within beech");
    EXPECT_EQ(rows[1].classes_tested, 1);
    EXPECT_EQ(rows[1].significant, "");
    EXPECT_TRUE(std::isnan(rows[1].chisq));
    EXPECT_EQ(summary_rows(r, 0.1)[0].significant, "0 +; (0, 100] -");
    // A class the classes table lacks goes by its number.
    RunResult bare = r;
    bare.classes = empty_table_named("classes");
    EXPECT_EQ(summary_rows(bare, 0.1)[0].significant, "1 +; 2 -");
}

TEST(Views, LabelsAndAddedClassesComeFromTheFirstAnalysis) {
    const RunResult r = three_classes();
    using ByClass = std::vector<std::pair<int, std::string>>;
    EXPECT_EQ(class_labels(r.classes), (ByClass{{1, "0"}, {2, "(0, 100]"}, {3, "(100, 200]"}}));
    EXPECT_EQ(added_classes(r.classes), (ByClass{{1, "individuals share places"}, {3, "beyond"}}));
    EXPECT_TRUE(class_labels(empty_table_named("classes")).empty());
    EXPECT_EQ(analysis_label("within_1", r.run), "within beech");
    EXPECT_EQ(analysis_label("within_2", r.run), "within 2");   // no name recorded
    EXPECT_EQ(analysis_label("within_both", r.run), "within both types");
    EXPECT_EQ(analysis_label("between", r.run), "between types");
}

// A print names the classes of the test that ran: Holm's with permutations, else the analytic
// test under randomization, else none.
TEST(Views, APrintNamesTheClassesOfTheTestThatRan) {
    RunResult r = three_classes();
    Significant s = significant_classes(r, 0.05);
    EXPECT_EQ(s.test, Significant::Test::permutations);
    ASSERT_EQ(s.classes.size(), 1u);
    EXPECT_EQ(s.classes[0].range, "0");
    EXPECT_EQ(s.classes[0].p, 0.03);
    EXPECT_EQ(significant_classes(r, 0.02).classes.size(), 0u);   // tested, none below

    Column& two_sided = column(r.moran, "p_two_sided");
    two_sided.number.assign(two_sided.number.size(), na);
    Column& random = column(r.moran, "p_random");
    random.number = {0.2, 0.001, na, na, 0.04};
    s = significant_classes(r, 0.05);
    EXPECT_EQ(s.test, Significant::Test::analytic);
    ASSERT_EQ(s.classes.size(), 2u);
    EXPECT_EQ(s.classes[0].range, "(0, 100]");
    EXPECT_EQ(s.classes[1].label, "within beech");
    random.number.assign(random.number.size(), na);
    EXPECT_EQ(significant_classes(r, 0.05).test, Significant::Test::none);
}

// Grey where the class's statistic rests on too few pairs (those with both values where
// known), filled where judged and significant.
TEST(Views, AFigureMarksClassesOfFewPairsGreyAndSignificantOnesFilled) {
    const RunResult r = three_classes();
    Table rows = empty_table_named("moran");
    for (std::size_t k = 0; k < 3; ++k) {   // the three I rows of "all": 10, 40 and 90 pairs
        for (std::size_t c = 0; c < rows.columns.size(); ++c) {
            const Column& from = r.moran.columns[c];
            if (from.type == ColumnType::text)
                rows.columns[c].text.push_back(from.text[k]);
            else
                rows.columns[c].number.push_back(from.number[k]);
        }
    }
    Table pairs = empty_table_named("moran");
    add(pairs, {{"analysis", "all"}, {"variable", "v"}}, {{"class", 2}, {"pairs", 20}});
    FigureMarks m = figure_marks(rows, pairs, 0.05, 30);
    EXPECT_EQ(m.pairs, (std::vector<double>{10, 20, 90}));
    EXPECT_EQ(m.grey, (std::vector<bool>{true, true, false}));
    EXPECT_EQ(m.filled, (std::vector<bool>{false, false, false}));
    m = figure_marks(rows, pairs, 0.05, 5);
    EXPECT_EQ(m.grey, (std::vector<bool>{false, false, false}));
    EXPECT_EQ(m.filled, (std::vector<bool>{true, false, false}));
    EXPECT_TRUE(class_mark(na, 0.01, 0.05, 30).grey);    // pairs unknown: not judged
    EXPECT_FALSE(class_mark(30, na, 0.05, 30).filled);   // untested
    EXPECT_TRUE(class_mark(30, 0.049, 0.05, 30).filled);
}

// About a hundred calls a scheme, the last permutation included; a stop asked before a call.
TEST(Views, ProgressIsToldAtTheLibrarysPace) {
    struct Case {
        int nperm, calls;
    };
    for (const Case c : {Case{50, 50}, Case{250, 125}, Case{999, 111}}) {
        int calls = 0, last = 0;
        ProgressCalls tell;
        tell.permutations = [&](int scheme, int p, int schemes) {
            EXPECT_EQ(scheme, 2);
            EXPECT_EQ(schemes, 2);
            ++calls, last = p;
        };
        const Progress progress = progress_of(tell, c.nperm, 2);
        progress.begin(Scheme::groups);
        for (int p = 1; p <= c.nperm; ++p) EXPECT_TRUE(progress.done(p));
        EXPECT_EQ(calls, c.calls) << c.nperm;
        EXPECT_EQ(last, c.nperm);
    }
    int calls = 0;
    ProgressCalls stopped;
    stopped.permutations = [&](int, int, int) { ++calls; };
    stopped.pass = [&](const std::string&, double) { ++calls; };
    stopped.go_on = [] { return false; };
    const Progress progress = progress_of(stopped, 100, 1);
    EXPECT_FALSE(progress.done(1));
    EXPECT_FALSE(progress.pass("classes", 0.0));
    EXPECT_FALSE(progress.go_on());
    EXPECT_EQ(calls, 0);
}

// The words of the arguments of choices, the same for every front end; a refused one in each
// front end's words, with its choices.
TEST(Views, ChoicesAreParsedOnceAndRefusedInTheCallersWords) {
    EXPECT_EQ(engine_named("large"), Engine::large);
    EXPECT_EQ(engine_named("auto"), Engine::automatic);
    EXPECT_EQ(distance_named("great-circle"), Distance::great_circle);
    EXPECT_EQ(matrices_named("averages"), 1);
    EXPECT_TRUE(geary_named("geary"));
    EXPECT_TRUE(yes_named("by_type", "yes"));
    const Spelling python{
        "", false, "=", "True", "False", "\"", "=", "", [](const std::string& w) { return "'" + w + "'"; }};
    const auto message = [](const std::function<void()>& f, const Spelling& words) {
        try {
            f();
        } catch (const ArgumentError& e) {
            return e.message_for(words);
        }
        return std::string("(no error)");
    };
    EXPECT_EQ(message([] { engine_named("fast"); }, command_line_words()),
              "--engine: 'fast' is not auto, specified or large");
    EXPECT_EQ(message([] { engine_named("fast"); }, python),
              "engine='fast' is not 'auto', 'specified' or 'large'");
    EXPECT_EQ(message([] { matrices_named("some"); }, command_line_words()),
              "--matrices: 'some' is not none, averages or all");
    EXPECT_EQ(message([] { yes_named("by_type", "y"); }, command_line_words()),
              "--by-type: 'y' is not yes or no");
    EXPECT_EQ(not_a_choice("distance", "None", false).message_for(python),
              "distance=None is not 'euclidean' or 'great-circle'");
}

// A seed of any size, as a front end holds it: in range it is the int, else the range's error
// with the digits as given.
TEST(Views, ASeedOfAnySizeIsCheckedAgainstTheRange) {
    EXPECT_EQ(seed_named("1"), 1);
    EXPECT_EQ(seed_named("2147483646"), 2147483646);
    EXPECT_EQ(seed_named("000000000000007"), 7);
    const Spelling python{"", false, "=", "True", "False", "\"", "=", "", {}};
    for (const char* digits : {"0", "-3", "2147483647", "1099511627776", "123456789012345678901234567890"}) {
        try {
            seed_named(digits);
            ADD_FAILURE() << digits;
        } catch (const ArgumentError& e) {
            EXPECT_EQ(e.message_for(python),
                      "seed=" + std::string(digits) + " is not a number from 1 to 2147483646");
        }
    }
}

}   // namespace
}   // namespace varisp
