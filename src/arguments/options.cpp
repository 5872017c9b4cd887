// The options of a run by themselves: their ranges, the seed drawn or given as digits.
#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include <algorithm>
#include <random>
#include <string>

#include "varisp.h"

namespace varisp {

int random_seed() {
    std::random_device source;
    return std::uniform_int_distribution<int>(1, kMaxSeed)(source);
}

int seed_named(const std::string& digits) {
    const bool negative = !digits.empty() && digits[0] == '-';
    const std::size_t first = negative ? 1 : 0;
    const bool whole =
        digits.size() > first && std::all_of(digits.begin() + std::ptrdiff_t(first), digits.end(),
                                             [](char ch) { return ch >= '0' && ch <= '9'; });
    if (!whole) throw ArgumentError("seed", digits, "is not a whole number");
    // At most ten digits can be in range; longer is out of it (whatever the leading zeros).
    std::size_t lead = first;
    while (lead + 1 < digits.size() && digits[lead] == '0') ++lead;
    const bool in_range = !negative && digits.size() - lead <= 10 && std::stoll(digits.substr(lead)) >= 1 &&
                          std::stoll(digits.substr(lead)) <= kMaxSeed;
    if (!in_range) throw ArgumentError("seed", digits, "is not a number from 1 to 2147483646");
    return int(std::stoll(digits.substr(lead)));
}

void check_options(const Options& options) {
    const int nperm = options.permutations;
    if (nperm != 0 && (nperm < kMinPermutations || nperm > kMaxPermutations)) {
        throw ArgumentError("permutations", std::to_string(nperm), "is not 0 or a number from 40 to 10000");
    }
    if (options.seed && (*options.seed < 1 || *options.seed > kMaxSeed)) {
        throw ArgumentError("seed", std::to_string(*options.seed), "is not a number from 1 to 2147483646");
    }
    if (options.threads && *options.threads < 1) {
        throw ArgumentError("threads", std::to_string(*options.threads),
                            "is not a number of threads from 1 on");
    }
    // A word that run.tsv can hold in its field.
    const std::string& source = options.seed_source;
    const bool word = !source.empty() && std::all_of(source.begin(), source.end(), [](char ch) {
        return (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_';
    });
    if (!word) throw ArgumentError("seed_source", source, "is not a word of small letters, digits and _");
}

}   // namespace varisp
