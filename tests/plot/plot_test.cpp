// varisp-plot: reports of the end-to-end fixtures read back, markers filled where P < 0.05,
// and the tool's errors.
#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <tuple>

#include <gtest/gtest.h>

#include "plot/report_parser.h"
#include "plot/svg.h"
#include "support.h"

namespace varisp::plot {
namespace {

// Ends in a slash so that a fixture's name can be appended directly.
const std::string kExpected = std::string(VARISP_TEST_DATA) + "/../e2e/expected/";

// Returns the first row with the label. A missing label records a failure but still has to return
// a reference, so the first row stands in and the test goes on; the analysis must therefore have
// at least one row, and must outlive the result.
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
    // Exact equality holds because the printed decimals and these literals read as the same
    // doubles.
    EXPECT_EQ(a.meandist, (std::vector<double>{0.0, 5.32, 13.85}));
    ASSERT_EQ(a.series.size(), 4u);
    EXPECT_TRUE(find(a, "weighted averages").average);
    EXPECT_FALSE(find(a, "height").average);
    EXPECT_EQ(find(a, "height").moran[1], 0.4288);
    EXPECT_FALSE(find(a, "weight").moran[0].has_value());   // undefined: a gap
    EXPECT_EQ(find(a, "weight").moran[2], -0.0714);
    // Without permutations the whole vector is empty, not a vector of gaps, so code that reads
    // pvalue[c] has to check the size first.
    EXPECT_TRUE(find(a, "height").pvalue.empty());
}

// Two reports joined end to end stand for a file to which a second run was appended. The parser
// has to close the first run and start the second without mixing their analyses.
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
    // The flag is read per analysis: it is set in the oaks report above and clear in this one.
    EXPECT_FALSE(runs[1].analyses[0].intragroup);
}

// The markers of an SVG: label, class, filled.
std::vector<std::tuple<std::string, int, bool>> markers(const std::string& svg) {
    // Reads the markers back with a pattern that wants the attributes in exactly this order with
    // one space between them. If the renderer reorders them, markers vanish from the result
    // without an error, and the comparisons in the tests then fail on missing entries. Attributes
    // after data-filled, such as data-small, don't disturb the match.
    std::vector<std::tuple<std::string, int, bool>> out;
    const std::regex re(
        "class=\"marker\" data-label=\"([^\"]*)\" data-class=\"([0-9]+)\" data-filled=\"([01])\"");
    // The iterator keeps references to both the pattern and the text, so both must live until the
    // loop ends.
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), re); it != std::sregex_iterator(); ++it) {
        out.emplace_back((*it)[1].str(), std::stoi((*it)[2].str()), (*it)[3].str() == "1");
    }
    return out;
}

// A run of the real program on an example, with its tables; returns the report.
std::string run_with_tables(const test::ScratchDir& dir, const std::string& example,
                            const std::string& options) {
    // One scratch directory may run the same example twice, as the loop over options below does;
    // without overwriting, the second copy would throw.
    std::filesystem::copy_file(std::string(VARISP_EXAMPLES) + "/" + example, dir.path(example),
                               std::filesystem::copy_options::overwrite_existing);
    // The example, the report and the table directory t are named relative to the working
    // directory, which is the scratch directory while it lives. The fixed seed makes repeated runs
    // draw the same permutations, so that tests can rely on what the pictures contain.
    const test::ProcessResult r = test::run_command(
        std::string(VARISP_BINARY) + " --quiet --seed 99 --tables t " + options + " " + example + " out.txt",
        "");
    // A failed run is recorded but doesn't stop the caller, which then works on whatever report
    // was left.
    EXPECT_EQ(r.status, 0) << r.errors;
    return dir.read("out.txt");
}

// Builds the expected markers from the parsed report and compares them with those drawn, so the
// renderer is judged against the numbers and not against a stored picture. Both forms of analysis
// are run, over all individuals and by type.
TEST(PlotSvg, MarkersAreFilledWhereThePValueIsBelowAlpha) {
    test::ScratchDir dir;
    for (const char* options : {"--permutations 200 --by-type no", "--permutations 200 --by-type yes"}) {
        SCOPED_TRACE(options);
        // Reports are appended to, so the first pass's report would otherwise make two runs of the
        // second and break the count below.
        std::filesystem::remove(dir.path("out.txt"));
        const auto runs = parse_report(run_with_tables(dir, "woodland.txt", options));
        ASSERT_EQ(runs.size(), 1u);
        const RunReport& run = runs[0];
        EXPECT_EQ(run.nperm, 200);
        PlotOptions o;
        o.min_pairs = 0;   // every class counts: filled exactly where the report's P < 0.05
        // Markers are compared as multisets: the order of drawing doesn't matter but the count
        // does, since by type the same label and class come up once per analysis and may yield
        // equal entries.
        const auto all = markers(render_svg(run, o));
        // One marker per defined Moran's I, in any order, filled where P < 0.05.
        std::multiset<std::tuple<std::string, int, bool>> expected(all.begin(), all.begin()),
            got(all.begin(), all.end());
        for (const Analysis& a : run.analyses) {
            for (const Series& s : a.series) {
                // With permutations each class has a slot for P, perhaps an empty one, so the
                // index c below is valid in both vectors.
                ASSERT_EQ(s.pvalue.size(), s.moran.size()) << s.label;
                for (std::size_t c = 0; c < s.moran.size(); ++c) {
                    if (!s.moran[c]) continue;
                    // Classes are numbered from 1 in the picture and from 0 in the vectors. The
                    // options leave the significance level at its default, which the 0.05 here has
                    // to match. A missing or negative P gives a hollow marker.
                    expected.emplace(s.label, int(c) + 1,
                                     s.pvalue[c] && *s.pvalue[c] >= 0.0 && *s.pvalue[c] < 0.05);
                }
            }
        }
        EXPECT_EQ(got, expected);
        // Some markers must be filled and some hollow, so that the comparison above has met both
        // states.
        const auto filled =
            std::count_if(all.begin(), all.end(), [](const auto& m) { return std::get<2>(m); });
        EXPECT_GT(filled, 0) << "the example has spatial structure";
        EXPECT_LT(std::size_t(filled), all.size());
    }
}

// One run of the program writes both the report and the tables, so the two parsers must agree on
// titles, pairs, rows and gaps. Numbers may differ only by the digits each form prints.
TEST(PlotTables, ReadTheSameRunAsItsReportWithEnvelopeAndHolm) {
    test::ScratchDir dir;
    const auto runs = parse_report(run_with_tables(dir, "woodland.txt", "--permutations 200 --by-type yes"));
    ASSERT_EQ(runs.size(), 1u);
    const RunReport& report = runs[0];
    const RunReport tables = parse_tables(dir.path("t"));
    EXPECT_TRUE(tables.from_tables);
    EXPECT_EQ(tables.nperm, 200);
    // The tables hold the analysis over all individuals first, which a report by type leaves out.
    ASSERT_EQ(tables.analyses.size(), 5u);
    EXPECT_EQ(tables.analyses[0].name, "all");
    // The report's analysis a is the tables' a + 1, because the tables put the one over all
    // individuals first.
    for (std::size_t a = 0; a < 4; ++a) {
        const Analysis &ta = tables.analyses[a + 1], &ra = report.analyses[a];
        SCOPED_TRACE(ta.title);
        EXPECT_EQ(ta.title, ra.title);   // the type names come from run.tsv
        EXPECT_EQ(ta.name, ra.name);
        EXPECT_EQ(ta.pairs, ra.pairs);
        EXPECT_EQ(ta.intragroup, ra.intragroup);
        ASSERT_EQ(ta.series.size(), ra.series.size());
        for (std::size_t k = 0; k < ta.series.size(); ++k) {
            const Series &ts = ta.series[k], &rs = ra.series[k];
            EXPECT_EQ(ts.label, rs.label);
            ASSERT_EQ(ts.moran.size(), rs.moran.size());
            for (std::size_t c = 0; c < ts.moran.size(); ++c) {
                // A gap in one must be a gap in the other; this also makes it right to dereference
                // both values below after testing only one.
                ASSERT_EQ(ts.moran[c].has_value(), rs.moran[c].has_value());
                if (ts.moran[c]) {
                    // Rounding to 4 decimals moves a value by at most half of 0.0001, which is
                    // 5e-5.
                    EXPECT_NEAR(*ts.moran[c], *rs.moran[c], 5e-5);   // the report's 4 decimals
                }
                // An envelope needs both of its edges, so a class has both quantiles or neither.
                EXPECT_EQ(ts.low[c].has_value(), ts.high[c].has_value());
                if (ts.p_holm[c]) {
                    // Holm's adjustment multiplies P by a factor of at least 1 and so never lowers
                    // it. The small slack is needed because the two numbers are written with
                    // different precision: equal values can differ after the last printed digit.
                    EXPECT_GE(*ts.p_holm[c], *ts.pvalue[c] - 1e-7);   // 17 against 9 digits
                }
            }
        }
    }
}

// The panels of an SVG: their y range and count.
std::vector<std::pair<std::string, std::string>> panel_ranges(const std::string& svg) {
    // Returns one pair per panel, so the size is also the panel count. The limits stay text, which
    // lets a shared scale be tested by exact equality. The [^>]* in the pattern keeps a match
    // inside one tag, so that a panel without limits can't borrow those of the next.
    std::vector<std::pair<std::string, std::string>> out;
    const std::regex re("class=\"panel\"[^>]*data-ymin=\"([^\"]*)\" data-ymax=\"([^\"]*)\"");
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), re); it != std::sregex_iterator(); ++it) {
        out.emplace_back((*it)[1].str(), (*it)[2].str());
    }
    return out;
}

// Geary's c from the tables: the c rows (never the I rows), the name on the axis, the line at
// 1 within the scale; refused with one line where a run has none.
TEST(PlotTool, GearysCFromATablesDirectory) {
    // Goes from the parser to the tool: the parsed c values first, then the picture, then the
    // refusals. The later steps replace the tables in t, so the order matters.
    test::ScratchDir dir;
    run_with_tables(dir, "meadow.txt", "--permutations 99");
    const RunReport geary = parse_tables(dir.path("t"), true);
    const RunReport moran = parse_tables(dir.path("t"));
    ASSERT_EQ(geary.analyses.size(), 1u);
    EXPECT_TRUE(geary.geary);
    const Series& ph = geary.analyses[0].series[0];
    EXPECT_EQ(ph.label, "ph");
    EXPECT_FALSE(geary.analyses[0].series.back().average);   // no c for the averages
    const std::string table = dir.read("t/geary.tsv");
    // The match begins at the newline before the row, which ties "all" to the start of a line; the
    // row itself starts at first + 1.
    const std::size_t first = table.find("\nall\t0\tph\tc\t1\t");
    ASSERT_NE(first, std::string::npos);
    std::string field = table.substr(first + 1);
    // Each pass drops one field and its tab. After eight passes the text starts at the ninth
    // field, the value of c for class 1.
    for (int tab = 0; tab < 8; ++tab) field = field.substr(field.find('\t') + 1);
    // a single, as the double its 9 digits read as
    EXPECT_EQ(*ph.moran[0], std::stod(field.substr(0, field.find('\t'))));
    EXPECT_NE(*ph.moran[0], *moran.analyses[0].series[2].moran[0]);   // row 2 is ph among I's rows

    const std::string tool = VARISP_PLOT_BINARY;
    const test::ProcessResult r = test::run_command(tool + " t --statistic geary -o c.svg", "");
    ASSERT_EQ(r.status, 0) << r.errors;
    const std::string svg = dir.read("c.svg");
    EXPECT_NE(svg.find(">Geary's c</text>"), std::string::npos);
    EXPECT_EQ(svg.find("Moran"), std::string::npos);
    // The comparison is strict on both sides: the line at 1 must lie inside the panel and not on
    // its border.
    for (const auto& [lo, hi] : panel_ranges(svg)) EXPECT_TRUE(std::stod(lo) < 1 && std::stod(hi) > 1);

    // A variable of one value has no c: its rows of geary.tsv are empty.
    dir.write("constant.txt", "4\t1\t-9\tv\n1\t2\nA\t0\t0\t2\nA\t1\t0\t2\nA\t0\t1\t2\nA\t3\t3\t2\nEND\n");
    // Writes over the tables in t, so it has to come after the drawing above. The first refusal
    // below depends on it: with meadow's tables still in t there would be values of c to draw.
    const test::ProcessResult constant = test::run_command(
        std::string(VARISP_BINARY) + " --quiet --seed 99 --permutations 40 --tables t constant.txt out.txt",
        "");
    ASSERT_EQ(constant.status, 0) << constant.errors;
    // Arguments to the tool and how its error must begin; the rest of the line is left open.
    struct Refused {
        const char* args;
        const char* message;
    };
    for (const Refused& c : {
             Refused{" t --statistic geary", "varisp-plot: t: no Geary's c to draw in this run"},
             Refused{" out.txt --statistic geary",
                     "varisp-plot: --statistic geary goes with a tables directory"},
             Refused{" t --statistic spearman", "varisp-plot: --statistic: 'spearman' is not moran or geary"},
         }) {
        SCOPED_TRACE(c.args);
        const test::ProcessResult bad = test::run_command(tool + c.args, "");
        EXPECT_EQ(bad.status, 1);
        // Searching backwards from position 0 can match only at the start, so this tests a prefix.
        EXPECT_EQ(bad.errors.rfind(c.message, 0), 0u) << bad.errors;
        // Exactly one newline means a single line of error, with no usage text after it.
        EXPECT_EQ(std::count(bad.errors.begin(), bad.errors.end(), '\n'), 1);
    }
}

// The colour of each row's lines in a picture, by its label.
std::map<std::string, std::set<std::string>> colours_of(const std::string& svg) {
    // Collects colours in a set per label, so a curve drawn in several pieces or panels still
    // gives one entry if its colour is steady, and two entries if it changes. Only six-digit
    // colours in lower case are recognised.
    std::map<std::string, std::set<std::string>> out;
    const std::regex re("class=\"series\" data-label=\"([^\"]*)\"[^>]*stroke=\"(#[0-9a-f]{6})\"");
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), re); it != std::sregex_iterator(); ++it)
        out[(*it)[1].str()].insert((*it)[2].str());
    return out;
}

TEST(PlotLegend, SaysWhatTheFigureDrawsAndKeepsEachVariablesColour) {
    test::ScratchDir dir;
    run_with_tables(dir, "meadow.txt", "--permutations 99");
    const RunReport moran = parse_tables(dir.path("t")), geary = parse_tables(dir.path("t"), true);
    PlotOptions o;
    o.layout = Layout::overlay;
    o.vars = {"ph", "moisture", "clay"};
    const std::string i_svg = render_svg(moran, o), c_svg = render_svg(geary, o);
    // One colour per variable, the same in the figures of I and of c (rows 2.. of I are c's 0..).
    const auto i_colours = colours_of(i_svg), c_colours = colours_of(c_svg);
    for (const std::string& v : o.vars) {
        // Exactly one colour is required before the sets are compared, since two equal sets of
        // several colours would pass the next line. A variable without a line makes at() throw and
        // so fails the test.
        ASSERT_EQ(i_colours.at(v).size(), 1u) << v;
        EXPECT_EQ(i_colours.at(v), c_colours.at(v)) << v;
    }
    // The averages are drawn first, the variables above them.
    EXPECT_LT(i_svg.find("data-label=\"weighted averages\""), i_svg.find("data-label=\"ph\""));
    // Overlaid, c has no weighted average and so no band: the footnote says none; meadow's
    // classes all hold 30 pairs or more, and no value is undefined.
    EXPECT_EQ(c_svg.find("class=\"envelope\""), std::string::npos);
    // Each of these words belongs to a footnote about something this figure doesn't contain; a
    // note that was printed regardless would be caught here.
    for (const char* unsaid : {"Band", "weighted average", "Grey marker", "A gap"})
        EXPECT_EQ(c_svg.find(unsaid), std::string::npos) << unsaid;
    EXPECT_NE(i_svg.find("Band: 2.5-97.5 % of the permuted values of the weighted average."),
              std::string::npos);
    // The other options stay as set above, so only the limit on pairs differs from the earlier
    // picture of c. The limit must also appear as a number in the footnote.
    o.min_pairs = 1000000;   // every class too small: said, and drawn grey
    EXPECT_NE(render_svg(geary, o).find("Grey marker and dashed line: fewer than 1000000 pairs"),
              std::string::npos);
}

// Checks the number of panels and whether they share a y scale, over two examples with few and
// with many variables.
TEST(PlotLayout, PanelsAndScales) {
    test::ScratchDir dir;
    run_with_tables(dir, "woodland.txt", "--permutations 100 --by-type yes");
    // Each run writes to t, so the directory is renamed before the next run would overwrite it.
    std::filesystem::rename(dir.path("t"), dir.path("woodland"));
    run_with_tables(dir, "meadow.txt", "--permutations 100");
    std::filesystem::rename(dir.path("t"), dir.path("meadow"));
    // An empty analysis or an empty list of variables means no restriction.
    struct Case {
        const char* name;
        const char* tables;
        Layout layout;
        std::string analysis;
        std::vector<std::string> vars;
        bool free_y;
        std::size_t panels;
    };
    // A grid has one panel per variable plus one for the averages, in each analysis: two variables
    // over woodland's five analyses give 5 * 3 = 15. The automatic layout overlays up to six
    // variables in one panel per analysis and turns to a grid at seven, which gives 7 + 1 = 8
    // panels; the two cases around that switch hold it in place.
    const Case cases[] = {
        // By type: the analysis over all individuals and the four by type.
        {"four variables overlaid, five analyses", "woodland", Layout::automatic, "", {}, false, 5},
        {"grid: a panel per variable and the averages", "woodland", Layout::grid, "", {}, false, 5 * 5},
        {"one analysis", "woodland", Layout::grid, "between", {}, false, 5},
        {"a subset of the variables", "woodland", Layout::grid, "", {"height", "bark"}, false, 5 * 3},
        {"twelve variables: a grid", "meadow", Layout::automatic, "", {}, false, 13},
        {"six variables overlaid",
         "meadow",
         Layout::automatic,
         "",
         {"ph", "nitrate", "phosphate", "potassium", "calcium", "magnesium"},
         false,
         1},
        {"seven variables: a grid",
         "meadow",
         Layout::automatic,
         "",
         {"ph", "nitrate", "phosphate", "potassium", "calcium", "magnesium", "moisture"},
         false,
         8},
        {"free y scales", "meadow", Layout::grid, "", {}, true, 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlotOptions o;
        o.layout = c.layout;
        o.analysis = c.analysis;
        o.vars = c.vars;
        o.free_y = c.free_y;
        const auto ranges = panel_ranges(render_svg(parse_tables(dir.path(c.tables)), o));
        EXPECT_EQ(ranges.size(), c.panels);
        // Each panel is compared with the first. With free scales it is enough that one differs,
        // so panels that happen to agree do no harm.
        const bool shared =
            std::all_of(ranges.begin(), ranges.end(), [&](const auto& r) { return r == ranges[0]; });
        EXPECT_EQ(shared, !c.free_y);
    }
    PlotOptions unknown;
    unknown.analysis = "within_3";
    // A name that the run doesn't have is an error, not an empty picture.
    EXPECT_THROW(render_svg(parse_tables(dir.path("woodland")), unknown), std::runtime_error);
}

// Recomputes from the parsed tables what each class should look like and how many envelopes there
// should be, then counts both in the SVG. Holm or plain P and a limit of 30 pairs or none are
// crossed, four pictures in all.
TEST(PlotLayout, EnvelopesFilledAndHollowMarkersFollowTheTables) {
    test::ScratchDir dir;
    run_with_tables(dir, "woodland.txt", "--permutations 100 --by-type yes");
    const RunReport run = parse_tables(dir.path("t"));
    // The data file at hand: each row's classes judged by the pairs with both of its values,
    // counted by a brute force in double precision apart from the program (class 7 holds 36).
    bool seen_all = false;
    for (const Analysis& a : run.analyses) {
        if (a.name != "all") continue;
        // Without this flag the test would pass even if no analysis were named "all", because the
        // checks below would then never run.
        seen_all = true;
        EXPECT_EQ(a.pairs[6], 36);
        // Missing values make these counts smaller than the pairs of the class. In class 7, which
        // has 36 pairs, seeds keeps 25 and height 30, so with a limit of 30 only seeds is small
        // there: the limit itself still counts as enough, and judging by the 36 would miss the
        // difference.
        EXPECT_EQ(find(a, "seeds").used, (std::vector<int>{176, 304, 671, 2619, 4265, 2236, 25}));
        EXPECT_EQ(find(a, "height").used, (std::vector<int>{167, 296, 661, 2580, 4060, 1936, 30}));
    }
    EXPECT_TRUE(seen_all);
    for (const bool adjust : {true, false}) {
        // With a limit of 0 no class is small, so filling then depends on P alone.
        for (const int min_pairs : {30, 0}) {
            SCOPED_TRACE(std::string(adjust ? "holm" : "none") + " min pairs " + std::to_string(min_pairs));
            PlotOptions o;
            o.layout = Layout::grid;
            o.adjust_holm = adjust;
            o.min_pairs = min_pairs;
            const std::string svg = render_svg(run, o);
            // Per panel (one row in a grid but for the averages): markers and envelopes.
            std::multiset<std::tuple<std::string, int, bool, bool>> expected, got;
            std::size_t envelopes = 0;
            for (const Analysis& a : run.analyses) {
                for (const Series& s : a.series) {
                    for (std::size_t c = 0; c < s.moran.size(); ++c) {
                        // The row's own counts decide where the tables give them; otherwise the
                        // pairs of the class stand in for every row.
                        const bool small = (s.used.empty() ? a.pairs[c] : s.used[c]) < min_pairs;
                        // A class without a P is never filled, whichever of the two columns is
                        // chosen.
                        const auto& p = adjust ? s.p_holm[c] : s.pvalue[c];
                        if (s.moran[c])
                            expected.emplace(s.label, int(c) + 1, p && *p < 0.05 && !small, small);
                        // An envelope starts wherever the quantiles exist after a class without them.
                        envelopes += s.low[c] && (c == 0 || !s.low[c - 1]);
                    }
                }
            }
            // Unlike the pattern in markers, this one needs data-small directly after data-filled;
            // both attributes are compared.
            const std::regex re(
                "data-label=\"([^\"]*)\" data-class=\"([0-9]+)\" data-filled=\"([01])\" "
                "data-small=\"([01])\"");
            for (auto it = std::sregex_iterator(svg.begin(), svg.end(), re); it != std::sregex_iterator();
                 ++it) {
                got.emplace((*it)[1].str(), std::stoi((*it)[2].str()), (*it)[3].str() == "1",
                            (*it)[4].str() == "1");
            }
            EXPECT_EQ(got, expected);
            const std::regex band("class=\"envelope\"");
            EXPECT_EQ(std::size_t(std::distance(std::sregex_iterator(svg.begin(), svg.end(), band),
                                                std::sregex_iterator())),
                      envelopes);
            // Makes sure that the equality above was not met by zero on both sides.
            EXPECT_GT(envelopes, 0u);
        }
    }
    // From a report: no quantiles, so no envelope at all.
    const auto runs = parse_report(dir.read("out.txt"));
    EXPECT_EQ(render_svg(runs[0], PlotOptions{}).find("class=\"envelope\""), std::string::npos);
}

TEST(PlotSvg, NiceTicks) {
    // Ticks are multiples of a round step and reach past the data when it ends between two: 13.85
    // leads to 15. In these three cases the third argument is not exceeded: 4 of 6, 6 of 6 and 3
    // of 4 ticks.
    EXPECT_EQ(nice_ticks(0, 13.85, 6), (std::vector<double>{0, 5, 10, 15}));
    // Written as multiples of the step because the comparison is exact: 3 * 0.2 in doubles is
    // slightly more than the literal 0.6, which would fail.
    EXPECT_EQ(nice_ticks(-0.33, 0.5, 6), (std::vector<double>{-2 * 0.2, -0.2, 0, 0.2, 2 * 0.2, 3 * 0.2}));
    EXPECT_EQ(nice_ticks(0, 1, 4), (std::vector<double>{0, 0.5, 1}));
}

// Runs the tool as a user would, first on a file with two runs and then on input it has to refuse
// with status 1, one exact line of error and nothing on standard output.
TEST(PlotTool, WritesWellFormedSvgAndRefusesBadInput) {
    test::ScratchDir dir;
    const std::string tool = VARISP_PLOT_BINARY;
    dir.write("report.txt", test::read_file(kExpected + "oaks_all.txt") +
                                test::read_file(kExpected + "grove_matrices_2.txt"));
    // With no -o the picture takes the name of the report, with .svg for .txt.
    auto r = test::run_command(tool + " report.txt", "");
    EXPECT_EQ(r.status, 0) << r.console;
    ASSERT_TRUE(dir.exists("report.svg"));
    // A separate XML parser judges the file, so a label that was not escaped would show here.
    EXPECT_EQ(test::run_command("xmllint --noout report.svg", "").status, 0) << "xmllint must be installed";
    // Run 0 asks for a list: the number and the data file of each run, in the order of the file.
    r = test::run_command(tool + " report.txt --run 0", "");
    EXPECT_EQ(r.console, "1\tdata.txt\n2\tdata.txt\n");
    EXPECT_EQ(test::run_command(tool + " report.txt --run 1 -o first.svg", "").status, 0);
    // The two pictures differ, so leaving out --run doesn't mean the first run.
    EXPECT_NE(dir.read("first.svg"), dir.read("report.svg"));

    struct Bad {
        const char* name;
        std::string file;
        const char* args;
        const char* message;
    };
    // The first 400 characters keep the start of the run but not its tables, like a program
    // stopped midway.
    const std::string cut = test::read_file(kExpected + "oaks_all.txt").substr(0, 400);
    // The binary case gives its length of 11 explicitly, because a string made from the literal
    // alone would end at the zero byte it starts with and be empty.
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

// Each case spoils one thing, in the tables or in the options, while the rest stays valid, so the
// message can only come from that one thing.
TEST(PlotTool, TablesAndOptionsRefusedWithOneLine) {
    test::ScratchDir dir;
    const std::string tool = VARISP_PLOT_BINARY;
    run_with_tables(dir, "woodland.txt", "--permutations 40 --by-type yes");
    // The header is taken from a table the program has just written, newline included. If the
    // program's columns change, the rows and the field count of 30 below have to follow.
    const std::string header = test::read_file(dir.path("t/moran.tsv"))
                                   .substr(0, test::read_file(dir.path("t/moran.tsv")).find('\n') + 1);
    // One complete row of 30 fields: class 1 with 40 pairs, an observed value of 0.25, P 0.06 by
    // permutation and 0.1 after Holm. Later checks rest on these numbers.
    const std::string good =
        "all\t0\tv\tI\t1\t10\t5\t40\t0.25\t40\tindividuals\t0\t-0.1\t0.1\t\t\t1\t0.03\t0.05\t0.06"
        "\t0.1\t0.1\t2.5\t0\t0.01\t2.5\t0.0124\t0.01\t2.5\t0.0124\n";
    const std::string run = "key\tvalue\ndata_file\td.txt\npermutations\t40\n";
    // An empty moran or run_tsv means that the file is not written at all, which differs from
    // writing an empty one.
    struct Bad {
        const char* name;
        std::string moran, run_tsv, args;
        const char* message;
    };
    const Bad bad[] = {
        {"no moran.tsv", "", run, "", "varisp-plot: cannot open the table bad/moran.tsv\n"},
        {"another table", "a\tb\n", run, "",
         "varisp-plot: bad/moran.tsv is not a varisp table (its header is not the expected one)\n"},
        {"fields missing", header + "all\t0\tv\n", run, "",
         "varisp-plot: bad/moran.tsv line 2: 3 fields where the header has 30\n"},
        {"not a number",
         header + good.substr(0, good.find("0.25")) + "abc" + good.substr(good.find("0.25") + 4), run, "",
         "varisp-plot: bad/moran.tsv line 2: 'abc' in column observed is not a number\n"},
        {"unknown analysis", header + "elsewhere" + good.substr(3), run, "",
         "varisp-plot: bad/moran.tsv line 2: unknown analysis 'elsewhere'\n"},
        {"no Moran's I", header, run, "", "varisp-plot: bad/moran.tsv holds no Moran's I\n"},
        {"unknown analysis asked", header + good, run, " --analysis between",
         "varisp-plot: bad: no analysis named 'between' in this run\n"},
        {"unknown variable asked", header + good, run, " --vars v,w",
         "varisp-plot: bad: no variable named 'w' with values in this run\n"},
        {"bad layout", header + good, run, " --layout diagonal",
         "varisp-plot: --layout: 'diagonal' is not grid or overlay\n"},
        {"bad alpha", header + good, run, " --alpha 1.5",
         "varisp-plot: --alpha: '1.5' is not a number between 0 and 1\n"},
        {"bad adjustment", header + good, run, " --adjust bonferroni",
         "varisp-plot: --adjust: 'bonferroni' is not holm or none\n"},
        {"a run of a directory", header + good, run, " --run 1",
         "varisp-plot: --run goes with a report, not with a tables directory\n"},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        // Starts each case from an empty directory, since a table left by the case before could
        // satisfy a check that should fail.
        std::filesystem::remove_all(dir.path("bad"));
        std::filesystem::create_directory(dir.path("bad"));
        if (!b.moran.empty()) dir.write("bad/moran.tsv", b.moran);
        if (!b.run_tsv.empty()) dir.write("bad/run.tsv", b.run_tsv);
        const test::ProcessResult r = test::run_command(tool + " bad" + b.args, "");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.errors, b.message);
        // The picture of the directory bad would be called bad.svg by default; a refusal must not
        // leave one behind.
        EXPECT_FALSE(dir.exists("bad.svg"));
    }
    // moran.tsv alone draws; the good line with run.tsv, with the options a paper needs.
    dir.write("bad/moran.tsv", header + good);
    EXPECT_EQ(test::run_command(tool + " bad -o alone.svg", "").status, 0);
    dir.write("bad/run.tsv", run);
    // The trailing slash on the directory and the title with a space in quotes are part of what is
    // tested.
    const test::ProcessResult r = test::run_command(
        tool + " bad/ --unit km --title 'Soil nitrate' --alpha 0.1 --adjust none -o one.svg", "");
    EXPECT_EQ(r.status, 0) << r.errors;
    const std::string svg = dir.read("one.svg");
    EXPECT_NE(svg.find(">Soil nitrate</text>"), std::string::npos);
    EXPECT_NE(svg.find("mean distance of the class (km)"), std::string::npos);
    EXPECT_NE(svg.find("data-filled=\"1\""), std::string::npos);   // p_perm 0.06 is below 0.1
    // No --adjust is given, so the Holm value decides. It equals the level of 0.1, and only a P
    // strictly below the level fills a marker.
    EXPECT_EQ(test::run_command(tool + " bad --alpha 0.1 -o two.svg", "").status, 0);
    EXPECT_NE(dir.read("two.svg").find("data-filled=\"0\""), std::string::npos);   // Holm's 0.1 is not
    // P is 0.06 and would fill the marker at this level, so the hollow marker comes from the pair
    // count alone: 40 is below 41.
    EXPECT_EQ(
        test::run_command(tool + " bad --adjust none --alpha 0.1 --min-pairs 41 -o three.svg", "").status, 0);
    EXPECT_NE(dir.read("three.svg").find("data-filled=\"0\" data-small=\"1\""),
              std::string::npos);   // 40 pairs
}

// What a user met in the pictures, one row each: the tables and options of the run, and what
// the picture or the tool's answer must show.
TEST(PlotTool, WhatAUserMetIsMended) {
    test::ScratchDir dir;
    const std::string tool = VARISP_PLOT_BINARY;
    run_with_tables(dir, "meadow.txt", "--permutations 99");
    const std::string meadow = dir.read("t/moran.tsv");
    // The rows below have the first 20 columns, those of the earliest tables (up to p_holm,
    // before p_perm): they still draw.
    std::string header = meadow.substr(0, meadow.find('\n'));
    // Cuts the header just before its 19th tab, leaving 19 columns, and the line after the loop
    // adds p_holm as the 20th. Shortening the string also ends the loop, because the position is
    // then past its end.
    for (int tab = 0, at = 0; at < int(header.size()); ++at) {
        if (header[std::size_t(at)] == '\t' && ++tab == 19) header.resize(std::size_t(at));
    }
    header += "\tp_holm\n";
    const std::string run = "key\tvalue\ndata_file\td.txt\npermutations\t99\n";
    // One variable, two classes: the second of 7 pairs, far out.
    const std::string two_classes =
        header +
        "all\t0\tv\tI\t1\t10\t5\t40\t0.1\t99\tindividuals\t0\t-0.1\t0.1\t\t\t0\t1\t0\t0\n"
        "all\t0\tv\tI\t2\t20\t15\t7\t-6.5\t99\tindividuals\t0\t-0.1\t0.1\t\t\t0.5\t0.6\t1\t1\n";
    // The status also decides where the texts are sought: in the picture for 0, otherwise in the
    // error.
    struct Case {
        const char* name;
        std::string moran, run_tsv, args;
        int status;
        std::vector<std::string> shown;   // in the SVG (status 0) or on standard error
        std::vector<std::string> absent;
    };
    const std::string nan_row = two_classes.substr(0, two_classes.rfind("-6.5")) + "nan" +
                                two_classes.substr(two_classes.rfind("-6.5") + 4);
    std::string crlf;
    for (char ch : two_classes) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    // The second class has 7 pairs, fewer than the default limit, and a value of -6.5. It is drawn
    // grey at the edge, and the scale stays at -0.15 to 0.15. In the last case the two bytes of
    // the accented letter must pass through unchanged; "&#195;" would mean that the first was
    // escaped as a character of its own.
    const Case cases[] = {
        {"nan in a table", nan_row, run, "", 1, {"line 3: 'nan' in column observed is not a number"}, {}},
        {"CRLF line ends", crlf, run, "", 0, {"class=\"panel\""}, {}},
        {"no run.tsv", two_classes, "", "", 0, {"class=\"panel\""}, {}},
        {"no result",
         header + "all\t0\tv\tI\t1\t10\t5\t40\t\t99\tindividuals\t\t\t\t\t\t\t\t\t\n",
         run,
         "",
         1,
         {"varisp-plot: bad: no Moran's I to draw in this run"},
         {}},
        {"overlay beyond the palette",
         meadow,
         run,
         " --layout overlay",
         1,
         {"use --layout grid or --vars"},
         {}},
        {"footnote of one panel", two_classes, run, "", 0, {"drawn at the edge when beyond it)."}, {}},
        {"a legend for the averages in a grid",
         meadow,
         run,
         " --layout grid",
         0,
         {">weighted averages</text>", ">unweighted averages</text>"},
         {}},
        {"few pairs: grey, apart from not significant",
         two_classes,
         run,
         "",
         0,
         {"data-class=\"2\" data-filled=\"0\" data-small=\"1\"", "fill=\"#9a9a9a\"", "Grey marker"},
         {}},
        {"great-circle distances in km",
         two_classes,
         run + "distance\tgreat-circle\n",
         "",
         0,
         {"mean distance of the class (km)"},
         {}},
        {"one small class does not set the scale",
         two_classes,
         run,
         "",
         0,
         {"data-ymin=\"-0.15\" data-ymax=\"0.15\"", "beyond the scale: drawn at the edge"},
         {}},
        // An earlier table's P of 0 (class 1: no permuted value below) counts the data's
        // arrangement: p_perm 2/100, and Holm over the two classes 0.04.
        {"P of 0 in an earlier table", two_classes, run, "", 0, {"P = 0.0400"}, {"P &lt; 0.01"}},
        {"UTF-8 names",
         two_classes.substr(0, header.size()) + "all\t0\tFagus_sylvatic\xC3\xA9\tI\t1\t10\t5\t40\t0."
                                                "1\t99\tindividuals\t0\t-0.1\t0.1\t\t\t0\t1\t0\t0\n",
         run,
         "",
         0,
         {"Fagus_sylvatic\xC3\xA9"},
         {"&#195;"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // As above, a fresh directory per case; "no run.tsv" depends on it.
        std::filesystem::remove_all(dir.path("bad"));
        std::filesystem::create_directory(dir.path("bad"));
        dir.write("bad/moran.tsv", c.moran);
        if (!c.run_tsv.empty()) dir.write("bad/run.tsv", c.run_tsv);
        const test::ProcessResult r = test::run_command(tool + " bad -o bad.svg" + c.args, "");
        EXPECT_EQ(r.status, c.status) << r.errors;
        // Only the place that matters is read: a refused case has no picture to open.
        const std::string shown = c.status == 0 ? dir.read("bad.svg") : r.errors;
        for (const std::string& s : c.shown) EXPECT_NE(shown.find(s), std::string::npos) << s;
        for (const std::string& s : c.absent) EXPECT_EQ(shown.find(s), std::string::npos) << s;
        if (c.status != 0) {
            EXPECT_FALSE(dir.exists("bad.svg"));
        }
        // Removes the picture so that a refused case after a drawn one is not blamed for a file it
        // didn't write.
        std::filesystem::remove(dir.path("bad.svg"));
    }
    // A report's P of 0 (no permuted value as extreme) is shown as below 1/(m + 1).
    const test::ProcessResult report = test::run_command(tool + " out.txt -o report.svg", "");
    EXPECT_EQ(report.status, 0) << report.errors;
    // The report is the one written at the start with 99 permutations, so the bound is 1/(99 + 1)
    // = 0.01. The less-than sign is sought in its XML form.
    EXPECT_NE(dir.read("report.svg").find("P &lt; 0.01"), std::string::npos);
    EXPECT_EQ(dir.read("report.svg").find("P = 0.0000"), std::string::npos);
}

}   // namespace
}   // namespace varisp::plot
