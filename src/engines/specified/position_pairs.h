// What a pair of positions contributes wherever two individuals stand: float distance,
// float log distance and distance class. Positions never change during the permutation
// tests, only who stands where, so these are computed once per run.
#pragma once

#include <cstdint>
#include <memory>

#include "input/dataset.h"
#include "spatial/classes.h"

namespace varisp {

struct PositionPairs {
    int n = 0;   // positions: those of the individuals as read
    // [2 (p * n + q)]: float(pair distance), then float(ln distance) (0 where the distance is
    // 0), side by side so that one random access fetches both; symmetric.
    LargeBlock<float> dist_log;
    LargeBlock<std::uint8_t> cls;   // [p * n + q]: class of the double distance among the bounds
    const float* dist_log_row(int p) const { return dist_log.get() + 2 * std::size_t(p) * std::size_t(n); }
    const std::uint8_t* cls_row(int p) const { return cls.get() + std::size_t(p) * std::size_t(n); }
};

// Builds the tables for the positions of the individuals as read and classes 1..nclass
// (nclass >= 1). The class is the one a pair gets when it is not inside a same-location run:
// the smallest c with d <= maxdist[c] for the double distance d (the class table's rule),
// else nclass.
// stop, when given, is polled row by row: when it says stop the table is not to be used.
PositionPairs make_position_pairs(const Dataset& data, const ClassTable& classes, StopPoll* stop = nullptr);

}   // namespace varisp
