/*
 * Turns the state in the caller's Generator into uniform floats and shuffles with them: each draw
 * steps the state, outputs the table entry the previous output picks and refills that slot, so
 * results depend on call order.
 */
#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include "numeric/random.h"

namespace varisp {

namespace {
constexpr std::int32_t kMultiplier = 16807;
constexpr std::int32_t kModulus = 2147483647;
constexpr std::int32_t kQuotient = 127773;   // kModulus / kMultiplier
constexpr std::int32_t kRemainder = 2836;    // kModulus % kMultiplier
constexpr int kTableSize = 32;
constexpr std::int32_t kSlotDivisor = 67108864;   // 1 + (kModulus - 1) / kTableSize
constexpr double kScale = 1.0 / 2147483648.0;     // 2^-31, exact
constexpr double kLargest = 0.99999988;
}   // namespace

std::int32_t ranstep(std::int32_t s) {
    const std::int32_t k = s / kQuotient;
    // The first product is at most 16807 * 127772 = 2147464004, so it fits in 32 bits; a negative
    // difference gets the modulus added.
    s = kMultiplier * (s - k * kQuotient) - kRemainder * k;
    if (s < 0) s += kModulus;
    return s;
}

float uniformdeviate(Generator& g) {
    std::int32_t& ranstate = g.ranstate;
    if (ranstate <= 0 || g.ranlast == 0) {
        ranstate = (ranstate < 0) ? -ranstate : 1;
        // Of 40 steps the first 8 are discarded; the rest fill slots 31 down to 0.
        for (int j = kTableSize + 7; j >= 0; --j) {
            ranstate = ranstep(ranstate);
            if (j < kTableSize) g.rantable[j] = ranstate;
        }
        g.ranlast = g.rantable[0];
    }
    ranstate = ranstep(ranstate);
    const int j = g.ranlast / kSlotDivisor;
    g.ranlast = g.rantable[j];
    g.rantable[j] = ranstate;
    const double temp = double(g.ranlast) * kScale;
    // Uncapped, 2147483646 * 2^-31 would round to 1.0f and let shuffle index past hi.
    if (temp > kLargest) return float(kLargest);
    return float(temp);
}

void shuffle(int* a, int lo, int hi, Generator& g) {
    const int n = hi - lo + 1;
    if (n <= 1) return;
    for (int m = 0; m <= n - 2; ++m) {
        const int p = lo + m;
        const float u = uniformdeviate(g);
        // With n = 5, m = 1, u = 0.5: q = p + 2.
        const int q = p + int(double(u) * double(n - m));   // exact in double; truncates
        const int tmp = a[p];
        a[p] = a[q];
        a[q] = tmp;
    }
}

}   // namespace varisp
