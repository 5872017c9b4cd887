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
