/*
 * Replaces doubles by their square roots in place, with a plain loop where the build is not for
 * x86.
 */
#include "numeric/cpu.h"

#include <cmath>

#if VARISP_X86
#include <immintrin.h>
#endif

namespace varisp {

#if VARISP_X86
[[gnu::target("avx2")]] void sqrt_run_avx2(double* v, int span) {
    int j = 0;
    for (; j + 4 <= span; j += 4) _mm256_storeu_pd(v + j, _mm256_sqrt_pd(_mm256_loadu_pd(v + j)));
    // Leftovers: span 7 leaves three.
    for (; j < span; ++j) v[j] = std::sqrt(v[j]);
}
#else
void sqrt_run_avx2(double* v, int span) {
    for (int j = 0; j < span; ++j) v[j] = std::sqrt(v[j]);
}
#endif

}   // namespace varisp
