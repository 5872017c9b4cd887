// A brute-force double-precision computation of the observed and permuted statistics of a
// data file, independent of the program's code: classes of pairs from their double
// distances, pairwise coefficients and Moran's I from their definitions.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace varisp::test {

inline constexpr double kUndefined = 1e300;

// The great-circle distance in km on a sphere of radius 6371.0088 km between (longitude,
// latitude) in degrees, from the angle between the places' unit vectors (atan2 of the cross
// and dot products, in long double): a computation independent of the haversine.
double great_circle_km(double lon1, double lat1, double lon2, double lat2);

struct Individual {
    std::string name;
    double x, y;
    std::vector<double> v;
};

struct Data {
    std::vector<Individual> ind;
    int intervals = 0;            // line 2's count: negative asks for equal-count classes
    std::vector<double> bounds;   // file bounds
    double missval = -9;
    int nvar = 0;
    std::vector<std::string> varname;
};

Data load(const std::string& path);

// Statistics of one arrangement: per analysis, per row (-2, -1, variables), per column
// (-7..-4 regressions, 1..C classes).
using Stats = std::map<int, std::map<int, std::map<int, double>>>;

// Where each individual stands in one arrangement.
struct Positions {
    std::vector<double> x, y;
};
// The arrangements the program draws from a seed: nperm permutations of individuals (within
// each type by type), then, when locations are shared, nperm permutations of the groups.
struct Arrangements {
    std::vector<Positions> individuals, groups;
};

// Geary's c of class c of one variable when individual i stands at (px[i], py[i]), and the
// moments of Moran's I (textbook scale) and of c under normality and randomization.
struct ClassGeary {
    int pairs = 0;   // with both values present
    double c = kUndefined;
    double i_textbook = kUndefined, i_expected = kUndefined;
    double i_normal = kUndefined, i_random = kUndefined;   // variances
    double c_normal = kUndefined, c_random = kUndefined;
};

struct Replay {
    Data d;
    bool by_type;
    int n, C;
    std::vector<int> type;                     // 1/2 by type, else 0
    std::vector<double> bounds;                // final class bounds 1..C
    std::map<int, std::vector<double>> coef;   // row -> pair-indexed coefficients (NaN: undefined)
    std::vector<double> var0;

    Replay(Data data, bool types);
    static double dist(double x1, double y1, double x2, double y2);
    int pair(int i, int j) const { return i * n + j; }
    // Class of a pair at double distance dd outside a same-location run.
    int class_of(double dd) const;
    // Statistics when individual i stands at (px[i], py[i]).
    Stats statistics(const std::vector<double>& px, const std::vector<double>& py) const;
    // Pairs per class 1..C (index 0 unused) of the individuals as read, all pairs.
    std::vector<int> pairs_per_class() const;
    Arrangements arrangements(int seed, int nperm) const;
    // Per class 1..C (index 0 unused) of variable k, from a weight matrix and the formulas
    // of Cliff and Ord in their general form.
    std::vector<ClassGeary> geary(int k, const std::vector<double>& px, const std::vector<double>& py) const;

private:
    void make_coefficients();
};

}   // namespace varisp::test
