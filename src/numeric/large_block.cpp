// Blocks for the large pair tables (see allocate_large in offset_array.h).
#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include <cstdint>
#include <cstdlib>

#include "numeric/offset_array.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace varisp {

void FreeBlock::operator()(void* block) const { std::free(block); }

void* allocate_large_bytes(std::size_t bytes, const char* message) {
    constexpr std::size_t kHugePage = std::size_t(2) << 20;
    void* block = nullptr;
    if (bytes >= kHugePage && bytes <= SIZE_MAX - kHugePage) {
        const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
#if defined(_WIN32)   // no aligned_alloc whose block free() releases: small pages
        block = std::malloc(rounded);
#else
        block = std::aligned_alloc(kHugePage, rounded);
#endif
#ifdef MADV_HUGEPAGE
        // A hint: refused or unsupported, the block is the same, in small pages. Only the
        // huge pages the table fills: the rest of the last one is never touched, and in small
        // pages it is never made resident.
        if (block != nullptr) (void)madvise(block, bytes / kHugePage * kHugePage, MADV_HUGEPAGE);
#endif
    } else if (bytes < kHugePage) {
        block = std::malloc(bytes == 0 ? 1 : bytes);
    }
    if (block == nullptr) allocation_failure(message);
    return block;
}

}   // namespace varisp
