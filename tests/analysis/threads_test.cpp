// The threads a run asks for are the threads every pass takes: the class pass, the two passes
// of the equal-count selection, the observed passes and the permutations of either engine.
// Counted as the threads the library starts (threads_started_here), not timed.
#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include <algorithm>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "console/cli.h"
#include "numeric/parallel.h"
#include "varisp.h"

namespace varisp {
namespace {

// n individuals scattered on a square (pairs of them at one place when `shared`), one
// variable with a missing value in about one individual of twenty.
Columns scattered(int n, bool shared) {
    Columns c;
    std::mt19937 gen(17);
    std::uniform_real_distribution<double> coord(0.0, 1000.0), value(0.0, 50.0), u(0.0, 1.0);
    c.variables = {"v"};
    c.values.resize(1);
    c.missing.resize(1);
    for (int i = 0; i < n; ++i) {
        if (!shared || i % 2 == 0) c.x.push_back(coord(gen)), c.y.push_back(coord(gen));
        if (shared && i % 2 == 1) c.x.push_back(c.x.back()), c.y.push_back(c.y.back());
        c.values[0].push_back(value(gen));
        c.missing[0].push_back(u(gen) < 0.05 ? 1 : 0);
    }
    return c;
}

// The threads a call of f started besides the calling thread.
template <class F>
long threads_started_by(F&& f) {
    const long before = threads_started_here();
    f();
    return threads_started_here() - before;
}

const ClassDefinition kBounds{{50.0, 150.0, 400.0}, std::nullopt, true};

// The threads that `threads` asked for give, on this machine (capped at its hardware threads).
int granted(int threads) { return std::min(threads, hardware_threads()); }

// Beyond the file reader's limit the class pass runs in pieces of rows on the threads; an
// equal-count definition adds the two passes of its selection. Each pass starts every thread
// it was given but the calling one, and not one more.
TEST(Threads, EveryPassOfTheClassesTakesTheThreadsAskedFor) {
    const DatasetPtr data = make_dataset(scattered(kMaxIndividuals + 1, false));
    struct Case {
        const char* name;
        ClassDefinition definition;
        int passes;
    };
    const Case cases[] = {
        {"bounds", kBounds, 1},
        {"equal counts", ClassDefinition{{}, 8, true}, 3},
    };
    for (const Case& c : cases) {
        for (const int threads : {1, 2}) {
            SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
            const long started =
                threads_started_by([&] { (void)make_classes(*data, c.definition, nullptr, {}, threads); });
            EXPECT_EQ(started, long(c.passes) * (granted(threads) - 1));
        }
    }
}

// A whole run on one thread starts none, whichever engine and scheme; on two it does start
// some (so the count sees the passes it is meant to watch).
TEST(Threads, ARunOnOneThreadStartsNone) {
    struct Case {
        const char* name;
        int n;
        Engine engine;
    };
    const Case cases[] = {
        {"specified engine", 400, Engine::specified},
        {"large engine", 4001, Engine::large},
    };
    for (const Case& c : cases) {
        const DatasetPtr data = make_dataset(scattered(c.n, true));
        for (const int threads : {1, 2}) {
            SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
            Options options;
            options.permutations = 40;
            options.seed = 5;
            options.engine = c.engine;
            options.threads = threads;
            const long started = threads_started_by([&] {
                const ClassesPtr classes = make_classes(*data, kBounds, nullptr, {}, threads);
                (void)analyse(*data, *classes, options);
            });
            if (granted(threads) == 1) {
                EXPECT_EQ(started, 0);
            } else {
                EXPECT_GT(started, 0);
            }
        }
    }
}

// make_classes refuses a number of threads below 1 as analyse() does.
TEST(Threads, MakeClassesRefusesNoThreads) {
    const DatasetPtr data = make_dataset(scattered(50, false));
    try {
        (void)make_classes(*data, ClassDefinition{}, nullptr, {}, 0);
        FAIL() << "no ArgumentError";
    } catch (const ArgumentError& error) {
        EXPECT_EQ(error.argument(), "threads");
        EXPECT_EQ(error.message_for(command_line_words()),
                  "--threads: '0' is not a number of threads from 1 on");
    }
}

}   // namespace
}   // namespace varisp
