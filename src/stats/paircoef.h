// Pairwise coefficients of every variable row for every pair i < j, stored pair-major over
// the upper triangle: the rows kfirst..nvar-1 of one pair are contiguous, pairs follow in
// (i ascending, then j ascending) order. Half the memory of a square layout, and the
// permutation kernels stream it once per arrangement. Each pair's record is padded to a
// multiple of four rows with the missing code, so kernels can take rows four at a time.
#pragma once

#include <cstddef>
#include <memory>

#include "numeric/offset_array.h"

namespace varisp {

class PairCoef {
public:
    PairCoef() = default;
    PairCoef(int kfirst, int nvar, int nind)
        : data_(allocate_block<float>(pair_count(nind) * std::size_t(padded(nvar - kfirst)),
                                      "\nallocation failure 3 in f3tensor()")),
          kfirst_(kfirst), n_rows_(nvar - kfirst), stride_(padded(nvar - kfirst)), n_(nind) {}

    static int padded(int rows) { return (rows + 3) / 4 * 4; }

    static std::size_t pair_count(int n) { return std::size_t(n) * std::size_t(n - 1) / 2; }
    // Index of pair (i, j), i < j, in (i, then j) order.
    std::size_t pair_index(int i, int j) const {
        return std::size_t(i) * std::size_t(2 * n_ - i - 1) / 2 + std::size_t(j - i - 1);
    }
    // Coefficient of row k for the pair i < j.
    float& operator()(int k, int i, int j) const {
        VARISP_BOUNDS(i >= 0 && i < j && j < n_ && k >= kfirst_ && k - kfirst_ < n_rows_);
        return data_[pair_index(i, j) * std::size_t(stride_) + std::size_t(k - kfirst_)];
    }
    // The record of one pair: n_rows() coefficients, row kfirst first, then the padding.
    float* pair(std::size_t index) const { return data_.get() + index * std::size_t(stride_); }
    // Fills the padding of a pair's record with the missing code.
    void pad(float* record, float missing_code) const {
        for (int r = n_rows_; r < stride_; ++r) record[r] = missing_code;
    }
    int kfirst() const { return kfirst_; }
    int n_rows() const { return n_rows_; }
    int stride() const { return stride_; }
    int nind() const { return n_; }

private:
    std::unique_ptr<float[]> data_;
    int kfirst_ = 0, n_rows_ = 0, stride_ = 0, n_ = 0;
};

}  // namespace varisp
