// The run's one random sequence: a multiplicative congruential generator (multiplier 16807,
// modulus 2^31-1, Schrage's method in 32-bit signed arithmetic) behind a 32-slot shuffle
// table, and the forward Fisher-Yates shuffle that draws from it.
#pragma once

#include <cstdint>

namespace varisp {

// One state step s -> 16807 s mod (2^31 - 1), s in 1..2^31-2.
std::int32_t ranstep(std::int32_t s);

// The generator of one run: its state and its shuffle table, owned by the run (never
// program-wide), so that two runs in one process draw independently.
struct Generator {
    std::int32_t ranstate = 0;   // <= 0: the next draw initialises the table from |ranstate|
    std::int32_t rantable[32] = {};
    std::int32_t ranlast = 0;   // the table entry output last; 0 before initialisation
};

// A generator whose first draw initialises from seed (1..2147483646): state -seed.
inline Generator seeded_generator(int seed) {
    Generator g;
    g.ranstate = -seed;
    return g;
}

// Uniform deviate in (0, 1); a state <= 0 (or a table never filled) re-initialises from
// |state| (1 for state 0) first.
float uniformdeviate(Generator& g);

// Permutes a[lo..hi] in place, drawing exactly hi - lo numbers (none when hi <= lo).
void shuffle(int* a, int lo, int hi, Generator& g);

}   // namespace varisp
