// A digest of bytes (64-bit FNV-1a): what two processes or two files compare to know that they
// hold the same thing.
#pragma once

#include <cstddef>
#include <cstdint>

namespace varisp {

inline constexpr std::uint64_t kDigestStart = 14695981039346656037ull;

// The digest h continued over n bytes.
inline std::uint64_t digest_of(std::uint64_t h, const void* bytes, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        h ^= static_cast<const unsigned char*>(bytes)[i];
        h *= 1099511628211ull;
    }
    return h;
}

}   // namespace varisp
