/*
 * Compares the coefficient, class-mean, regression and correlation code with plain double
 * computations and hand-worked values on small data sets. A test fills the raw arrays of Data, and
 * dataset() turns them into the program's Dataset with types and locations derived. For Moran's I,
 * Stats::summarize must run first: it builds the design and then fills the means, variances and
 * pair coefficients that moranbyclass averages by class. The correlation tests skip that step and
 * pass the Dataset straight to correlationcoefficients. Undefined results are checked too, by
 * exact marks rather than by NaN.
 */
#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "engines/specified/moran_literal.h"
#include "engines/specified/pair_table.h"
#include "input/dataset.h"
#include "spatial/distances.h"
#include "stats/correlation.h"
#include "stats/moran.h"
#include "stats/observed.h"

namespace varisp {
namespace {

constexpr float kMissing = -99.99724578857422f;
// Marks an absent value in the input. The correlation coefficients give it back for an undefined
// result, whereas pair coefficients, class means and regressions use the code tested by
// is_missing_code.
constexpr float kMissVal = -9.0f;

// Compares all 32 bits, so neither a NaN nor a result merely close to the code passes.
bool is_missing_code(float v) { return std::bit_cast<std::uint32_t>(v) == 0xC2C7FE97u; }

// A small data set held in the program's arrays.
struct Data {
    // kfirst is the first result row: with several variables, rows -2 and -1 hold the averages
    // over variables; with one variable there are no such rows and it is 0.
    int n, nvar, kfirst;
    DVector x, y;
    FMatrix values;
    IVector indtype;
    Data(int n_, int nvar_)
        : n(n_),
          nvar(nvar_),
          kfirst(nvar_ == 1 ? 0 : -2),
          x(dvector(0, n_)),
          y(dvector(0, n_)),
          values(matrix(0, n_, 0, nvar_ - 1)),
          indtype(ivector(0, n_)) {
        // Type 0 also becomes name "A" in dataset(), so a test that sets no types has a single
        // type.
        for (int i = 0; i < n; ++i) indtype[i] = 0;
    }
    // The data set these arrays describe: types 1 and 2 become two names.
    Dataset dataset() const {
        // The counts must be set before allocate_dataset, which gets its sizes only from the
        // Dataset.
        Dataset data;
        data.nind = n;
        data.nvar = nvar;
        data.missval = kMissVal;
        allocate_dataset(data);
        for (int i = 0; i < n; ++i) {
            data.xcoord[i] = x[i];
            data.ycoord[i] = y[i];
            for (int k = 0; k < nvar; ++k) data.values[i][k] = values[i][k];
            data.indname[std::size_t(i)] = indtype[i] == 2 ? "B" : "A";
        }
        // Comes last because types and locations follow from the names and coordinates filled in
        // above.
        derive_types_and_locations(data);
        return data;
    }
};

// Coordinates are rounded to whole numbers, so two individuals can share a place. A value is drawn
// only when it is present, so another missing_rate changes every draw after the first difference,
// not just which values are missing.
Data random_data(int n, int nvar, unsigned seed, double missing_rate) {
    Data d(n, nvar);
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> coord(0.0, 100.0), value(-5.0, 5.0), u(0.0, 1.0);
    for (int i = 0; i < n; ++i) {
        d.x[i] = std::round(coord(gen));
        d.y[i] = std::round(coord(gen));
        for (int k = 0; k < nvar; ++k) {
            d.values[i][k] = u(gen) < missing_rate ? kMissVal : float(value(gen) * (k + 1));
        }
    }
    return d;
}

// mean and variance are references into this object's own obs. A copied Stats would still refer to
// the obs of its source, so keep one object per test and do not copy it.
struct Stats {
    Observed obs;
    PairCoef coef;
    std::vector<FVector>& mean = obs.mean;
    std::vector<FVector>& variance = obs.variance;
    FMatrix dist;
    std::vector<FMatrix> moran;
    explicit Stats(const Data& d) : dist(matrix(0, d.n, 0, d.n)) {}
    void summarize(const Data& d, bool by_type) {
        const Dataset data = d.dataset();
        obs.design = make_design(data, by_type);
        summarizevariables(data, obs, coef);
    }
};

// bounds[c] is the upper bound of class c, and entry 0 belongs to no class. With {0, 20, 45, 80,
// 200}, a distance of 30 is above 20 and not above 45, hence class 2. Entries past the given
// bounds are 0.
ClassTable classes_with(int nclass, const std::vector<double>& bounds) {
    ClassTable cl;
    cl.nclass = nclass;
    cl.maxdist = dvector(0, 103);
    for (int c = 0; c <= 103; ++c) cl.maxdist[c] = c < int(bounds.size()) ? bounds[std::size_t(c)] : 0.0;
    return cl;
}

TEST(MoranByClass, AgreesWithABruteForceDoubleComputation) {
    Data d = random_data(40, 3, 11, 0.1);
    Stats s(d);
    s.summarize(d, false);
    distancematrix(d.n, d.x, d.y, Distance::euclidean, s.dist);
    const int nclass = 4;
    // Coordinates lie in 0..100, so no distance exceeds about 141.4 and the bound 200 admits every
    // remaining pair to class 4.
    const double bounds[] = {0, 20, 45, 80, 200};
    const ClassTable classes = classes_with(nclass, {bounds, bounds + 5});
    // Columns 1 to nclass hold the class means; the negative ones hold the regressions on
    // distance.
    s.moran.push_back(matrix(d.kfirst, d.nvar - 1, -7, nclass + 2));
    moranbyclass(d.x, d.y, classes, s.coef, s.obs.design, s.moran);

    for (int k = 0; k < d.nvar; ++k) {
        SCOPED_TRACE(k);
        // Mean and population variance over the individuals with a value.
        double sum = 0, sumsq = 0;
        int nk = 0;
        for (int i = 0; i < d.n; ++i) {
            const double v = d.values[i][k];
            if (d.values[i][k] == kMissVal) continue;
            sum += v, sumsq += v * v, ++nk;
        }
        const double m = sum / nk, var = sumsq / nk - m * m;
        double cls_sum[5] = {}, cnt[5] = {};
        double sp = 0, spp = 0, sd = 0, sdd = 0, sdp = 0;
        int np = 0;
        for (int i = 0; i < d.n; ++i) {
            for (int j = i + 1; j < d.n; ++j) {
                if (d.values[i][k] == kMissVal || d.values[j][k] == kMissVal) continue;
                const double dd = std::hypot(d.x[i] - d.x[j], d.y[i] - d.y[j]);
                // The products of standardised values average -1/(nk - 1) over all pairs, since
                // the values sum to 0. Adding 1/(nk - 1) brings that average to 0.
                const double p = (d.values[i][k] - m) * (d.values[j][k] - m) / var + 1.0 / (nk - 1);
                int c = 1;
                while (c < nclass && dd > bounds[c]) ++c;
                cls_sum[c] += p, cnt[c] += 1;
                // Pairs at distance 0 count in their class but not in the regressions, which also
                // use the logarithm of the distance.
                if (dd > 0) sp += p, spp += p * p, sd += dd, sdd += dd * dd, sdp += dd * p, ++np;
            }
        }
        for (int c = 1; c <= nclass; ++c) {
            // An empty class has no mean: the code is expected instead of 0/0.
            if (cnt[c] == 0) {
                EXPECT_TRUE(is_missing_code(s.moran[0][k][c]));
            } else {
                EXPECT_NEAR(s.moran[0][k][c], cls_sum[c] / cnt[c], 2e-5) << c;
            }
        }
        // Sums of products corrected for the means. Column -6 is the slope on distance, column -7
        // the correlation with it.
        const double cdp = sdp - sd * sp / np, vd = sdd - sd * sd / np, vp = spp - sp * sp / np;
        EXPECT_NEAR(s.moran[0][k][-6], cdp / vd, 1e-6);
        EXPECT_NEAR(s.moran[0][k][-7], cdp / std::sqrt(vd * vp), 1e-5);
    }
}

TEST(SummarizeVariables, WeightedAverageGivesLargerVarianceMoreWeight) {
    // Variable 0 has population variance 1, variable 1 variance 3 (values -1, 1 scaled).
    Data d(4, 2);
    // The two variables are ordered differently so that the averages differ. For pair (0, 1) the
    // coefficients are -2/3 and 4/3: the weighted row gives (-2/3 + 4)/4 = 5/6, the plain row 1/3.
    const float v0[] = {-1, 1, -1, 1};
    const float s3 = std::sqrt(3.0f);
    for (int i = 0; i < 4; ++i) d.values[i][0] = v0[i], d.values[i][1] = (i < 2 ? -s3 : s3);
    Stats s(d);
    s.summarize(d, false);
    EXPECT_FLOAT_EQ(s.variance[0][0], 1.0f);
    EXPECT_NEAR(s.variance[0][1], 3.0f, 1e-6);
    for (int i = 0; i < 4; ++i) {
        for (int j = i + 1; j < 4; ++j) {
            const float p1 = s.coef(0, i, j), p2 = s.coef(1, i, j);
            EXPECT_NEAR(s.coef(-2, i, j), (p1 + 3 * p2) / 4, 1e-6);
            EXPECT_NEAR(s.coef(-1, i, j), (p1 + p2) / 2, 1e-6);
        }
    }
    // n_k = 4: the correction term is 1/3; (x_i - m)(x_j - m)/var for i = 0, j = 1 is -1.
    EXPECT_FLOAT_EQ(s.coef(0, 0, 1), float(-1.0 + 1.0 / 3));
}

TEST(SummarizeVariables, MissingConstantAndByTypeCoefficients) {
    Data d(5, 3);
    const float a[] = {1, 2, kMissVal, 4, 6};   // one missing value
    const float b[] = {7, 7, 7, 7, 7};          // constant
    const float c[] = {1, 3, 2, 8, 5};
    for (int i = 0; i < 5; ++i) d.values[i][0] = a[i], d.values[i][1] = b[i], d.values[i][2] = c[i];
    const int types[] = {1, 1, 2, 2, 2};
    for (int i = 0; i < 5; ++i) d.indtype[i] = types[i];
    Stats s(d);
    s.summarize(d, true);
    EXPECT_TRUE(is_missing_code(s.coef(0, 0, 2)));   // missing value
    EXPECT_TRUE(is_missing_code(s.coef(0, 2, 4)));
    // Variance 0 leaves nothing to divide by, so the code is expected even though both values are
    // present.
    EXPECT_TRUE(is_missing_code(s.coef(1, 0, 1)));   // constant
    EXPECT_EQ(s.variance[0][1], 0.0f);
    // The first index is the type, 0 being all individuals together. The mean of 4 and 6 is 5, so
    // the variance is 1.
    EXPECT_EQ(s.variance[2][0], 1.0f);   // type 2 values 4, 6
    // Same type (type 1, variable 2: values 1, 3; mean 2, variance 1): (1-2)/1*(3-2) + 1/(2-1).
    EXPECT_FLOAT_EQ(s.coef(2, 0, 1), 0.0f);
    // Different types: (x_i - m_a)(x_j - m_b)/sqrt(v_a v_b), no correction.
    const double m2 = 5.0, v2 = (4 + 64 + 25) / 3.0 - 25.0;
    // Type 2 has 2, 8 and 5, so v2 = 31 - 25 = 6 and the coefficient is 1 * 3 / sqrt(6), about
    // 1.22. No correction is needed because products between two centred types already sum to 0.
    EXPECT_FLOAT_EQ(s.coef(2, 1, 3), float((3 - 2.0) * (8 - m2) / std::sqrt(1.0 * float(v2))));
    // Variable 0 in type 1: values 1 and 2; type 2: 4 and 6 (one missing).
    EXPECT_FLOAT_EQ(s.coef(0, 0, 1), float(float((1 - 1.5) / 0.25 * (2 - 1.5)) + 1.0));
}

// Two points always fit a line exactly, so at least three pairs are needed, whatever their
// coefficients.
TEST(Regressions, UndefinedWithTwoPairsOrConstantCoefficients) {
    RegressionSums two;
    for (double dd : {1.0, 2.0}) {
        const double p = dd;
        two.n++, two.p += p, two.pp += p * p, two.d += dd, two.dd += dd * dd;
        two.l += std::log(dd), two.ll += std::log(dd) * std::log(dd), two.dp += dd * p,
            two.lp += std::log(dd) * p;
    }
    FMatrix out = matrix(0, 0, -7, 1);
    regression_statistics(two, out[0]);
    for (int c = -7; c <= -4; ++c) EXPECT_TRUE(is_missing_code(out[0][c]));

    RegressionSums flat;
    for (double dd : {1.0, 2.0, 4.0}) {
        // 0.5 and 0.25 are exact in binary, so the corrected sum of squares is exactly 0.75 - 1.5
        // * 1.5 / 3 = 0, with no rounding residue to pass for variation.
        flat.n++, flat.p += 0.5, flat.pp += 0.25, flat.d += dd, flat.dd += dd * dd, flat.dp += dd * 0.5;
        flat.l += std::log(dd), flat.ll += std::log(dd) * std::log(dd), flat.lp += std::log(dd) * 0.5;
    }
    regression_statistics(flat, out[0]);
    for (int c = -7; c <= -4; ++c) EXPECT_TRUE(is_missing_code(out[0][c]));

    RegressionSums three = flat;
    // Only the sum of squares changes, so the covariance with distance stays 3.5 - 7 * 1.5 / 3 =
    // 0. A slope of 0 is a defined result and must not be marked missing.
    three.pp += 1.0;   // coefficients now vary
    regression_statistics(three, out[0]);
    for (int c = -7; c <= -4; ++c) EXPECT_FALSE(is_missing_code(out[0][c]));
}

TEST(MoranByClass, SameRunCodeForcesClassOneAndTypeSumsPickAnalyses) {
    // Individuals 0, 1 share a place (code -1); 2 lies at 0 from 0 but outside the run.
    Data d(4, 1);
    // Individual 3 stands at the same place as 0 and 1, but 2 comes between them in the order, so
    // its distance to 0 is a plain 0 and not the run code -1.
    const double xs[] = {0, 0, 5, 0};
    const float v[] = {1, 2, 4, 8};
    const int types[] = {1, 2, 1, 2};
    for (int i = 0; i < 4; ++i) d.x[i] = xs[i], d.y[i] = 0, d.values[i][0] = v[i], d.indtype[i] = types[i];
    Stats s(d);
    s.summarize(d, true);
    distancematrix(4, d.x, d.y, Distance::euclidean, s.dist);
    ASSERT_EQ(s.dist[0][1], -1.0f);
    ASSERT_EQ(s.dist[0][3], 0.0f);
    // No bound admits -1: only the code puts the pair in class 1.
    const ClassTable classes = classes_with(2, {0.0, -5.0, 10.0});
    // One matrix per analysis: 0 all pairs, 1 and 2 within each type, 3 within both, 4 between
    // types. All five must exist before the call by type.
    for (int a = 0; a < 5; ++a) s.moran.push_back(matrix(0, 0, -7, 4));
    moranbyclass(d.x, d.y, classes, s.coef, s.obs.design, s.moran);
    // Pair (0,1) has types 1+2: analysis 4, class 1. Pair (0,3): types 1+2, distance 0: class 2.
    EXPECT_EQ(s.moran[4][0][1], s.coef(0, 0, 1));
    EXPECT_FLOAT_EQ(s.moran[4][0][2],
                    float((double(s.coef(0, 0, 3)) + s.coef(0, 1, 2) + s.coef(0, 2, 3)) / 3));
    // Pair (0,2) is within type 1: analyses 1 and 3; pair (1,3) within type 2: analyses 2 and 3.
    EXPECT_EQ(s.moran[1][0][2], s.coef(0, 0, 2));
    // A class with a single pair returns that coefficient unchanged, so exact equality holds.
    EXPECT_EQ(s.moran[2][0][2], s.coef(0, 1, 3));
    EXPECT_FLOAT_EQ(s.moran[3][0][2], (s.coef(0, 0, 2) + s.coef(0, 1, 3)) / 2);
    EXPECT_TRUE(is_missing_code(s.moran[1][0][1]));
}

TEST(CorrelationCoefficients, GlobalAgreesWithBruteForce) {
    Data d = random_data(30, 3, 5, 0.15);
    const Correlations correlations = correlationcoefficients(d.dataset());
    // First index 1 holds the global coefficients, 0 the intraclass ones; there, row -1 is the
    // one-way coefficient of each variable.
    const F3Tensor& corr = correlations.corrcoef;
    for (int a = 0; a < 3; ++a) {
        for (int b = 0; b < 3; ++b) {
            double n = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
            for (int i = 0; i < d.n; ++i) {
                const double x = d.values[i][a], y = d.values[i][b];
                // An individual counts only if both variables are present, so n and the sums of
                // one variable change with its partner.
                if (d.values[i][a] == kMissVal || d.values[i][b] == kMissVal) continue;
                n += 1, sx += x, sy += y, sxx += x * x, syy += y * y, sxy += x * y;
            }
            const double r = (n * sxy - sx * sy) / std::sqrt((n * sxx - sx * sx) * (n * syy - sy * sy));
            EXPECT_NEAR(corr[1][a][b], r, 1e-6);
        }
    }
    EXPECT_FLOAT_EQ(corr[1][2][2], 1.0f);
}

TEST(CorrelationCoefficients, IntraclassByOneWayAnova) {
    // Three location groups: {1, 2, 3}, {4, 6}, {9}. Variable 1 is complete with variable 0
    // in two or more individuals of the first group only.
    Data d(6, 2);
    const double xs[] = {0, 0, 0, 1, 1, 2};
    const float v0[] = {1, 2, 3, 4, 6, 9};
    const float v1[] = {2, 1, 5, kMissVal, 3, 1};
    for (int i = 0; i < 6; ++i) d.x[i] = xs[i], d.y[i] = 0, d.values[i][0] = v0[i], d.values[i][1] = v1[i];
    const Correlations correlations = correlationcoefficients(d.dataset());
    ASSERT_TRUE(correlations.intraclass);
    const F3Tensor& corr = correlations.corrcoef;
    // Textbook: group means 2, 5, 9; grand mean 25/6; SSB = 3(2-M)^2 + 2(5-M)^2 + (9-M)^2,
    // SSW = 2 + 2 + 0; MSB = SSB/2, MSW = SSW/3; n0 = (6 - 14/6)/2; ICC = (MSB-MSW)/(MSB+(n0-1)MSW).
    const double m = 25.0 / 6, ssb = 3 * (2 - m) * (2 - m) + 2 * (5 - m) * (5 - m) + (9 - m) * (9 - m);
    // n0 is the mean group size adjusted for unequal groups, with 14 = 9 + 4 + 1. Here MSB is
    // about 19.42, MSW 1.33 and n0 1.83, which gives about 0.881.
    const double msb = ssb / 2, msw = 4.0 / 3, n0 = (6 - 14.0 / 6) / 2;
    EXPECT_NEAR(corr[0][-1][0], (msb - msw) / (msb + (n0 - 1) * msw), 1e-6);
    // Between variables: only the first group has two complete individuals: undefined.
    EXPECT_EQ(corr[0][0][1], kMissVal);
    EXPECT_EQ(corr[0][1][0], kMissVal);
    // A variable's own between-variable coefficient is +1 or -1 (sign of MSB - MSW over
    // groups with two or more individuals): groups {1,2,3} and {4,6}.
    EXPECT_NEAR(std::fabs(corr[0][0][0]), 1.0f, 1e-6);
}

TEST(CorrelationCoefficients, UndefinedCasesAreMarksNotNaN) {
    Data d(4, 2);
    const double xs[] = {0, 0, 1, 1};
    const float v0[] = {3, 3, 3, 3};   // constant
    const float v1[] = {1, kMissVal, kMissVal, 2};
    for (int i = 0; i < 4; ++i) d.x[i] = xs[i], d.y[i] = 0, d.values[i][0] = v0[i], d.values[i][1] = v1[i];
    const Correlations correlations = correlationcoefficients(d.dataset());
    const F3Tensor& corr = correlations.corrcoef;
    EXPECT_EQ(corr[1][0][0], kMissVal);   // no variance
    EXPECT_EQ(corr[1][0][1], kMissVal);
    // All sums of squares are 0, so the divisor is 0. The mark -2 lies outside the range of a
    // correlation and differs from kMissVal, so a reader of this row has to know both marks.
    EXPECT_EQ(corr[0][-1][0], -2.0f);   // zero divisor in the analysis of variance
    EXPECT_EQ(corr[0][-1][1], -2.0f);   // two groups of one: N' <= k
    EXPECT_EQ(corr[0][0][0], kMissVal);
}

}   // namespace
}   // namespace varisp
