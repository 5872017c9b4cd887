// The answers a run needs beyond its data file: from the console dialogue or a front end.
#pragma once

#include <optional>

namespace varisp {

inline constexpr int kMinPermutations = 40;
inline constexpr int kMaxPermutations = 10000;

struct RunOptions {
    int nperm = 0;             // the tests run for kMinPermutations..kMaxPermutations, else none
    bool by_type = false;      // analyses within and between the two types
    int matrixopt = 0;         // 0 none, 1 the averages only, 2 every variable (other: none)
    std::optional<int> seed;   // the generator seed; the clock's when absent
    int threads = 0;           // permutation threads; 0: every hardware thread (VARISP_THREADS caps)
    bool runs_tests() const { return nperm >= kMinPermutations && nperm <= kMaxPermutations; }
};

}   // namespace varisp
