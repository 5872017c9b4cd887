// The passes over all pairs run vectorised whatever flags a front end builds the library with
// (R builds with -O2, at which GCC vectorises only loops of a length known in advance). A
// source that holds such passes includes this header right after numeric/fp_contract.h:
// every function it then defines, the inline ones of the headers it includes too, takes the
// optimisations of -O3 and keeps the setting against fused multiply-adds. (A per-function
// attribute would not do: GCC does not inline a function of other optimisation settings into
// it.)
#pragma once

// Builds under a sanitizer keep their own level (-O1): they are built to check, not to run
// fast.
#if defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_ADDRESS__) && \
    !defined(__SANITIZE_THREAD__)
#pragma GCC optimize("O3")
#endif
