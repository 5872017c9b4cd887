// The engine of a run, chosen once: one value that picks the observed pass and the permutation
// tests that go together (the tests read the tables that their own observed pass made).
#pragma once

#include "engines/observation.h"
#include "engines/permute.h"
#include "input/dataset.h"
#include "numeric/pass_progress.h"
#include "spatial/classes.h"
#include "varisp.h"

namespace varisp {

// What an engine's observed pass takes.
struct ObservationJob {
    const Dataset& data;
    const ClassTable& classes;
    bool by_type = false;   // analyses within and between the two types (the specified engine's)
    int threads = 1;        // >= 1; the results do not depend on it
    bool extra = false;     // the statistics beyond the report
    PassTick tick;          // the passes' progress hook and the run's stop poll
};

struct RunEngine {
    Engine name;   // as run.tsv records it: specified or large
    Observation (*observe)(const ObservationJob& job);
    PermutationEngine permute;
};

// The specified engine; the same in its literal form (the oracle of the tests, the baseline of
// the benchmarks: the same bits, slowly); the large engine.
extern const RunEngine kSpecifiedEngine, kLiteralEngine, kLargeEngine;

// The engine of a run of the data: the one asked for, or on its own (Engine::automatic) the
// specified engine up to kMaxIndividuals individuals and the large engine beyond.
const RunEngine& engine_for(const Dataset& data, Engine asked);

}   // namespace varisp
