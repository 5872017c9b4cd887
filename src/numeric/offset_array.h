// Arrays indexed with the program's own bounds (rows from -2, statistic columns from -7,
// individuals and classes from 0 or 1). Every kind keeps its elements in one contiguous
// block in row-major order, so m[i][hi] and m[i+1][lo] are neighbours in memory.
// Elements are not cleared: the part that owns an array fills every entry it reads.
//
// Fixed letters across the code base: i, j individuals; k variable row (or pair index in
// pair-major tables); c distance class or statistic column; p permutation; a analysis;
// t set of individuals.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>

namespace varisp {

// Writes the allocation-failure message to the error file and ends the run.
[[noreturn]] void allocation_failure(const char* message);

#if defined(VARISP_BOUNDS_CHECK)
#define VARISP_BOUNDS(cond) ((cond) ? (void)0 : bounds_violation(__FILE__, __LINE__))
[[noreturn]] void bounds_violation(const char* file, int line);
#else
#define VARISP_BOUNDS(cond) ((void)0)
#endif

// One block of n elements, default-initialised (no clearing), or the fatal message.
template <class T>
std::unique_ptr<T[]> allocate_block(std::size_t n, const char* message) {
    T* block = nullptr;
    try {
        if (n <= SIZE_MAX / sizeof(T)) block = new T[n == 0 ? 1 : n];
    } catch (const std::bad_alloc&) {   // includes sizes the allocator refuses outright
        block = nullptr;
    }
    if (block == nullptr) allocation_failure(message);
    return std::unique_ptr<T[]>(block);
}

// The large pair tables (pairwise coefficients, position pairs): trivial elements in a block
// from allocate_large, freed with free().
struct FreeBlock {
    void operator()(void* block) const;
};
template <class T>
using LargeBlock = std::unique_ptr<T[], FreeBlock>;

// bytes (at least 1) for a large table, or the fatal message; see allocate_large.
void* allocate_large_bytes(std::size_t bytes, const char* message);

// A block of n elements for a large pair table, not cleared, or the fatal message. From
// 2 MiB on it is aligned to 2 MiB and huge pages are asked for: a table is filled once, and
// filling it 4 KiB page by page cost a page fault each, which under a virtual machine took
// most of the time before the tests (about 40 of 110 ms for 800 individuals).
template <class T>
LargeBlock<T> allocate_large(std::size_t n, const char* message) {
    static_assert(std::is_trivially_default_constructible_v<T> && std::is_trivially_destructible_v<T>);
    if (n > SIZE_MAX / sizeof(T)) allocation_failure(message);
    return LargeBlock<T>(static_cast<T*>(allocate_large_bytes(n * sizeof(T), message)));
}

// One row of a matrix: indexed from the matrix's low column bound. A row of a const
// array is an OffsetRow<const T>: const means const all the way to the elements.
template <class T>
struct OffsetRow {
    T* base;   // element at the low column bound
    int lo;
    int n;
    T& operator[](int c) const {
        VARISP_BOUNDS(c >= lo && c - lo < n);
        return base[c - lo];
    }
    T* begin() const { return base; }
    T* end() const { return base + n; }
    operator OffsetRow<const T>() const { return {base, lo, n}; }
};

template <class T>
class OffsetVector {
public:
    OffsetVector() = default;
    OffsetVector(int lo, int hi, const char* message)
        : data_(allocate_block<T>(hi >= lo ? std::size_t(std::int64_t(hi) - lo + 1) : 0, message)),
          lo_(lo),
          n_(hi >= lo ? int(hi - lo + 1) : 0) {}
    T& operator[](int i) {
        VARISP_BOUNDS(i >= lo_ && i - lo_ < n_);
        return data_[std::size_t(i - lo_)];
    }
    const T& operator[](int i) const {
        VARISP_BOUNDS(i >= lo_ && i - lo_ < n_);
        return data_[std::size_t(i - lo_)];
    }
    int lo() const { return lo_; }
    int hi() const { return lo_ + n_ - 1; }
    T* data() { return data_.get(); }
    const T* data() const { return data_.get(); }
    explicit operator bool() const { return bool(data_); }

private:
    std::unique_ptr<T[]> data_;
    int lo_ = 0, n_ = 0;
};

template <class T>
class OffsetMatrix {
public:
    OffsetMatrix() = default;
    OffsetMatrix(int rlo, int rhi, int clo, int chi, const char* message)
        : data_(allocate_block<T>(std::size_t(rhi - rlo + 1) * std::size_t(chi - clo + 1), message)),
          rlo_(rlo),
          clo_(clo),
          nrow_(rhi - rlo + 1),
          ncol_(chi - clo + 1) {
        assert(rhi >= rlo && chi >= clo);
    }
    OffsetRow<T> operator[](int r) { return {row_start(r), clo_, ncol_}; }
    OffsetRow<const T> operator[](int r) const { return {row_start(r), clo_, ncol_}; }
    int row_lo() const { return rlo_; }
    int row_hi() const { return rlo_ + nrow_ - 1; }
    int col_lo() const { return clo_; }
    int col_hi() const { return clo_ + ncol_ - 1; }
    T* data() { return data_.get(); }
    const T* data() const { return data_.get(); }
    explicit operator bool() const { return bool(data_); }

private:
    T* row_start(int r) const {
        VARISP_BOUNDS(r >= rlo_ && r - rlo_ < nrow_);
        return data_.get() + std::size_t(r - rlo_) * std::size_t(ncol_);
    }
    std::unique_ptr<T[]> data_;
    int rlo_ = 0, clo_ = 0, nrow_ = 0, ncol_ = 0;
};

// The bounds lo..hi (inclusive) of one index of an array.
struct IndexRange {
    int lo, hi;
    std::size_t size() const { return std::size_t(hi - lo + 1); }
};

// A layer of a three-index array: indexed by the middle index, gives rows of the last.
template <class T>
struct OffsetPlane {
    T* base;
    int clo, ncol, dlo, ndep;
    OffsetRow<T> operator[](int c) const {
        VARISP_BOUNDS(c >= clo && c - clo < ncol);
        return {base + std::size_t(c - clo) * std::size_t(ndep), dlo, ndep};
    }
};

template <class T>
class OffsetTensor {
public:
    OffsetTensor() = default;
    OffsetTensor(IndexRange rows, IndexRange cols, IndexRange depth, const char* message)
        : data_(allocate_block<T>(rows.size() * cols.size() * depth.size(), message)),
          rlo_(rows.lo),
          clo_(cols.lo),
          dlo_(depth.lo),
          nrow_(rows.hi - rows.lo + 1),
          ncol_(cols.hi - cols.lo + 1),
          ndep_(depth.hi - depth.lo + 1) {
        assert(rows.hi >= rows.lo && cols.hi >= cols.lo && depth.hi >= depth.lo);
    }
    OffsetPlane<T> operator[](int r) { return {plane_start(r), clo_, ncol_, dlo_, ndep_}; }
    OffsetPlane<const T> operator[](int r) const { return {plane_start(r), clo_, ncol_, dlo_, ndep_}; }
    T* data() { return data_.get(); }
    const T* data() const { return data_.get(); }
    explicit operator bool() const { return bool(data_); }

private:
    T* plane_start(int r) const {
        VARISP_BOUNDS(r >= rlo_ && r - rlo_ < nrow_);
        return data_.get() + std::size_t(r - rlo_) * std::size_t(ncol_) * std::size_t(ndep_);
    }
    std::unique_ptr<T[]> data_;
    int rlo_ = 0, clo_ = 0, dlo_ = 0, nrow_ = 0, ncol_ = 0, ndep_ = 0;
};

// The summary of the resampled values of one statistic: nine floats in this order.
struct resample_stat_type {
    float observed, resmean, lower95, upper95, lower99, upper99, plower, pupper, ptwosided;
};

using IVector = OffsetVector<int>;
using FVector = OffsetVector<float>;
using DVector = OffsetVector<double>;
using IMatrix = OffsetMatrix<int>;
using FMatrix = OffsetMatrix<float>;
using RMatrix = OffsetMatrix<resample_stat_type>;
using F3Tensor = OffsetTensor<float>;
using I3Tensor = OffsetTensor<int>;

// The allocators of the program, with their allocation-failure messages. The numbered
// messages name the block that failed; with one contiguous element block per array the
// pointer blocks cannot fail, so only the element messages can occur.
inline IVector ivector(int nl, int nh) { return {nl, nh, "\nallocation failure in ivector()"}; }
inline FVector vector(int nl, int nh) { return {nl, nh, "\nallocation failure in vector()"}; }
inline DVector dvector(int nl, int nh) { return {nl, nh, "\nallocation failure in dvector()"}; }
inline IMatrix imatrix(int nrl, int nrh, int ncl, int nch) {
    return {nrl, nrh, ncl, nch, "\nallocation failure 2 in imatrix()"};
}
inline FMatrix matrix(int nrl, int nrh, int ncl, int nch) {
    return {nrl, nrh, ncl, nch, "\nallocation failure 2 in matrix()"};
}
inline RMatrix resample_stat_type_matrix(int nrl, int nrh, int ncl, int nch) {
    return {nrl, nrh, ncl, nch, "\nallocation failure 2 in resample_stat_type_matrix()"};
}
inline F3Tensor f3tensor(int nrl, int nrh, int ncl, int nch, int ndl, int ndh) {
    return {{nrl, nrh}, {ncl, nch}, {ndl, ndh}, "\nallocation failure 3 in f3tensor()"};
}

}   // namespace varisp
