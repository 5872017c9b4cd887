/*
 * Adapts the two observed passes to one signature, ties each to the permutation tests that read
 * its tables, and picks an engine by request or data size.
 */
#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include "engines/engine.h"

#include "engines/large/large.h"
#include "engines/specified/specified.h"

namespace varisp {

namespace {

Observation observe_specified(const ObservationJob& job) {
    // Only the stop poll is passed on, not the progress hook.
    return analyse_observed(job.data, job.classes, job.by_type, job.threads, job.extra, job.tick.stop);
}

Observation observe_large(const ObservationJob& job) {
    // job.by_type is not passed on: this pass covers all individuals alone.
    return analyse_observed_large(job.data, job.classes, job.threads, job.extra, job.tick);
}

}   // namespace

const RunEngine kSpecifiedEngine{Engine::specified, observe_specified, permute_specified};
const RunEngine kLiteralEngine{Engine::specified, observe_specified, permute_literal};
const RunEngine kLargeEngine{Engine::large, observe_large, permute_large};

const RunEngine& engine_for(const Dataset& data, Engine asked) {
    // Engine::specified, when asked for, holds at any size; automatic still picks it at exactly
    // kMaxIndividuals.
    const bool large = asked == Engine::large || (asked == Engine::automatic && data.nind > kMaxIndividuals);
    return large ? kLargeEngine : kSpecifiedEngine;
}

}   // namespace varisp
