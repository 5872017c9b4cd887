#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include "console/dialogue.h"

#include <cstdio>

#include <gtest/gtest.h>

#include "console/console.h"
#include "support.h"

namespace varisp {
namespace {

// Makes standard input read the given text while the object lives.
class StdinFrom {
public:
    explicit StdinFrom(const std::string& text) {
        dir_.write("answers.txt", text);
        if (std::freopen(dir_.path("answers.txt").c_str(), "r", stdin) == nullptr) ADD_FAILURE();
    }
    ~StdinFrom() { std::freopen("/dev/null", "r", stdin); }

private:
    test::ScratchDir dir_;
};

// The fields of a data set the dialogue reads: the number of names and the type counts.
DataSummary names(int ntypes, const int counts[3]) {
    DataSummary data;
    data.two_types = ntypes == 2;
    data.type1 = "A";
    data.type2 = "B";
    data.type_count[0] = counts[1];
    data.type_count[1] = counts[2];
    data.types_can_be_analysed = data.two_types && counts[1] > 1 && counts[2] > 1;
    return data;
}

TEST(AskOptions, ConversionsOfTheThreeAnswers) {
    struct Case {
        const char* input;
        int ntypes_in;
        int ntypes, nperm, matrixopt;   // nperm: after the rule that 40..10000 runs the tests
    };
    const int counts[3] = {6, 3, 3};
    const Case cases[] = {
        {"y\n1000\n2\n", 2, -2, 1000, 2},
        {"yes\n0x28\n3\n", 2, -2, 40, 3},
        {"Y\n-5\n010\n", 2, 2, 0, 8},   // uppercase Y declines; -5: no tests; 010 is octal
        {"n\nabc\n1\n", 2, 2, 0, 0},    // not a number: 0, and the text stays for the next
        {"", 2, 2, 0, 0},               // end of input everywhere
        {"1000\n1\n", 3, 3, 1000, 1},   // three names: no types question
        {"y\n  +77  \n\n\n 0\n", 2, -2, 77, 0},
        {"yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy 50 1", 2, -2, 50, 1},   // a long word
        {"y\n99999999999999\n1\n", 2, -2, 0, 1},
        {"y\n10000\n1\n", 2, -2, 10000, 1},
        {"y\n39\n1\n", 2, -2, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        StdinFrom in(c.input);
        Options options;
        options.permutations = options.matrices = -1;
        askoptions(names(c.ntypes_in, counts), options);
        EXPECT_EQ(options.by_type.value_or(false), c.ntypes == -2);
        EXPECT_EQ(options.permutations, c.nperm);
        EXPECT_EQ(options.matrices, c.matrixopt);
    }
}

TEST(AskOptions, NoTypesQuestionWhenATypeHasOneIndividual) {
    StdinFrom in("y\n45\n0\n");
    const int counts[3] = {4, 3, 1};
    Options options;
    askoptions(names(2, counts), options);
    EXPECT_FALSE(options.by_type.value_or(true));
    EXPECT_EQ(options.permutations, 0);   // "y" was read by the number question
}

TEST(AskOptions, ConsoleIntegersSaturate) {
    StdinFrom in("99999999999999 -99999999999999 -5\n");
    EXPECT_EQ(read_console_int(), 2147483647);
    EXPECT_EQ(read_console_int(), -2147483647 - 1);
    EXPECT_EQ(read_console_int(), -5);
}

TEST(Pauses, EachReadsOneCharacter) {
    StdinFrom in("x\n7\n");
    pause_for_return();   // reads x
    pause_for_return();   // reads the line end at once
    EXPECT_EQ(read_console_int(), 7);
    pause_for_return();   // end of input: goes on
}

TEST(Dialogue, ClockSeedIsInRange) {
    const int seed = clock_seed();
    EXPECT_GE(seed, 1);
    EXPECT_LE(seed, 80063);
}

}   // namespace
}   // namespace varisp
