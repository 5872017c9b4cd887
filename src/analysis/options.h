// The answers a run needs beyond its data file, once checked and resolved (threads counted,
// seed chosen, engine picked): what the run sequence works from.
#pragma once

#include "engines/engine.h"

namespace varisp {

struct RunSettings {
    int nperm = 0;                         // the tests run for kMinPermutations..kMaxPermutations, else none
    bool by_type = false;                  // analyses within and between the two types
    int matrixopt = 0;                     // 0 none, 1 the averages only, 2 every variable (other: as 2)
    int threads = 1;                       // >= 1
    bool extra = false;                    // the statistics beyond the report (Geary's c, analytic tests, sd)
    RunEngine engine = kSpecifiedEngine;   // engine_for's choice
    bool runs_tests() const;
};

}   // namespace varisp
