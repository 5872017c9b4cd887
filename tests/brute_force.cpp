#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include "brute_force.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <sstream>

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
    for (int nb = d.intervals; nb > 0; --nb) {
        double v;
        if (!(b >> v)) break;
        d.bounds.push_back(v);
    }
    for (int i = 0; i < n; ++i) {
        std::getline(in, line);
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

Replay::Replay(Data data, bool types) : d(std::move(data)), by_type(types), n(int(d.ind.size())) {
    for (const auto& p : d.ind) type.push_back(types ? (p.name == d.ind[0].name ? 1 : 2) : 0);
    // Final bounds: equal-count bounds (float values of ranked distances), a zero class
    // first when locations are shared, one at the end when some distance exceeds the last.
    bool shared = false;
    double largest = 0;
    std::vector<float> positive;
    for (int i = 0; i + 1 < n; ++i) shared |= d.ind[i].x == d.ind[i + 1].x && d.ind[i].y == d.ind[i + 1].y;
    for (int i = 0; i < n; ++i) {
        for (int j = i + 1; j < n; ++j) {
            const double dd = dist(d.ind[i].x, d.ind[i].y, d.ind[j].x, d.ind[j].y);
            largest = std::max(largest, dd);
            if (dd != 0) positive.push_back(float(dd));
        }
    }
    std::vector<double> file_bounds = d.bounds;
    if (d.intervals < 0) {
        const int k = -d.intervals, m = int(positive.size());
        std::sort(positive.begin(), positive.end());
        file_bounds.clear();
        for (int c = 1; c <= k; ++c) file_bounds.push_back(double(positive[std::size_t(c * m / k - 1)]));
        file_bounds.back() *= 1.0001;
    }
    if (shared && !file_bounds.empty() && file_bounds[0] != 0) bounds.push_back(0);
    for (double b : file_bounds) bounds.push_back(b);
    if (largest > (bounds.empty() ? 0.0 : bounds.back())) bounds.push_back(1.0001 * largest);
    C = int(bounds.size());
    make_coefficients();
}

double great_circle_km(double lon1, double lat1, double lon2, double lat2) {
    const long double r = 3.14159265358979323846264338327950288L / 180;
    const auto unit = [r](double lon, double lat) {
        return std::array<long double, 3>{std::cos(lat * r) * std::cos(lon * r),
                                          std::cos(lat * r) * std::sin(lon * r), std::sin(lat * r)};
    };
    const auto u = unit(lon1, lat1), v = unit(lon2, lat2);
    const long double cx = u[1] * v[2] - u[2] * v[1], cy = u[2] * v[0] - u[0] * v[2],
                      cz = u[0] * v[1] - u[1] * v[0];
    const long double dot = u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
    return double(6371.0088L * std::atan2(std::sqrt(cx * cx + cy * cy + cz * cz), dot));
}

double Replay::dist(double x1, double y1, double x2, double y2) { return std::hypot(x1 - x2, y1 - y2); }

int Replay::class_of(double dd) const {
    int cls = 1;
    while (cls < C && dd > bounds[std::size_t(cls - 1)]) ++cls;
    return cls;
}

std::vector<int> Replay::pairs_per_class() const {
    std::vector<int> count(std::size_t(C + 1), 0);
    for (int i = 0; i < n; ++i) {
        for (int j = i + 1; j < n; ++j)
            ++count[std::size_t(class_of(dist(d.ind[i].x, d.ind[i].y, d.ind[j].x, d.ind[j].y)))];
    }
    return count;
}

void Replay::make_coefficients() {
    for (int k = 0; k < d.nvar; ++k) {
        std::map<int, double> cnt, m, v;
        for (int t : {0, 1, 2}) cnt[t] = m[t] = v[t] = 0;
        for (int i = 0; i < n; ++i) {
            const double x = d.ind[i].v[k];
            if (x == d.missval) continue;
            cnt[0] += 1, m[0] += x, v[0] += x * x;
            if (by_type) cnt[type[i]] += 1, m[type[i]] += x, v[type[i]] += x * x;
        }
        for (int t : {0, 1, 2})
            if (cnt[t] >= 2) {
                m[t] /= cnt[t];
                v[t] = v[t] / cnt[t] - m[t] * m[t];
            } else
                v[t] = -1;
        var0.push_back(v[0]);
        std::vector<double>& c = coef[k];
        c.assign(std::size_t(n * n), NAN);
        for (int i = 0; i < n; ++i)
            for (int j = i + 1; j < n; ++j) {
                const double xi = d.ind[i].v[k], xj = d.ind[j].v[k];
                if (xi == d.missval || xj == d.missval) continue;
                if (!by_type) {
                    if (v[0] > 0) c[pair(i, j)] = (xi - m[0]) * (xj - m[0]) / v[0] + 1 / (cnt[0] - 1);
                } else {
                    const int a = type[i], b = type[j];
                    if (v[a] <= 0 || v[b] <= 0) continue;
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
                ++c, u += p, w += p * var0[k], ws += var0[k];
            }
            if (c > 0) coef[-1][pair(i, j)] = u / c;
            if (ws != 0) coef[-2][pair(i, j)] = w / ws;
        }
}

Stats Replay::statistics(const std::vector<double>& px, const std::vector<double>& py) const {
    Stats s;
    for (const auto& [row, c] : coef) {
        std::map<int, std::map<int, double>> sum, cnt;
        std::map<int, std::vector<std::pair<double, double>>> reg;
        for (int i = 0; i < n; ++i) {
            bool run = true;
            for (int j = i + 1; j < n; ++j) {
                const double dd = dist(px[i], py[i], px[j], py[j]);
                const bool same_run = run && float(dd) == 0.0f;
                if (float(dd) != 0.0f) run = false;
                const double p = c[pair(i, j)];
                if (std::isnan(p)) continue;
                const int cls = same_run ? 1 : class_of(dd);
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
            const double vp = N > 0 ? spp - sp * sp / N : 0, vd = N > 0 ? sdd - sd * sd / N : 0;
            for (int col = -7; col <= -4; ++col) s[a][row][col] = kUndefined;
            if (N > 2 && vd > 0 && vp >= 1e-5) {
                const double cdp = sdp - sd * sp / N, vl = sll - sl * sl / N, clp = slp - sp * sl / N;
                s[a][row][-7] = cdp / std::sqrt(vd * vp);
                s[a][row][-6] = cdp / vd;
                s[a][row][-5] = clp / std::sqrt(vp * vl);
                s[a][row][-4] = clp / vl;
            }
        }
    }
    return s;
}

}   // namespace varisp::test
