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

// Three classes and ten permutations; class 1 far out (as the intra-group class of a place
// effect is under the other scheme's arrangements). The observed chi-square is the sum over
// classes chi_first..3 of (x_0 - mean)^2 / variance with the permuted values' moments,
// computed here in double; with chi_first 2 and two classes only, there is none.
TEST(SummarizeResamplings, ChiSquareRunsOverTheClassesFromChiFirst) {
    struct Case {
        int nclass, chi_first;
        bool defined;
    };
    for (const Case k : {Case{3, 1, true}, Case{3, 2, true}, Case{2, 2, false}, Case{2, 1, true}}) {
        SCOPED_TRACE(std::to_string(k.nclass) + " classes from " + std::to_string(k.chi_first));
        const int nperm = 10;
        F3Tensor stat = f3tensor(0, 0, -7, k.nclass + 2, 0, nperm + 1);
        RMatrix summary = resample_stat_type_matrix(0, 0, -7, k.nclass + 1);
        ResampleCounts counts = make_resample_counts(1, k.nclass);
        const auto v = stat[0];
        for (int c = -7; c <= -4; ++c)
            for (int p = 0; p <= nperm; ++p) v[c][p] = float(p);
        for (int p = 0; p <= nperm; ++p) {
            v[1][p] = p == 0 ? 40.0f : float((p * 3) % 7) * 0.5f;
            v[2][p] = p == 0 ? 1.25f : float((p * 5) % 11) * 0.25f;
            if (k.nclass == 3) v[3][p] = p == 0 ? 2.0f : float((p * 4) % 9) - 2.0f;
        }
        double expected = 0.0;
        for (int c = k.chi_first; c <= k.nclass; ++c) {
            double sum = 0, squares = 0;
            for (int p = 1; p <= nperm; ++p) sum += v[c][p];
            const double mean = sum / nperm;
            for (int p = 1; p <= nperm; ++p) squares += (v[c][p] - mean) * (v[c][p] - mean);
            expected += (v[c][0] - mean) * (v[c][0] - mean) / (squares / nperm);
        }
        summarizeresamplings({1, k.nclass, nperm, k.chi_first}, stat, summary, counts);
        const resample_stat_type chi = summary[0][-1];
        if (!k.defined) {
            EXPECT_EQ(std::bit_cast<std::uint32_t>(chi.observed), 0xC2C7FE97u);
            EXPECT_EQ(counts.usable[0][-1], 0);
            continue;
        }
        EXPECT_NEAR(chi.observed, expected, 1e-5 * expected);
        EXPECT_EQ(counts.usable[0][-1], nperm);
        // Class 1 alone lies beyond every arrangement: without it the observed sum does not.
        EXPECT_EQ(counts.high[0][-1] == 0, k.chi_first == 1);
    }
}

// The chi-square of p_perm: each class's mean and variance over all m + 1 values (the data's
// included), and the arrangements at or above the data's counted. By hand, two classes, the
// data (1, 5) and arrangements (1, 5), (2, 4), (3, 3), (4, 2): over the five values each
// class has variance 1.36 about 2.2 and 3.8, so the chi-squares are 2.88, 2.88, 0.08, 1.28,
// 6.48 over 1.36: the data's tie and (4, 2) lie at or above it.
TEST(SummarizeResamplings, PooledChiSquareCountsTheArrangementsAtOrAbove) {
    Series s(4);
    const auto v = s.stat[0];
    const float c1[] = {1, 1, 2, 3, 4}, c2[] = {5, 5, 4, 3, 2};
    for (int p = 0; p <= 4; ++p) v[1][p] = c1[p], v[2][p] = c2[p];
    for (int c = -7; c <= -4; ++c)
        for (int p = 0; p <= 4; ++p) v[c][p] = float(p);
    summarizeresamplings({1, 2, 4}, s.stat, s.summary, s.counts);
    EXPECT_EQ(s.counts.chi_pooled_high[0], 2);
    EXPECT_EQ(s.counts.usable[0][-1], 4);
}

// The same count against a computation here from the permuted values, on series of 199
// arrangements (a few missing) of four classes, with chi_first 1 and 2.
TEST(SummarizeResamplings, PooledChiSquareAgreesWithADirectComputation) {
    for (const int chi_first : {1, 2}) {
        SCOPED_TRACE(chi_first);
        const int nperm = 199, nclass = 4;
        F3Tensor stat = f3tensor(0, 0, -7, nclass + 2, 0, nperm + 1);
        RMatrix summary = resample_stat_type_matrix(0, 0, -7, nclass + 1);
        ResampleCounts counts = make_resample_counts(1, nclass);
        const auto v = stat[0];
        std::uint32_t state = 12345u;   // a small generator of its own: the same values everywhere
        const auto next = [&state] {
            state = state * 1664525u + 1013904223u;
            return float(state >> 8) / float(1u << 24);
        };
        for (int c = -7; c <= nclass; ++c)
            for (int p = 0; p <= nperm; ++p) v[c][p] = next() * float(c + 8) - 2.0f;
        v[3][17] = v[3][90] = kMissing;
        v[2][0] += 0.8f;   // the data somewhat out in class 2
        double mean[nclass + 1], var[nclass + 1];
        for (int c = chi_first; c <= nclass; ++c) {
            double sum = 0, q = 0, squares = 0;
            for (int p = 0; p <= nperm; ++p)
                if (v[c][p] != kMissing) sum += v[c][p], q += 1;
            mean[c] = sum / q;
            for (int p = 0; p <= nperm; ++p)
                if (v[c][p] != kMissing) squares += (v[c][p] - mean[c]) * (v[c][p] - mean[c]);
            var[c] = squares / q;
        }
        std::vector<double> chi;
        for (int p = 0; p <= nperm; ++p) {
            double x = 0;
            for (int c = chi_first; c <= nclass; ++c)
                if (v[c][p] != kMissing) x += (v[c][p] - mean[c]) * (v[c][p] - mean[c]) / var[c];
            chi.push_back(x);
        }
        int high = 0;
        for (int p = 1; p <= nperm; ++p) high += chi[std::size_t(p)] >= chi[0] ? 1 : 0;
        summarizeresamplings({1, nclass, nperm, chi_first}, stat, summary, counts);
        EXPECT_EQ(counts.chi_pooled_high[0], high);
        EXPECT_GT(high, 0);
        EXPECT_LT(high, nperm);
    }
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
