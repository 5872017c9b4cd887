/*
 * Checks the generator by replaying its state: a draw is compared with the same number of bare
 * ranstep calls from the same seed. The shuffle tests use this to count draws, because a change in
 * how many are taken would shift each later number of a run. Seeding only stores the negated seed;
 * the first draw does the warming up.
 */
#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include "numeric/random.h"

#include <vector>

#include <gtest/gtest.h>

namespace varisp {
namespace {

// The published check of the minimal standard generator: 10000 steps from seed 1 end at
// 1043618065.
TEST(Random, MinimalStandardCheckValue) {
    std::int32_t s = 1;
    for (int i = 0; i < 10000; ++i) s = ranstep(s);
    EXPECT_EQ(s, 1043618065);
}

TEST(Random, FirstDrawAfterSeedingRunsFortyOneSteps) {
    Generator g = seeded_generator(1);
    uniformdeviate(g);
    std::int32_t s = 1;
    for (int i = 0; i < 41; ++i) s = ranstep(s);
    EXPECT_EQ(g.ranstate, s);
}

TEST(Random, OutputStaysInsideTheOpenInterval) {
    Generator g = seeded_generator(12345);
    for (int i = 0; i < 200000; ++i) {
        const float u = uniformdeviate(g);
        ASSERT_GT(u, 0.0f);
        ASSERT_LT(u, 1.0f);
        // This bound is 1 - 2^-23, one float below the largest float under 1.
        ASSERT_LE(u, 0.9999998807907104f);
    }
}

TEST(Random, ShuffleOfTwoSwapsExactlyWhenTheDrawIsAtLeastHalf) {
    for (int seed = 1; seed <= 50; ++seed) {
        // A second generator with the same seed foretells the draw that shuffle will take.
        Generator probe = seeded_generator(seed);
        const float u = uniformdeviate(probe);
        Generator g = seeded_generator(seed);
        int a[2] = {10, 20};
        shuffle(a, 0, 1, g);
        EXPECT_EQ(g.ranstate, probe.ranstate) << "one draw";
        EXPECT_EQ(a[0], u >= 0.5f ? 20 : 10);
    }
}

TEST(Random, ShuffleOfOneOrNoneDrawsNothing) {
    Generator g = seeded_generator(7);
    int a[3] = {1, 2, 3};
    shuffle(a, 1, 1, g);
    // With the upper bound below the lower one the range is empty.
    shuffle(a, 2, 1, g);
    EXPECT_EQ(g.ranstate, -7);
    shuffle(a, 0, 2, g);   // three elements: two draws
    std::int32_t s = 7;
    // The first draw costs 41 steps and the second one more, 42 in all.
    for (int i = 0; i < 42; ++i) s = ranstep(s);
    EXPECT_EQ(g.ranstate, s);
}

// Two generators in one process draw independently: interleaving their draws changes
// neither sequence (the table belongs to the generator, not to the program).
TEST(Random, TwoGeneratorsDoNotDisturbEachOther) {
    Generator alone = seeded_generator(99);
    std::vector<float> expected;
    for (int i = 0; i < 100; ++i) expected.push_back(uniformdeviate(alone));
    Generator a = seeded_generator(99), b = seeded_generator(5);
    for (int i = 0; i < 100; ++i) {
        uniformdeviate(b);
        ASSERT_EQ(uniformdeviate(a), expected[std::size_t(i)]) << i;
    }
}

}   // namespace
}   // namespace varisp
