// The natural logarithm of floats in double arithmetic (see logarithm.h). For x = 2^k z
// with z in [a, 2a), a = 361 / 512: ln x = k ln 2 + ln(1 / invc) + ln(1 + r), r = z invc - 1,
// with invc a number of 29 bits near the reciprocal of the centre of z's interval among 128,
// so that r is exact (z has the 24 bits of a float) and |r| <= 2^-8. ln(1 / invc) is within
// 2^-65 of the double kLogc holds (invc was chosen for it). The accurate logarithm takes
// ln(1 + r) to r^8 and adds the large terms with their rounding errors; the quick one, for the
// floats, to r^5 with plain sums (at most 1361 ulps from ln x over all floats, against
// kNear = 2^14 ulps of margin around the points halfway between two floats).
#include "numeric/fp_contract.h"   // first: no fused multiply-add below
#include "numeric/vectorised.h"

#include "numeric/logarithm.h"

#include <bit>
#include <cstdint>
#include <limits>

#include "numeric/cpu.h"

#if VARISP_X86
#include <immintrin.h>
#endif

namespace varisp {
namespace {

// The constants, from exact arithmetic: python3 tools/log-table.py. ln 2 = kLn2Hi + kLn2Lo
// with kLn2Hi a multiple of 2^-44, so that k kLn2Hi is exact for every exponent k of a float.
constexpr double kLn2Hi = 0x1.62e42fefa3ap-1, kLn2Lo = -0x1.0ca86c3898dp-49;
// The bits of a: z = x / 2^k with k the exponent field of the bits of x less these.
constexpr std::uint64_t kOffset = 0x3fe6900000000000;
constexpr std::uint64_t kExponentMask = 0xfff0000000000000;
constexpr int kIndexShift = 45;   // 128 intervals: the 7 bits above
constexpr std::uint64_t kIndexMask = 127;

// The intervals of z: of width 2^-8 from a to 1 - 2^-9, [1 - 2^-9, 1 + 2^-8) (invc = 1:
// r = z - 1 and ln(1 / invc) = 0 near 1), of width 2^-7 from 1 + 2^-8 to 2a.
alignas(64) constexpr double kInvc[128] = {
    0x1.6a14403p+0, 0x1.6814cd8p+0, 0x1.661e0fep+0, 0x1.642afefp+0, 0x1.623e662p+0, 0x1.6057ddbp+0,
    0x1.5e758a6p+0, 0x1.5c9861fp+0, 0x1.5ac0e29p+0, 0x1.58eede4p+0, 0x1.571e03p+0,  0x1.55536b9p+0,
    0x1.538f4bcp+0, 0x1.51cf8a8p+0, 0x1.50156fdp+0, 0x1.4e5f643p+0, 0x1.4ca9d2ap+0, 0x1.4afd641p+0,
    0x1.495283ep+0, 0x1.47ac644p+0, 0x1.460e00ap+0, 0x1.446e3ffp+0, 0x1.42d67e6p+0, 0x1.413fe76p+0,
    0x1.3faeb2ep+0, 0x1.3e23911p+0, 0x1.3c9913dp+0, 0x1.3b11c57p+0, 0x1.3992264p+0, 0x1.38120dbp+0,
    0x1.369809ap+0, 0x1.352209dp+0, 0x1.33b0352p+0, 0x1.323c7dfp+0, 0x1.30d0aefp+0, 0x1.2f67707p+0,
    0x1.2e00bebp+0, 0x1.2c9dfe9p+0, 0x1.2b41cb6p+0, 0x1.29e5b27p+0, 0x1.288a2a3p+0, 0x1.2735113p+0,
    0x1.25e2258p+0, 0x1.24930d7p+0, 0x1.234609ap+0, 0x1.21fd508p+0, 0x1.20b35abp+0, 0x1.1f711e5p+0,
    0x1.1e2cf63p+0, 0x1.1cf23fp+0,  0x1.1bb47f9p+0, 0x1.1a7b953p+0, 0x1.1946867p+0, 0x1.1811c85p+0,
    0x1.16dfd1ap+0, 0x1.15b2c37p+0, 0x1.14864dbp+0, 0x1.135dd4bp+0, 0x1.1234262p+0, 0x1.11126d7p+0,
    0x1.0feef04p+0, 0x1.0ecdaf3p+0, 0x1.0db3fdfp+0, 0x1.0c96a07p+0, 0x1.0b7f5cap+0, 0x1.0a68e9ap+0,
    0x1.0953e42p+0, 0x1.0841de3p+0, 0x1.073386bp+0, 0x1.0623eeep+0, 0x1.051b071p+0, 0x1.04102e1p+0,
    0x1.0308958p+0, 0x1.0202244p+0, 0x1.0102714p+0, 0x1p+0,         0x1.fc07b72p-1, 0x1.f81faf5p-1,
    0x1.f446832p-1, 0x1.f07a587p-1, 0x1.ecc1a2p-1,  0x1.e91226dp-1, 0x1.e574287p-1, 0x1.e1e1601p-1,
    0x1.de5c83fp-1, 0x1.dae4446p-1, 0x1.d77c74ep-1, 0x1.d41bb99p-1, 0x1.d0cce5dp-1, 0x1.cd85919p-1,
    0x1.ca4d0ddp-1, 0x1.c71bcp-1,   0x1.c3f8a6fp-1, 0x1.c0e1a43p-1, 0x1.bdd4299p-1, 0x1.bace37bp-1,
    0x1.b7d6ac8p-1, 0x1.b4e9b82p-1, 0x1.b204072p-1, 0x1.af2a17ep-1, 0x1.ac58e1ep-1, 0x1.a98d55fp-1,
    0x1.a6cfaf7p-1, 0x1.a4197c8p-1, 0x1.a16e46cp-1, 0x1.9ec8c28p-1, 0x1.9c2e52fp-1, 0x1.999b51p-1,
    0x1.970f32cp-1, 0x1.948ca8bp-1, 0x1.920fa99p-1, 0x1.8f9b024p-1, 0x1.8d2f5aap-1, 0x1.8acd5e8p-1,
    0x1.886d357p-1, 0x1.86180f3p-1, 0x1.83c7c63p-1, 0x1.8181084p-1, 0x1.7f3f3e4p-1, 0x1.7d05a19p-1,
    0x1.7ad07b5p-1, 0x1.78a5e58p-1, 0x1.767c95dp-1, 0x1.745b8fep-1, 0x1.7243b86p-1, 0x1.702f60dp-1,
    0x1.6e1f296p-1, 0x1.6c1643bp-1,
};
// The double nearest ln(1 / kInvc[i]).
alignas(64) constexpr double kLogc[128] = {
    -0x1.6301763b37066p-2, -0x1.5d570656a7a1bp-2, -0x1.57bd6aa087c3bp-2, -0x1.52267d6322634p-2,
    -0x1.4c9a69144d8a4p-2, -0x1.4718386e8f2b2p-2, -0x1.419ab28dd477cp-2, -0x1.3c24c7242e90dp-2,
    -0x1.36b8147ccdc17p-2, -0x1.315441e7e86f5p-2, -0x1.2bec98c10ba98p-2, -0x1.269063bf2f915p-2,
    -0x1.2140773e0b779p-2, -0x1.1bf6b2089b37p-2,  -0x1.16b71d68585e3p-2, -0x1.117d0af35adeap-2,
    -0x1.0c3d92c71f586p-2, -0x1.07137396555bbp-2, -0x1.01e7776d740a7p-2, -0x1.f987395445833p-3,
    -0x1.ef62d236dc0aep-3, -0x1.e528e395648fdp-3, -0x1.db148cbe40deap-3, -0x1.d0fae225b2e42p-3,
    -0x1.c6f6e6551faep-3,  -0x1.bd0d695933deap-3, -0x1.b31bbd9f0a29p-3,  -0x1.a9325716eeccep-3,
    -0x1.9f6eca42224ebp-3, -0x1.959c279cc4bbap-3, -0x1.8be57e28ab89bp-3, -0x1.823d9756f60bbp-3,
    -0x1.78a5b9e6e5f98p-3, -0x1.6ef5b2e421499p-3, -0x1.656f03431295dp-3, -0x1.5bee3da72c546p-3,
    -0x1.52736b5c1d4a5p-3, -0x1.49082e5fbaccdp-3, -0x1.3fbea22bf7808p-3, -0x1.366af5bb8dcbap-3,
    -0x1.2d104421cdf26p-3, -0x1.23d739e19bbfep-3, -0x1.1aa2ad363f6b8p-3, -0x1.117e4630b1559p-3,
    -0x1.085dff05a6861p-3, -0x1.fea3249881aa5p-4, -0x1.ec642eca34e93p-4, -0x1.da7e6627d06d5p-4,
    -0x1.c869039168ea7p-4, -0x1.b6c6d2653d7cp-4,  -0x1.a4e555b9f9f2fp-4, -0x1.9335d90d94937p-4,
    -0x1.81aae8a7bf742p-4, -0x1.7011424027ap-4,   -0x1.5e8cfbb5210cfp-4, -0x1.4d3dd880f145dp-4,
    -0x1.3be4b93b38324p-4, -0x1.2ab405f2464a2p-4, -0x1.195eb68494be6p-4, -0x1.086df4dcde5b4p-4,
    -0x1.eea121885bdfcp-5, -0x1.cc853022b75a3p-5, -0x1.ab2a6e32d492dp-5, -0x1.893cbe9ef7fc6p-5,
    -0x1.67e5c3c4a4d8fp-5, -0x1.4684fd304146ep-5, -0x1.252d5654c3a62p-5, -0x1.040fc06ddfb21p-5,
    -0x1.c684aee559f7fp-6, -0x1.845824221a92ap-6, -0x1.438a8d3d8851dp-6, -0x1.0200bb790a018p-6,
    -0x1.820269e7757fbp-7, -0x1.0011523784d5bp-7, -0x1.01ef234ebfc46p-8, 0x0p+0,
    0x1.fe1f5f92a2f3fp-8,  0x1.fbff07c044ca7p-7,  0x1.7b8c6a2592b73p-6,  0x1.f8644a9257232p-6,
    0x1.39d55665a6076p-5,  0x1.7755854b28c4bp-5,  0x1.b425acb0a1d05p-5,  0x1.f0abaaf23f715p-5,
    0x1.165b453523099p-4,  0x1.342cabacf4905p-4,  0x1.51a73c9909055p-4,  0x1.6f1a9107f4d04p-4,
    0x1.8c26b42feeabfp-4,  0x1.a92567c6bd7fbp-4,  0x1.c5d49d8b6b77cp-4,  0x1.e276b6e3e7aebp-4,
    0x1.fecbaa3ef4599p-4,  0x1.0d726ab3eae7dp-3,  0x1.1b6c0e6833d54p-3,  0x1.295b6df66f1cbp-3,
    0x1.37202ecdebdb1p-3,  0x1.44cb27ba4a028p-3,  0x1.526b5c9babdf2p-3,  0x1.5feb15a66aaffp-3,
    0x1.6d58067fa417fp-3,  0x1.7ac06291e081ep-3,  0x1.87fc0c8bce21ep-3,  0x1.95296ae026eb2p-3,
    0x1.a236b6e1c25p-3,    0x1.af3d549014f6fp-3,  0x1.bc223b2cba581p-3,  0x1.c8f6e77e440a6p-3,
    0x1.d5bd9f603addbp-3,  0x1.e26860ebc544dp-3,  0x1.ef0b150846597p-3,  0x1.fb971b4fd6104p-3,
    0x1.040443a7426c8p-2,  0x1.0a2da10df4c9fp-2,  0x1.105bc82bcb22ep-2,  0x1.1676a2dcd1301p-2,
    0x1.1c8e04c25966bp-2,  0x1.229561d32a3ddp-2,  0x1.2898a6ec0cb09p-2,  0x1.2e8f097b29d88p-2,
    0x1.34824c57c0ee9p-2,  0x1.3a61bd63ba5cfp-2,  0x1.40465ec50ee7ap-2,  0x1.461cf07bfb9c3p-2,
    0x1.4be2af6f51a35p-2,  0x1.51a7133226738p-2,  0x1.576849bbec7dep-2,  0x1.5d1d3d96bdac6p-2,
};

// ln(1 + r) = r + r^2 p(r), p(r) = kC2 + kC3 r + ... + kC8 r^6 to within r^9 / 9 (the quick
// logarithm stops at kC5: r^6 / 6).
constexpr double kC2 = -0.5, kC3 = 1.0 / 3, kC4 = -0.25, kC5 = 0.2, kC6 = -1.0 / 6, kC7 = 1.0 / 7,
                 kC8 = -0.125;
constexpr float kInfinity = std::numeric_limits<float>::infinity();
// The points halfway between two floats are the doubles whose 29 low bits are 1 then 28 zeros;
// a quick logarithm within kNear ulps of one may round otherwise than ln x.
constexpr std::uint64_t kLowBits = (std::uint64_t(1) << 29) - 1, kHalfway = std::uint64_t(1) << 28;
constexpr std::uint64_t kNear = std::uint64_t(1) << 14;

// x = 2^k z, and r and ln(1 / invc) of z's interval.
struct Reduced {
    double k, r, logc;
};

[[gnu::always_inline]] inline Reduced reduce(float x) {
    const auto u = std::bit_cast<std::uint64_t>(double(x));   // exact, and normal
    const std::uint64_t t = u - kOffset;
    const auto i = std::size_t((t >> kIndexShift) & kIndexMask);
    const double z = std::bit_cast<double>(u - (t & kExponentMask));
    return {double(std::int64_t(t) >> 52), z * kInvc[i] - 1.0, kLogc[i]};
}

// ln x = y + err for a positive finite float x: y within 1 ulp, err the rounding error of its
// last addition. The two large sums are taken with their exact errors (the first term is the
// larger or 0), so that only the small terms are rounded.
struct Parts {
    double y, err;
};

[[gnu::always_inline]] inline Parts log_parts(float x) {
    const auto [k, r, logc] = reduce(x);
    const double a = k * kLn2Hi, h = a + logc, hi = h + r;
    const double lo = (((a - h) + logc) + ((h - hi) + r)) + k * kLn2Lo;
    const double r2 = r * r, r4 = r2 * r2;
    const double p = ((kC2 + kC3 * r) + r2 * (kC4 + kC5 * r)) + r4 * ((kC6 + kC7 * r) + r2 * kC8);
    const double s = lo + r2 * p;
    const double y = hi + s;
    return {y, s - (y - hi)};
}

// ln x to within about 2^-42 of it (1361 ulps), from the same reduction with plain sums.
[[gnu::always_inline]] inline double log_quick(float x) {
    const auto [k, r, logc] = reduce(x);
    const double r2 = r * r;
    return (k * kLn2Hi + logc) + (r + r2 * ((kC2 + kC3 * r) + r2 * (kC4 + kC5 * r)));
}

[[gnu::always_inline]] inline bool near_halfway(double y) {
    return ((std::bit_cast<std::uint64_t>(y) - (kHalfway - kNear)) & kLowBits) < 2 * kNear;
}

// y + err correctly rounded to a float: y rounded to odd first (where y is even and err is
// not 0, to its neighbour toward err), so that a y halfway between two floats is not rounded
// to even against err. Elsewhere the float of y.
[[gnu::always_inline]] inline float float_of(Parts q) {
    const auto b = std::bit_cast<std::uint64_t>(q.y);
    const std::uint64_t toward_zero = (b ^ std::bit_cast<std::uint64_t>(q.err)) >> 63;
    const std::uint64_t step = std::uint64_t(q.err != 0.0) & ~b & 1;
    return float(std::bit_cast<double>(b + step - ((step & toward_zero) << 1)));
}

bool regular(float x) { return x > 0.0f && x < kInfinity; }
float special(float x) { return x == kInfinity ? kInfinity : 0.0f; }

#if VARISP_X86
[[gnu::target("avx2")]] inline __m256i broadcast(std::uint64_t v) {
    return _mm256_set1_epi64x(static_cast<long long>(v));
}
[[gnu::target("avx2")]] inline __m256d add(__m256d a, __m256d b) { return _mm256_add_pd(a, b); }
[[gnu::target("avx2")]] inline __m256d add(double a, __m256d b) {
    return _mm256_add_pd(_mm256_set1_pd(a), b);
}
[[gnu::target("avx2")]] inline __m256d sub(__m256d a, __m256d b) { return _mm256_sub_pd(a, b); }
[[gnu::target("avx2")]] inline __m256d mul(__m256d a, __m256d b) { return _mm256_mul_pd(a, b); }
[[gnu::target("avx2")]] inline __m256d mul(__m256d a, double b) {
    return _mm256_mul_pd(a, _mm256_set1_pd(b));
}

struct Reduced4 {
    __m256d k, r, logc;
};

// reduce of four floats, the same operations. k from the bits of 2^52 + k + 1023 (AVX2 has
// neither an arithmetic shift of 64 bits nor their conversion).
[[gnu::target("avx2")]] inline Reduced4 reduce4(__m128 x) {
    const __m256i u = _mm256_castpd_si256(_mm256_cvtps_pd(x));
    const __m256i t = _mm256_sub_epi64(u, broadcast(kOffset));
    const __m256i i = _mm256_and_si256(_mm256_srli_epi64(t, kIndexShift), broadcast(kIndexMask));
    const __m256i kb = _mm256_srli_epi64(_mm256_add_epi64(t, broadcast(std::uint64_t(1023) << 52)), 52);
    const __m256d k = sub(_mm256_castsi256_pd(_mm256_or_si256(kb, broadcast(0x4330000000000000))),
                          _mm256_set1_pd(0x1.00000000003ffp52));
    const __m256d z = _mm256_castsi256_pd(_mm256_sub_epi64(u, _mm256_and_si256(t, broadcast(kExponentMask))));
    const __m256d r = sub(mul(z, _mm256_i64gather_pd(kInvc, i, 8)), _mm256_set1_pd(1.0));
    return {k, r, _mm256_i64gather_pd(kLogc, i, 8)};
}

// The y of log_parts of four floats, the same operations in the same order.
[[gnu::target("avx2")]] inline __m256d log4(__m128 x) {
    const auto [k, r, logc] = reduce4(x);
    const __m256d a = mul(k, kLn2Hi), h = add(a, logc), hi = add(h, r);
    const __m256d lo = add(add(add(sub(a, h), logc), add(sub(h, hi), r)), mul(k, kLn2Lo));
    const __m256d r2 = mul(r, r), r4 = mul(r2, r2);
    const __m256d p = add(add(add(kC2, mul(r, kC3)), mul(r2, add(kC4, mul(r, kC5)))),
                          mul(r4, add(add(kC6, mul(r, kC7)), mul(r2, kC8))));
    return add(hi, add(lo, mul(r2, p)));
}

// log_quick of four floats.
[[gnu::target("avx2")]] inline __m256d quick4(__m128 x) {
    const auto [k, r, logc] = reduce4(x);
    const __m256d r2 = mul(r, r);
    const __m256d p = add(add(kC2, mul(r, kC3)), mul(r2, add(kC4, mul(r, kC5))));
    return add(add(mul(k, kLn2Hi), logc), add(r, mul(r2, p)));
}

// All ones in the lanes where near_halfway(y).
[[gnu::target("avx2")]] inline __m256i near_halfway4(__m256d y) {
    const __m256i shifted = _mm256_sub_epi64(_mm256_castpd_si256(y), broadcast(kHalfway - kNear));
    return _mm256_cmpgt_epi64(broadcast(2 * kNear), _mm256_and_si256(shifted, broadcast(kLowBits)));
}

// The floats of y where x is positive and finite, else special's.
[[gnu::target("avx2")]] inline void store4(float* out, __m128 x, __m256d y) {
    const __m128 infinity = _mm_set1_ps(kInfinity);
    const __m128 f = _mm_and_ps(_mm256_cvtpd_ps(y), _mm_cmpgt_ps(x, _mm_setzero_ps()));
    _mm_storeu_ps(out, _mm_blendv_ps(f, infinity, _mm_cmpeq_ps(x, infinity)));
}
#endif

}   // namespace

double log_double(float x) { return regular(x) ? log_parts(x).y : double(special(x)); }

// The quick logarithm's float where it is not near a point halfway between two floats, else
// y + err's: ln x's correctly rounded float either way (checked for every positive float).
float log_float(float x) {
    if (!regular(x)) return special(x);
    const double y = log_quick(x);
    return near_halfway(y) ? float_of(log_parts(x)) : float(y);
}

void log_run(const float* in, float* out, int span) {
    for (int j = 0; j < span; ++j) out[j] = log_float(in[j]);
}

void log_run(const float* in, double* out, int span) {
    for (int j = 0; j < span; ++j) out[j] = log_double(in[j]);
}

#if VARISP_X86
// Four at a time, the quick logarithm's floats; then, if any was near a point halfway
// between two floats (about one in 2^14), the fours that hold one again as log_run. The rest
// of the run as log_run.
[[gnu::target("avx2")]] void log_run_avx2(const float* in, float* out, int span) {
    const int fours = span / 4 * 4;
    __m256i near = _mm256_setzero_si256();
    for (int j = 0; j < fours; j += 4) {
        const __m128 x = _mm_loadu_ps(in + j);
        const __m256d y = quick4(x);
        near = _mm256_or_si256(near, near_halfway4(y));
        store4(out + j, x, y);
    }
    for (int j = 0; j < fours && !_mm256_testz_si256(near, near); j += 4) {
        const __m256i here = near_halfway4(quick4(_mm_loadu_ps(in + j)));
        if (!_mm256_testz_si256(here, here)) log_run(in + j, out + j, 4);
    }
    log_run(in + fours, out + fours, span - fours);
}

[[gnu::target("avx2")]] void log_run_avx2(const float* in, double* out, int span) {
    const __m256d zero = _mm256_setzero_pd(), infinity = _mm256_set1_pd(double(kInfinity));
    int j = 0;
    for (; j + 4 <= span; j += 4) {
        const __m128 x = _mm_loadu_ps(in + j);
        const __m256d d = _mm256_cvtps_pd(x);
        const __m256d y = _mm256_and_pd(log4(x), _mm256_cmp_pd(d, zero, _CMP_GT_OQ));
        _mm256_storeu_pd(out + j, _mm256_blendv_pd(y, infinity, _mm256_cmp_pd(d, infinity, _CMP_EQ_OQ)));
    }
    log_run(in + j, out + j, span - j);
}
#else
void log_run_avx2(const float* in, float* out, int span) { log_run(in, out, span); }
void log_run_avx2(const float* in, double* out, int span) { log_run(in, out, span); }
#endif

}   // namespace varisp
