// Correlation coefficients between variables: global, and intraclass over location groups.
#pragma once

#include "input/dataset.h"
#include "numeric/offset_array.h"
#include "numeric/stop_poll.h"

namespace varisp {

struct Correlations {
    // corrcoef[1][i][j]: global coefficients (missval when no individual has both values or
    // the coefficient is undefined). With intraclass (some location shared):
    // corrcoef[0][-1][v] the intraclass coefficient of variable v (kUndefinedIntraclass when
    // undefined), corrcoef[0][i][j] the intraclass coefficient between variables (missval
    // when undefined).
    F3Tensor corrcoef;
    // Whether each coefficient of corrcoef was computed (1) or is undefined (0): a computed
    // coefficient can equal the mark, so only this tells them apart.
    I3Tensor defined;
    bool intraclass = false;
};

// stop, when given, is polled for every pair of variables (RunStopped when it says so).
Correlations correlationcoefficients(const Dataset& data, StopPoll* stop = nullptr);

}   // namespace varisp
