#include "numeric/fp_contract.h"   // first: no fused multiply-add below
#include "numeric/vectorised.h"    // second: the passes vectorised whatever the flags

#include "spatial/classes.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "numeric/cpu.h"
#include "numeric/message.h"
#include "numeric/parallel.h"
#include "spatial/distances.h"
#include "spatial/pair_pieces.h"

namespace varisp {

namespace {

constexpr std::size_t kBuckets = 1 << 16;

// Counts the pairs of row i at a positive distance per bucket of their float distance's bits:
// without slot per upper 16 bits, with slot per lower 16 bits within the buckets that slot
// places (at slot[upper] * kBuckets; -1: not counted). The conversions run a run at a time in
// loops the compiler vectorises, then the counts.
template <Isa isa>
[[gnu::always_inline]] inline void count_row(const Dataset& data, int i, const int* slot, long long* count) {
    constexpr int kRun = 256;
    const int n = data.nind;
    const DVector &x = data.xcoord, &y = data.ycoord;
    double dist[kRun];
    std::uint32_t bits[kRun];
    for (int j0 = i + 1; j0 < n; j0 += kRun) {
        const int span = std::min(kRun, n - j0);
        run_distances<isa>(data.distance, x[i], y[i], PointRun{&x.data()[j0], &y.data()[j0], span}, dist);
        for (int j = 0; j < span; ++j) bits[j] = std::bit_cast<std::uint32_t>(float(dist[j]));
        for (int j = 0; j < span; ++j) {
            if (dist[j] == 0.0) continue;
            if (slot == nullptr) {
                ++count[bits[j] >> 16];
            } else if (const int s = slot[bits[j] >> 16]; s >= 0) {
                ++count[std::size_t(s) * kBuckets + (bits[j] & 0xFFFFu)];
            }
        }
    }
}

void count_rows_portable(const Dataset& data, std::pair<int, int> rows, const int* slot, long long* count) {
    for (int i = rows.first; i < rows.second; ++i) count_row<Isa::portable>(data, i, slot, count);
}

#if VARISP_X86
// The same counts, the distances four to an instruction.
[[gnu::target("avx2")]] void count_rows_avx2(const Dataset& data, std::pair<int, int> rows, const int* slot,
                                             long long* count) {
    for (int i = rows.first; i < rows.second; ++i) count_row<Isa::avx2>(data, i, slot, count);
}
#endif

// The counts of every pair of positive distance over the rows, per thread: upper[t] sized
// kBuckets without slot, else held buckets x kBuckets. The counts are integers, so the
// threads may take the rows in any order.
void count_pairs(const Dataset& data, const int* slot, std::vector<std::vector<long long>>& counts,
                 const PassTick& tick) {
    constexpr int kRows = 16;   // rows a thread takes at a time
    const int n = data.nind;
    const int blocks = (std::max(n - 1, 0) + kRows - 1) / kRows;
    PassProgress progress(tick, blocks, pass_is_told(n));
    const bool avx2 = avx2_kernels();
    parallel_for(int(counts.size()), blocks, [&](int block, int t) {
        if (progress.stopped()) return;
        const std::pair<int, int> rows{block * kRows, std::min((block + 1) * kRows, n - 1)};
        long long* count = counts[std::size_t(t)].data();
#if VARISP_X86
        if (avx2) {
            count_rows_avx2(data, rows, slot, count);
        } else {
            count_rows_portable(data, rows, slot, count);
        }
#else
        (void)avx2;
        count_rows_portable(data, rows, slot, count);
#endif
        progress.piece_done(t);
    });
    progress.finish();
    for (std::size_t t = 1; t < counts.size(); ++t) {
        for (std::size_t b = 0; b < counts[0].size(); ++b) counts[0][b] += counts[t][b];
    }
}

// The bounds of K equal-count classes: among the float distances of the M pairs at positive
// distance in ascending order, the value at rank floor(c M / K), c = 1..K (in 64 bits: the
// product exceeds 32 bits beyond about 6,500 individuals). Found exactly without a list of
// the distances: the bits of non-negative floats order as their values do, so one pass counts
// the pairs per upper 16 bits, a second per lower 16 bits within the buckets that hold the
// ranks. Returns M (values stays empty when M < K).
long long select_distances(const Dataset& data, int k_classes, std::vector<float>& values, int threads,
                           const PassTick& tick) {
    const auto n_threads = std::size_t(std::max(threads, 1));
    std::vector<std::vector<long long>> upper(n_threads, std::vector<long long>(kBuckets, 0));
    count_pairs(data, nullptr, upper, tick);
    long long m = 0;
    for (long long c : upper[0]) m += c;
    if (m < k_classes) return m;
    std::vector<long long> ranks;
    for (int c = 1; c <= k_classes; ++c) ranks.push_back(c * m / k_classes);
    values.assign(ranks.size(), 0.0f);
    // The bucket of each rank, and its rank within the bucket.
    std::vector<std::uint32_t> bucket(ranks.size());
    std::vector<long long> within(ranks.size());
    std::vector<int> slot(kBuckets, -1);   // a bucket's place among those holding ranks
    std::vector<std::uint32_t> held;
    long long below = 0;
    std::size_t r = 0;
    for (std::uint32_t b = 0; b < kBuckets && r < ranks.size(); ++b) {
        while (r < ranks.size() && ranks[r] <= below + upper[0][b]) {
            bucket[r] = b;
            within[r] = ranks[r] - below;
            if (slot[b] < 0) slot[b] = int(held.size()), held.push_back(b);
            ++r;
        }
        below += upper[0][b];
    }
    std::vector<std::vector<long long>> lower(n_threads, std::vector<long long>(held.size() * kBuckets, 0));
    count_pairs(data, slot.data(), lower, tick);
    for (std::size_t q = 0; q < ranks.size(); ++q) {
        const long long* count = &lower[0][std::size_t(slot[bucket[q]]) * kBuckets];
        long long seen = 0;
        std::uint32_t low = 0;
        while (seen + count[low] < within[q]) seen += count[low++];
        values[q] = std::bit_cast<float>((bucket[q] << 16) | low);
    }
    return m;
}

void equal_count_bounds(const Dataset& data, int nclass_wanted, DVector& maxdist, int threads,
                        const PassTick& tick) {
    std::vector<float> values;
    const long long m = select_distances(data, nclass_wanted, values, threads, tick);
    if (m < nclass_wanted) {
        fatal(
            format("\nNumber of distance intervals=%d is higher than the number of pairs at "
                   "positive distance=%lld",
                   nclass_wanted, m));
    }
    for (int c = 1; c <= nclass_wanted; ++c) maxdist[c] = double(values[std::size_t(c - 1)]);
    maxdist[nclass_wanted] *= kLastBoundMargin;
}

}   // namespace

namespace {

// The table as the definition gives it, before any pass: the bounds, and the per-slot arrays
// sized for the file's classes and the two that may be added.
ClassTable table_of_definition(const Dataset& data, int nintervals, const DVector& bounds, int nslots) {
    ClassTable table;
    table.distance = data.distance;
    table.nclass = nintervals;
    table.nintervals = nintervals;
    table.maxdist = dvector(0, kMaxBounds);
    for (int c = 0; c <= kMaxBounds; ++c) table.maxdist[c] = bounds[c];
    const int size = (nintervals < 0 ? -nintervals : nintervals) + 2;
    for (int a = 0; a < nslots; ++a) {
        table.partic.push_back(matrix(0, size, 0, 1));
        table.npairs.push_back(PairCounts(0, size, "\nallocation failure in ivector()"));
        table.meandist.push_back(dvector(0, size));
    }
    return table;
}

// What one pass over the pairs counts: per piece of rows the pairs and distance sums per slot
// and class and the largest distance; per thread each individual's pairs per slot and class.
struct ClassPass {
    std::vector<int> pieces;   // row bounds of the pieces
    std::size_t stride = 0;    // classes 0..nclass + 1 of one slot
    int nslots = 1;
    std::vector<long long> pairs;
    std::vector<double> sums, largest;
    std::vector<std::vector<int>> individual;
    int n_pieces() const { return int(pieces.size()) - 1; }
};

// The pairs of rows first..last of a piece into its sums, a run of distances at a time.
template <Isa isa>
[[gnu::always_inline]] inline void class_piece_body(const Dataset& data, const RunClasses& classes_of,
                                                    std::pair<int, int> rows, ClassPass& pass,
                                                    std::pair<int, int> piece_thread) {
    constexpr int kRun = 256;
    const int n = data.nind, nslots = pass.nslots;
    const std::size_t stride = pass.stride;
    const auto piece = std::size_t(piece_thread.first);
    long long* count = &pass.pairs[piece * std::size_t(nslots) * stride];
    double* sum = &pass.sums[piece * std::size_t(nslots) * stride];
    double largest = pass.largest[piece];   // in a register: no store per pair
    int* individual = pass.individual[std::size_t(piece_thread.second)].data();
    const auto of = [&](int slot, int i) {
        return (std::size_t(slot) * std::size_t(n) + std::size_t(i)) * stride;
    };
    int slots[2];
    double dist[kRun];
    int cls[kRun];
    for (int i = rows.first; i < rows.second; ++i) {
        for (int j0 = i + 1; j0 < n; j0 += kRun) {
            const int span = std::min(kRun, n - j0);
            run_distances<isa>(data.distance, data.xcoord[i], data.ycoord[i],
                               PointRun{&data.xcoord.data()[j0], &data.ycoord.data()[j0], span}, dist);
            classes_of(dist, span, cls);
            for (int j = 0; j < span; ++j) largest = std::max(largest, dist[j]);
            for (int j = 0; j < span; ++j) {
                const auto c = std::size_t(cls[j]);
                ++count[c];
                sum[c] += dist[j];
                ++individual[of(0, i) + c];
                ++individual[of(0, j0 + j) + c];
            }
            if (nslots == 1) continue;
            for (int j = 0; j < span; ++j) {
                const auto c = std::size_t(cls[j]);
                const int ns = analyses_of_pair(data.indtype[i] + data.indtype[j0 + j], slots);
                for (int k = 0; k < ns; ++k) {
                    ++count[std::size_t(slots[k]) * stride + c];
                    sum[std::size_t(slots[k]) * stride + c] += dist[j];
                    ++individual[of(slots[k], i) + c];
                    ++individual[of(slots[k], j0 + j) + c];
                }
            }
        }
    }
    pass.largest[piece] = largest;
}

void class_piece_portable(const Dataset& data, const RunClasses& classes_of, std::pair<int, int> rows,
                          ClassPass& pass, std::pair<int, int> piece_thread) {
    class_piece_body<Isa::portable>(data, classes_of, rows, pass, piece_thread);
}

#if VARISP_X86
// The same sums in the same order, the distances and classes four to an instruction.
[[gnu::target("avx2")]] void class_piece_avx2(const Dataset& data, const RunClasses& classes_of,
                                              std::pair<int, int> rows, ClassPass& pass,
                                              std::pair<int, int> piece_thread) {
    class_piece_body<Isa::avx2>(data, classes_of, rows, pass, piece_thread);
}
#endif

void class_piece(const Dataset& data, const RunClasses& classes_of, std::pair<int, int> rows, ClassPass& pass,
                 std::pair<int, int> piece_thread) {
#if VARISP_X86
    if (avx2_kernels()) return class_piece_avx2(data, classes_of, rows, pass, piece_thread);
#endif
    class_piece_portable(data, classes_of, rows, pass, piece_thread);
}

// One pass over the pairs: counts and distance sums per slot and class, and each
// individual's pairs per class. A pair beyond the last bound falls in the class added at
// the end (nclass + 1 until it is known to exist), whose bound is 1.0001 times the largest
// distance; every other pair is classed the same with or without that class. The pieces of
// rows (class_pass_pieces) each run on a thread, their sums added in piece order. The
// individuals' counts are integers, kept per thread and added.
ClassPass class_pass(const Dataset& data, const ClassTable& table, int nslots, int threads,
                     const PassTick& tick) {
    const int n = data.nind, nclass = table.nclass;
    ClassPass pass;
    pass.pieces = class_pass_pieces(n);
    pass.stride = std::size_t(nclass) + 2;
    pass.nslots = nslots;
    const int n_pieces = pass.n_pieces();
    const int piece_threads = n_pieces > 1 ? threads : 1;
    pass.pairs.assign(std::size_t(n_pieces) * std::size_t(nslots) * pass.stride, 0);
    pass.sums.assign(pass.pairs.size(), 0.0);
    pass.largest.assign(std::size_t(n_pieces), 0.0);
    pass.individual.resize(static_cast<std::size_t>(piece_threads));
    for (std::vector<int>& counts : pass.individual)
        counts.assign(std::size_t(nslots) * std::size_t(n) * pass.stride, 0);
    const RunClasses classes_of(table.maxdist,
                                nclass);   // nclass + 1: the class at the end, if any pair needs it
    PassProgress progress(tick, n_pieces, pass_is_told(n));
    parallel_for(piece_threads, n_pieces, [&](int piece, int thread) {
        if (progress.stopped()) return;
        class_piece(data, classes_of, {pass.pieces[std::size_t(piece)], pass.pieces[std::size_t(piece) + 1]},
                    pass, {piece, thread});
        progress.piece_done(thread);
    });
    progress.finish();
    return pass;
}

// The pairs and mean distance per slot and class, the pieces added in order.
void class_totals(const ClassPass& pass, ClassTable& table) {
    for (int a = 0; a < pass.nslots; ++a) {
        for (int c = 0; c <= table.npairs[std::size_t(a)].hi(); ++c) {
            long long count = 0;
            double sum = 0.0;
            for (int piece = 0; piece < pass.n_pieces() && std::size_t(c) < pass.stride; ++piece) {
                const std::size_t at =
                    (std::size_t(piece) * std::size_t(pass.nslots) + std::size_t(a)) * pass.stride +
                    std::size_t(c);
                count += pass.pairs[at];
                sum += pass.sums[at];
            }
            table.npairs[std::size_t(a)][c] = count;
            table.meandist[std::size_t(a)][c] =
                (c == 0 || c > table.nclass || count == 0) ? 0.0 : sum / double(count);
            table.partic[std::size_t(a)][c][0] = 0.0f;
            table.partic[std::size_t(a)][c][1] = 0.0f;
        }
    }
}

// Each individual's pairs per slot and class, the threads' counts added.
std::vector<IMatrix> individual_pairs(const ClassPass& pass, int n, int nclass) {
    std::vector<IMatrix> indpairs;
    for (int a = 0; a < pass.nslots; ++a) {
        indpairs.push_back(imatrix(0, n, 0, nclass + 1));
        for (int i = 0; i < n; ++i) {
            for (int c = 0; c <= nclass + 1; ++c) {
                int total = 0;
                for (const std::vector<int>& counts : pass.individual) {
                    if (std::size_t(c) >= pass.stride) break;
                    total += counts[(std::size_t(a) * std::size_t(n) + std::size_t(i)) * pass.stride +
                                    std::size_t(c)];
                }
                indpairs[std::size_t(a)][i][c] = total;
            }
        }
    }
    return indpairs;
}

// Participation: fraction of individuals with a pair in the class, and the coefficient
// of variation of their pair counts (float sum of double squared float deviations).
void participation(const Dataset& data, const std::vector<IMatrix>& indpairs, ClassTable& table) {
    const int n = data.nind;
    int typecount[3] = {0, 0, 0};
    for (int i = 0; i < n; ++i) {
        const int t = data.indtype[i];
        if (t >= 0 && t <= 2) ++typecount[t];
    }
    const bool describe_types = data.two_types() && typecount[1] >= 2 && typecount[2] >= 2;
    for (int c = 1; c <= table.nclass; ++c) {
        if (table.npairs[0][c] == 0) continue;
        for (int a = 0; a < (describe_types ? 5 : 1); ++a) {
            const long long pairs = table.npairs[std::size_t(a)][c];
            if (pairs == 0) continue;
            const int who = (a == 1 || a == 2) ? a : -1;   // -1: every individual counts
            const int n_a = who < 0 ? n : typecount[who];
            const double mbar = 2.0 * double(pairs) / n_a;
            int taking_part = 0;
            float variance = 0.0f;
            for (int i = 0; i < n; ++i) {
                const int count = indpairs[std::size_t(a)][i][c];
                if (count > 0) ++taking_part;
                if (who >= 0 && data.indtype[i] != who) continue;
                const float dev = float(count - mbar);
                variance = float(double(variance) + double(dev) * double(dev) / double(n_a - 1));
            }
            table.partic[std::size_t(a)][c][0] = float(double(taking_part) / n_a);
            table.partic[std::size_t(a)][c][1] = float(std::sqrt(double(variance)) / mbar);
        }
    }
}

}   // namespace

ClassTable distanceclasses(const Dataset& data, int nintervals, const DVector& bounds, int threads,
                           const PassTick& tick) {
    const int n = data.nind;
    const int nslots = data.two_types() ? 5 : 1;
    ClassTable table = table_of_definition(data, nintervals, bounds, nslots);
    int& nclass = table.nclass;
    DVector& maxdist = table.maxdist;
    if (nclass < 0) {
        nclass = -nclass;
        equal_count_bounds(data, nclass, maxdist, std::max(threads, 1), tick);
    }
    int added = 0;
    if (data.nloc < n && maxdist[1] != 0.0) {   // the class of distance 0
        ++nclass;
        for (int c = nclass; c >= 2; --c) maxdist[c] = maxdist[c - 1];
        maxdist[1] = 0.0;
        ++added;
        table.zero_added = true;
    }
    const ClassPass pass = class_pass(data, table, nslots, std::max(threads, 1), tick);
    const double largest =
        pass.n_pieces() > 0 ? *std::max_element(pass.largest.begin(), pass.largest.end()) : 0.0;
    if (n >= 2 && largest > maxdist[nclass]) {   // the class at the end
        ++nclass;
        ++added;
        maxdist[nclass] = kLastBoundMargin * largest;
        table.end_added = true;
    }
    table.nadditional = added;
    class_totals(pass, table);
    const std::vector<IMatrix> indpairs = individual_pairs(pass, n, nclass);
    table.degree.assign(std::size_t(n) * std::size_t(std::max(nclass, 0)), 0);
    for (int i = 0; i < n; ++i) {
        for (int c = 1; c <= nclass; ++c)
            table.degree[std::size_t(i) * std::size_t(nclass) + std::size_t(c - 1)] = indpairs[0][i][c];
    }
    participation(data, indpairs, table);
    return table;
}

}   // namespace varisp
