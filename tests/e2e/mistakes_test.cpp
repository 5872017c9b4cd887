// A user's mistakes, each met with its word: a number the reader would have cut or taken from
// the next field is refused, a file name too few or too many is a usage error, what is read
// but may be meant otherwise is warned of; and nothing of the user's is changed by a refusal
// (the report, error.txt after a usage error, the tables), nor does a warning enter a report.
#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "support.h"

namespace varisp {
namespace {

namespace fs = std::filesystem;

const std::string kWoodland = test::read_file(std::string(VARISP_EXAMPLES) + "/woodland.txt");

// The text with the first `from` on line `line` (1-based) replaced by `to`.
std::string edit(std::string text, int line, const std::string& from, const std::string& to) {
    std::size_t start = 0;
    for (int l = 1; l < line; ++l) start = text.find('\n', start) + 1;
    const std::size_t at = text.find(from, start);
    if (at == std::string::npos || at > text.find('\n', start)) throw std::logic_error("no " + from);
    return text.replace(at, from.size(), to);
}

// Woodland with a common offset added to every height (field 4), written with its decimals.
std::string heights_offset(double offset) {
    std::string out;
    int line = 0;
    for (std::size_t start = 0; start < kWoodland.size(); ++line) {
        const std::size_t end = kWoodland.find('\n', start);
        std::string text = kWoodland.substr(start, end - start);
        start = end + 1;
        if (line >= 2 && text != "END") {
            const std::size_t a = text.find('\t', text.find('\t', text.find('\t') + 1) + 1) + 1;
            const std::size_t b = text.find('\t', a);
            char value[32];
            std::snprintf(value, sizeof value, "%.2f", std::stod(text.substr(a, b - a)) + offset);
            text.replace(a, b - a, value);
        }
        out += text + "\n";
    }
    return out;
}

// Ten sites across Europe, longitudes and latitudes with two decimals.
const std::string kEurope =
    "10\t1\t-9\tv\n0\nlisbon\t-9.14\t38.72\t1\nmadrid\t-3.70\t40.42\t4\nparis\t2.35\t48.86\t2\n"
    "london\t-0.13\t51.51\t6\nberlin\t13.40\t52.52\t3\nrome\t12.50\t41.90\t8\nvienna\t16.37\t48.21\t5\n"
    "warsaw\t21.01\t52.23\t9\nathens\t23.73\t37.98\t7\noslo\t10.75\t59.91\t2\nEND\n";

// 5000 individuals on a grid: beyond the specified engine's limit.
std::string five_thousand() {
    std::string text = "5000\t1\t-9\tv\n2\t30\t90\n";
    for (int i = 0; i < 5000; ++i) {
        text += "a\t" + std::to_string(200 + i % 100) + "\t" + std::to_string(i / 100) + "\t" +
                std::to_string((i * 7919) % 101) + "\n";
    }
    return text + "END\n";
}

TEST(Mistakes, EachGetsItsWordAndNothingOfTheUsersIsChanged) {
    const std::string run = "--quiet --permutations 0 --seed 1 --tables T ";
    struct Case {
        const char* name;
        std::string data;
        std::string args;   // the data file is data.txt, the report out.txt
        std::string answers;
        int status;
        std::string said;   // on standard error (or, for the dialogue, on the console)
        // A run that completes: the data and arguments whose report it must equal (empty data:
        // not compared).
        std::string same_report_data = "", same_report_args = "";
    };
    const std::string late = " on line 3 from file data.txt";
    const Case cases[] = {
        {"decimal comma in a value", edit(kWoodland, 3, "20.39", "20,39"), run + "data.txt out.txt", "", 1,
         "varisp: cannot read float from 20,39\t38.5\t6.78\t17.19\n" + late},
        {"decimal comma in a coordinate", edit(kWoodland, 3, "323.8", "323,8"), run + "data.txt out.txt", "",
         1, "varisp: cannot read float from 323,8\t150.8"},
        {"decimal comma in a bound", edit(kWoodland, 2, "200", "200,5"), run + "data.txt out.txt", "", 1,
         "varisp: cannot read float from 200,5\t400\t700\t1100\n on line 2 from file data.txt"},
        {"doubled point", edit(kWoodland, 3, "20.39", "20..39"), run + "data.txt out.txt", "", 1,
         "varisp: cannot read float from 20..39\t"},
        {"space inside a number", edit(kWoodland, 3, "20.39", "2 0.39"), run + "data.txt out.txt", "", 1,
         "varisp: cannot read float from 2 0.39\t"},
        {"hexadecimal", edit(kWoodland, 3, "20.39", "0x14"), run + "data.txt out.txt", "", 1,
         "varisp: cannot read float from 0x14\t"},
        {"a blank field", edit(kWoodland, 3, "20.39", "  "), run + "data.txt out.txt", "", 1,
         "varisp: cannot read float from   \t38.5\t6.78\t17.19\n" + late},
        {"an empty coordinate field", edit(kWoodland, 3, "323.8", ""), run + "data.txt out.txt", "", 1,
         "varisp: cannot read float from \t150.8\t"},
        {"a unit suffix", edit(kWoodland, 3, "17.19", "17.19kg"), run + "data.txt out.txt", "", 0,
         "varisp: warning: a number followed by text on line 3 ('17.19kg'): the text is ignored, read as a "
         "unit",
         kWoodland, run + "data.txt out.txt"},
        {"one file name", kWoodland, "data.txt", "\n\nn\n0\n0\n", 2,
         "varisp: give both file names, as in varisp DATAFILE OUTPUTFILE, or neither for qin.txt and "
         "qout.txt "
         "(1 given) (try varisp --help)\n"},
        {"three file names", kWoodland, "data.txt out.txt more.txt", "\n\nn\n0\n0\n", 2, "(3 given)"},
        {"-p", kWoodland, "-p 999 data.txt out.txt", "", 2,
         "varisp: unknown option -p (try varisp --help)\n"},
        {"longitudes and latitudes with 2 decimals", kEurope, run + "data.txt out.txt", "", 0,
         "varisp: warning: the coordinates look like longitudes and latitudes in degrees (x within "
         "-180..180, y "
         "within -90..90, over 32.9 units), but distances are Euclidean: for distances in km, use --distance "
         "great-circle",
         kEurope, run + "--distance euclidean data.txt out.txt"},
        {"a large offset", heights_offset(4600000.0), run + "data.txt out.txt", "", 0,
         "varisp: warning: the values of height (by up to "},
        {"5000 individuals", five_thousand(), run + "data.txt out.txt", "", 0,
         "varisp: warning: the large engine runs (for 5000 individuals, more than the specified engine's "
         "4999)"},
        {"the dialogue's 0100", kWoodland, "data.txt out.txt", "\n\nn\n0100\n0\n", 0,
         "\n64 permutations will run\n"},
        {"the dialogue's 39", kWoodland, "data.txt out.txt", "\n\nn\n39\n0\n", 0,
         "\nno permutation test will run: 39 is not a number from 40 to 10000\n"},
    };
    const std::string earlier_report = "an earlier report", earlier_error = "an earlier error",
                      earlier_table = "an earlier table";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScratchDir dir;
        dir.write("data.txt", c.data);
        dir.write("qin.txt", kWoodland);   // never read in place of the data meant
        dir.write("out.txt", earlier_report);
        dir.write("error.txt", earlier_error);
        fs::create_directory(dir.path("T"));
        dir.write("T/moran.tsv", earlier_table);
        const test::ProcessResult r = test::run_command(std::string(VARISP_BINARY) + " " + c.args, c.answers);
        EXPECT_EQ(r.status, c.status) << r.errors;
        const bool dialogue = !c.answers.empty() && c.status == 0;
        EXPECT_NE((dialogue ? r.console : r.errors).find(c.said), std::string::npos) << r.errors;
        EXPECT_FALSE(dir.exists("qout.txt"));
        const std::string report = dir.read("out.txt");
        if (c.status != 0) {
            EXPECT_EQ(report, earlier_report);
            EXPECT_EQ(dir.read("T/moran.tsv"), earlier_table);
            // A usage error writes nothing; a data error logs its message, as every run does.
            if (c.status == 2) {
                EXPECT_EQ(dir.read("error.txt"), earlier_error);
            } else {
                EXPECT_NE(dir.read("error.txt").find(c.said.substr(8)), std::string::npos);
            }
            continue;
        }
        ASSERT_EQ(report.rfind(earlier_report, 0), 0u);
        EXPECT_EQ(report.find("warning"), std::string::npos);   // words for the user, not the report
        EXPECT_EQ(dir.read("error.txt"), "");
        if (c.same_report_data.empty()) continue;
        test::ScratchDir reference;
        reference.write("data.txt", c.same_report_data);
        ASSERT_EQ(test::run_command(std::string(VARISP_BINARY) + " " + c.same_report_args, "").status, 0);
        EXPECT_EQ(report.substr(earlier_report.size()), reference.read("out.txt"));
    }
}

}   // namespace
}   // namespace varisp
