/*
 * Insertion sort over shrinking gaps, starting from the largest of 1, 4, 13, ... not above n: for
 * n = 10, gap 4, then gap 1.
 */
#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include "numeric/sort.h"

namespace varisp {

void shellsort(int n, float* a) {
    int h = 1;
    do {
        h = 3 * h + 1;
    } while (h <= n);
    do {
        h /= 3;
        for (int i = h + 1; i <= n; ++i) {
            const float v = a[i];
            int j = i;
            while (a[j - h] > v) {
                a[j] = a[j - h];
                j -= h;
                // Stops before a[j - h] would fall below a[1].
                if (j <= h) break;
            }
            a[j] = v;
        }
    } while (h > 1);
}

}   // namespace varisp
