#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include "stats/resample.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "numeric/normal.h"

namespace varisp {
namespace {

constexpr float kMissing = -99.99724578857422f;

resample_stat_type summarize(std::vector<float> values, float observed) {
    values.insert(values.begin(), 0.0f);   // index from 1
    resample_stat_type rec{};
    resamplesummary(values.data(), int(values.size()) - 1, &rec, observed);
    return rec;
}

TEST(ResampleSummary, PValueExamples) {
    struct Case {
        const char* name;
        std::vector<float> values;
        float observed;
        float plower, pupper, two;
    };
    const Case cases[] = {
        {"middle", {1, 2, 3, 4}, 3.5f, 0.8f, 0.4f, 0.6f},
        {"below all", {1, 2, 3, 4}, 0.5f, 0.0f, 1.0f, 0.0f},
        {"above all", {1, 2, 3, 4}, 4.5f, 1.0f, 0.0f, 0.0f},
        {"equal to smallest", {1, 2, 3, 4}, 1.0f, 2.0f / 5, 1.0f, 2.0f / 5},
        {"middle of even count", {1, 2, 3, 4}, 2.5f, 3.0f / 5, 3.0f / 5, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const resample_stat_type rec = summarize(c.values, c.observed);
        EXPECT_FLOAT_EQ(rec.plower, c.plower);
        EXPECT_FLOAT_EQ(rec.pupper, c.pupper);
        EXPECT_FLOAT_EQ(rec.ptwosided, c.two);
        EXPECT_EQ(rec.observed, c.observed);
        EXPECT_FLOAT_EQ(rec.resmean, 2.5f);
    }
}

TEST(ResampleSummary, QuantilePositions) {
    struct Case {
        int m;
        int l95, u95, l99, u99;
    };   // 0: the field is 0
    const Case cases[] = {{39, 0, 0, 0, 0},       {40, 2, 40, 0, 0},     {80, 3, 80, 0, 0},
                          {100, 3, 99, 0, 0},     {200, 6, 197, 1, 200}, {400, 11, 392, 2, 400},
                          {1000, 26, 977, 5, 997}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m);
        std::vector<float> values;
        for (int i = c.m; i >= 1; --i) values.push_back(float(i) * 10.0f);   // sorted value of a[i] is 10 i
        const resample_stat_type rec = summarize(values, 0.0f);
        EXPECT_EQ(rec.lower95, 10.0f * float(c.l95));
        EXPECT_EQ(rec.upper95, 10.0f * float(c.u95));
        EXPECT_EQ(rec.lower99, 10.0f * float(c.l99));
        EXPECT_EQ(rec.upper99, 10.0f * float(c.u99));
    }
}

// One analysis with one row (one variable), two classes and the four regressions.
struct Series {
    int nperm;
    F3Tensor stat;
    RMatrix summary;
    ResampleCounts counts = make_resample_counts(1, 2);
    explicit Series(int n)
        : nperm(n), stat(f3tensor(0, 0, -7, 4, 0, n + 1)), summary(resample_stat_type_matrix(0, 0, -7, 3)) {}
};

TEST(SummarizeResamplings, PacksMissingValuesAndAppliesTheAllEqualRule) {
    Series s(6);
    const auto v = s.stat[0];
    const float col1[] = {0.5f, 0.1f, kMissing, 0.2f, kMissing, 0.3f, 0.4f};
    for (int p = 0; p <= 6; ++p) v[1][p] = col1[p];
    for (int p = 0; p <= 6; ++p) v[2][p] = 0.7f;                        // all equal to observed
    for (int p = 0; p <= 6; ++p) v[-7][p] = p == 0 ? kMissing : 1.0f;   // observed missing
    for (int p = 0; p <= 6; ++p) v[-6][p] = p == 0 ? 1.0f : kMissing;   // nothing usable
    for (int c : {-5, -4})
        for (int p = 0; p <= 6; ++p) v[c][p] = float(p == 0 ? 1 : p);   // observed = smallest
    summarizeresamplings({1, 2, 6}, s.stat, s.summary, s.counts);

    const resample_stat_type r1 = s.summary[0][1];
    EXPECT_EQ(r1.observed, 0.5f);
    EXPECT_EQ(r1.plower, 1.0f);   // 4 usable values, all below 0.5
    EXPECT_EQ(r1.pupper, 0.0f);
    EXPECT_FLOAT_EQ(r1.resmean, 0.25f);
    EXPECT_EQ(v[1][1], 0.1f);   // packed, then sorted
    EXPECT_EQ(v[1][4], 0.4f);
    for (int c : {2, -7, -6}) {
        SCOPED_TRACE(c);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(s.summary[0][c].ptwosided), 0xC2C7FE97u);
    }
    EXPECT_FLOAT_EQ(s.summary[0][-5].ptwosided, 2.0f / 7);
    // Usable permuted values: the missing ones are not counted.
    EXPECT_EQ(s.counts.usable[0][1], 4);
    EXPECT_EQ(s.counts.usable[0][-6], 0);
    EXPECT_EQ(s.counts.usable[0][-5], 6);
}

TEST(SummarizeResamplings, ChiSquareSkipsPermutationsWithoutAnyClass) {
    Series s(4);
    const auto v = s.stat[0];
    // Class 1 varies, class 2 is missing in permutation 2 and constant otherwise.
    const float c1[] = {3.0f, 1.0f, kMissing, 2.0f, 3.0f};
    const float c2[] = {0.0f, 5.0f, kMissing, 5.0f, 5.0f};
    for (int p = 0; p <= 4; ++p) {
        v[1][p] = c1[p];
        v[2][p] = c2[p];
    }
    for (int c = -7; c <= -4; ++c)
        for (int p = 0; p <= 4; ++p) v[c][p] = float(p);
    summarizeresamplings({1, 2, 4}, s.stat, s.summary, s.counts);
    // Class 1: mean 2, population variance 2/3; class 2 has no variance and never enters.
    // chi_0 = (3-2)^2/(2/3) = 1.5; permutations 1, 3, 4 give 1.5, 0, 1.5; permutation 2 none.
    const resample_stat_type chi = s.summary[0][-1];
    EXPECT_FLOAT_EQ(chi.observed, 1.5f);
    EXPECT_FLOAT_EQ(chi.resmean, 1.0f);
    EXPECT_FLOAT_EQ(chi.plower, 1.0f);       // L = 3 = m
    EXPECT_FLOAT_EQ(chi.pupper, 3.0f / 4);   // H = 2
    EXPECT_FLOAT_EQ(chi.ptwosided, 0.75f);
}

TEST(SummarizeResamplings, FewerThanTwoClassesGiveAMissingChiSquare) {
    Series s(3);
    const auto v = s.stat[0];
    for (int c : {-7, -6, -5, -4, 1})
        for (int p = 0; p <= 3; ++p) v[c][p] = float(p);
    summarizeresamplings({1, 1, 3}, s.stat, s.summary, s.counts);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(s.summary[0][-1].ptwosided), 0xC2C7FE97u);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(s.summary[0][-1].observed), 0xC2C7FE97u);
}

}   // namespace
}   // namespace varisp

namespace varisp {
namespace {

// The normal P value of the analytic tests, built without the system's exp and erfc: within
// 1e-15 and 4e-15 of them (relative).
TEST(NormalPValue, AgreesWithTheSystemsErfcAndExp) {
    for (double x = -700.0; x <= 700.0; x += 0.37) {
        EXPECT_NEAR(portable_exp(x), std::exp(x), 1e-15 * std::exp(x)) << x;
    }
    for (double z = 0.0; z <= 36.5; z += 0.01) {   // P down to 1e-290
        const double want = std::erfc(z / std::sqrt(2.0));
        EXPECT_NEAR(normal_two_sided_p(z), want, 4e-15 * want) << z;
        EXPECT_EQ(normal_two_sided_p(-z), normal_two_sided_p(z));
    }
    EXPECT_EQ(normal_two_sided_p(0.0), 1.0);
    EXPECT_EQ(normal_two_sided_p(1e6), 0.0);
    EXPECT_TRUE(std::isnan(normal_two_sided_p(std::nan(""))));
}

}   // namespace
}   // namespace varisp
