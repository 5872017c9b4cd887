#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include "stats/moments.h"

#include "numeric/missing.h"

namespace varisp {

namespace {

// The set of an individual by its type, with analyses by type.
int set_of_type(int type) { return type == 1 ? 1 : 2; }

// Variable k's counts and double means per set: the first pass, individuals in order.
void means_of(const Dataset& data, int k, const Design& design, VariableMoments& vm) {
    const auto kk = std::size_t(k);
    double sum[3] = {0.0, 0.0, 0.0};
    for (int i = 0; i < data.nind; ++i) {
        const float x = data.values[i][k];
        if (x == data.missval) continue;
        ++vm.count[kk][0];
        sum[0] += x;
        if (design.by_type) {
            const int t = set_of_type(data.indtype[i]);
            ++vm.count[kk][std::size_t(t)];
            sum[t] += x;
        }
    }
    for (int t = 0; t < design.nsets; ++t) {
        const auto tt = std::size_t(t);
        if (vm.count[kk][tt] >= 1) vm.mean[kk][tt] = sum[t] / vm.count[kk][tt];
    }
}

// Variable k's double variances per set: the squared deviations from the double mean (a
// common offset of the values then changes neither), individuals in order.
void variances_of(const Dataset& data, int k, const Design& design, VariableMoments& vm) {
    const auto kk = std::size_t(k);
    double squares[3] = {0.0, 0.0, 0.0};
    for (int i = 0; i < data.nind; ++i) {
        const float x = data.values[i][k];
        if (x == data.missval) continue;
        const double d = double(x) - vm.mean[kk][0];
        squares[0] += d * d;
        if (design.by_type) {
            const int t = set_of_type(data.indtype[i]);
            const double dt = double(x) - vm.mean[kk][std::size_t(t)];
            squares[t] += dt * dt;
        }
    }
    for (int t = 0; t < design.nsets; ++t) {
        const auto tt = std::size_t(t);
        if (vm.count[kk][tt] >= 2) vm.variance[kk][tt] = squares[t] / vm.count[kk][tt];
    }
}

}   // namespace

VariableMoments variable_moments(const Dataset& data, const Design& design, std::vector<FVector>& mean,
                                 std::vector<FVector>& variance) {
    const int nvar = data.nvar;
    mean.clear();
    variance.clear();
    for (int t = 0; t < design.nsets; ++t) {
        mean.push_back(vector(0, nvar - 1));
        variance.push_back(vector(0, nvar - 1));
    }
    VariableMoments vm;
    vm.count.assign(std::size_t(nvar), {0, 0, 0});
    vm.mean.assign(std::size_t(nvar), {0.0, 0.0, 0.0});
    vm.variance.assign(std::size_t(nvar), {-1.0, -1.0, -1.0});
    for (int k = 0; k < nvar; ++k) {
        means_of(data, k, design, vm);
        variances_of(data, k, design, vm);
        for (int t = 0; t < design.nsets; ++t) {
            const auto kk = std::size_t(k), tt = std::size_t(t);
            if (vm.count[kk][tt] >= 2) {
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

}   // namespace varisp
