// Which loops a processor can take: the AVX2 ones on x86-64 processors that have it, unless
// VARISP_KERNEL=portable asks for the portable ones (the tests compare both).
#pragma once

#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#define VARISP_X86 1
#else
#define VARISP_X86 0
#endif

namespace varisp {

// The loops a pass was compiled for: its body is a template of this, inlined into a portable
// function and into one compiled for AVX2.
enum class Isa { portable, avx2 };

// v[j] = std::sqrt(v[j]) for j < span, the same correctly rounded values, four to an
// instruction. Only on a processor with AVX2. (Compilers vectorise std::sqrt only when math
// functions may leave errno alone, which a front end's flags do not say.)
void sqrt_run_avx2(double* v, int span);

inline bool avx2_kernels() {
#if VARISP_X86
    static const bool avx2 = __builtin_cpu_supports("avx2");
    const char* kernel = std::getenv("VARISP_KERNEL");
    return avx2 && !(kernel != nullptr && std::strcmp(kernel, "portable") == 0);
#else
    return false;
#endif
}

}   // namespace varisp
