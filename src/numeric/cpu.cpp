#include "numeric/fp_contract.h"   // first: no fused multiply-add below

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
    for (; j < span; ++j) v[j] = std::sqrt(v[j]);
}

namespace {

float log_of(float x) { return x > 0.0f ? float(std::log(double(x))) : 0.0f; }

// ln x of four positive normal floats, in double, within far less than 2^-40 relative:
// x = 2^e m with m in [sqrt(1/2), sqrt(2)), ln m = 2 atanh(s) = 2 s (1 + s^2/3 + s^4/5 + ...)
// with s = (m - 1)/(m + 1), |s| < 0.1716, summed to s^22 (the rest below 1e-18 relative).
// ok: the lanes that were positive normal floats.
[[gnu::target("avx2")]] __m256d ln_of_four(__m128 xf, __m128i& ok) {
    const __m128i bits = _mm_castps_si128(xf);
    const __m128i biased = _mm_srli_epi32(bits, 23);   // a negative float's sign makes it above 255
    ok = _mm_andnot_si128(_mm_cmpeq_epi32(biased, _mm_setzero_si128()),
                          _mm_cmplt_epi32(biased, _mm_set1_epi32(255)));
    __m128i mant = _mm_or_si128(_mm_and_si128(bits, _mm_set1_epi32(0x007FFFFF)), _mm_set1_epi32(0x3F800000));
    const __m128i high = _mm_cmpgt_epi32(mant, _mm_set1_epi32(0x3FB504F3));        // m > sqrt(2) as floats
    mant = _mm_sub_epi32(mant, _mm_and_si128(high, _mm_set1_epi32(0x00800000)));   // m / 2
    const __m128i e = _mm_sub_epi32(_mm_sub_epi32(biased, _mm_set1_epi32(127)), high);   // high: -1
    const __m256d m = _mm256_cvtps_pd(_mm_castsi128_ps(mant));
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d s = _mm256_div_pd(_mm256_sub_pd(m, one), _mm256_add_pd(m, one));
    const __m256d z = _mm256_mul_pd(s, s);
    __m256d p = _mm256_set1_pd(1.0 / 23.0);
    for (int k = 10; k >= 0; --k)
        p = _mm256_add_pd(_mm256_mul_pd(p, z), _mm256_set1_pd(1.0 / double(2 * k + 1)));
    const __m256d ln_m = _mm256_mul_pd(_mm256_add_pd(s, s), p);
    return _mm256_add_pd(_mm256_mul_pd(_mm256_cvtepi32_pd(e), _mm256_set1_pd(0.693147180559945309417)), ln_m);
}

}   // namespace

// A lane is sure when its value y and the bounds y -+ |y| 2^-40 round to the same float: the
// exact logarithm, within the bounds, then rounds to it too, and so does the C library's
// (within an ulp of a double of it). Other lanes, and zeros, subnormals and the rest, take
// the C library's.
[[gnu::target("avx2")]] void log_run_avx2(const float* x, float* out, int span) {
    int j = 0;
    for (; j + 4 <= span; j += 4) {
        __m128i ok;
        const __m256d y = ln_of_four(_mm_loadu_ps(x + j), ok);
        const __m256d margin =
            _mm256_andnot_pd(_mm256_set1_pd(-0.0), _mm256_mul_pd(y, _mm256_set1_pd(0x1p-40)));
        const __m128 low = _mm256_cvtpd_ps(_mm256_sub_pd(y, margin));
        const __m128 high = _mm256_cvtpd_ps(_mm256_add_pd(y, margin));
        const __m128i sure =
            _mm_and_si128(ok, _mm_cmpeq_epi32(_mm_castps_si128(low), _mm_castps_si128(high)));
        _mm_storeu_ps(out + j, _mm256_cvtpd_ps(y));
        const int mask = _mm_movemask_ps(_mm_castsi128_ps(sure));
        if (mask == 0xF) continue;
        for (int l = 0; l < 4; ++l) {
            if (!(mask & (1 << l))) out[j + l] = log_of(x[j + l]);
        }
    }
    for (; j < span; ++j) out[j] = log_of(x[j]);
}
#else
void sqrt_run_avx2(double* v, int span) {
    for (int j = 0; j < span; ++j) v[j] = std::sqrt(v[j]);
}
void log_run_avx2(const float* x, float* out, int span) {
    for (int j = 0; j < span; ++j) out[j] = x[j] > 0.0f ? float(std::log(double(x[j]))) : 0.0f;
}
#endif

}   // namespace varisp
