#include "numeric/random.h"

#include <gtest/gtest.h>

namespace varisp {
namespace {

TEST(Random, MinimalStandardCheckValue) {
    std::int32_t s = 1;
    for (int i = 0; i < 10000; ++i) s = ranstep(s);
    EXPECT_EQ(s, 1043618065);
}

TEST(Random, FirstDrawAfterSeedingRunsFortyOneSteps) {
    reset_generator_table();
    std::int32_t state = -1;
    uniformdeviate(&state);
    std::int32_t s = 1;
    for (int i = 0; i < 41; ++i) s = ranstep(s);
    EXPECT_EQ(state, s);
}

TEST(Random, OutputStaysInsideTheOpenInterval) {
    reset_generator_table();
    std::int32_t state = -12345;
    for (int i = 0; i < 200000; ++i) {
        const float u = uniformdeviate(&state);
        ASSERT_GT(u, 0.0f);
        ASSERT_LT(u, 1.0f);
        ASSERT_LE(u, 0.9999998807907104f);
    }
}

TEST(Random, ShuffleOfTwoSwapsExactlyWhenTheDrawIsAtLeastHalf) {
    for (int seed = 1; seed <= 50; ++seed) {
        reset_generator_table();
        std::int32_t probe = -seed;
        const float u = uniformdeviate(&probe);
        reset_generator_table();
        std::int32_t state = -seed;
        int a[2] = {10, 20};
        shuffle(a, 0, 1, &state);
        EXPECT_EQ(state, probe) << "one draw";
        EXPECT_EQ(a[0], u >= 0.5f ? 20 : 10);
    }
}

TEST(Random, ShuffleOfOneOrNoneDrawsNothing) {
    reset_generator_table();
    std::int32_t state = -7;
    int a[3] = {1, 2, 3};
    shuffle(a, 1, 1, &state);
    shuffle(a, 2, 1, &state);
    EXPECT_EQ(state, -7);
    shuffle(a, 0, 2, &state);   // three elements: two draws
    std::int32_t s = 7;
    for (int i = 0; i < 42; ++i) s = ranstep(s);
    EXPECT_EQ(state, s);
}

TEST(Random, ClockSeedIsInRange) {
    const int seed = clockseed();
    EXPECT_GE(seed, 1);
    EXPECT_LE(seed, 80063);
}

}   // namespace
}   // namespace varisp
