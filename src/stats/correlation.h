// Correlation coefficients between variables: global, and intraclass over location groups.
#pragma once

#include "numeric/offset_array.h"

namespace varisp {

// corrcoef[1][i][j]: global coefficients (missval when no individual has both values or
// the coefficient is undefined). When nloc0 < nind: corrcoef[0][-1][v] the intraclass
// coefficient of variable v (-2.0 when undefined), corrcoef[0][i][j] the intraclass
// coefficient between variables (missval when undefined).
void correlationcoefficients(int nind, int nvar, const DVector& xcoord, const DVector& ycoord,
                             int nloc0, float missval, const FMatrix& values,
                             const F3Tensor& corrcoef);

}  // namespace varisp
