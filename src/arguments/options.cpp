// The options of a run by themselves: their names, ranges and words.
#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include <random>
#include <string>

#include "numeric/random.h"
#include "varisp.h"

namespace varisp {

const char* engine_name(Engine engine) {
    switch (engine) {
        case Engine::specified:
            return "specified";
        case Engine::large:
            return "large";
        default:
            return "auto";
    }
}

const char* seed_source_name(SeedSource source) {
    switch (source) {
        case SeedSource::clock:
            return "clock";
        case SeedSource::random:
            return "random";
        case SeedSource::r:
            return "r";
        case SeedSource::python:
            return "python";
        default:
            return "option";
    }
}

int permutations_from_answer(int answer) {
    return answer >= kMinPermutations && answer <= kMaxPermutations ? answer : 0;
}

int clock_seed() { return clockseed(); }

int random_seed() {
    std::random_device source;
    return std::uniform_int_distribution<int>(1, kMaxSeed)(source);
}

void check_options(const Options& options) {
    const int nperm = options.permutations;
    if (nperm != 0 && (nperm < kMinPermutations || nperm > kMaxPermutations)) {
        throw ArgumentError("permutations", std::to_string(nperm), "is not 0 or a number from 40 to 10000");
    }
    if (options.seed && (*options.seed < 1 || *options.seed > kMaxSeed)) {
        throw ArgumentError("seed", std::to_string(*options.seed), "is not a number from 1 to 2147483646");
    }
    if (options.threads && *options.threads < 1) {
        throw ArgumentError("threads", std::to_string(*options.threads),
                            "is not a number of threads from 1 on");
    }
}

}   // namespace varisp
