// Shell sort (increments 1, 4, 13, 40, ...) of a float vector indexed from 1.
#pragma once

namespace varisp {

// Sorts a[1..n] ascending in place; a[0] and a[n+1..] are not touched.
void shellsort(int n, float* a);

}   // namespace varisp
