// The fast permutation engine against the straightforward one on random data sets: every
// stored permuted statistic bit for bit, the console text, the generator state, and the
// observed statistics; and one thread against two.
#include <gtest/gtest.h>

#include <unistd.h>

#include <bit>
#include <cstdio>
#include <random>
#include <sstream>

#include "driver/permute.h"
#include "driver/run.h"
#include "numeric/message.h"
#include "numeric/random.h"
#include "stats/moran.h"
#include "stats/moran_fast.h"
#include "support.h"

namespace varisp {
namespace {

struct Options {
    bool by_type;
    int nperm;
};

// A random data file: shared and unshared locations, one or two names, missing values,
// constant variables, bounds or equal-count classes.
std::string random_data_file(std::mt19937& gen, bool& two_names) {
    // Every choice comes from the one generator, so adding or removing a draw changes all the
    // files that follow.
    std::uniform_int_distribution<int> nind_d(4, 45), nvar_d(1, 5), pick(0, 99);
    const int n = nind_d(gen), nvar = nvar_d(gen);
    const bool shared = pick(gen) < 60;
    two_names = pick(gen) < 60;
    std::ostringstream out;
    out << n << '\t' << nvar << "\t-9";
    for (int k = 0; k < nvar; ++k) out << "\tv" << k;
    out << '\n';
    // Half the files on a 0.35 grid with bounds on the grid: pair distances equal to a
    // bound in double whose float rounding lies above or below it.
    const double step = pick(gen) < 50 ? 1.0 : 0.35;
    const int mode = pick(gen) % 4;
    if (mode == 0) {
        out << "0\n";
    } else if (mode == 1) {
        out << -(1 + pick(gen) % 4) << '\n';
    } else {
        const int nb = 1 + pick(gen) % 5;
        out << nb;
        // A negative first bound makes the same-location code matter: a pair at distance 0
        // outside a run is then not in class 1.
        const int first = pick(gen) % 4;
        // Bounds start at 0, -1 or, half the time, 2, and rise by one to six steps, so they
        // strictly increase. With step 0.35 the second could be 2 + 3 * 0.35 = 3.05.
        double b = first == 0 ? 0.0 : first == 1 ? -1.0 : 2.0;
        for (int c = 0; c < nb; ++c, b += (1 + pick(gen) % 6) * step) out << '\t' << b;
        out << '\n';
    }
    int x = 0, y = 0;
    std::vector<bool> constant(static_cast<std::size_t>(nvar)), gaps(static_cast<std::size_t>(nvar));
    for (int k = 0; k < nvar; ++k) constant[std::size_t(k)] = pick(gen) < 15;
    for (int k = 0; k < nvar; ++k) gaps[std::size_t(k)] = pick(gen) < 50;   // else complete
    for (int i = 0; i < n; ++i) {
        // In a shared file 45 in 100 individuals keep the previous place, so they form runs in
        // file order. Fresh draws on the 12 by 12 grid can also hit an earlier place, which gives
        // equal locations outside a run.
        if (i == 0 || !shared || pick(gen) < 55) x = pick(gen) % 12, y = pick(gen) % 12;   // grid points: ties
        // The first individual is always A, but a file meant to have two names can still end up
        // with only one; the test checks for that.
        const bool type_a = !two_names || i == 0 || pick(gen) < 50;
        out << (type_a ? "A" : "B") << '\t' << x * step << '\t' << y * step;
        for (int k = 0; k < nvar; ++k) {
            // Tested before the constant case, so a constant variable can have gaps too. Other
            // values are quarters from -3 to 9.25 and never equal the missing code -9.
            if (gaps[std::size_t(k)] && pick(gen) < 10) out << "\t-9";
            else if (constant[std::size_t(k)]) out << "\t3.5";
            else out << '\t' << (pick(gen) % 50) / 4.0 - 3;
        }
        out << '\n';
    }
    out << "END\n";
    return out.str();
}

// Captures what is printed on standard output while it lives.
class CaptureStdout {
public:
    // Redirects the descriptor itself. The flush comes first so that text already buffered goes to
    // the real output and not into the capture.
    CaptureStdout() {
        std::fflush(stdout);
        saved_ = dup(1);
        file_ = std::tmpfile();
        dup2(fileno(file_), 1);
    }
    // Ends the capture as well as returning it: standard output is restored here and both handles
    // are closed, so call it exactly once per object.
    std::string text() {
        // Pushes the last captured text into the file before the descriptor is switched back.
        std::fflush(stdout);
        dup2(saved_, 1);
        close(saved_);
        std::string out;
        std::rewind(file_);
        // An int, so that EOF differs from every byte value.
        for (int ch; (ch = std::fgetc(file_)) != EOF;) out.push_back(char(ch));
        std::fclose(file_);
        return out;
    }

private:
    int saved_ = -1;
    std::FILE* file_ = nullptr;
};

// What two engines must agree on. permstat is indexed by analysis, row, column and permutation
// from 1.
struct Outcome {
    std::vector<F3Tensor> permstat;
    std::string console;
    std::int32_t ranstate;
};

// The order matters: reading sets ntypes from the file, the -2 that asks for analysis by type
// replaces it, and only then are the observed statistics computed. With fast_observed false,
// moranbyclass then writes its own results to r.moran.
void prepare(Run& r, const std::string& path, const Options& o, bool fast_observed) {
    r.inputfile = path;
    read_and_prepare(r);
    if (o.by_type) r.ntypes = -2;
    r.nperm = o.nperm;
    analyse_observed(r);
    if (!fast_observed) {   // the straightforward observed statistics
        moranbyclass(r.nind, r.nvar, kMissingCode, r.nclass, r.maxdist, r.dist, r.xcoord, r.ycoord,
                     r.moran, r.paircoef, r.ntypes, r.indtype);
    }
}

// Zero threads selects the straightforward engine, which also gets the straightforward observed
// statistics; any other count goes to the fast one.
Outcome run_engine(const std::string& path, const Options& o, int engine_threads) {
    Run r;
    prepare(r, path, o, engine_threads > 0);
    Outcome out;
    out.permstat = make_permstat(r);
    // The table lives outside the Run, so without this reset an engine would start from what the
    // previous run left and the draws would differ.
    reset_generator_table();
    r.ranstate = -4711;
    // Starts after the preparation, so only what the engine itself prints is compared.
    CaptureStdout capture;
    if (engine_threads == 0) permute_reference(r, out.permstat);
    else permute_fast_with(r, out.permstat, engine_threads);
    out.console = capture.text();
    out.ranstate = r.ranstate;
    return out;
}

// Comparing bit patterns tells 0 from -0 and lets identical NaNs match, which == on floats would
// not.
std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }

TEST(FastEngine, BitIdenticalToTheStraightforwardEngineOnRandomData) {
    std::mt19937 gen(20261216);
    int compared = 0, grouped = 0, typed = 0;
    for (int trial = 0; trial < 60; ++trial) {
        test::ScratchDir dir;
        bool two_names = false;
        const std::string path = dir.write("data.txt", random_data_file(gen, two_names));
        varisp::Run probe;
        probe.inputfile = path;
        try {
            read_and_prepare(probe);
        } catch (const FatalError&) {
            continue;   // e.g. more equal-count classes than pairs: nothing to permute
        }
        // Analysis by type needs two names with at least two individuals each.
        const bool by_type = two_names && probe.ntypes == 2 && probe.typecount[1] > 1 && probe.typecount[2] > 1;
        // Gives 40 to 69 permutations.
        const Options o{by_type, 40 + int(gen() % 30)};
        // A failure prints the whole data file, enough to rebuild the case.
        SCOPED_TRACE(test::read_file(path));

        // Observed statistics: fast path against moranbyclass.
        varisp::Run slow, fast;
        prepare(slow, path, o, false);
        prepare(fast, path, o, true);
        // By type the analyses start at 1, otherwise the only one is 0.
        for (int a = by_type ? 1 : 0; a < slow.nanalyses; ++a) {
            for (int k = slow.kfirst; k < slow.nvar; ++k) {
                for (int c = -7; c <= slow.nclass; ++c) {
                    // Statistics sit in columns -7 to -4 and from 1 up; the columns between are
                    // not compared.
                    if (c > -4 && c < 1) continue;
                    ASSERT_EQ(bits(slow.moran[std::size_t(a)][k][c]), bits(fast.moran[std::size_t(a)][k][c]))
                        << "observed a=" << a << " k=" << k << " c=" << c;
                }
            }
        }

        // The portable kernel (machines without AVX2) against the vector one.
        if (fast.nclass > 0) {
            // The reversed order is a real rearrangement, so a kernel that ignored who would give
            // different results.
            std::vector<int> who(std::size_t(fast.nind));
            for (int i = 0; i < fast.nind; ++i) who[std::size_t(i)] = fast.nind - 1 - i;
            // Each kernel has its own scratch and matrices, so neither can pass on what the other
            // left behind.
            MoranScratch s1 = make_moran_scratch(fast.nclass, fast.paircoef, fast.nanalyses);
            MoranScratch s2 = make_moran_scratch(fast.nclass, fast.paircoef, fast.nanalyses);
            std::vector<FMatrix> m1, m2;
            for (int a = 0; a < fast.nanalyses; ++a) {
                m1.push_back(matrix(fast.kfirst, fast.nvar - 1, -7, fast.nclass + 2));
                m2.push_back(matrix(fast.kfirst, fast.nvar - 1, -7, fast.nclass + 2));
            }
            moran_of_arrangement(fast.pairs, fast.paircoef, who.data(), fast.indtype, by_type, fast.nclass,
                                 kMissingCode, s1, m1);
            moran_of_arrangement_portable(fast.pairs, fast.paircoef, who.data(), fast.indtype, by_type,
                                          fast.nclass, kMissingCode, s2, m2);
            for (int a = by_type ? 1 : 0; a < fast.nanalyses; ++a) {
                for (int k = fast.kfirst; k < fast.nvar; ++k) {
                    for (int c = -7; c <= fast.nclass; ++c) {
                        if (c > -4 && c < 1) continue;
                        ASSERT_EQ(bits(m1[std::size_t(a)][k][c]), bits(m2[std::size_t(a)][k][c]))
                            << "portable a=" << a << " k=" << k << " c=" << c;
                    }
                }
            }
        }

        // One reference run serves both thread counts; matching it bit for bit also makes one and
        // two threads match each other.
        const Outcome ref = run_engine(path, o, 0);
        for (int threads : {1, 2}) {
            const Outcome got = run_engine(path, o, threads);
            EXPECT_EQ(got.console, ref.console);
            EXPECT_EQ(got.ranstate, ref.ranstate);
            for (int a = by_type ? 1 : 0; a < slow.nanalyses; ++a) {
                for (int k = slow.kfirst; k < slow.nvar; ++k) {
                    for (int c = -7; c <= slow.nclass; ++c) {
                        if (c > -4 && c < 1) continue;
                        for (int p = 1; p <= o.nperm; ++p) {
                            ASSERT_EQ(bits(ref.permstat[std::size_t(a)][k][c][p]), bits(got.permstat[std::size_t(a)][k][c][p]))
                                << "threads=" << threads << " a=" << a << " k=" << k << " c=" << c << " p=" << p;
                        }
                    }
                }
            }
        }
        ++compared;
        // Fewer locations than individuals means that some are shared.
        grouped += slow.nloc[0] < slow.nind;
        typed += by_type;
    }
    // Guards against a test that passes because most files were skipped, or because few had shared
    // locations or two usable types.
    EXPECT_GE(compared, 30);
    EXPECT_GE(grouped, 10);
    EXPECT_GE(typed, 5);
}

}  // namespace
}  // namespace varisp
