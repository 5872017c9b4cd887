// Metamorphic checks of the whole program: transformations of a data file that must leave
// the report unchanged, or change it in a known way. They catch faults that no expected file
// catches (a statistic that depends on the order of the coordinates, on their origin, or on
// the other variables).
#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include <functional>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "support.h"

namespace varisp {
namespace {

using Fields = std::vector<std::string>;

std::vector<Fields> table_of(const std::string& text) {
    std::vector<Fields> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        Fields fields;
        std::istringstream f(line);
        for (std::string field; std::getline(f, field, '\t');) fields.push_back(field);
        lines.push_back(fields);
    }
    return lines;
}

std::string text_of(const std::vector<Fields>& lines) {
    std::string text;
    for (const Fields& fields : lines) {
        for (std::size_t i = 0; i < fields.size(); ++i) text += (i ? "\t" : "") + fields[i];
        text += "\n";
    }
    return text;
}

// Applies f to every individual's line (lines 3.. before END).
std::string each_individual(const std::string& text, const std::function<void(Fields&)>& f) {
    std::vector<Fields> lines = table_of(text);
    for (std::size_t i = 2; i < lines.size() && lines[i][0] != "END"; ++i) f(lines[i]);
    return text_of(lines);
}

std::string swap_xy(const std::string& text) {
    return each_individual(text, [](Fields& f) { std::swap(f[1], f[2]); });
}

// Whole-number coordinates moved by an offset that keeps every difference exact.
std::string translate(const std::string& text) {
    return each_individual(text, [](Fields& f) {
        f[1] = std::to_string(std::stoll(f[1]) + 4096);
        f[2] = std::to_string(std::stoll(f[2]) - 1000000);
    });
}

// The last variable given twice, the copy named "twin".
std::string duplicate_last_variable(const std::string& text) {
    std::vector<Fields> lines = table_of(text);
    lines[0][1] = std::to_string(std::stoi(lines[0][1]) + 1);
    lines[0].push_back("twin");
    for (std::size_t i = 2; i < lines.size() && lines[i][0] != "END"; ++i)
        lines[i].push_back(lines[i].back());
    return text_of(lines);
}

// The report's lines that begin with label, in order.
std::vector<std::string> rows_of(const std::string& report, const std::string& label) {
    std::vector<std::string> rows;
    std::istringstream in(report);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(label + "\t", 0) == 0 || line == label) rows.push_back(line.substr(label.size()));
    }
    return rows;
}

std::string run_seeded(const std::string& data, const std::string& answers) {
    test::ScratchDir dir;
    dir.write("data.txt", data);
    const test::ProcessResult r =
        test::run_command(std::string(VARISP_SEEDED_BINARY) + " 31 data.txt out.txt", answers);
    EXPECT_EQ(r.status, 0);
    return dir.read("out.txt");
}

TEST(Metamorphic, TransformedDataGiveTheReportTheyMust) {
    struct Case {
        const char* name;
        std::string (*transform)(const std::string&);
        bool same_report;   // else: the duplicated variable's rows
    };
    const Case cases[] = {
        {"x and y swapped", swap_xy, true},
        {"coordinates translated", translate, true},
        {"a variable given twice", duplicate_last_variable, false},
    };
    const std::string original = test::read_file(std::string(VARISP_TEST_DATA) + "/mixed.txt");
    for (const char* answers : {"\n\ny\n100\n2\n", "\n\nn\n100\n0\n"}) {
        const std::string expected = run_seeded(original, answers);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", answers " + answers);
            const std::string report = run_seeded(c.transform(original), answers);
            if (c.same_report) {
                EXPECT_EQ(report, expected);
                continue;
            }
            // Every row of v1 and v2 (Moran's I, P values, per type) is unchanged, and the
            // twin's rows are v2's.
            for (const char* variable : {"v1", "v2"}) {
                SCOPED_TRACE(variable);
                const std::vector<std::string> before = rows_of(expected, variable);
                const std::vector<std::string> after = rows_of(report, variable);
                ASSERT_FALSE(before.empty());
                ASSERT_EQ(after.size(), before.size());
                // The correlation rows gain a column for the twin: compare their common part.
                for (std::size_t i = 0; i < before.size(); ++i)
                    EXPECT_EQ(after[i].substr(0, before[i].size()), before[i]);
            }
            // Before the correlation tables (Moran's I, P values), the twin's rows are v2's.
            const std::string statistics = report.substr(0, report.find("\n\nIntraclass"));
            const std::vector<std::string> twin = rows_of(statistics, "twin");
            EXPECT_EQ(twin, rows_of(statistics, "v2"));
            // The summary row, then a Moran and a P value row per analysis (4 with types).
            EXPECT_EQ(twin.size(), answers[2] == 'y' ? 9u : 3u);
        }
    }
}

}   // namespace
}   // namespace varisp
