/*
 * Drives the data file's readers in-process, from single fields through the header line and the
 * line of bounds to the individuals and whole files. Tests are tables of cases: a text goes into a
 * scratch file, or straight to a field reader, and the values read or the text of the fatal error
 * are compared with what the case gives. Header checks go through read_header; individuals need
 * with_header first, because their reader works on a Dataset whose counts are known and whose
 * arrays exist. Many messages are compared whole, so their wording, leading newline and line
 * number are pinned too.
 */
#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include <algorithm>
#include <bit>
#include <cstdint>

#include <gtest/gtest.h>

#include "input/datafile.h"
#include "input/fields.h"
#include "input/types.h"
#include "numeric/message.h"
#include "support.h"
#include "varisp.h"

namespace varisp {
namespace {

// The part of a Dataset that the header checks look at. The missing-value code stays a float, so
// that a check can compare its bits.
struct Header {
    int nind = 0, nvar = 0, nclass = 0;
    float missval = 0;
    std::vector<std::string> varname;
    // Indices 0 to 103 are the range that read_header copies; the largest count of bounds accepted
    // below is 101.
    DVector maxdist = dvector(0, 103);
};

// Runs the header reader alone, with no arrays made and no individual read, so a file of two lines
// is enough. A fatal error passes through to the caller, which is how the fault cases get their
// message.
Header read_header(const std::string& path) {
    Dataset data;
    data.inputfile = path;
    readfirstinfo(data);
    Header h;
    h.nind = data.nind, h.nvar = data.nvar, h.nclass = data.nintervals, h.missval = data.missval;
    h.varname = data.varname;
    // The whole range is copied whatever the count says, since nclass may be zero or negative.
    for (int c = 0; c <= 103; ++c) h.maxdist[c] = data.bounds[c];
    return h;
}

// The count is of copies, not bytes: 200 copies of a two-byte character make 400 bytes, which
// tells a limit in characters from one in bytes.
std::string repeated(const std::string& text, int n) {
    std::string out;
    for (int k = 0; k < n; ++k) out += text;
    return out;
}

// A tab comes before every name, so the result can directly follow the missing-value code.
// names(98) gives v0 to v97, and a name added after it has index 98.
std::string names(int n) {
    std::string text;
    for (int k = 0; k < n; ++k) text += "\tv" + std::to_string(k);
    return text;
}

// Shared by the header's faults and the individuals' faults: a complete file text and the exact
// message it must end with.
struct FaultCase {
    const char* name;
    std::string file;
    std::string message;   // %F stands for the file name
};

// Puts the scratch path, known only at run time, into the expected message. The search starts
// again from the beginning after each replacement, so the file name must not itself contain %F. A
// message without the mark comes back unchanged.
std::string with_file(std::string text, const std::string& file) {
    for (std::size_t at; (at = text.find("%F")) != std::string::npos;) text.replace(at, 2, file);
    return text;
}

TEST(ReadFirstInfo, RejectsEveryFaultWithItsMessage) {
    const FaultCase cases[] = {
        {"empty file", "", "\nEnd of file encountered before END message on line 1 from file %F"},
        {"one line", "4\t1\t-9\th\n", "\nEnd of file encountered before END message on line 2 from file %F"},
        {"no counts", "x\t1\t-9\th\n0\n",
         "\ncannot read number of ind and loci or the value for missing data on line 1 from file %F"},
        {"nan missing value", "4\t1\tnan\th\n0\n",
         "\ncannot read number of ind and loci or the value for missing data on line 1 from file %F"},
        {"individuals 5000", "5000\t1\t-9\th\n0\n",
         "\nNumber of individuals=5000 is higher than max allowed=5000"},
        {"individuals 1", "1\t1\t-9\th\n0\n", "\nNumber of individuals=1 is lower than min allowed=2"},
        {"variables 100", "4\t100\t-9" + names(100) + "\n0\n",
         "\nNumber of variables=100 is higher than max allowed=100"},
        {"variables 0", "4\t0\t-9\n0\n", "\nNumber of variables=0 is lower than min allowed=1"},
        {"name missing", "4\t2\t-9\th\n0\n", "\ntab not found one column missing on line 1 from file %F"},
        {"space before missing value", "4\t2 -9\th\tw\n0\n",
         "\ntab not found one column missing on line 1 from file %F"},
        {"empty name field", "4\t2\t-9\th\t\tw\n0\n", "\ntwo consecutive tabs on line 1 from file %F"},
        {"blank name", "4\t1\t-9\t \n0\n", "\ncannot read string from  \n on line 1 from file %F"},
        {"no intervals", "4\t1\t-9\th\nx\n", "\ncannot read number of intervals on line 2 from file %F"},
        {"intervals 102", "4\t1\t-9\th\n102\n", "\nNumber of intervals=102 is higher than max allowed=102"},
        {"intervals -102", "4\t1\t-9\th\n-102\n",
         "\nNumber of intervals=-102 is lower than min allowed=-101"},
        {"bound missing", "4\t1\t-9\th\n3\t1\t2\n",
         "\ntab not found one column missing on line 2 from file %F"},
        {"bound not a number", "4\t1\t-9\th\n2\t1\tx7\n",
         "\ncannot read float from x7\n on line 2 from file %F"},
        {"infinite bound", "4\t1\t-9\th\n1\tinf\n", "\ncannot read float from inf\n on line 2 from file %F"},
        {"overflowing bound", "4\t1\t-9\th\n1\t1e999\n",
         "\ncannot read float from 1e999\n on line 2 from file %F"},
        {"hexadecimal bound", "4\t1\t-9\th\n1\t0x1p3\n",
         "\ncannot read float from 0x1p3\n on line 2 from file %F"},
        {"bound with a decimal comma", "4\t1\t-9\th\n2\t1,5\t3\n",
         "\ncannot read float from 1,5\t3\n on line 2 from file %F"},
        // A code that single precision holds as 0 would make every value 0 missing.
        {"missing value 0 in single precision", "4\t1\t1e-50\th\n0\n",
         "\nthe value for missing data 1e-50 is not 0 but is 0 in single precision (every value 0 would "
         "count as missing) on line 1 from file %F"},
        // What a message quotes of a line: its first 200 characters and "...", not the whole.
        {"a long field", "4\t1\t-9\th\n1\t" + std::string(300, 'x') + "\n",
         "\ncannot read float from " + std::string(200, 'x') + "... on line 2 from file %F"},
        {"a long field of two-byte characters", "4\t1\t-9\th\n1\t" + repeated("\xC3\xA9", 250) + "\n",
         "\ncannot read float from " + repeated("\xC3\xA9", 200) + "... on line 2 from file %F"},
        {"a field of 200 characters, whole", "4\t1\t-9\th\n1\t" + repeated("\xC3\xA9", 199) + "\n",
         "\ncannot read float from " + repeated("\xC3\xA9", 199) + "\n on line 2 from file %F"},
        // A line without its end (endless input) stops at the longest line a data file can need.
        {"a line beyond the limit", "4\t1\t-9\th" + std::string(kMaxLineBytes, 'h') + "\n0\n",
         "\nline 1 from file %F is longer than 1020000 bytes: no line of a data file is (a line end "
         "missing, or not a data file)"},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScratchDir dir;
        const std::string path = dir.write("data.txt", c.file);
        // A file that is accepted fails here as well, because fatal_message then returns a text of
        // its own that matches no case.
        EXPECT_EQ(test::fatal_message([&] { read_header(path); }), with_file(c.message, path));
    }
}

// A missing-value code keeps its meaning: 0 written as 0, and the smallest non-zero floats,
// are taken as written.
TEST(ReadFirstInfo, MissingValueCodesThatKeepTheirMeaning) {
    struct Case {
        const char* code;
        float read;
    };
    // 1e-40 is below the smallest normal float but still a non-zero subnormal, so it stays a
    // usable code, unlike the 1e-50 refused above. In -0.000e5 all the digits are zero, so it is a
    // zero as written, whatever its exponent.
    for (const Case c :
         {Case{"0", 0.0f}, Case{"-0.000e5", -0.0f}, Case{"1e-40", 1e-40f}, Case{"-9", -9.0f}}) {
        SCOPED_TRACE(c.code);
        test::ScratchDir dir;
        const Header h = read_header(dir.write("data.txt", std::string("4\t1\t") + c.code + "\th\n0\n"));
        // Compared as bits because == holds between 0.0f and -0.0f and would miss a lost sign.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(h.missval), std::bit_cast<std::uint32_t>(c.read));
    }
}

// Fields on line 2 after the ones read (bounds beyond the count) are warned of, not dropped
// silently; blanks and tabs after them are nothing.
TEST(ReadFirstInfo, FieldsAfterTheBoundsAreWarned) {
    // ignored is the number of non-blank fields left over after the bounds, and first is the text
    // of the first of them as the warning quotes it.
    struct Case {
        const char* line2;
        int ignored;
        const char* first;
    };
    // The first number on the line says how many bounds follow. With 0 or a negative count none
    // are taken, so in "0 10 20" both fields are left over. A blank field between tabs is neither
    // counted nor quoted (the last case names 7), and a carriage return is not part of the quoted
    // text.
    const Case cases[] = {{"0\t10\t20", 2, "10"},
                          {"2\t5\t10\t\t \t", 0, ""},
                          {"-5\t3", 1, "3"},
                          {"2\t5\t10\tx y\r", 1, "x y"},
                          {"1\t5\t \t7", 1, "7"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line2);
        test::ScratchDir dir;
        // read_datafile goes on past the header, so the file needs its three individuals and END
        // to be read without a fatal error.
        const std::string path = dir.write("data.txt", std::string("3\t1\t-9\tv\n") + c.line2 +
                                                           "\na\t0\t0\t1\nb\t1\t5\t2\nc\t3\t0\t4\nEND\n");
        const Dataset data = read_datafile(path);
        std::vector<std::string> said;
        for (const Warning& w : data.warnings) {
            // Other kinds of warning are passed over, so that one about the coordinates or values
            // could not upset the count.
            if (w.kind == WarningKind::bounds_ignored) said.push_back(w.text);
        }
        // One warning covers the whole line, however many fields it leaves over.
        ASSERT_EQ(said.size(), c.ignored > 0 ? 1u : 0u);
        if (c.ignored == 0) continue;
        EXPECT_NE(said[0].find("holds " + std::to_string(c.ignored) + " more field"), std::string::npos)
            << said[0];
        EXPECT_NE(said[0].find(std::string("(first: '") + c.first + "')"), std::string::npos) << said[0];
    }
}

// Nothing has been read at this point, so the message names the file but no line.
TEST(ReadFirstInfo, UnopenableFile) {
    test::ScratchDir dir;
    EXPECT_EQ(test::fatal_message([&] { read_header(dir.path("absent.txt")); }),
              "\ncannot open inputfile " + dir.path("absent.txt"));
}

// The largest counts accepted, with one name and one bound more than declared: the 99 names are v0
// to v97 and the long one, and neither "extra" nor "ignored" stops the reading.
TEST(ReadFirstInfo, AcceptsTheLimitsAndCutsNames) {
    test::ScratchDir dir;
    std::string bounds = "101";
    for (int c = 1; c <= 101; ++c) bounds += "\t" + std::to_string(c);
    const Header h = read_header(dir.write(
        "d.txt", "4999\t99\t-9.5" + names(98) + "\tabcdefghijkl\textra\n" + bounds + "\tignored\n"));
    EXPECT_EQ(h.nind, 4999);
    EXPECT_EQ(h.nvar, 99);
    EXPECT_EQ(h.missval, -9.5f);
    // The twelve letters are cut to ten; a long name is shortened, not refused.
    EXPECT_EQ(h.varname[98], "abcdefghij");
    EXPECT_EQ(h.nclass, 101);
    // The bounds read start at index 1, so index 0 stays 0 and index 101 holds the 101st bound.
    EXPECT_EQ(h.maxdist[0], 0.0);
    EXPECT_EQ(h.maxdist[101], 101.0);
    EXPECT_FALSE(dir.exists("error.txt"));

    // A negative count keeps its sign in nclass, and two fields after -5 are no fault, although
    // five bounds would be missing if the count were 5.
    const Header neg = read_header(dir.write("n.txt", "4\t1\t-9\th\n-5\t3\t4\n"));
    EXPECT_EQ(neg.nclass, -5);
    const Header zero = read_header(dir.write("z.txt", "4\t1\t-9\th\n0\n"));
    EXPECT_EQ(zero.nclass, 0);
}

TEST(FieldReaders, NumbersAndWords) {
    test::ScratchDir dir;
    // The field readers take the file name and line number for their messages from here, so no
    // file has to be opened.
    LineReader reader;
    reader.filename = "f";
    reader.lineno = 7;
    // A number, then up to the tab or the line end: blanks, or a unit (a word without digit,
    // comma or point), which the readers say they ignored.
    struct Case {
        const char* field;
        double value;
        bool unit;
    };
    // In "3e" the letter has no exponent digits after it, so the number is 3 and the e counts as a
    // unit; "1e5 m" has a complete exponent and then a unit.
    for (const Case& c :
         {Case{"  7.25\tx", 7.25, false}, Case{"7.25\r\n", 7.25, false}, Case{"7.25  \t3", 7.25, false},
          Case{"-.5e1", -5.0, false}, Case{"12.", 12.0, false}, Case{"12.5kg", 12.5, true},
          Case{"12.5 kg\t9", 12.5, true}, Case{"40%", 40.0, true}, Case{"3e", 3.0, true},
          Case{"10x", 10.0, true}, Case{"1e5 m\n", 1e5, true}}) {
        SCOPED_TRACE(c.field);
        double d = 0;
        float f = 0;
        // The return value tells whether a unit was passed over, not whether the reading
        // succeeded: a field that is no number ends in a fatal error instead.
        EXPECT_EQ(readdouble(c.field, d, reader), c.unit);
        EXPECT_EQ(d, c.value);
        EXPECT_EQ(readfloat(c.field, f, reader), c.unit);
        // Every value in the table is exact in single precision, so converting the double gives
        // the float that the text itself must give.
        EXPECT_EQ(f, float(c.value));
    }
    float f = 0;
    double decimal = 0;
    readfloat("0.1", f, reader, &decimal);
    EXPECT_EQ(f, 0.1f);        // one rounding, straight to float
    EXPECT_EQ(decimal, 0.1);   // and one to double
    // 16777217 is 2^24 + 1, one bit more than a float holds. It lies halfway between two floats
    // and rounds to the even one, 16777216, while the double keeps it exactly.
    readfloat("16777217", f, reader, &decimal);
    EXPECT_EQ(f, 16777216.0f);
    EXPECT_EQ(decimal, 16777217.0);
    std::string word;
    readstring(" abcdefghijklmnopqrst\t", word, 15, reader);
    EXPECT_EQ(word, "abcdefghijklmno");
    const char* line = "a\t\tb\n";
    // The pointer is just past the first tab, on the second one, so the empty field is accepted.
    // nextfield, given the same line below, refuses it.
    EXPECT_EQ(nextfieldnocheck(line, reader), line + 2);
    EXPECT_EQ(test::fatal_message([&] { nextfield(line, reader); }),
              "\ntwo consecutive tabs on line 7 from file f");
}

// Numbers near the ends of float and double: one correctly rounded conversion, a zero of the
// number's sign below the smallest value, a refusal above the largest (as the C library).
TEST(FieldReaders, ExtremeNumbersAsTheCLibraryReadsThem) {
    LineReader reader;
    reader.filename = "f";
    reader.lineno = 1;
    struct Case {
        const char* text;
        float expected;
    };
    // The last case lies just above 1 + 2^-24, the midpoint between 1 and the next float. Read to
    // double first, its tail would be lost and the tie would round to 1; read straight to float,
    // it rounds up to 1.00000012.
    for (const Case c : {Case{"1e-50", 0.0f}, Case{"-1e-50", -0.0f}, Case{"1e-40", 1e-40f},
                         Case{"0.0000000000000000000000000000000000000000000014", 1.4e-45f},
                         Case{"3.4028235e38", 3.4028235e38f},
                         Case{"1.00000005960464477539062500000000000000000001", 1.00000012f}}) {
        SCOPED_TRACE(c.text);
        // Starts at a value no case expects, so that a reader leaving f untouched cannot pass the
        // cases that give 0.
        float f = 7.0f;
        readfloat(c.text, f, reader);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(f), std::bit_cast<std::uint32_t>(c.expected));
    }
    // The largest float is about 3.40282347e38, and 3.4028236e38 already lies beyond the point
    // where rounding would still come back to it; 3.4028235e38 above does come back.
    for (const char* text : {"1e39", "3.4028236e38", "1e99999999999"}) {
        float f = 0;
        EXPECT_NE(test::fatal_message([&] { readfloat(text, f, reader); }), "(no FatalError)") << text;
    }
    double d = 0;
    // Just over half of the smallest subnormal double, so it rounds up to that double and not down
    // to 0.
    readdouble("2.4703282292062328e-324", d, reader);
    EXPECT_EQ(d, 4.9406564584124654e-324);
    // d still holds the non-zero result of the call before, so the 0 checked next must have been
    // written by this one.
    readdouble("1e-400", d, reader);
    EXPECT_EQ(d, 0.0);
}

// Names are cut at their limit in bytes, but never inside a UTF-8 character.
TEST(CutName, OnACharacterBoundary) {
    struct Case {
        const char* name;
        std::size_t n;
        const char* cut;
    };
    // In the second case ten bytes would take the a, four whole characters and half of the fifth,
    // so the cut falls back to 9 bytes. In the last, \xE9 could open a three-byte character, but
    // an x follows, so the bytes are no UTF-8 character and the cut stays at exactly 15.
    const Case cases[] = {
        {"abcdefghijkl", 10, "abcdefghij"},   // ASCII: exactly as before
        {"a\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 10,
         "a\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"},                    // a and 4 x e-acute
        {"Fagus_sylvatic\xC3\xA9", 15, "Fagus_sylvatic"},         // 16 bytes: not half an e-acute
        {"Fagus_sylvati\xC3\xA9", 15, "Fagus_sylvati\xC3\xA9"},   // 15 bytes: whole
        {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE6\x96\x87", 10,
         "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"},            // 3-byte characters
        {"Fagus_sylvatic\xE9x", 15, "Fagus_sylvatic\xE9"},   // Latin-1, not UTF-8: bytes
    };
    for (const Case& c : cases) EXPECT_EQ(cut_name(c.name, c.n), c.cut) << c.name;
}

// What is not one whole number in its field: text, an empty or blank field (never the
// number of the next field), and what a unit cannot be: a decimal comma, a second point, a
// second number, hexadecimal.
TEST(FieldReaders, NonNumbersAreRefused) {
    for (const char* field : {"x7\tz\n",  "nan",   "inf",     "infinity", "-",      ".",     "e5",     "",
                              "   \n",    "\t5\n", "  \t5\n", "323,8\t4", "17..92", "1.5.2", "1 7.92", "12,",
                              "7.25xyz2", "0x1A",  "0X10",    "-0x5",     "0xff",   "12-15"}) {
        SCOPED_TRACE(field);
        test::ScratchDir dir;
        LineReader reader;
        reader.filename = "f";
        reader.lineno = 3;
        float f = 0;
        double d = 0;
        // The quotation runs from the start of the field to the end of the text given, with
        // leading blanks, tabs and later fields. readdouble uses the same words, "float" included.
        const std::string message =
            std::string("\ncannot read float from ") + field + " on line 3 from file f";
        EXPECT_EQ(test::fatal_message([&] { readfloat(field, f, reader); }), message);
        EXPECT_EQ(test::fatal_message([&] { readdouble(field, d, reader); }), message);
    }
}

// The header of a data file, read and with the arrays for its individuals made.
Dataset with_header(const std::string& path) {
    Dataset data;
    data.inputfile = path;
    readfirstinfo(data);
    // Comes after the header is read, since the numbers of individuals and variables are not known
    // before.
    allocate_dataset(data);
    return data;
}

// Individuals are numbered from 0. A value equal to the missing-value code is stored as it stands
// (-9), a field after the last variable is passed over, and an END line may carry more text; the
// line after it does no harm.
TEST(ReadSecondInfo, ReadsIndividualsAndEndWithText) {
    test::ScratchDir dir;
    const std::string path = dir.write("d.txt",
                                       "3\t2\t-9\ta\tb\n0\nabcdefghijklmnopq\t1.5\t-2\t3\t-9."
                                       "0\nB\t0\t0\t4\t5\tignored\nC\t1e2\t2\t6\t7\nEND of data\tx\nmore\n");
    Dataset ind = with_header(path);
    readsecondinfoI(ind);
    EXPECT_EQ(ind.indname[0], "abcdefghijklmno");
    EXPECT_EQ(ind.xcoord[0], 1.5);
    EXPECT_EQ(ind.ycoord[0], -2.0);
    EXPECT_EQ(ind.values[0][1], -9.0f);
    EXPECT_EQ(ind.xcoord[2], 100.0);
    EXPECT_EQ(ind.values[2][1], 7.0f);
}

TEST(ReadSecondInfo, CountFaultsListTheIndividualsFound) {
    const FaultCase cases[] = {
        {"early END", "3\t1\t-9\tv\n0\nA\t0\t0\t1\nB\t0\t0\t1\nEND\n",
         "\nEND message encountered after only 2 individuals on line 5 from file %F\nThe following "
         "individuals were successfully found\nA\nB"},
        {"END at once", "3\t1\t-9\tv\n0\nEND\n",
         "\nEND message encountered after only 0 individuals on line 3 from file %F\nThe following "
         "individuals were successfully found"},
        {"missing END", "3\t1\t-9\tv\n0\nA\t0\t0\t1\nB\t0\t0\t1\nC\t0\t0\t1\nD\t0\t0\t1\nEND\n",
         "\nEND message not encountered after 3 individuals on line 6 from file %F\nCheck the number of "
         "individuals in the input file\nThe following individuals were successfully found\nA\nB\nC"},
        {"lower-case end", "2\t1\t-9\tv\n0\nA\t0\t0\t1\nB\t0\t0\t1\nend\n",
         "\nEND message not encountered after 2 individuals on line 5 from file %F\nCheck the number of "
         "individuals in the input file\nThe following individuals were successfully found\nA\nB"},
        {"no END line", "2\t1\t-9\tv\n0\nA\t0\t0\t1\nB\t0\t0\t1\n",
         "\nEnd of file encountered before END message on line 5 from file %F"},
        {"value missing", "2\t2\t-9\tv\tw\n0\nA\t0\t0\t1\t2\nB\t0\t0\t1\nEND\n",
         "\ntab not found one column missing on line 4 from file %F"},
        {"blank line", "2\t1\t-9\tv\n0\nA\t0\t0\t1\n\nEND\n",
         "\ncannot read string from \n on line 4 from file %F"},
        {"empty field after y", "2\t1\t-9\tv\n0\nA\t0\t0\t1\nB\t0\t0\t\t1\nEND\n",
         "\ntwo consecutive tabs on line 4 from file %F"},
        {"bad value", "2\t1\t-9\tv\n0\nA\t0\t0\t1\nB\t0\t0\tabc\nEND\n",
         "\ncannot read float from abc\n on line 4 from file %F"},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScratchDir dir;
        const std::string path = dir.write("d.txt", c.file);
        // Read outside the checked call, so a fault in the header could not pass for one in the
        // individuals.
        Dataset ind = with_header(path);
        EXPECT_EQ(test::fatal_message([&] { readsecondinfoI(ind); }), with_file(c.message, path));
    }
}

// The two types are numbered by first appearance, not alphabetically: in B, A, A the B is type 1.
// With one name or three there are no types: each individual gets 0, both counts are -1 and both
// names are empty, though the number of different names is still returned. Case matters, so a and
// A are two types.
TEST(FindTypes, NamesAndCounts) {
    struct Case {
        std::vector<std::string> names;
        int count;
        std::vector<int> types;
        int c1, c2;
        const char* t1;
        const char* t2;
    };
    const Case cases[] = {
        {{"A", "B", "A", "B"}, 2, {1, 2, 1, 2}, 2, 2, "A", "B"},
        {{"B", "A", "A"}, 2, {1, 2, 2}, 1, 2, "B", "A"},
        {{"A", "B", "C"}, 3, {0, 0, 0}, -1, -1, "", ""},
        {{"A", "A", "A"}, 1, {0, 0, 0}, -1, -1, "", ""},
        {{"a", "A"}, 2, {1, 2}, 1, 1, "a", "A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names.size());
        IVector indtype = ivector(0, int(c.names.size()));
        // Index 0 starts at 0 and must come back as the number of individuals; 1 and 2 start at
        // the -1 that stands for no types.
        int typecount[3] = {0, -1, -1};
        std::string t1, t2;
        EXPECT_EQ(findtypes(int(c.names.size()), c.names, t1, t2, indtype, typecount), c.count);
        EXPECT_EQ(typecount[0], int(c.names.size()));
        EXPECT_EQ(typecount[1], c.c1);
        EXPECT_EQ(typecount[2], c.c2);
        EXPECT_EQ(t1, c.t1);
        EXPECT_EQ(t2, c.t2);
        for (std::size_t i = 0; i < c.types.size(); ++i) EXPECT_EQ(indtype[int(i)], c.types[i]);
    }
}

TEST(CountLocations, RunsOfEqualCoordinates) {
    struct Case {
        std::vector<double> x, y;
        int locations;
    };
    // Neighbours in file order are compared, not all pairs: (0,0), (0,0), (1,1), (0,0) gives 3,
    // because the return to the first place counts again. Equality is exact, with no tolerance,
    // but -0.0 equals 0.0. No individuals at all still gives 1.
    const Case cases[] = {
        {{0, 0, 1, 0}, {0, 0, 1, 0}, 3}, {{0, 0, 0}, {0, 0, 0}, 1}, {{5}, {5}, 1}, {{}, {}, 1},
        {{1, 1}, {2, 2.0000000001}, 2},  {{-0.0, 0.0}, {0, 0}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locations);
        const int n = int(c.x.size());
        // One element more than n, so that the case without individuals still has an array to
        // pass.
        DVector x = dvector(0, n), y = dvector(0, n);
        for (int i = 0; i < n; ++i) x[i] = c.x[std::size_t(i)], y[i] = c.y[std::size_t(i)];
        EXPECT_EQ(countlocations(n, x, y), c.locations);
    }
}

}   // namespace
}   // namespace varisp

namespace varisp {
namespace {

// A file that declares more individuals than it holds lists the names found; beyond the file
// reader's limit only the first 20, then how many more.
TEST(ReadSecondInfo, AShortFileListsTheNamesFoundCutBeyondTheLimit) {
    // 30 is within the header reader's 4999 and 6000 is beyond it, so the same fault is met on
    // both sides of that limit.
    for (const int declared : {30, 6000}) {
        SCOPED_TRACE(declared);
        test::ScratchDir dir;
        std::string file = std::to_string(declared) + "\t1\t-99\tv\n0\n";
        for (int i = 0; i < declared - 1; ++i)
            file += "n" + std::to_string(i) + "\t" + std::to_string(i) + "\t0\t1\n";
        dir.write("d.txt", file + "END\n");
        const std::string message =
            test::fatal_message([&] { read_dataset("d.txt", Distance::euclidean, true); });
        // The message has one line break at its start and one before "The following individuals",
        // then one before each name: 2 + 29 for the short file, and 2 + 20 + 1 when the line with
        // the remainder closes a cut list.
        const std::size_t lines = std::size_t(std::count(message.begin(), message.end(), '\n'));
        if (declared == 30) {
            EXPECT_EQ(lines, 2u + 29u) << message;
            EXPECT_NE(message.find("\nn28"), std::string::npos);
        } else {
            EXPECT_EQ(lines, 2u + 20u + 1u) << message;
            // Names start at n0, so n19 is the twentieth; of the 5999 individuals found, 5999 - 20
            // = 5979 are left unnamed.
            EXPECT_NE(message.find("\nn19\n... and 5979 more"), std::string::npos) << message;
        }
    }
}

}   // namespace
}   // namespace varisp
