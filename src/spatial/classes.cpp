#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include "spatial/classes.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "numeric/message.h"
#include "numeric/parallel.h"
#include "spatial/distances.h"

namespace varisp {

namespace {

// The pairs i < j in row order, cut into pieces of about the same number of pairs: fixed by
// the data (never by the threads), so that sums made piece by piece and added in piece order
// give the same bits on any number of threads.
std::vector<int> row_pieces(int n) {
    const double total = 0.5 * double(n) * double(n - 1);
    const int pieces = int(std::clamp(total / 4.0e6, 1.0, 4096.0));
    std::vector<int> start{0};
    double done = 0.0;
    for (int i = 0; i < n - 1; ++i) {
        done += double(n - 1 - i);
        if (done >= total * double(start.size()) / pieces && int(start.size()) < pieces)
            start.push_back(i + 1);
    }
    if (start.back() != n) start.push_back(n);
    return start;
}

// The bounds of K equal-count classes: among the float distances of the M pairs at positive
// distance in ascending order, the value at rank floor(c M / K), c = 1..K (in 64 bits: the
// product exceeds 32 bits beyond about 6,500 individuals). Found exactly without a list of
// the distances: the bits of non-negative floats order as their values do, so one pass counts
// the pairs per upper 16 bits, a second per lower 16 bits within the buckets that hold the
// ranks. The counts are integers, so the threads may take the rows in any order. Returns M
// (values stays empty when M < K).
long long select_distances(const Dataset& data, int k_classes, std::vector<float>& values, int threads) {
    const int n = data.nind;
    const DVector &x = data.xcoord, &y = data.ycoord;
    const int n_threads = std::max(threads, 1);
    constexpr std::size_t kBuckets = 1 << 16;
    const auto bits_of = [&](int i, int j, bool& positive) {
        const double d = pair_distance(data.distance, x[i], y[i], x[j], y[j]);
        positive = d != 0.0;
        return std::bit_cast<std::uint32_t>(float(d));
    };
    std::vector<std::vector<long long>> upper(std::size_t(n_threads), std::vector<long long>(kBuckets, 0));
    parallel_for(n_threads, n - 1, [&](int i, int t) {
        std::vector<long long>& count = upper[std::size_t(t)];
        for (int j = i + 1; j < n; ++j) {
            bool positive = false;
            const std::uint32_t b = bits_of(i, j, positive);
            if (positive) ++count[b >> 16];
        }
    });
    for (int t = 1; t < n_threads; ++t) {
        for (std::size_t b = 0; b < kBuckets; ++b) upper[0][b] += upper[std::size_t(t)][b];
    }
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
    std::vector<std::vector<long long>> lower(std::size_t(n_threads),
                                              std::vector<long long>(held.size() * kBuckets, 0));
    parallel_for(n_threads, n - 1, [&](int i, int t) {
        std::vector<long long>& count = lower[std::size_t(t)];
        for (int j = i + 1; j < n; ++j) {
            bool positive = false;
            const std::uint32_t b = bits_of(i, j, positive);
            const int s = slot[b >> 16];
            if (positive && s >= 0) ++count[std::size_t(s) * kBuckets + (b & 0xFFFFu)];
        }
    });
    for (int t = 1; t < n_threads; ++t) {
        for (std::size_t k = 0; k < lower[0].size(); ++k) lower[0][k] += lower[std::size_t(t)][k];
    }
    for (std::size_t q = 0; q < ranks.size(); ++q) {
        const long long* count = &lower[0][std::size_t(slot[bucket[q]]) * kBuckets];
        long long seen = 0;
        std::uint32_t low = 0;
        while (seen + count[low] < within[q]) seen += count[low++];
        values[q] = std::bit_cast<float>((bucket[q] << 16) | low);
    }
    return m;
}

void equal_count_bounds(const Dataset& data, int nclass_wanted, DVector& maxdist, int threads) {
    std::vector<float> values;
    const long long m = select_distances(data, nclass_wanted, values, threads);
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

ClassTable distanceclasses(const Dataset& data, int nintervals, const DVector& bounds, int threads) {
    const int n = data.nind;
    const DVector& xcoord = data.xcoord;
    const DVector& ycoord = data.ycoord;
    const IVector& indtype = data.indtype;
    const bool two_types = data.two_types();
    const int nslots = two_types ? 5 : 1;
    const int n_threads = std::max(threads, 1);
    const auto distance = [&](int i, int j) {
        return pair_distance(data.distance, xcoord[i], ycoord[i], xcoord[j], ycoord[j]);
    };

    ClassTable table;
    table.distance = data.distance;
    int& nclass = table.nclass;
    nclass = nintervals;
    table.nintervals = nintervals;
    table.maxdist = dvector(0, kMaxBounds);
    DVector& maxdist = table.maxdist;
    for (int c = 0; c <= kMaxBounds; ++c) maxdist[c] = bounds[c];
    const int size = (nclass < 0 ? -nclass : nclass) + 2;
    for (int a = 0; a < nslots; ++a) {
        table.partic.push_back(matrix(0, size, 0, 1));
        table.npairs.push_back(PairCounts(0, size, "\nallocation failure in ivector()"));
        table.meandist.push_back(dvector(0, size));
    }
    std::vector<PairCounts>& npairs = table.npairs;
    std::vector<DVector>& meandist = table.meandist;
    std::vector<FMatrix>& partic = table.partic;

    if (nclass < 0) {
        nclass = -nclass;
        equal_count_bounds(data, nclass, maxdist, n_threads);
    }

    int added = 0;
    if (data.nloc < n && maxdist[1] != 0.0) {
        ++nclass;
        for (int c = nclass; c >= 2; --c) maxdist[c] = maxdist[c - 1];
        maxdist[1] = 0.0;
        ++added;
    }

    int typecount[3] = {0, 0, 0};
    for (int i = 0; i < n; ++i) {
        const int t = indtype[i];
        if (t >= 0 && t <= 2) ++typecount[t];
    }

    // The class added at the end: its bound from the largest distance of all pairs. A pair
    // is classed the same whether the class is known before the pairs or added on the way (a
    // pair beyond the last file bound lands in the last class either way).
    std::vector<double> largest_of(std::size_t(n_threads), 0.0);
    parallel_for(n_threads, n - 1, [&](int i, int t) {
        double& largest = largest_of[std::size_t(t)];
        for (int j = i + 1; j < n; ++j) largest = std::max(largest, distance(i, j));
    });
    const double largest = *std::max_element(largest_of.begin(), largest_of.end());
    if (n >= 2 && largest > maxdist[nclass]) {
        ++nclass;
        ++added;
        maxdist[nclass] = kLastBoundMargin * largest;
    }
    table.nadditional = added;

    // Pair counts and distance sums per slot and class. Up to the file reader's limit of
    // individuals the sums run in pair order, as one piece; beyond it in pieces of rows,
    // each on a thread, added in piece order.
    const std::vector<int> pieces =
        n < kMaxIndividuals ? std::vector<int>{0, std::max(n - 1, 0)} : row_pieces(n);
    const int n_pieces = int(pieces.size()) - 1;
    // Without any class every pair counts in class 1 (class_of_distance never gives less).
    const std::size_t stride = std::size_t(nclass) + 2;
    std::vector<long long> piece_pairs(std::size_t(n_pieces) * std::size_t(nslots) * stride, 0);
    std::vector<double> piece_sums(piece_pairs.size(), 0.0);
    parallel_for(n_pieces > 1 ? n_threads : 1, n_pieces, [&](int piece, int) {
        long long* count = &piece_pairs[std::size_t(piece) * std::size_t(nslots) * stride];
        double* sum = &piece_sums[std::size_t(piece) * std::size_t(nslots) * stride];
        int slots[2];
        for (int i = pieces[std::size_t(piece)]; i < pieces[std::size_t(piece) + 1]; ++i) {
            for (int j = i + 1; j < n; ++j) {
                const double d = distance(i, j);
                const auto c = std::size_t(class_of_distance(d, nclass, maxdist));
                ++count[c];
                sum[c] += d;
                if (!two_types) continue;
                const int ns = analyses_of_pair(indtype[i] + indtype[j], slots);
                for (int k = 0; k < ns; ++k) {
                    ++count[std::size_t(slots[k]) * stride + c];
                    sum[std::size_t(slots[k]) * stride + c] += d;
                }
            }
        }
    });
    for (int a = 0; a < nslots; ++a) {
        for (int c = 0; c <= std::min(nclass + 1, npairs[std::size_t(a)].hi()); ++c) {
            long long count = 0;
            double sum = 0.0;
            for (int piece = 0; piece < n_pieces; ++piece) {
                const std::size_t at =
                    (std::size_t(piece) * std::size_t(nslots) + std::size_t(a)) * stride + std::size_t(c);
                count += piece_pairs[at];
                sum += piece_sums[at];
            }
            npairs[std::size_t(a)][c] = count;
            meandist[std::size_t(a)][c] = (c == 0 || c > nclass || count == 0) ? 0.0 : sum / double(count);
            partic[std::size_t(a)][c][0] = 0.0f;
            partic[std::size_t(a)][c][1] = 0.0f;
        }
    }

    // Pairs per individual and class, for the participation: each individual's row counts
    // its pairs with all the others (integers: in any order).
    std::vector<IMatrix> indpairs;
    for (int a = 0; a < nslots; ++a) {
        indpairs.push_back(imatrix(0, n, 0, nclass + 1));
        for (int i = 0; i < n; ++i) {
            for (int c = 0; c <= nclass; ++c) indpairs[std::size_t(a)][i][c] = 0;
        }
    }
    parallel_for(n_threads, n, [&](int i, int) {
        int slots[2];
        for (int j = 0; j < n; ++j) {
            if (j == i) continue;
            const int c = class_of_distance(distance(std::min(i, j), std::max(i, j)), nclass, maxdist);
            ++indpairs[0][i][c];
            if (!two_types) continue;
            const int ns = analyses_of_pair(indtype[i] + indtype[j], slots);
            for (int k = 0; k < ns; ++k) ++indpairs[std::size_t(slots[k])][i][c];
        }
    });

    // Participation: fraction of individuals with a pair in the class, and the coefficient
    // of variation of their pair counts (float sum of double squared float deviations).
    const bool describe_types = two_types && typecount[1] >= 2 && typecount[2] >= 2;
    for (int c = 1; c <= nclass; ++c) {
        if (npairs[0][c] == 0) continue;
        for (int a = 0; a < (describe_types ? 5 : 1); ++a) {
            const long long pairs = npairs[std::size_t(a)][c];
            if (pairs == 0) continue;
            const int who = (a == 1 || a == 2) ? a : -1;   // -1: every individual counts
            const int n_a = who < 0 ? n : typecount[who];
            const double mbar = 2.0 * double(pairs) / n_a;
            int taking_part = 0;
            float variance = 0.0f;
            for (int i = 0; i < n; ++i) {
                const int count = indpairs[std::size_t(a)][i][c];
                if (count > 0) ++taking_part;
                if (who >= 0 && indtype[i] != who) continue;
                const float dev = float(count - mbar);
                variance = float(double(variance) + double(dev) * double(dev) / double(n_a - 1));
            }
            partic[std::size_t(a)][c][0] = float(double(taking_part) / n_a);
            partic[std::size_t(a)][c][1] = float(std::sqrt(double(variance)) / mbar);
        }
    }
    return table;
}

}   // namespace varisp
