// No fused multiply-add in any code after this include: a * b + c is rounded twice, as the
// method computes it, on every compiler and CPU (compilers for ARM64 fuse by default, which
// changes the bits of every sum of products). Included first in every source of the library,
// so that the inline functions of the headers it includes take the setting too.
#pragma once

#if defined(__clang__)
#pragma STDC FP_CONTRACT OFF
#elif defined(__GNUC__)
// GCC ignores the standard pragma; the optimize pragma applies to every function defined
// after it in the translation unit.
#pragma GCC optimize("fp-contract=off")
#elif defined(_MSC_VER)
#pragma fp_contract(off)
#endif
