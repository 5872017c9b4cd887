// The pairs i < j of n individuals in row order, cut into pieces of rows with about the same
// number of pairs. The cut depends on n alone (never on the threads), so sums made piece by
// piece and added in piece order give the same bits on any number of threads.
#pragma once

#include <algorithm>
#include <vector>

#include "varisp.h"

namespace varisp {

// The pieces the pairs of n individuals are cut into: about 4 million pairs each.
inline int row_piece_count(int n) {
    return int(std::clamp(0.5 * double(n) * double(n - 1) / 4.0e6, 1.0, 4096.0));
}

// Whether a pass over the pairs of n individuals tells its progress: when they make more than
// one piece (at least 8 million pairs, from 4,001 individuals). It depends on n alone, so a
// front end shows the same passes on any machine and number of threads.
inline bool pass_is_told(int n) { return row_piece_count(n) > 1; }

// Piece k holds the rows start[k] .. start[k+1]-1; about 4 million pairs each.
inline std::vector<int> row_pieces(int n) {
    const double total = 0.5 * double(n) * double(n - 1);
    const int pieces = row_piece_count(n);
    std::vector<int> start{0};
    double done = 0.0;
    for (int i = 0; i < n - 1; ++i) {
        done += double(n - 1 - i);
        if (done >= total * double(start.size()) / pieces && int(start.size()) < pieces)
            start.push_back(i + 1);
    }
    if (start.back() != std::max(n - 1, 0)) start.push_back(std::max(n - 1, 0));
    return start;
}

// The pieces of the pass of the distance classes: up to the data file reader's limit of
// individuals one piece, its sums in pair order, else row_pieces(n). Decided by n alone, never
// by the engine that analyses the data, so that a data set's classes are the same bits
// whichever engine takes them.
inline std::vector<int> class_pass_pieces(int n) {
    return n <= kMaxIndividuals ? std::vector<int>{0, std::max(n - 1, 0)} : row_pieces(n);
}

}   // namespace varisp
