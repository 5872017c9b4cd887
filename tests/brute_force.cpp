/*
 * Recomputes the statistics of a data file slowly and directly, as a yardstick for tests. load
 * turns the text into a Data, and the Replay constructor takes that over, settles the class bounds
 * and then has make_coefficients fill the pair coefficients. From then on the const methods only
 * read the object. Coefficients belong to pairs of individuals and never change, so an arrangement
 * is just a new set of positions: arrangements draws such sets, while statistics and geary sort
 * the pairs into classes by the distances that a set gives.
 */
#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include "brute_force.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <sstream>

#include "numeric/random.h"
#include "support.h"

namespace varisp::test {

Data load(const std::string& path) {
    std::istringstream in(read_file(path));
    Data d;
    std::string line;
    std::getline(in, line);
    int n = 0;
    std::istringstream head(line);
    head >> n >> d.nvar >> d.missval;
    for (std::string name; head >> name;) d.varname.push_back(name);
    std::getline(in, line);
    std::istringstream b(line);
    b >> d.intervals;
    // A zero or negative count reads no bounds here. A line with fewer numbers than announced ends
    // the loop early, so bounds can be shorter than intervals.
    for (int nb = d.intervals; nb > 0; --nb) {
        double v;
        if (!(b >> v)) break;
        d.bounds.push_back(v);
    }
    for (int i = 0; i < n; ++i) {
        std::getline(in, line);
        // Each individual gets a stream over its own line, so surplus fields at the end of one
        // line cannot shift the next.
        std::istringstream f(line);
        Individual p;
        f >> p.name >> p.x >> p.y;
        for (int k = 0; k < d.nvar; ++k) {
            double v;
            f >> v;
            p.v.push_back(v);
        }
        d.ind.push_back(p);
    }
    return d;
}

// n is taken from d, not from the moved-from argument, which works because d is declared before n
// in the struct and so is initialized first.
Replay::Replay(Data data, bool types) : d(std::move(data)), by_type(types), n(int(d.ind.size())) {
    // Type 1 is whoever shares the first individual's name; any other name is type 2. Names A, A,
    // B give 1, 1, 2.
    for (const auto& p : d.ind) type.push_back(types ? (p.name == d.ind[0].name ? 1 : 2) : 0);
    // Final bounds: equal-count bounds (float values of ranked distances), a zero class
    // first when locations are shared, one at the end when some distance exceeds the last.
    bool shared = false;
    double largest = 0;
    std::vector<float> positive;
    // Only neighbours in file order are compared, so equal coordinates with another place between
    // them do not set the flag.
    for (int i = 0; i + 1 < n; ++i) shared |= d.ind[i].x == d.ind[i + 1].x && d.ind[i].y == d.ind[i + 1].y;
    for (int i = 0; i < n; ++i) {
        for (int j = i + 1; j < n; ++j) {
            const double dd = dist(d.ind[i].x, d.ind[i].y, d.ind[j].x, d.ind[j].y);
            largest = std::max(largest, dd);
            // The zero test is on the double, but the float is what gets ranked and later becomes
            // a bound.
            if (dd != 0) positive.push_back(float(dd));
        }
    }
    std::vector<double> file_bounds = d.bounds;
    if (d.intervals < 0) {
        const int k = -d.intervals, m = int(positive.size());
        std::sort(positive.begin(), positive.end());
        file_bounds.clear();
        // Integer division picks the ranks. With k = 4 and m = 10 the indices are 1, 4, 6 and 9,
        // that is the 2nd, 5th, 7th and 10th smallest distances; the last is the largest one.
        for (int c = 1; c <= k; ++c) file_bounds.push_back(double(positive[std::size_t(c * m / k - 1)]));
        // The float may have rounded below the largest double distance. Stretching it keeps that
        // distance inside the last class, so no extra class is appended below.
        file_bounds.back() *= 1.0001;
    }
    if (shared && !file_bounds.empty() && file_bounds[0] != 0) bounds.push_back(0);
    for (double b : file_bounds) bounds.push_back(b);
    // With no bounds at all, this makes one class holding every pair, unless all distances are 0,
    // when C stays 0.
    if (largest > (bounds.empty() ? 0.0 : bounds.back())) bounds.push_back(1.0001 * largest);
    C = int(bounds.size());
    make_coefficients();
}

double great_circle_km(double lon1, double lat1, double lon2, double lat2) {
    // A long double factor makes the angles long double too, so cos and sin are evaluated in that
    // precision.
    const long double r = 3.14159265358979323846264338327950288L / 180;
    const auto unit = [r](double lon, double lat) {
        return std::array<long double, 3>{std::cos(lat * r) * std::cos(lon * r),
                                          std::cos(lat * r) * std::sin(lon * r), std::sin(lat * r)};
    };
    const auto u = unit(lon1, lat1), v = unit(lon2, lat2);
    const long double cx = u[1] * v[2] - u[2] * v[1], cy = u[2] * v[0] - u[0] * v[2],
                      cz = u[0] * v[1] - u[1] * v[0];
    const long double dot = u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
    // atan2 stays accurate for nearly equal and nearly opposite places, where an arc cosine of the
    // dot product would lose digits.
    return double(6371.0088L * std::atan2(std::sqrt(cx * cx + cy * cy + cz * cz), dot));
}

double Replay::dist(double x1, double y1, double x2, double y2) { return std::hypot(x1 - x2, y1 - y2); }

// Upper bounds are inclusive: with bounds 1, 2, 3 a distance of 2 is in class 2. Anything beyond
// the last bound falls in class C, since the search stops there.
int Replay::class_of(double dd) const {
    int cls = 1;
    while (cls < C && dd > bounds[std::size_t(cls - 1)]) ++cls;
    return cls;
}

// Each pair i < j is counted once whether or not values are missing, so the counts add up to n(n -
// 1)/2, for example 6 for four individuals.
std::vector<int> Replay::pairs_per_class() const {
    std::vector<int> count(std::size_t(C + 1), 0);
    for (int i = 0; i < n; ++i) {
        for (int j = i + 1; j < n; ++j)
            ++count[std::size_t(class_of(dist(d.ind[i].x, d.ind[i].y, d.ind[j].x, d.ind[j].y)))];
    }
    return count;
}

// Fills one row per variable, then rows -1 and -2, which combine the variables and therefore must
// come last. Entries are set only for i < j; the rest stay NaN, so callers must ask for pair(i, j)
// with the smaller index first.
void Replay::make_coefficients() {
    for (int k = 0; k < d.nvar; ++k) {
        std::map<int, double> cnt, m, v;
        for (int t : {0, 1, 2}) cnt[t] = m[t] = v[t] = 0;
        // Two passes: the means, then the squared deviations from them.
        for (int i = 0; i < n; ++i) {
            const double x = d.ind[i].v[k];
            if (x == d.missval) continue;
            cnt[0] += 1, m[0] += x;
            // Without types every type is 0, so dropping this condition would count each value
            // twice in set 0.
            if (by_type) cnt[type[i]] += 1, m[type[i]] += x;
        }
        for (int t : {0, 1, 2})
            if (cnt[t] >= 1) m[t] /= cnt[t];
        for (int i = 0; i < n; ++i) {
            const double x = d.ind[i].v[k];
            if (x == d.missval) continue;
            v[0] += (x - m[0]) * (x - m[0]);
            if (by_type) v[type[i]] += (x - m[type[i]]) * (x - m[type[i]]);
        }
        // The variance divides by the count, not the count less one. The -1 for fewer than two
        // values lets the tests for a positive variance reject too few values and constant
        // variables alike.
        for (int t : {0, 1, 2}) v[t] = cnt[t] >= 2 ? v[t] / cnt[t] : -1;
        // The variance over all individuals is the weight for row -2, also when the coefficients
        // are by type.
        var0.push_back(v[0]);
        std::vector<double>& c = coef[k];
        c.assign(std::size_t(n * n), NAN);
        for (int i = 0; i < n; ++i)
            for (int j = i + 1; j < n; ++j) {
                const double xi = d.ind[i].v[k], xj = d.ind[j].v[k];
                if (xi == d.missval || xj == d.missval) continue;
                if (!by_type) {
                    // The added term makes the coefficients of all pairs sum to zero. Values 1, 2,
                    // 3 have mean 2 and variance 2/3, so the pairs get 0.5, -1 and 0.5.
                    if (v[0] > 0) c[pair(i, j)] = (xi - m[0]) * (xj - m[0]) / v[0] + 1 / (cnt[0] - 1);
                } else {
                    const int a = type[i], b = type[j];
                    if (v[a] <= 0 || v[b] <= 0) continue;
                    // Pairs of different types need no such term: each factor is centred on its
                    // own type's mean, so the products already sum to zero.
                    c[pair(i, j)] = a == b ? (xi - m[a]) * (xj - m[a]) / v[a] + 1 / (cnt[a] - 1)
                                           : (xi - m[a]) * (xj - m[b]) / std::sqrt(v[a] * v[b]);
                }
            }
    }
    coef[-1].assign(std::size_t(n * n), NAN);
    coef[-2].assign(std::size_t(n * n), NAN);
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j) {
            double u = 0, w = 0, ws = 0;
            int c = 0;
            for (int k = 0; k < d.nvar; ++k) {
                const double p = coef[k][pair(i, j)];
                if (std::isnan(p)) continue;
                // A variable undefined for this pair drops out of both averages. Coefficients 0.2
                // and 0.8 with variances 1 and 3 give 0.5 in row -1 and 2.6 / 4 = 0.65 in row -2.
                ++c, u += p, w += p * var0[k], ws += var0[k];
            }
            if (c > 0) coef[-1][pair(i, j)] = u / c;
            if (ws != 0) coef[-2][pair(i, j)] = w / ws;
        }
}

// Gives the mean coefficient per class and the regressions on distance for each row of coef.
// Positions are indexed by individual, so px and py need n entries each.
Stats Replay::statistics(const std::vector<double>& px, const std::vector<double>& py) const {
    Stats s;
    for (const auto& [row, c] : coef) {
        std::map<int, std::map<int, double>> sum, cnt;
        std::map<int, std::vector<std::pair<double, double>>> reg;
        for (int i = 0; i < n; ++i) {
            bool run = true;
            for (int j = i + 1; j < n; ++j) {
                const double dd = dist(px[i], py[i], px[j], py[j]);
                // Only the unbroken stretch of individuals right after i at float distance 0 is
                // forced into class 1. A later pair at distance 0 goes through class_of, which
                // with bounds -1 and 2 puts it in class 2.
                const bool same_run = run && float(dd) == 0.0f;
                // Must come before the NaN check: an individual without a value still ends a run.
                if (float(dd) != 0.0f) run = false;
                const double p = c[pair(i, j)];
                if (std::isnan(p)) continue;
                const int cls = same_run ? 1 : class_of(dd);
                // Analyses 1 and 2 are the pairs within each type, 3 pools those two, and 4 holds
                // the pairs between types. The sum of the types, 2, 4 or 3, tells them apart.
                std::vector<int> analyses;
                if (!by_type)
                    analyses = {0};
                else if (type[i] + type[j] == 2)
                    analyses = {1, 3};
                else if (type[i] + type[j] == 4)
                    analyses = {2, 3};
                else
                    analyses = {4};
                for (int a : analyses) {
                    sum[a][cls] += p, cnt[a][cls] += 1;
                    // Zero distances are left out because their logarithm is not finite.
                    if (!same_run && float(dd) > 0) reg[a].push_back({double(float(dd)), p});
                }
            }
        }
        for (int a : by_type ? std::vector<int>{1, 2, 3, 4} : std::vector<int>{0}) {
            for (int cls = 1; cls <= C; ++cls)
                s[a][row][cls] = cnt[a][cls] > 0 ? sum[a][cls] / cnt[a][cls] : kUndefined;
            double N = 0, sp = 0, spp = 0, sd = 0, sdd = 0, sdp = 0, sl = 0, sll = 0, slp = 0;
            for (auto [dd, p] : reg[a]) {
                const double l = std::log(dd);
                N += 1, sp += p, spp += p * p, sd += dd, sdd += dd * dd, sdp += dd * p, sl += l, sll += l * l,
                    slp += l * p;
            }
            // These are sums of squared deviations, not divided by N; the divisor would cancel in
            // the correlations and slopes below.
            const double vp = N > 0 ? spp - sp * sp / N : 0, vd = N > 0 ? sdd - sd * sd / N : 0;
            for (int col = -7; col <= -4; ++col) s[a][row][col] = kUndefined;
            if (N > 2 && vd > 0 && vp >= 1e-5) {
                const double cdp = sdp - sd * sp / N, vl = sll - sl * sl / N, clp = slp - sp * sl / N;
                // Columns -7 and -6 are the correlation with distance and the slope on it; -5 and
                // -4 are the same for the logarithm of distance.
                s[a][row][-7] = cdp / std::sqrt(vd * vp);
                s[a][row][-6] = cdp / vd;
                s[a][row][-5] = clp / std::sqrt(vp * vl);
                s[a][row][-4] = clp / vl;
            }
        }
    }
    return s;
}

// All draws come from one generator state, so their order is part of the result: every permutation
// of individuals first, then every permutation of groups.
Arrangements Replay::arrangements(int seed, int nperm) const {
    const auto un = std::size_t(n);
    std::vector<double> x0, y0;
    for (const auto& p : d.ind) x0.push_back(p.x), y0.push_back(p.y);
    Arrangements out;
    Generator state = seeded_generator(seed);
    const std::vector<int> sets = by_type ? std::vector<int>{1, 2} : std::vector<int>{0};
    for (int p = 1; p <= nperm; ++p) {
        std::map<int, std::vector<int>> list;
        // The lists are rebuilt in file order, so each permutation starts from the original
        // arrangement and not from the previous one.
        for (int i = 0; i < n; ++i) list[type[std::size_t(i)]].push_back(i);
        for (int t : sets) shuffle(list[t].data(), 0, int(list[t].size()) - 1, state);
        std::map<int, int> next;
        Positions at{std::vector<double>(un), std::vector<double>(un)};
        for (int i = 0; i < n; ++i) {
            // The next unused entry of the individual's own type, so each type is dealt only
            // places that its members held.
            const int who = list[type[std::size_t(i)]][std::size_t(next[type[std::size_t(i)]]++)];
            at.x[std::size_t(i)] = x0[std::size_t(who)], at.y[std::size_t(i)] = y0[std::size_t(who)];
        }
        out.individuals.push_back(std::move(at));
    }
    // Groups: runs of equal coordinates; per type, the runs holding that type.
    std::vector<int> group_of(un), group_first;
    for (int i = 0; i < n; ++i) {
        if (i == 0 || x0[std::size_t(i)] != x0[std::size_t(i - 1)] ||
            y0[std::size_t(i)] != y0[std::size_t(i - 1)])
            group_first.push_back(i);
        group_of[std::size_t(i)] = int(group_first.size()) - 1;
    }
    if (int(group_first.size()) == n) return out;
    std::map<int, std::vector<int>> slots;       // set -> list of group first individuals
    std::map<int, std::map<int, int>> slot_of;   // set -> individual -> slot
    for (int g = 0; g < int(group_first.size()); ++g) {
        // A group with both types gets a slot in each set. Groups AB, A, B give type 1 the first
        // two and type 2 the first and third.
        for (int t : sets) {
            bool has = false;
            for (int i = 0; i < n; ++i)
                if (group_of[std::size_t(i)] == g && type[std::size_t(i)] == t)
                    slot_of[t][i] = int(slots[t].size()), has = true;
            if (has) slots[t].push_back(group_first[std::size_t(g)]);
        }
    }
    // Unlike the lists above, the slots are not reset, so each shuffle continues from the order
    // the last one left.
    for (int p = 1; p <= nperm; ++p) {
        for (int t : sets) shuffle(slots[t].data(), 0, int(slots[t].size()) - 1, state);
        Positions at{std::vector<double>(un), std::vector<double>(un)};
        for (int i = 0; i < n; ++i) {
            const int t = type[std::size_t(i)];
            // Members of a group with the same type share a slot and move together; those of
            // different types may part.
            const int who = slots[t][std::size_t(slot_of[t][i])];
            at.x[std::size_t(i)] = x0[std::size_t(who)], at.y[std::size_t(i)] = y0[std::size_t(who)];
        }
        out.groups.push_back(std::move(at));
    }
    return out;
}

std::vector<ClassGeary> Replay::geary(int k, const std::vector<double>& px,
                                      const std::vector<double>& py) const {
    std::vector<ClassGeary> out(std::size_t(C + 1));
    std::vector<int> who;   // individuals with a value
    for (int i = 0; i < n; ++i) {
        if (d.ind[std::size_t(i)].v[std::size_t(k)] != d.missval) who.push_back(i);
    }
    const double nk = double(who.size());
    double mean = 0;
    for (int i : who) mean += d.ind[std::size_t(i)].v[std::size_t(k)];
    mean /= nk;
    std::vector<double> z(std::size_t(n), 0.0);
    double m2 = 0, m4 = 0;
    for (int i : who) {
        z[std::size_t(i)] = d.ind[std::size_t(i)].v[std::size_t(k)] - mean;
        m2 += std::pow(z[std::size_t(i)], 2) / nk;
        m4 += std::pow(z[std::size_t(i)], 4) / nk;
    }
    // With no value, one value or a constant variable every class keeps its defaults, including a
    // pair count of 0.
    if (who.size() < 2 || m2 <= 0) return out;
    // The kurtosis, which enters only the variances under randomization.
    const double b2 = m4 / (m2 * m2);
    // The class of every pair, as the statistics class it: a same-location run is class 1.
    std::vector<int> cls(std::size_t(n * n), 0);
    for (int i = 0; i < n; ++i) {
        bool run = true;
        for (int j = i + 1; j < n; ++j) {
            const double dd =
                dist(px[std::size_t(i)], py[std::size_t(i)], px[std::size_t(j)], py[std::size_t(j)]);
            const bool same_run = run && float(dd) == 0.0f;
            if (float(dd) != 0.0f) run = false;
            // Stored both ways round, so the weights are symmetric and s0 counts each pair twice.
            cls[std::size_t(pair(i, j))] = cls[std::size_t(pair(j, i))] = same_run ? 1 : class_of(dd);
        }
    }
    for (int c = 1; c <= C; ++c) {
        // The weight matrix of the class among the individuals with a value.
        const auto w = [&](int i, int j) { return i != j && cls[std::size_t(pair(i, j))] == c ? 1.0 : 0.0; };
        double s0 = 0, s1 = 0, s2 = 0, cross = 0, squares = 0;
        for (int i : who) {
            double row = 0, column = 0;
            for (int j : who) {
                s0 += w(i, j);
                // A single pair in the class gives s0 = 2, s1 = 4 and s2 = 8.
                s1 += 0.5 * std::pow(w(i, j) + w(j, i), 2);
                row += w(i, j), column += w(j, i);
                cross += w(i, j) * z[std::size_t(i)] * z[std::size_t(j)];
                squares += w(i, j) * std::pow(z[std::size_t(i)] - z[std::size_t(j)], 2);
            }
            s2 += std::pow(row + column, 2);
        }
        ClassGeary& g = out[std::size_t(c)];
        g.pairs = int(s0 / 2);
        if (s0 == 0) continue;
        const double n2 = nk * nk, sum2 = m2 * nk;
        // Two individuals with values 1 and 3 in one class give cross = -2 and squares = 8, hence
        // I = -1, its expected value, and c = 1.
        g.i_textbook = nk / s0 * cross / sum2;
        g.i_expected = -1 / (nk - 1);
        g.c = (nk - 1) * squares / (2 * s0 * sum2);
        g.i_normal = (n2 * s1 - nk * s2 + 3 * s0 * s0) / (s0 * s0 * (n2 - 1)) - std::pow(g.i_expected, 2);
        g.c_normal = ((2 * s1 + s2) * (nk - 1) - 4 * s0 * s0) / (2 * (nk + 1) * s0 * s0);
        // The formulas below divide by nk - 2 and nk - 3, so with two or three values these
        // variances stay undefined.
        if (nk < 4) continue;
        g.i_random = (nk * ((n2 - 3 * nk + 3) * s1 - nk * s2 + 3 * s0 * s0) -
                      b2 * ((n2 - nk) * s1 - 2 * nk * s2 + 6 * s0 * s0)) /
                         ((nk - 1) * (nk - 2) * (nk - 3) * s0 * s0) -
                     std::pow(g.i_expected, 2);
        g.c_random = ((nk - 1) * s1 * (n2 - 3 * nk + 3 - (nk - 1) * b2) -
                      0.25 * (nk - 1) * s2 * (n2 + 3 * nk - 6 - (n2 - nk + 2) * b2) +
                      s0 * s0 * (n2 - 3 - (nk - 1) * (nk - 1) * b2)) /
                     (nk * (nk - 2) * (nk - 3) * s0 * s0);
    }
    return out;
}

}   // namespace varisp::test
