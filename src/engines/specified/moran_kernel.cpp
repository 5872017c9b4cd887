#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include "engines/specified/moran_kernel.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "engines/specified/kernel_blocks.h"
#include "numeric/cpu.h"
#include "numeric/missing.h"
#include "stats/moran.h"

// Why the kernels give the literal computation's bits:
// - Each SIMD lane is one row (a slot of the coefficient layout), and each lane adds its
//   terms in pair order, like the one-row loop: no row's sum is split or reordered. Lanes
//   never meet, so the vector width changes nothing but speed.
// - Blocks are four slots wide: four floats of a pair are one 128-bit load, and four double
//   regression sums one 256-bit AVX2 register. A tile's pass over a block reads one
//   contiguous run of memory. On other CPUs (or with VARISP_KERNEL=portable) the same blocks
//   and tiles go through plain loops over the four lanes, which add the same terms in the
//   same order and give the same bits.
// - A missing coefficient is masked to +0 and added: every sum starts at +0 and can never
//   become -0 (x + +0 == x for every x, and +0 + +0 == +0), and the mask products x * 1 == x
//   and x * 0 == +-0 are exact, so adding the masked term equals skipping it. Its pair is
//   counted missing instead (integers, exact).
// - A complete row (no missing coefficient at any pair) takes the d, d*d, L, L*L sums and the
//   class counts of every pair: exactly the terms, in the same order, that its own
//   bookkeeping would add, so one shared sum per analysis serves every complete row.
// - numeric/fp_contract.h: no multiply-add is fused, as in the literal loop.

namespace varisp {

MoranScratch make_moran_scratch(const KernelInput& in) {
    MoranScratch s;
    const int nanalyses = in.design.nanalyses;
    s.nanalyses = nanalyses;
    const auto stride = std::size_t(in.coef.stride());
    const auto cells = std::size_t(in.nclass + 1) * stride;
    for (int a = 0; a < nanalyses; ++a) {
        s.sums.emplace_back(cells);
        s.missing.emplace_back(cells);
        s.reg.emplace_back(std::size_t(kRegressionSums) * stride);
        s.pairs_in_class.emplace_back(std::size_t(in.nclass + 1));
    }
    s.regression_pairs.resize(std::size_t(nanalyses));
    s.shared.resize(std::size_t(nanalyses));
    // One tile of the coefficient layout at a time.
    s.tile_cls.resize(PairCoef::kTile);
    s.tile_terms.resize(2 * PairCoef::kTile);
    s.hist.resize(4 * std::size_t(in.nclass + 1));
    return s;
}

std::size_t accumulator_bytes(const KernelInput& in) {
    const auto stride = std::size_t(in.coef.stride());
    const std::size_t per_analysis = std::size_t(in.nclass + 1) * stride * (sizeof(float) + sizeof(int)) +
                                     std::size_t(kRegressionSums) * stride * sizeof(double);
    return std::size_t(in.design.nanalyses) * per_analysis;
}

namespace {

// Bit a set for every analysis a the pair of type codes ti, tj enters.
// A table, not a branch: the types of the pairs come in no predictable order.
std::uint8_t analysis_bits(bool by_type, int ti, int tj) {
    static const std::array<std::uint8_t, 5> kBits = [] {
        std::array<std::uint8_t, 5> bits{};
        for (int sum = 0; sum < 5; ++sum) {
            int which[2];
            const int n = analyses_of_pair(sum, which);
            for (int w = 0; w < n; ++w)
                bits[std::size_t(sum)] = std::uint8_t(bits[std::size_t(sum)] | (1u << which[w]));
        }
        return bits;
    }();
    return by_type ? kBits[std::size_t(ti + tj)] : std::uint8_t(1);
}

// Counts one pair in the shared sums of every analysis it enters.
void count_pair(MoranScratch& s, std::uint8_t cls, float d, float l, unsigned analyses) {
    for (int a = 0; a < s.nanalyses; ++a) {
        if ((analyses & (1u << a)) == 0) continue;
        const auto aa = std::size_t(a);
        ++s.pairs_in_class[aa][cls];
        if (!(d > 0.0f)) continue;
        ++s.regression_pairs[aa];
        const double dd = double(d), ll = double(l);
        s.shared[aa][0] += dd;
        s.shared[aa][1] += dd * dd;
        s.shared[aa][2] += ll;
        s.shared[aa][3] += ll * ll;
    }
}

// Walks the pairs of individuals in (i, then j) order for one arrangement and tells, for
// each, its class, distance and log distance. The same-location run of the distance matrix
// is followed exactly: a pair is in the run while every individual from i+1 to j stands at
// float distance 0 from i, and is then class 1 outside the regressions.
// visit(t, i, j, class, d, L) for each of the next m pairs, t counting from 0.
template <class Visit>
void walk_pairs(PairWalk& w, int m, Visit&& visit) {
    // The walk's state in locals: the visitor's stores (bytes may alias anything) would
    // otherwise make every step reload and store it through memory.
    const PositionPairs& pp = *w.pp;
    const int* const position_of = w.position_of;
    const int n = w.n;
    int i = w.i, j = w.j, t = 0;
    bool run = w.run;
    while (t < m) {
        const int p = position_of[i];
        const float* const dlrow = pp.dist_log_row(p);
        const std::uint8_t* const crow = pp.cls_row(p);
        const int jend = std::min(n, j + (m - t));
        for (; j < jend; ++j, ++t) {
            const int q = position_of[j];
            const float d = dlrow[2 * q];
            std::uint8_t c = crow[q];
            if (d == 0.0f) {
                if (run) c = 1;
            } else {
                run = false;
            }
            visit(t, i, j, c, d, dlrow[2 * q + 1]);
        }
        if (j == n) {
            ++i;
            j = i + 1;
            run = true;
        }
    }
    w.i = i;
    w.j = j;
    w.run = run;
}

PairWalk start_walk(const PositionPairs& pp, Arrangement position_of) {
    return PairWalk{&pp, position_of, pp.n, 0, 1, true};
}

// The next m pairs into s's tile: class and regression terms per pair; and into `counts`,
// an analysis over all pairs (s itself without analyses by type, the overall analysis's
// scratch with them), the class counts (four interleaved copies, so repeated classes do not
// wait on one another) and the shared regression sums of the complete rows, in pair order.
// A function of its own, so that its sums stay in registers; with analyses by type, they
// cost nothing beside the walk's look-ups, which they wait on anyway.
[[gnu::noinline]] void fill_tile_plain(int m, MoranScratch& s, MoranScratch& counts) {
    long long positive = counts.regression_pairs[0];
    std::array<double, 4>& shared = counts.shared[0];
    double sd = shared[0], sdd = shared[1], sl = shared[2], sll = shared[3];
    std::uint8_t* __restrict cls = s.tile_cls.data();
    double* __restrict terms = s.tile_terms.data();
    long long* __restrict hist = counts.hist.data();
    walk_pairs(s.walk, m, [&](int t, int, int, std::uint8_t c, float dist, float l) {
        cls[t] = c;
        ++hist[4 * c + (t & 3)];
        double* __restrict term = terms + 2 * t;
        if (dist > 0.0f) {
            const double x = double(dist), lx = double(l);
            term[0] = x;
            term[1] = lx;
            ++positive;
            sd += x;
            sdd += x * x;
            sl += lx;
            sll += lx * lx;
        } else {
            term[0] = 0.0;
            term[1] = 0.0;
        }
    });
    counts.regression_pairs[0] = positive;
    shared = {sd, sdd, sl, sll};
}

void reset(MoranScratch& s) {
    for (int a = 0; a < s.nanalyses; ++a) {
        const auto aa = std::size_t(a);
        std::fill(s.sums[aa].begin(), s.sums[aa].end(), 0.0f);
        std::fill(s.missing[aa].begin(), s.missing[aa].end(), 0);
        std::fill(s.reg[aa].begin(), s.reg[aa].end(), 0.0);
        std::fill(s.pairs_in_class[aa].begin(), s.pairs_in_class[aa].end(), 0);
        s.regression_pairs[aa] = 0;
        s.shared[aa] = {0.0, 0.0, 0.0, 0.0};
    }
    std::fill(s.hist.begin(), s.hist.end(), 0);
}

// The statistics of every row from the sums. complete_slots: slots whose sums skipped the
// missing bookkeeping (the portable path keeps it for every slot: pass 0).
void finish(const KernelInput& in, int complete_slots, MoranScratch& s, std::vector<FMatrix>& moran) {
    const PairCoef& coef = in.coef;
    const int stride = coef.stride();
    for (int a = 0; a < in.design.nanalyses; ++a) {
        const auto aa = std::size_t(a);
        for (int slot = 0; slot < coef.n_rows(); ++slot) {
            const auto row = moran[aa][coef.row_in_slot(slot)];
            const bool complete = slot < complete_slots;
            for (int c = 1; c <= in.nclass; ++c) {
                const std::size_t cell = std::size_t(c) * std::size_t(stride) + std::size_t(slot);
                const long long count =
                    s.pairs_in_class[aa][std::size_t(c)] - (complete ? 0 : s.missing[aa][cell]);
                row[c] = moran_of(double(s.sums[aa][cell]), double(count));
            }
            if (a < in.design.first) continue;
            double* g = block_sums(s.reg[aa].data(), slot / kLanes) + slot % kLanes;
            const std::array<double, 4>& shared = s.shared[aa];
            RegressionSums sums;
            sums.n = int(s.regression_pairs[aa] -
                         (complete ? 0 : static_cast<long long>(reg_sum(g, kSumMissing))));
            sums.p = reg_sum(g, kSumP);
            sums.pp = reg_sum(g, kSumPP);
            sums.d = complete ? shared[0] : reg_sum(g, kSumD);
            sums.dd = complete ? shared[1] : reg_sum(g, kSumDD);
            sums.l = complete ? shared[2] : reg_sum(g, kSumL);
            sums.ll = complete ? shared[3] : reg_sum(g, kSumLL);
            sums.dp = reg_sum(g, kSumDP);
            sums.lp = reg_sum(g, kSumLP);
            regression_statistics(sums, row);
        }
    }
}

// The pairs of the next tile of one arrangement with analyses by type: class and regression
// terms per pair (with the overall analysis's counts and sums when it is computed too), then
// each analysis's shared sums over its list.
template <class Kernels>
void fill_tile_by_type(const KernelInput& in, std::size_t tile, int m, MoranScratch& s,
                       MoranScratch* overall) {
    std::uint8_t* const cls = s.tile_cls.data();
    double* const terms = s.tile_terms.data();
    if (overall) {
        fill_tile_plain(m, s, *overall);
    } else {
        walk_pairs(s.walk, m, [cls, terms](int t, int, int, std::uint8_t c, float d, float l) {
            const auto tt = std::size_t(t);
            cls[tt] = c;
            terms[2 * tt] = d > 0.0f ? double(d) : 0.0;
            terms[2 * tt + 1] = d > 0.0f ? double(l) : 0.0;
        });
    }
    // Within types with between types (each about half the pairs), then the two types.
    Kernels::shared_sums_of_two(in, tile, 3, 4, s);
    Kernels::shared_sums_of_two(in, tile, 1, 2, s);
}

// Every block of four slots of every computed analysis of one arrangement over the current
// tile, whose classes and terms `filled` holds: all its pairs without analyses by type, else
// each analysis's own list.
template <class Kernels>
void add_tile(const KernelInput& in, std::size_t tile, int m, const MoranScratch& filled, MoranScratch& s) {
    const PairCoef& coef = in.coef;
    const bool by_type = in.design.by_type;
    const int stride = coef.stride(), blocks = stride / kLanes;
    // Blocks whose real rows are all complete: padding slots do not count.
    const int complete_blocks =
        coef.complete_rows() == coef.n_rows() ? blocks : coef.complete_rows() / kLanes;
    for (int a = in.design.first; a < s.nanalyses; ++a) {
        const auto aa = std::size_t(a);
        const std::size_t first = by_type ? in.lists.start[5 * tile + aa] : 0;
        const int count = by_type ? int(in.lists.start[5 * tile + aa + 1] - first) : m;
        if (count == 0) continue;
        const std::uint8_t* pick = by_type ? in.lists.pick.data() + first : nullptr;
        double* reg = s.reg[aa].data();
        float* sums = s.sums[aa].data();
        const TilePairs pairs{count, pick, filled.tile_cls.data(), filled.tile_terms.data(), stride};
        const auto sums_of = [&](int b) {
            return BlockSums{coef.block(tile, b), sums + kLanes * b, s.missing[aa].data() + kLanes * b,
                             block_sums(reg, b)};
        };
        int b = 0;
        for (; b + 2 <= complete_blocks; b += 2) {
            const auto both = by_type ? Kernels::template two_complete_blocks<true>
                                      : Kernels::template two_complete_blocks<false>;
            both(pairs, sums_of(b), sums_of(b + 1));
        }
        for (; b < blocks; ++b) {
            const auto block = by_type ? (b < complete_blocks ? Kernels::template block<true, true>
                                                              : Kernels::template block<true, false>)
                                       : (b < complete_blocks ? Kernels::template block<false, true>
                                                              : Kernels::template block<false, false>);
            block(pairs, sums_of(b));
        }
    }
}

}   // namespace

AnalysisLists make_analysis_lists(const Design& design) {
    AnalysisLists lists;
    if (!design.by_type) return lists;
    const int n = design.nind;
    const std::size_t tiles = PairCoef::tile_count(n);
    lists.start.assign(5 * tiles + 1, 0);
    std::array<std::vector<std::uint8_t>, 5> tile_lists;
    std::size_t k = 0;
    const auto close_tile = [&](std::size_t tile) {
        for (int a = 0; a < 5; ++a) {
            lists.start[5 * tile + std::size_t(a)] = lists.pick.size();
            lists.pick.insert(lists.pick.end(), tile_lists[std::size_t(a)].begin(),
                              tile_lists[std::size_t(a)].end());
            tile_lists[std::size_t(a)].clear();
        }
    };
    for (int i = 0; i < n - 1; ++i) {
        for (int j = i + 1; j < n; ++j, ++k) {
            const unsigned bits = analysis_bits(true, design.set[i], design.set[j]);
            for (int a = 1; a < 5; ++a) {
                if ((bits >> a) & 1u) tile_lists[std::size_t(a)].push_back(std::uint8_t(k % PairCoef::kTile));
            }
            if (k % PairCoef::kTile == PairCoef::kTile - 1) close_tile(k / PairCoef::kTile);
        }
    }
    if (k % PairCoef::kTile != 0) close_tile(k / PairCoef::kTile);
    lists.start[5 * tiles] = lists.pick.size();
    return lists;
}

void moran_of_arrangement_portable(const KernelInput& in, Arrangement position_of, MoranScratch& s,
                                   std::vector<FMatrix>& moran) {
    reset(s);
    const int stride = in.coef.stride();
    s.walk = start_walk(in.pairs, position_of);
    std::size_t k = 0;
    walk_pairs(s.walk, int(PairCoef::pair_count(in.pairs.n)),
               [&](int, int i, int j, std::uint8_t c, float d, float l) {
                   const unsigned bits = analysis_bits(in.design.by_type, in.design.set[i], in.design.set[j]);
                   count_pair(s, c, d, l, bits);
                   for (int a = 0; a < s.nanalyses; ++a) {
                       if ((bits & (1u << a)) == 0) continue;
                       const auto aa = std::size_t(a);
                       const std::size_t cell = std::size_t(c) * std::size_t(stride);
                       add_pair_scalar(
                           in.coef, k,
                           SlotSums{s.sums[aa].data() + cell, s.missing[aa].data() + cell, s.reg[aa].data()},
                           d, l);
                   }
                   ++k;
               });
    finish(in, 0, s, moran);
}

namespace {

// Asks for the coefficients of a tile now, marked non-temporal: the group is done with them
// after that tile, and kept out of the outer caches they do not push out the position-pair
// tables, which every arrangement reads at random.
template <class Kernels>
void prefetch_tile(const PairCoef& coef, std::size_t tile) {
    const char* const at = reinterpret_cast<const char*>(coef.block(tile, 0));
    const std::size_t bytes = std::size_t(PairCoef::kTile) * std::size_t(coef.stride()) * sizeof(float);
    for (std::size_t b = 0; b < bytes; b += 64) Kernels::prefetch(at + b);
}

// The statistics of one arrangement from its sums over every tile.
void finish_arrangement(const KernelInput& in, MoranScratch& s, std::vector<FMatrix>& moran) {
    const PairCoef& coef = in.coef;
    const int complete_slots =
        coef.complete_rows() == coef.n_rows() ? coef.stride() : coef.complete_rows() / kLanes * kLanes;
    if (!in.design.by_type) {
        for (int c = 0; c <= in.nclass; ++c) {
            const long long* h = &s.hist[4 * std::size_t(c)];
            s.pairs_in_class[0][std::size_t(c)] = h[0] + h[1] + h[2] + h[3];
        }
    }
    finish(in, complete_slots, s, moran);
}

// The statistics of several arrangements, tile by tile, with one set of kernels.
template <class Kernels>
void arrangements_by_tiles(const KernelInput& in, const Arrangement* position_of, int count,
                           MoranScratch* scratch, std::vector<FMatrix>* moran, OverallSweep overall) {
    const bool by_type = in.design.by_type;
    const std::size_t n_pairs = PairCoef::pair_count(in.pairs.n);
    for (int g = 0; g < count; ++g) {
        reset(scratch[g]);
        scratch[g].walk = start_walk(in.pairs, position_of[g]);
        if (overall.in) reset(overall.scratch[g]);
    }
    // Tiles of consecutive pairs: each arrangement walks the tile's pairs once, then every
    // block of four slots of every analysis of every arrangement passes over them in order,
    // so a tile's coefficients are read from memory once for all the arrangements.
    for (std::size_t k0 = 0; k0 < n_pairs; k0 += std::size_t(PairCoef::kTile)) {
        const int m = int(std::min<std::size_t>(std::size_t(PairCoef::kTile), n_pairs - k0));
        const std::size_t tile = k0 / std::size_t(PairCoef::kTile);
        if (tile % kPollTiles == kPollTiles - 1 && stop_asked(in.stop)) return;
        if (k0 + std::size_t(PairCoef::kTile) < n_pairs) {
            prefetch_tile<Kernels>(in.coef, tile + 1);
            if (overall.in) prefetch_tile<Kernels>(overall.in->coef, tile + 1);
        }
        for (int g = 0; g < count; ++g) {
            MoranScratch& s = scratch[g];
            MoranScratch* const o = overall.in ? &overall.scratch[g] : nullptr;
            if (!by_type) {
                fill_tile_plain(m, s, s);
            } else {
                fill_tile_by_type<Kernels>(in, tile, m, s, o);
            }
            add_tile<Kernels>(in, tile, m, s, s);
            if (o) add_tile<Kernels>(*overall.in, tile, m, s, *o);   // the same pairs' classes and terms
        }
    }
    for (int g = 0; g < count; ++g) {
        finish_arrangement(in, scratch[g], moran[g]);
        if (overall.in) finish_arrangement(*overall.in, overall.scratch[g], moran[g]);
    }
}

}   // namespace

void moran_of_arrangements(const KernelInput& in, const Arrangement* position_of, int count,
                           MoranScratch* scratch, std::vector<FMatrix>* moran, OverallSweep overall) {
#if VARISP_X86
    if (avx2_kernels()) {
        arrangements_by_tiles<Avx2Kernels>(in, position_of, count, scratch, moran, overall);
        return;
    }
#endif
    arrangements_by_tiles<PortableKernels>(in, position_of, count, scratch, moran, overall);
}

void moran_of_arrangement(const KernelInput& in, Arrangement position_of, MoranScratch& s,
                          std::vector<FMatrix>& moran) {
    moran_of_arrangements(in, &position_of, 1, &s, &moran);
}

void class_one_of_arrangement(const KernelInput& in, Arrangement position_of, MoranScratch& s,
                              std::vector<FMatrix>& moran) {
    reset(s);
    const PairCoef& coef = in.coef;
    const int n_rows = coef.n_rows();
    s.walk = start_walk(in.pairs, position_of);
    std::size_t k = 0;
    walk_pairs(
        s.walk, int(PairCoef::pair_count(in.pairs.n)), [&](int, int i, int j, std::uint8_t c, float, float) {
            if (c == 1) {
                const unsigned bits = analysis_bits(in.design.by_type, in.design.set[i], in.design.set[j]);
                for (int a = 0; a < s.nanalyses; ++a) {
                    if ((bits & (1u << a)) == 0) continue;
                    float* sums = s.sums[std::size_t(a)].data();      // class 1 only: slots 0..n_rows-1
                    int* counts = s.missing[std::size_t(a)].data();   // here: pairs with a coefficient
                    for (int slot = 0; slot < n_rows; ++slot) {
                        const float p = coef.in_slot(k, slot);
                        if (is_missing(p)) continue;
                        sums[slot] += p;   // float, pair order
                        ++counts[slot];
                    }
                }
            }
            ++k;
        });
    for (int a = 0; a < s.nanalyses; ++a) {
        for (int slot = 0; slot < n_rows; ++slot) {
            const int count = s.missing[std::size_t(a)][std::size_t(slot)];
            moran[std::size_t(a)][coef.row_in_slot(slot)][1] =
                moran_of(double(s.sums[std::size_t(a)][std::size_t(slot)]), double(count));
        }
    }
}

}   // namespace varisp
