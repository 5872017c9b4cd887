// The specified engine against its literal form on random data sets: every
// stored permuted statistic (Geary's c too) bit for bit, the console text, the generator state, and the
// observed statistics; and one thread against two.
#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include <unistd.h>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "analysis/analysis.h"
#include "console/console.h"
#include "engines/specified/moran_kernel.h"
#include "engines/specified/moran_literal.h"
#include "engines/specified/specified.h"
#include "numeric/message.h"
#include "numeric/random.h"
#include "stats/moran.h"
#include "support.h"

namespace varisp {
namespace {

// A random data file: shared and unshared locations, one or two names, missing values,
// constant variables, bounds or equal-count classes.
std::string random_data_file(std::mt19937& gen, bool& two_names, Distance kind) {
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
        double b = first == 0 ? 0.0 : first == 1 ? -1.0 : 2.0;
        // Great-circle distances between grid points one degree apart are about 111 km.
        const double unit = kind == Distance::great_circle ? 111.0 : 1.0;
        for (int c = 0; c < nb; ++c, b += (1 + pick(gen) % 6) * step) out << '\t' << b * unit;
        out << '\n';
    }
    // Some files put every individual of type B at one location, at the end of the file:
    // one group of that type, which the group permutations never move.
    const bool b_at_one_place = two_names && pick(gen) < 25;
    const int first_b = b_at_one_place ? n - std::max(2, n / 3) : n;
    int x = 0, y = 0;
    std::vector<bool> constant(static_cast<std::size_t>(nvar)), gaps(static_cast<std::size_t>(nvar));
    for (int k = 0; k < nvar; ++k) constant[std::size_t(k)] = pick(gen) < 15;
    for (int k = 0; k < nvar; ++k) gaps[std::size_t(k)] = pick(gen) < 50;   // else complete
    for (int i = 0; i < n; ++i) {
        if (i == 0 || !shared || pick(gen) < 55)
            x = pick(gen) % 12, y = pick(gen) % 12;   // grid points: ties
        bool type_a = !two_names || i == 0 || pick(gen) < 50;
        if (b_at_one_place) {
            type_a = i < first_b;
            if (!type_a) x = y = 13;
        }
        out << (type_a ? "A" : "B") << '\t' << x * step << '\t' << y * step;
        for (int k = 0; k < nvar; ++k) {
            if (gaps[std::size_t(k)] && pick(gen) < 10)
                out << "\t-9";
            else if (constant[std::size_t(k)])
                out << "\t3.5";
            else
                out << '\t' << (pick(gen) % 50) / 4.0 - 3;
        }
        out << '\n';
    }
    out << "END\n";
    return out.str();
}

// Captures what is printed on standard output while it lives.
class CaptureStdout {
public:
    CaptureStdout() {
        std::fflush(stdout);
        saved_ = dup(1);
        file_ = std::tmpfile();
        dup2(fileno(file_), 1);
    }
    std::string text() {
        std::fflush(stdout);
        dup2(saved_, 1);
        close(saved_);
        std::string out;
        std::rewind(file_);
        for (int ch; (ch = std::fgetc(file_)) != EOF;) out.push_back(char(ch));
        std::fclose(file_);
        return out;
    }

private:
    int saved_ = -1;
    std::FILE* file_ = nullptr;
};

// A data file read, classed and analysed, as a run does before its tests.
struct Prepared {
    Dataset data;
    ClassTable classes;
    Observation observation;
    const Observed& observed = observation.observed;
    const SpecifiedTables& tables = specified_tables(*observation.tables);
    Prepared(const std::string& path, bool by_type, Distance kind)
        : data(read_datafile(path, kind)),
          classes(distanceclasses(data)),
          observation(analyse_observed(data, classes, by_type, 1, true)) {}
};

struct Outcome {
    PermutedStatistics permstat;
    std::string console;
    Generator generator;
};

Outcome run_engine(const Prepared& pr, int nperm, PermutationEngine engine, int threads) {
    const PermutationJob job{pr.data, pr.classes, pr.observed, pr.tables, nperm, threads};
    Outcome out;
    out.generator = seeded_generator(4711);
    CaptureStdout capture;
    out.permstat = engine(job, out.generator, console_progress(nperm));
    out.console = capture.text();
    return out;
}

std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }

// Every computed statistic (analysis, row, tested column) of two sources, bit for bit.
using CellOf = std::function<float(int a, int k, int c)>;
testing::AssertionResult same_statistics(const Prepared& pr, const CellOf& expected, const CellOf& actual) {
    const Design& design = pr.observed.design;
    for (int a = first_analysis(design); a < design.nanalyses; ++a) {
        for (int k = pr.data.kfirst(); k < pr.data.nvar; ++k) {
            for (int c = kFirstColumn; c <= pr.classes.nclass; ++c) {
                if (!is_statistic_column(c)) continue;
                if (bits(expected(a, k, c)) != bits(actual(a, k, c))) {
                    return testing::AssertionFailure() << "a=" << a << " k=" << k << " c=" << c << ": "
                                                       << expected(a, k, c) << " vs " << actual(a, k, c);
                }
            }
        }
    }
    return testing::AssertionSuccess();
}

CellOf cells(const std::vector<FMatrix>& moran) {
    return [&moran](int a, int k, int c) { return moran[std::size_t(a)][k][c]; };
}

// Asks the dispatch for the portable kernels (VARISP_KERNEL=portable) while it lives.
class PortableKernels {
public:
    explicit PortableKernels(bool on) : on_(on) {
        if (on_) setenv("VARISP_KERNEL", "portable", 1);
    }
    ~PortableKernels() {
        if (on_) unsetenv("VARISP_KERNEL");
    }

private:
    bool on_;
};

struct Case {
    int threads;
    bool portable;
};

TEST(SpecifiedEngine, BitIdenticalToItsLiteralFormOnRandomData) {
    std::mt19937 gen(20261216);
    int compared = 0, grouped = 0, typed = 0, typed_one_place = 0, great_circle = 0;
    for (int trial = 0; trial < 60; ++trial) {
        test::ScratchDir dir;
        bool two_names = false;
        // A third of the files read as longitudes and latitudes (great-circle distances in km).
        const Distance kind = trial % 3 == 2 ? Distance::great_circle : Distance::euclidean;
        const std::string path = dir.write("data.txt", random_data_file(gen, two_names, kind));
        Dataset probe;
        try {
            probe = read_datafile(path, kind);
            (void)distanceclasses(probe);
        } catch (const FatalError&) {
            continue;   // e.g. more equal-count classes than pairs: nothing to permute
        }
        const bool by_type = two_names && probe.types_can_be_analysed();
        const int nperm = 40 + int(gen() % 30);
        SCOPED_TRACE(test::read_file(path));
        const Prepared pr(path, by_type, kind);

        // Observed statistics: the kernel against moranbyclass.
        std::vector<FMatrix> slow = make_moran(pr.data.nvar, pr.classes.nclass, pr.observed.design.nanalyses);
        moranbyclass(pr.data.xcoord, pr.data.ycoord, pr.classes, pr.tables.paircoef, pr.observed.design,
                     slow);
        if (by_type) {   // the analysis over all individuals, on its own coefficients
            ASSERT_TRUE(pr.observed.design.overall);
            moranbyclass(pr.data.xcoord, pr.data.ycoord, pr.classes, pr.tables.overall_paircoef,
                         pr.tables.overall_design, slow);
        }
        ASSERT_TRUE(same_statistics(pr, cells(slow), cells(pr.observed.moran))) << "observed";
        if (by_type) {   // ... which is the run without types' own, Geary's c too
            const Prepared untyped(path, false, kind);
            const auto overall_only = [&](const std::vector<FMatrix>& moran) {
                return CellOf([&moran](int a, int k, int c) { return a == 0 ? moran[0][k][c] : 0.0f; });
            };
            ASSERT_TRUE(
                same_statistics(pr, overall_only(untyped.observed.moran), overall_only(pr.observed.moran)))
                << "the overall analysis by type";
            ASSERT_EQ(pr.observed.has_geary, untyped.observed.has_geary);
            for (int k = 0; k < pr.data.nvar && pr.observed.has_geary; ++k) {
                for (int c = 1; c <= pr.classes.nclass; ++c)
                    ASSERT_EQ(bits(pr.observed.geary[k][c]), bits(untyped.observed.geary[k][c]))
                        << k << " " << c;
            }
        }

        // The coefficients computed on two threads: the same bits as on one.
        {
            const Observation two = analyse_observed(pr.data, pr.classes, by_type, 2);
            const PairCoef &one_coef = pr.tables.paircoef, &two_coef = specified_tables(*two.tables).paircoef;
            ASSERT_EQ(two_coef.complete_rows(), one_coef.complete_rows());
            for (std::size_t k = 0; k < PairCoef::pair_count(pr.data.nind); ++k) {
                for (int slot = 0; slot < one_coef.stride(); ++slot)
                    ASSERT_EQ(bits(two_coef.in_slot(k, slot)), bits(one_coef.in_slot(k, slot)))
                        << k << " " << slot;
            }
        }

        // The per-pair path against the tiled kernels.
        if (pr.classes.nclass > 0) {
            std::vector<int> who(std::size_t(pr.data.nind));
            for (int i = 0; i < pr.data.nind; ++i) who[std::size_t(i)] = pr.data.nind - 1 - i;
            const KernelInput in = kernel_input(pr.observed, pr.tables, pr.classes.nclass);
            MoranScratch s1 = make_moran_scratch(in), s2 = make_moran_scratch(in);
            std::vector<FMatrix> m1 =
                make_moran(pr.data.nvar, pr.classes.nclass, pr.observed.design.nanalyses);
            std::vector<FMatrix> m2 =
                make_moran(pr.data.nvar, pr.classes.nclass, pr.observed.design.nanalyses);
            moran_of_arrangement(in, who.data(), s1, m1);
            moran_of_arrangement_portable(in, who.data(), s2, m2);
            ASSERT_TRUE(same_statistics(pr, cells(m1), cells(m2))) << "portable";
        }

        const Outcome ref = run_engine(pr, nperm, permute_literal, 1);
        for (const Case c : {Case{1, false}, Case{2, false}, Case{1, true}, Case{2, true}}) {
            SCOPED_TRACE(std::to_string(c.threads) +
                         (c.portable ? " threads, portable kernels" : " threads"));
            const PortableKernels kernels(c.portable);
            const Outcome got = run_engine(pr, nperm, permute_specified, c.threads);
            EXPECT_EQ(got.console, ref.console);
            EXPECT_EQ(got.generator.ranstate, ref.generator.ranstate);
            EXPECT_EQ(got.generator.ranlast, ref.generator.ranlast);
            for (int p = 1; p <= nperm; ++p) {
                const auto permuted = [p](const Outcome& o) {
                    return CellOf(
                        [&o, p](int a, int k, int c) { return o.permstat.moran[std::size_t(a)][k][c][p]; });
                };
                ASSERT_TRUE(same_statistics(pr, permuted(ref), permuted(got))) << "permutation " << p;
                if (!pr.observed.has_geary) continue;
                for (int k = 0; k < pr.data.nvar; ++k) {
                    for (int c = 1; c <= pr.classes.nclass; ++c) {
                        ASSERT_EQ(bits(ref.permstat.geary[k][c][p]), bits(got.permstat.geary[k][c][p]))
                            << "Geary's c, permutation " << p << " k=" << k << " c=" << c;
                    }
                }
            }
        }
        ++compared;
        grouped += pr.data.nloc < pr.data.nind;
        typed += by_type;
        great_circle += kind == Distance::great_circle;
        typed_one_place += by_type && locationgroups(pr.data, true).nloc[2] == 1;
    }
    EXPECT_GE(compared, 30);
    EXPECT_GE(grouped, 10);
    EXPECT_GE(typed, 5);
    EXPECT_GE(typed_one_place, 2);
    EXPECT_GE(great_circle, 10);
}

// Progress on one and two threads: told in order, with no gap, on the calling thread; a
// stop asked for at permutation 37 ends the tests with RunStopped, and an exception thrown
// by the front end's progress comes out of the engine (not out of a worker thread). On one
// thread the stop comes after the group holding 37; on two, the other thread may already
// have evaluated every group of so small a data set, so only the order is checked there.
TEST(SpecifiedEngine, ProgressInOrderOnTheCallingThreadAndStops) {
    const Prepared pr(std::string(VARISP_TEST_DATA) + "/mixed.txt", false, Distance::euclidean);
    const std::thread::id caller = std::this_thread::get_id();
    struct Case {
        int threads;
        bool stop;   // else throws
    };
    for (const Case c : {Case{1, true}, Case{1, false}, Case{2, true}, Case{2, false}}) {
        SCOPED_TRACE(std::to_string(c.threads) + (c.stop ? " stop" : " throw"));
        const PermutationJob job{pr.data, pr.classes, pr.observed, pr.tables, 400, c.threads};
        std::vector<int> told;
        bool other_thread = false;
        Progress progress;
        progress.done = [&](int p) {
            told.push_back(p);
            other_thread = other_thread || std::this_thread::get_id() != caller;
            if (p == 37 && !c.stop) throw std::invalid_argument("from the front end");
            return p < 37;
        };
        Generator ranstate = seeded_generator(4711);
        if (c.stop) {
            EXPECT_THROW(permute_specified(job, ranstate, progress), RunStopped);
        } else {
            EXPECT_THROW(permute_specified(job, ranstate, progress), std::invalid_argument);
        }
        EXPECT_FALSE(other_thread);
        ASSERT_GE(told.size(), 37u);
        if (c.threads == 1) {
            EXPECT_LT(told.size(), 100u);   // stopped soon after 37
        }
        for (std::size_t k = 0; k < told.size(); ++k) ASSERT_EQ(told[k], int(k) + 1);
    }
}

}   // namespace
}   // namespace varisp
