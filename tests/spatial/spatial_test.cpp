/*
 * These tests pin the coded distance matrix, the building of distance classes, the grouping of
 * individuals by location and the great-circle distance against hand-worked numbers. The class and
 * group tests turn a list of points into a small data set, derive its types and locations, and
 * pass it to the library, while the distance tests call the library directly. Individuals count
 * from 0 but classes and their bounds from 1, and the order of the points matters because only
 * neighbours in the list form one location.
 */
#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include <array>
#include <cmath>

#include <gtest/gtest.h>

#include "brute_force.h"
#include "numeric/message.h"
#include "spatial/classes.h"
#include "spatial/distances.h"
#include "spatial/locations.h"
#include "support.h"

namespace varisp {
namespace {

// n is declared before x and y because members are initialised in that order and both arrays take
// their size from it. ys must be at least as long as xs.
struct Points {
    int n;
    DVector x, y;
    Points(std::vector<double> xs, std::vector<double> ys)
        : n(int(xs.size())), x(dvector(0, n)), y(dvector(0, n)) {
        for (int i = 0; i < n; ++i) x[i] = xs[std::size_t(i)], y[i] = ys[std::size_t(i)];
    }
};

// The codes tell apart two kinds of zero distance: -1 for individuals in one unbroken run at a
// place, 0 for the same place met again after another. Individual 3 is back at (0,0) after
// individual 2 at (3,4), so its distance to 0 and 1 is a plain 0.
TEST(DistanceMatrix, CodesSameLocationRunsAndDiagonal) {
    Points pts({0, 0, 3, 0}, {0, 0, 4, 0});
    FMatrix dist = matrix(0, 4, 0, 4);
    distancematrix(4, pts.x, pts.y, Distance::euclidean, dist);
    EXPECT_EQ(dist[0][1], -1.0f);
    EXPECT_EQ(dist[0][2], 5.0f);
    EXPECT_EQ(dist[0][3], 0.0f);   // same place, not in the run
    EXPECT_EQ(dist[1][3], 0.0f);
    EXPECT_EQ(dist[2][3], 5.0f);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(dist[i][i], -2.0f);

    // A run marks all its pairs, not just neighbours: 0 and 2 get -1 too, because 1 between them
    // is at the same place.
    Points three({1, 1, 1}, {2, 2, 2});
    distancematrix(3, three.x, three.y, Distance::euclidean, dist);
    EXPECT_EQ(dist[0][1], -1.0f);
    EXPECT_EQ(dist[0][2], -1.0f);
    EXPECT_EQ(dist[1][2], -1.0f);

    // Not 0 in double, 0 in float: counts as the same location.
    Points tiny({0, 1e-46}, {0, 0});
    // 1e-46 is below half the smallest positive float, about 1.4e-45, so it rounds to 0 when
    // stored in the matrix.
    distancematrix(2, tiny.x, tiny.y, Distance::euclidean, dist);
    EXPECT_EQ(dist[0][1], -1.0f);
}

// A data set of individuals at the points with one variable: types 1 and 2 become two
// names (the first individual's is type 1), no types one name.
Dataset dataset_at(const Points& pts, int nclass_file, const std::vector<double>& bounds,
                   const std::vector<int>& types = {}) {
    // The counts are set before the allocation and the coordinates and names before the
    // derivation, since each step works from what is already in the data set. A negative
    // nclass_file asks for that many classes of equal count and comes with no bounds.
    Dataset data;
    data.nind = pts.n;
    data.nvar = 1;
    data.nintervals = nclass_file;
    allocate_dataset(data);
    for (std::size_t c = 0; c < bounds.size(); ++c) data.bounds[int(c) + 1] = bounds[c];
    for (int i = 0; i < pts.n; ++i) {
        data.xcoord[i] = pts.x[i];
        data.ycoord[i] = pts.y[i];
        data.values[i][0] = 0.0f;
        data.indname[std::size_t(i)] = types.empty() || types[std::size_t(i)] == 1 ? "A" : "B";
    }
    derive_types_and_locations(data);
    return data;
}

// The data set is a temporary that is gone once the base is built, so tests read results from the
// table alone.
struct Classes : ClassTable {
    Classes(const Points& pts, int nclass_file, const std::vector<double>& bounds,
            const std::vector<int>& types = {})
        : ClassTable(distanceclasses(dataset_at(pts, nclass_file, bounds, types))) {}
};

// The pair at distance 0 adds a class with bound 0 in front of 6 and 20. Distances 5.32 (twice)
// fall in class 2, and 15.62 (twice) and 10.31 in class 3.
TEST(DistanceClasses, WorkedExampleOfTheOaks) {
    Points pts({0, 0, 3.5, 10}, {0, 0, 4, 12});
    Classes cl(pts, 2, {6, 20}, {1, 1, 2, 2});
    ASSERT_EQ(cl.nclass, 3);
    EXPECT_EQ(cl.nadditional, 1);
    const double bounds[] = {0, 6, 20};
    const int pairs[] = {1, 2, 3};
    const double d02 = std::sqrt(3.5 * 3.5 + 16.0), d03 = std::sqrt(100.0 + 144.0),
                 d23 = std::sqrt(6.5 * 6.5 + 64.0);
    const double means[] = {0.0, d02, (2 * d03 + d23) / 3};
    // Share of the four individuals that occur in at least one pair of the class: 2, 3 and 4 of 4.
    const float part[] = {0.5f, 0.75f, 1.0f};
    // Coefficient of variation of the pairs per individual, with n - 1 in the variance. In class 2
    // the individuals have 1, 1, 2 and 0 pairs: mean 1, squared deviations summing to 2, so
    // sqrt(2/3)/1.
    const double cv[] = {std::sqrt(1.0 / 3) / 0.5, std::sqrt(2.0 / 3) / 1.0, std::sqrt(3.0 / 3) / 1.5};
    for (int c = 1; c <= 3; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(cl.maxdist[c], bounds[c - 1]);
        EXPECT_EQ(cl.npairs[0][c], pairs[c - 1]);
        EXPECT_NEAR(cl.meandist[0][c], means[c - 1], 1e-12);
        EXPECT_EQ(cl.partic[0][c][0], part[c - 1]);
        EXPECT_NEAR(cl.partic[0][c][1], cv[c - 1], 1e-6);
    }
    // Slots by type: 1 holds (0,1); 2 holds (2,3); 3 both; 4 the four mixed pairs.
    EXPECT_EQ(cl.npairs[1][1], 1);
    EXPECT_EQ(cl.npairs[2][3], 1);
    EXPECT_EQ(cl.npairs[3][1] + cl.npairs[3][3], 2);
    EXPECT_EQ(cl.npairs[4][2], 2);
    EXPECT_EQ(cl.npairs[4][3], 2);
    // Within a type the share is taken over that type's individuals, so this is 2 of 2 and not 2
    // of 4.
    EXPECT_EQ(cl.partic[1][1][0], 1.0f);   // both type-1 individuals take part
}

TEST(DistanceClasses, AddedClassesAndBoundRules) {
    struct Case {
        const char* name;
        std::vector<double> x, y;
        int nclass_file;
        std::vector<double> bounds;
        int nclass, nadditional;
        std::vector<double> final_bounds;
        std::vector<int> pairs;
    };
    // A class is added at the end when a distance exceeds the last bound, and one at the front
    // when a pair is at distance 0 and the first bound is not already 0. With no bound given, a
    // single class takes all pairs, zero distances included; with no positive distance there is no
    // class at all. The factor 1.0001 keeps the largest distance inside its class.
    const Case cases[] = {
        {"end class", {0, 10, 35}, {0, 0, 0}, 2, {10, 20}, 3, 1, {10, 20, 35 * 1.0001}, {1, 0, 2}},
        {"zero and end class",
         {0, 0, 10, 35},
         {0, 0, 0, 0},
         2,
         {10, 20},
         4,
         2,
         {0, 10, 20, 35 * 1.0001},
         {1, 2, 0, 3}},
        {"first bound already 0", {0, 0, 10}, {0, 0, 0}, 3, {0, 10, 20}, 3, 0, {0, 10, 20}, {1, 2, 0}},
        {"no bound in file", {0, 0, 3, 4}, {0, 0, 0, 0}, 0, {}, 1, 1, {4 * 1.0001}, {6}},
        {"distance on a bound", {0, 10, 20}, {0, 0, 0}, 2, {10, 20}, 2, 0, {10, 20}, {2, 1}},
        {"all at one place", {1, 1, 1}, {2, 2, 2}, 0, {}, 0, 0, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Points pts(c.x, c.y);
        Classes cl(pts, c.nclass_file, c.bounds);
        ASSERT_EQ(cl.nclass, c.nclass);
        EXPECT_EQ(cl.nadditional, c.nadditional);
        for (int k = 1; k <= c.nclass; ++k) {
            EXPECT_EQ(cl.maxdist[k], c.final_bounds[std::size_t(k - 1)]);
            EXPECT_EQ(cl.npairs[0][k], c.pairs[std::size_t(k - 1)]);
        }
    }
}

// The distances are 1, 1 and 2, so nothing falls between 1 and 1.5, and a mean over that class
// would divide by zero pairs.
TEST(DistanceClasses, EmptyClassesAreZeroNotNaN) {
    Points pts({0, 1, 2}, {0, 0, 0});
    Classes cl(pts, 3, {1, 1.5, 2});
    ASSERT_EQ(cl.nclass, 3);
    EXPECT_EQ(cl.npairs[0][2], 0);
    EXPECT_EQ(cl.meandist[0][2], 0.0);
    EXPECT_EQ(cl.partic[0][2][0], 0.0f);
    EXPECT_EQ(cl.partic[0][2][1], 0.0f);
}

TEST(DistanceClasses, EqualCountClassesOnWholeNumbers) {
    // 11 points on a line at 0, 1, 4, ..., 100: 55 whole-number distances, some repeated.
    std::vector<double> xs;
    for (int i = 0; i <= 10; ++i) xs.push_back(i * i);
    Points pts(xs, std::vector<double>(11, 0.0));
    Classes cl(pts, -5, {});
    ASSERT_EQ(cl.nclass, 5);
    EXPECT_EQ(cl.nadditional, 0);
    std::vector<float> d;
    for (int i = 0; i < 11; ++i)
        for (int j = i + 1; j < 11; ++j) d.push_back(float(xs[std::size_t(j)] - xs[std::size_t(i)]));
    std::sort(d.begin(), d.end());
    for (int c = 1; c <= 5; ++c) {
        // The bound is the last distance of each fifth of the sorted list: index 10 for class 1,
        // 21 for class 2, up to 54. Ties at a bound can make the counts unequal, so only their
        // total is checked below.
        double bound = d[std::size_t(c * 55 / 5 - 1)];
        if (c == 5) bound *= 1.0001;
        EXPECT_EQ(cl.maxdist[c], bound);
    }
    long long total = 0;
    for (int c = 1; c <= 5; ++c) total += cl.npairs[0][c];
    EXPECT_EQ(total, 55);
}

// Of the three pairs, the one at distance 0 does not count, leaving 2 for 3 classes. The message
// gives the number of classes without its minus sign.
TEST(DistanceClasses, TooFewPositiveDistancesForEqualCounts) {
    test::ScratchDir dir;
    Points pts({0, 0, 1}, {0, 0, 0});   // 2 pairs at positive distance
    EXPECT_EQ(test::fatal_message([&] { Classes cl(pts, -3, {}); }),
              "\nNumber of distance intervals=3 is higher than the number of pairs at positive distance=2");
}

TEST(LocationGroups, OverallAndPerType) {
    Points pts({1, 1, 2, 1, 3, 3}, {1, 1, 2, 1, 0, 0});
    const Dataset data = dataset_at(pts, 0, {}, {1, 1, 2, 1, 2, 1});
    // Individual 3 is at the place of 0 and 1 but comes after 2, so it starts a location of its
    // own: {0,1}, {2}, {3}, {4,5}.
    ASSERT_EQ(data.nloc, 4);
    const LocationGroups groups = locationgroups(data, true);
    const int* nloc = groups.nloc;
    const std::vector<IVector>& start = groups.groupstart;
    const std::vector<IVector>& of = groups.groupof;
    const int start0[] = {0, 2, 3, 4}, of0[] = {0, 0, 1, 2, 3, 3};
    for (int g = 0; g < 4; ++g) EXPECT_EQ(start[0][g], start0[g]);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(of[0][i], of0[i]);
    EXPECT_EQ(nloc[1], 3);   // groups at 0, 3 and 4 (individual 5 of type 1 at the last place)
    EXPECT_EQ(nloc[2], 2);
    EXPECT_EQ(start[1][2], 4);   // the location 4-5 lists individual 4 (type 2) in both types
    EXPECT_EQ(start[2][1], 4);
    // Group numbers start again at 0 within each type: individual 5 is in the third group of type
    // 1, individual 2 in the first of type 2.
    EXPECT_EQ(of[1][5], 2);
    EXPECT_EQ(of[2][2], 0);
}

}   // namespace
}   // namespace varisp

namespace varisp {
namespace {

TEST(GreatCircle, DistancesOfKnownPairsOfPlaces) {
    // A quarter of a great circle on a sphere of radius 6371.0088 km is about 10007.6 km, and one
    // degree about 111.2 km.
    const double quarter = 6371.0088 * 3.14159265358979323846 / 2, degree = quarter / 90;
    struct Case {
        const char* name;
        double lon1, lat1, lon2, lat2;
        double km;    // the published or analytic distance
        double tol;   // its precision
    };
    const Case cases[] = {
        {"equator, a quarter of the way round", 0, 0, 90, 0, quarter, 1e-6},
        {"equator to pole", 10, 0, 10, 90, quarter, 1e-6},
        {"pole to pole", 0, -90, 0, 90, 2 * quarter, 1e-6},
        {"one degree across the 180th meridian", 179.5, 0, -179.5, 0, degree, 1e-6},
        {"one degree across 0 written as 359.5", 359.5, 0, 0.5, 0, degree, 1e-6},
        {"one degree over the north pole", 0, 89.5, 180, 89.5, degree, 1e-6},
        {"near the south pole", 45, -89.9, -135, -89.9, 0.2 * degree, 1e-6},
        {"London - Paris (published 343.5 km)", -0.1276, 51.5072, 2.3522, 48.8566, 343.5, 1.0},
        {"New York - Tokyo (published 10,850 km)", -74.006, 40.7128, 139.6917, 35.6895, 10850, 15},
        {"Auckland - Santiago across 180 (published 9,650 km)", 174.7633, -36.8485, -70.6693, -33.4489, 9650,
         30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double d = pair_distance(Distance::great_circle, c.lon1, c.lat1, c.lon2, c.lat2);
        EXPECT_NEAR(d, c.km, c.tol);
        EXPECT_NEAR(d, test::great_circle_km(c.lon1, c.lat1, c.lon2, c.lat2), 1e-6);
        EXPECT_EQ(d, pair_distance(Distance::great_circle, c.lon2, c.lat2, c.lon1, c.lat1));   // to the bit
    }
    // Exact equality matters here: rounding in the trigonometry must not leave a tiny positive
    // distance from a place to itself.
    EXPECT_EQ(pair_distance(Distance::great_circle, 12.5, 41.9, 12.5, 41.9), 0.0);
}

}   // namespace
}   // namespace varisp
