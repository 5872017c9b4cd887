// What an engine's observed pass gives: the results that both engines give (the report and
// the tables read them), and the tables that only the engine's own tests read.
#pragma once

#include <memory>

#include "stats/observed.h"
#include "varisp.h"

namespace varisp {

// An engine's own tables, kept from its observed pass for its permutation tests: each engine
// derives its own (SpecifiedTables, LargeTables) and alone reads them.
struct EngineTables {
    virtual ~EngineTables() = default;
    virtual Engine engine() const = 0;   // the engine that made them
};

struct Observation {
    Observed observed;
    std::unique_ptr<const EngineTables> tables;
};

}   // namespace varisp
