// Pairwise coefficients of every variable row for every pair i < j (upper triangle only,
// half the memory of a square layout), laid out for the permutation kernels.
//
// Rows sit in slots: first the complete rows (rows without any missing coefficient), then
// the others, then padding up to a multiple of four slots filled with the missing code.
// Pairs, in (i ascending, then j ascending) order, are cut into tiles of kTile pairs; a
// tile stores its slots by blocks of four: block b of a tile holds, for each of its pairs
// in order, the four floats of slots 4b..4b+3. A kernel pass over one block of one tile
// therefore reads one contiguous run of memory.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "numeric/offset_array.h"

namespace varisp {

class PairCoef {
public:
    static constexpr int kTile = 128;   // pairs per tile

    PairCoef() = default;
    PairCoef(int kfirst, int nvar, int nind)
        : data_(allocate_large<float>(
              tile_count(nind) * std::size_t(kTile) * std::size_t(padded(nvar - kfirst)),
              "\nallocation failure 3 in f3tensor()")),
          kfirst_(kfirst),
          n_rows_(nvar - kfirst),
          stride_(padded(nvar - kfirst)),
          n_(nind) {
        for (int r = 0; r < n_rows_; ++r) slot_.push_back(r), row_.push_back(kfirst + r);
    }

    static int padded(int rows) { return (rows + 3) / 4 * 4; }
    static std::size_t pair_count(int n) { return std::size_t(n) * std::size_t(n - 1) / 2; }
    static std::size_t tile_count(int n) { return (pair_count(n) + kTile - 1) / kTile; }
    // Index of pair (i, j), i < j, in (i, then j) order.
    std::size_t pair_index(int i, int j) const {
        return std::size_t(i) * std::size_t(2 * n_ - i - 1) / 2 + std::size_t(j - i - 1);
    }
    // Position of slot s of pair k.
    std::size_t at(std::size_t k, int s) const {
        return (k / kTile) * std::size_t(kTile) * std::size_t(stride_) + std::size_t(s / 4) * (4 * kTile) +
               (k % kTile) * 4 + std::size_t(s % 4);
    }
    // Coefficient of row k for the pair i < j.
    float& operator()(int k, int i, int j) { return data_[index(k, i, j)]; }
    float operator()(int k, int i, int j) const { return data_[index(k, i, j)]; }
    // Slot s of pair k.
    float& in_slot(std::size_t k, int s) { return data_[at(k, s)]; }
    float in_slot(std::size_t k, int s) const { return data_[at(k, s)]; }
    // Block b of tile t: kTile groups of four floats, one group per pair.
    const float* block(std::size_t t, int b) const {
        return data_.get() + t * std::size_t(kTile) * std::size_t(stride_) + std::size_t(b) * (4 * kTile);
    }
    // Puts the rows marked complete (complete[k - kfirst]) in the first slots, keeping the
    // order of rows within each group. Set before any coefficient is stored.
    void arrange_rows(const std::vector<bool>& complete) {
        slot_.assign(std::size_t(n_rows_), 0);
        row_.clear();
        for (int pass = 0; pass < 2; ++pass) {
            for (int r = 0; r < n_rows_; ++r) {
                if (complete[std::size_t(r)] != (pass == 0)) continue;
                slot_[std::size_t(r)] = int(row_.size());
                row_.push_back(kfirst_ + r);
            }
            if (pass == 0) n_complete_ = int(row_.size());
        }
    }
    // Slot of row k, and the row k in a slot.
    int slot(int k) const { return slot_[std::size_t(k - kfirst_)]; }
    int row_in_slot(int s) const { return row_[std::size_t(s)]; }
    // Rows in slots 0..complete_rows()-1 have no missing coefficient at any pair.
    int complete_rows() const { return n_complete_; }
    // A row promised complete turned out to hold the missing code: treat none as complete.
    void forget_complete_rows() { n_complete_ = 0; }
    int kfirst() const { return kfirst_; }
    int n_rows() const { return n_rows_; }
    int stride() const { return stride_; }
    int nind() const { return n_; }

private:
    std::size_t index(int k, int i, int j) const {
        VARISP_BOUNDS(i >= 0 && i < j && j < n_ && k >= kfirst_ && k - kfirst_ < n_rows_);
        return at(pair_index(i, j), slot_[std::size_t(k - kfirst_)]);
    }
    LargeBlock<float> data_;
    int kfirst_ = 0, n_rows_ = 0, stride_ = 0, n_ = 0, n_complete_ = 0;
    std::vector<int> slot_, row_;
};

}   // namespace varisp
