#include <gtest/gtest.h>

#include <cstdio>

#include "driver/dialogue.h"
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

TEST(AskOptions, ConversionsOfTheThreeAnswers) {
    struct Case { const char* input; int ntypes_in; int ntypes, nperm, matrixopt; };
    const int counts[3] = {6, 3, 3};
    const Case cases[] = {
        {"y\n1000\n2\n", 2, -2, 1000, 2},
        {"yes\n0x28\n3\n", 2, -2, 40, 3},
        {"Y\n-5\n010\n", 2, 2, -5, 8},           // uppercase Y declines; 010 is octal
        {"n\nabc\n1\n", 2, 2, 0, 0},             // not a number: 0, and the text stays for the next
        {"", 2, 2, 0, 0},                        // end of input everywhere
        {"1000\n1\n", 3, 3, 1000, 1},            // three names: no types question
        {"y\n  +77  \n\n\n 0\n", 2, -2, 77, 0},
        {"yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy 50 1", 2, -2, 50, 1},   // a long word
        {"y\n99999999999999\n1\n", 2, -2, 2147483647, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        StdinFrom in(c.input);
        int ntypes = c.ntypes_in, nperm = -1, matrixopt = -1;
        askoptions(ntypes, "A", "B", counts, matrixopt, nperm);
        EXPECT_EQ(ntypes, c.ntypes);
        EXPECT_EQ(nperm, c.nperm);
        EXPECT_EQ(matrixopt, c.matrixopt);
    }
}

TEST(AskOptions, NoTypesQuestionWhenATypeHasOneIndividual) {
    StdinFrom in("y\n45\n0\n");
    const int counts[3] = {4, 3, 1};
    int ntypes = 2, nperm = 0, matrixopt = 0;
    askoptions(ntypes, "A", "B", counts, matrixopt, nperm);
    EXPECT_EQ(ntypes, 2);
    EXPECT_EQ(nperm, 0);   // "y" was read by the number question
}

TEST(Pauses, EachReadsOneCharacter) {
    StdinFrom in("x\n7\n");
    pause_for_return();    // reads x
    pause_for_return();    // reads the line end at once
    EXPECT_EQ(read_console_int(), 7);
    pause_for_return();    // end of input: goes on
}

}  // namespace
}  // namespace varisp
