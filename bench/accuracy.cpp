// varisp_accuracy FILE...: how far each engine's observed Moran's I and Geary's c lie from an
// exact computation. For every data file, every variable and class of the analysis over all
// individuals: the same pairs (the program's classes), the values as the program reads them
// (floats), and the statistics from their definitions in long double with two-pass moments.
// Prints, per file and engine, the worst difference relative to max(|exact|, 0.05), and the
// worst over all files.
#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "input/dataset.h"
#include "spatial/classes.h"
#include "varisp.h"

namespace {

using namespace varisp;

struct Exact {
    std::vector<long double> moran, geary;   // per class 1..nclass (index c - 1); NaN: no pair
};

// Moran's I (the mean standardised cross-product plus 1/(n - 1)) and Geary's c of variable k
// per class, from the values as read.
Exact exact_statistics(const Dataset& data, const ClassTable& classes, const std::vector<int>& cls, int k) {
    const int n = data.nind, nclass = classes.nclass;
    const auto present = [&](int i) { return data.values[i][k] != data.missval; };
    long double sum = 0, count = 0, squares = 0;
    for (int i = 0; i < n; ++i) {
        if (present(i)) sum += data.values[i][k], count += 1;
    }
    const long double m = sum / count;
    for (int i = 0; i < n; ++i) {
        if (present(i)) squares += (data.values[i][k] - m) * (data.values[i][k] - m);
    }
    std::vector<long double> cross(std::size_t(nclass), 0), diff(std::size_t(nclass), 0),
        pairs(std::size_t(nclass), 0);
    for (int i = 0; i < n; ++i) {
        if (!present(i)) continue;
        for (int j = i + 1; j < n; ++j) {
            if (!present(j)) continue;
            const auto c = std::size_t(cls[std::size_t(i) * std::size_t(n) + std::size_t(j)] - 1);
            const long double xi = data.values[i][k], xj = data.values[j][k];
            cross[c] += (xi - m) * (xj - m);
            diff[c] += (xi - xj) * (xi - xj);
            pairs[c] += 1;
        }
    }
    Exact e;
    const long double v = squares / count;
    for (std::size_t c = 0; c < std::size_t(nclass); ++c) {
        const bool none = pairs[c] == 0 || v <= 0;
        e.moran.push_back(none ? NAN : cross[c] / (pairs[c] * v) + 1 / (count - 1));
        e.geary.push_back(none ? NAN : (count - 1) * diff[c] / (2 * pairs[c] * squares));
    }
    return e;
}

double observed(const Table& t, const char* statistic, int row, int c) {
    if (t.find("analysis") == nullptr) return NAN;   // a table without rows
    for (std::size_t r = 0; r < t.rows(); ++r) {
        if (t.find("analysis")->text[r] == "all" && t.find("row")->number[r] == row &&
            t.find("statistic")->text[r] == statistic && t.find("class")->number[r] == c)
            return t.find("observed")->number[r];
    }
    return NAN;
}

double worst_difference(const RunResult& result, const std::vector<Exact>& exact) {
    double worst = 0;
    for (std::size_t k = 0; k < exact.size(); ++k) {
        for (std::size_t c = 0; c < exact[k].moran.size(); ++c) {
            const std::pair<const Table*, long double> pairs[] = {{&result.moran, exact[k].moran[c]},
                                                                  {&result.geary, exact[k].geary[c]}};
            for (const auto& [table, value] : pairs) {
                const double got = observed(*table, table == &result.moran ? "I" : "c", int(k), int(c) + 1);
                if (std::isnan(double(value)) || std::isnan(got)) continue;
                const long double scale = std::max<long double>(std::fabs(value), 0.05L);
                worst = std::max(worst, double(std::fabs(got - value) / scale));
            }
        }
    }
    return worst;
}

}   // namespace

int main(int argc, char** argv) {
    double overall[2] = {0, 0};
    for (int a = 1; a < argc; ++a) {
        const std::string path = argv[a];
        const Distance kind =
            path.find("lonlat") != std::string::npos ? Distance::great_circle : Distance::euclidean;
        const DatasetPtr data = read_dataset(path, kind, true);
        const ClassesPtr classes = make_classes(*data, {});
        const int n = data->nind;
        if (classes->nclass < 1) continue;   // no class, no statistic
        std::vector<int> cls(std::size_t(n) * std::size_t(n), 0);
        for (int i = 0; i < n; ++i) {
            for (int j = i + 1; j < n; ++j)
                cls[std::size_t(i) * std::size_t(n) + std::size_t(j)] =
                    class_of_places(*data, *classes, i, j);
        }
        std::vector<Exact> exact;
        for (int k = 0; k < data->nvar; ++k) exact.push_back(exact_statistics(*data, *classes, cls, k));
        std::printf("%s", argv[a]);
        for (const Engine engine : {Engine::specified, Engine::large}) {
            if (engine == Engine::specified && n >= 5000) continue;
            Options options;
            options.engine = engine;
            options.by_type = false;
            options.seed = 1;
            const double worst = worst_difference(analyse(*data, *classes, options), exact);
            overall[engine == Engine::large] = std::max(overall[engine == Engine::large], worst);
            std::printf("\t%s %.2g", engine_name(engine), worst);
        }
        std::printf("\n");
    }
    std::printf("worst\tspecified %.2g\tlarge %.2g\n", overall[0], overall[1]);
    return 0;
}
