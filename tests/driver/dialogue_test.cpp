#include "driver/dialogue.h"

#include <cstdio>

#include <gtest/gtest.h>

#include "report/report.h"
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
Dataset names(int ntypes, const int counts[3]) {
    Dataset data;
    data.ntypes = ntypes;
    data.typename1 = "A";
    data.typename2 = "B";
    for (int t = 0; t < 3; ++t) data.typecount[t] = counts[t];
    return data;
}

TEST(AskOptions, ConversionsOfTheThreeAnswers) {
    struct Case {
        const char* input;
        int ntypes_in;
        int ntypes, nperm, matrixopt;
    };
    const int counts[3] = {6, 3, 3};
    const Case cases[] = {
        {"y\n1000\n2\n", 2, -2, 1000, 2},
        {"yes\n0x28\n3\n", 2, -2, 40, 3},
        {"Y\n-5\n010\n", 2, 2, -5, 8},   // uppercase Y declines; 010 is octal
        {"n\nabc\n1\n", 2, 2, 0, 0},     // not a number: 0, and the text stays for the next
        {"", 2, 2, 0, 0},                // end of input everywhere
        {"1000\n1\n", 3, 3, 1000, 1},    // three names: no types question
        {"y\n  +77  \n\n\n 0\n", 2, -2, 77, 0},
        {"yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy 50 1", 2, -2, 50, 1},   // a long word
        {"y\n99999999999999\n1\n", 2, -2, 2147483647, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        StdinFrom in(c.input);
        RunOptions options;
        options.nperm = options.matrixopt = -1;
        askoptions(names(c.ntypes_in, counts), options);
        EXPECT_EQ(options.by_type, c.ntypes == -2);
        EXPECT_EQ(options.nperm, c.nperm);
        EXPECT_EQ(options.matrixopt, c.matrixopt);
    }
}

TEST(AskOptions, NoTypesQuestionWhenATypeHasOneIndividual) {
    StdinFrom in("y\n45\n0\n");
    const int counts[3] = {4, 3, 1};
    RunOptions options;
    askoptions(names(2, counts), options);
    EXPECT_FALSE(options.by_type);
    EXPECT_EQ(options.nperm, 0);   // "y" was read by the number question
}

TEST(Pauses, EachReadsOneCharacter) {
    StdinFrom in("x\n7\n");
    pause_for_return();   // reads x
    pause_for_return();   // reads the line end at once
    EXPECT_EQ(read_console_int(), 7);
    pause_for_return();   // end of input: goes on
}

}   // namespace
}   // namespace varisp
