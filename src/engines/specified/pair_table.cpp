#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include "engines/specified/pair_table.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "numeric/layout.h"
#include "numeric/missing.h"
#include "numeric/parallel.h"
#include "stats/moments.h"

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

// What the coefficients of every pair are made from.
struct CoefficientInput {
    const Dataset& data;
    bool by_type;
    const VariableMoments& vm;
    const std::vector<FVector>& variance;   // per set: the float variances the coefficients divide by
};

// The coefficient of variable k for the pair (i, j), or kMissingCode.
[[gnu::always_inline]] inline float coefficient(const CoefficientInput& in, int k, int i, int j) {
    const auto kk = std::size_t(k);
    const float xi = in.data.values[i][k], xj = in.data.values[j][k], missval = in.data.missval;
    const std::vector<FVector>& variance = in.variance;
    const std::array<double, 3>&m = in.vm.mean[kk], &v = in.vm.variance[kk];
    if (!in.by_type) {
        // The divisor is the float variance: one that rounds to 0 is undefined too.
        if (v[0] <= 0.0 || variance[0][k] == 0.0f || xi == missval || xj == missval) return kMissingCode;
        const float q = float((double(xi) - m[0]) * (double(xj) - m[0]) / double(variance[0][k]));
        return float(double(q) + 1.0 / (in.vm.count[kk][0] - 1));
    }
    const auto a = std::size_t(in.data.indtype[i] == 1 ? 1 : 2);
    const auto b = std::size_t(in.data.indtype[j] == 1 ? 1 : 2);
    if (xi == missval || xj == missval || v[a] <= 0.0 || v[b] <= 0.0 || variance[a][k] == 0.0f ||
        variance[b][k] == 0.0f)
        return kMissingCode;
    if (a == b) {
        const float q = float((double(xi) - m[a]) / double(variance[a][k]) * (double(xj) - m[a]));
        return float(double(q) + 1.0 / (in.vm.count[kk][a] - 1));
    }
    return float((double(xi) - m[a]) * (double(xj) - m[b]) /
                 std::sqrt(double(variance[a][k]) * double(variance[b][k])));
}

// Rows that can have no missing coefficient (complete[k - kfirst]): a variable that every
// individual has and that varies (in each type, with analyses by type); the averages when such
// a variable with a non-zero float variance exists.
std::vector<bool> complete_rows(const CoefficientInput& in) {
    const int nvar = in.data.nvar, kfirst = in.data.kfirst();
    const std::vector<FVector>& variance = in.variance;
    std::vector<bool> complete(std::size_t(nvar - kfirst), false);
    bool any_weighted = false;
    for (int k = 0; k < nvar; ++k) {
        const std::array<double, 3>& v = in.vm.variance[std::size_t(k)];
        const bool varies = in.by_type
                                ? v[1] > 0.0 && v[2] > 0.0 && variance[1][k] != 0.0f && variance[2][k] != 0.0f
                                : v[0] > 0.0 && variance[0][k] != 0.0f;
        complete[std::size_t(k - kfirst)] = in.vm.count[std::size_t(k)][0] == in.data.nind && varies;
        any_weighted = any_weighted || (complete[std::size_t(k - kfirst)] && variance[0][k] > 0.0f);
    }
    if (nvar >= 2) complete[0] = complete[1] = any_weighted;
    return complete;
}

// The pairs (i, j > i) of row i into the table: coef (rows kfirst..nvar-1 at coef[k]) holds
// one pair's coefficients at a time. Returns whether every row promised complete has every
// coefficient.
bool fill_row(const CoefficientInput& in, int i, float* coef, PairCoef& paircoef) {
    const int n = in.data.nind, nvar = in.data.nvar, kfirst = paircoef.kfirst();
    const int n_complete = paircoef.complete_rows(), stride = paircoef.stride();
    bool kept = true;
    for (int j = i + 1; j < n; ++j) {
        const std::size_t pair = paircoef.pair_index(i, j);
        for (int k = 0; k < nvar; ++k) coef[k] = coefficient(in, k, i, j);
        if (nvar >= 2) average_rows(coef, nvar, in.variance[0]);
        for (int k = kfirst; k < nvar; ++k) {
            const int sl = paircoef.slot(k);
            paircoef.in_slot(pair, sl) = coef[k];
            if (sl < n_complete && is_missing(coef[k])) kept = false;
        }
        for (int sl = paircoef.n_rows(); sl < stride; ++sl) paircoef.in_slot(pair, sl) = kMissingCode;
    }
    return kept;
}

}   // namespace

VariableMoments summarizevariables(const Dataset& data, Observed& observed, PairCoef& paircoef, int threads,
                                   StopPoll* stop) {
    const int n = data.nind, nvar = data.nvar;
    const VariableMoments vm = variable_moments(data, observed.design, observed.mean, observed.variance);
    const CoefficientInput in{data, observed.design.by_type, vm, observed.variance};
    paircoef = PairCoef(data.kfirst(), nvar, n);
    paircoef.arrange_rows(complete_rows(in));   // the storage puts them first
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
        float* coef = coef_storage.data() + std::size_t(thread) * apart - paircoef.kfirst();
        promise_kept[std::size_t(i)] = fill_row(in, i, coef, paircoef);
    });
    if (std::find(promise_kept.begin(), promise_kept.end(), 0) != promise_kept.end())
        paircoef.forget_complete_rows();
    return vm;
}

}   // namespace varisp
