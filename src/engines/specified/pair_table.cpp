#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include "engines/specified/pair_table.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "numeric/layout.h"
#include "numeric/missing.h"
#include "numeric/parallel.h"

namespace varisp {

namespace {

// Rows -1 and -2 of one pair from its variable rows: float cells sum like the stored rows,
// the weight total in double rounded to float at the end.
void average_rows(float* coef, int nvar, const FVector& variance0) {
    float unweighted = 0.0f, weighted = 0.0f;
    int c = 0;
    double w = 0.0;
    for (int k = 0; k < nvar; ++k) {
        const float p = coef[k];
        if (is_missing(p)) continue;
        ++c;
        unweighted += p;
        weighted = float(double(weighted) + double(p) * double(variance0[k]));
        w += variance0[k];
    }
    const float wf = float(w);
    coef[kRowUnweighted] = c == 0 ? kMissingCode : float(double(unweighted) / c);
    coef[kRowWeighted] = wf == 0.0f ? kMissingCode : float(double(weighted) / double(wf));
}

}   // namespace

VariableMoments variable_moments(const Dataset& data, Observed& observed) {
    const int n = data.nind, nvar = data.nvar;
    const float missval = data.missval;
    const FMatrix& values = data.values;
    const IVector& indtype = data.indtype;
    const bool by_type = observed.design.by_type;
    const int nsets = observed.design.nsets;
    std::vector<FVector>& mean = observed.mean;
    std::vector<FVector>& variance = observed.variance;
    mean.clear();
    variance.clear();
    for (int t = 0; t < nsets; ++t) {
        mean.push_back(vector(0, nvar - 1));
        variance.push_back(vector(0, nvar - 1));
    }
    VariableMoments vm;
    vm.count.assign(std::size_t(nvar), {0, 0, 0});
    vm.mean.assign(std::size_t(nvar), {0.0, 0.0, 0.0});
    vm.variance.assign(std::size_t(nvar), {-1.0, -1.0, -1.0});
    for (int k = 0; k < nvar; ++k) {
        const auto kk = std::size_t(k);
        // Two passes, individuals in order: the sums, then the squared deviations from the
        // double mean (a common offset of the values then changes neither).
        double sum[3] = {0.0, 0.0, 0.0}, squares[3] = {0.0, 0.0, 0.0};
        const auto set_of = [&](int i) { return indtype[i] == 1 ? 1 : 2; };
        for (int i = 0; i < n; ++i) {
            const float x = values[i][k];
            if (x == missval) continue;
            ++vm.count[kk][0];
            sum[0] += x;
            if (by_type) {
                ++vm.count[kk][std::size_t(set_of(i))];
                sum[set_of(i)] += x;
            }
        }
        for (int t = 0; t < nsets; ++t) {
            const auto tt = std::size_t(t);
            if (vm.count[kk][tt] >= 1) vm.mean[kk][tt] = sum[t] / vm.count[kk][tt];
        }
        for (int i = 0; i < n; ++i) {
            const float x = values[i][k];
            if (x == missval) continue;
            const double d = double(x) - vm.mean[kk][0];
            squares[0] += d * d;
            if (by_type) {
                const double dt = double(x) - vm.mean[kk][std::size_t(set_of(i))];
                squares[set_of(i)] += dt * dt;
            }
        }
        for (int t = 0; t < nsets; ++t) {
            const auto tt = std::size_t(t);
            if (vm.count[kk][tt] >= 2) {
                vm.variance[kk][tt] = squares[t] / vm.count[kk][tt];
                mean[tt][k] = float(vm.mean[kk][tt]);
                variance[tt][k] = float(vm.variance[kk][tt]);
            } else {
                vm.mean[kk][tt] = 0.0;
                variance[tt][k] = kFewValuesVariance;
            }
        }
    }
    return vm;
}

void summarizevariables(const Dataset& data, Observed& observed, int threads, StopPoll* stop) {
    const int n = data.nind, nvar = data.nvar;
    const float missval = data.missval;
    const FMatrix& values = data.values;
    const IVector& indtype = data.indtype;
    const bool by_type = observed.design.by_type;
    PairCoef& paircoef = observed.specified.paircoef;
    const std::vector<FVector>& variance = observed.variance;
    paircoef = PairCoef(data.kfirst(), nvar, n);
    const VariableMoments vm = variable_moments(data, observed);
    const std::vector<std::array<int, 3>>& count = vm.count;
    const std::vector<std::array<double, 3>>& m = vm.mean;
    const std::vector<std::array<double, 3>>& v = vm.variance;

    // Rows that can have no missing coefficient: a variable that every individual has and
    // that varies (in each type, with analyses by type); the averages when such a variable
    // with a non-zero float variance exists. The storage puts them first.
    std::vector<bool> complete(std::size_t(nvar - paircoef.kfirst()), false);
    bool any_weighted = false;
    for (int k = 0; k < nvar; ++k) {
        const auto kk = std::size_t(k);
        const bool varies =
            by_type ? v[kk][1] > 0.0 && v[kk][2] > 0.0 && variance[1][k] != 0.0f && variance[2][k] != 0.0f
                    : v[kk][0] > 0.0 && variance[0][k] != 0.0f;
        complete[std::size_t(k - paircoef.kfirst())] = count[kk][0] == n && varies;
        any_weighted =
            any_weighted || (complete[std::size_t(k - paircoef.kfirst())] && variance[0][k] > 0.0f);
    }
    if (nvar >= 2) complete[0] = complete[1] = any_weighted;
    paircoef.arrange_rows(complete);
    std::vector<int> slot(std::size_t(nvar - paircoef.kfirst()));
    for (int k = paircoef.kfirst(); k < nvar; ++k)
        slot[std::size_t(k - paircoef.kfirst())] = paircoef.slot(k);
    const int n_complete = paircoef.complete_rows(), stride = paircoef.stride();
    // Pairs outer, variables inner: the coefficients of one pair are stored together. The rows
    // i of pairs (i, j) go to the threads as they come free; each writes its own pairs, and
    // notes whether a row promised complete met a missing coefficient.
    // Each thread's coefficients of the current pair lie 64 bytes or more apart from the
    // others': written for every pair, a shared cache line would pass from core to core.
    const int n_threads = std::max(1, threads);
    const std::size_t rows = std::size_t(nvar - paircoef.kfirst()), apart = (rows + 15) / 16 * 16 + 16;
    std::vector<float> coef_storage(std::size_t(n_threads) * apart);
    std::vector<char> promise_kept(std::size_t(std::max(n - 1, 0)), 1);
    parallel_for(n_threads, n - 1, [&](int i, int thread) {
        if (stop_asked(stop)) return;   // the coefficients are then not used
        // coef[k], k = kfirst..nvar-1
        float* coef = coef_storage.data() + std::size_t(thread) * apart - paircoef.kfirst();
        for (int j = i + 1; j < n; ++j) {
            const std::size_t pair = paircoef.pair_index(i, j);
            for (int k = 0; k < nvar; ++k) {
                const auto kk = std::size_t(k);
                const float xi = values[i][k], xj = values[j][k];
                float& p = coef[k];
                if (!by_type) {
                    // The divisor is the float variance: one that rounds to 0 is undefined too.
                    if (v[kk][0] <= 0.0 || variance[0][k] == 0.0f || xi == missval || xj == missval) {
                        p = kMissingCode;
                        continue;
                    }
                    const float q =
                        float((double(xi) - m[kk][0]) * (double(xj) - m[kk][0]) / double(variance[0][k]));
                    p = float(double(q) + 1.0 / (count[kk][0] - 1));
                    continue;
                }
                const auto a = std::size_t(indtype[i] == 1 ? 1 : 2);
                const auto b = std::size_t(indtype[j] == 1 ? 1 : 2);
                if (xi == missval || xj == missval || v[kk][a] <= 0.0 || v[kk][b] <= 0.0 ||
                    variance[a][k] == 0.0f || variance[b][k] == 0.0f) {
                    p = kMissingCode;
                } else if (a == b) {
                    const float q =
                        float((double(xi) - m[kk][a]) / double(variance[a][k]) * (double(xj) - m[kk][a]));
                    p = float(double(q) + 1.0 / (count[kk][a] - 1));
                } else {
                    p = float((double(xi) - m[kk][a]) * (double(xj) - m[kk][b]) /
                              std::sqrt(double(variance[a][k]) * double(variance[b][k])));
                }
            }
            if (nvar >= 2) average_rows(coef, nvar, variance[0]);
            for (int k = paircoef.kfirst(); k < nvar; ++k) {
                const int sl = slot[std::size_t(k - paircoef.kfirst())];
                paircoef.in_slot(pair, sl) = coef[k];
                if (sl < n_complete && is_missing(coef[k])) promise_kept[std::size_t(i)] = 0;
            }
            for (int sl = paircoef.n_rows(); sl < stride; ++sl) paircoef.in_slot(pair, sl) = kMissingCode;
        }
    });
    if (std::find(promise_kept.begin(), promise_kept.end(), 0) != promise_kept.end())
        paircoef.forget_complete_rows();
}

}   // namespace varisp
