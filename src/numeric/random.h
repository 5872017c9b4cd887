// The run's one random sequence: a multiplicative congruential generator (multiplier 16807,
// modulus 2^31-1, Schrage's method in 32-bit signed arithmetic) behind a 32-slot shuffle
// table, and the forward Fisher-Yates shuffle that draws from it.
#pragma once

#include <cstdint>

namespace varisp {

// Seed from the local time of day: seconds, times minutes, times hours, each factor only
// when non-zero; 1 at midnight. In 1..80063.
int clockseed();

// One state step s -> 16807 s mod (2^31 - 1), s in 1..2^31-2.
std::int32_t ranstep(std::int32_t s);

// Uniform deviate in (0, 1); a state <= 0 (or a table never filled) re-initialises from
// |state| (1 for state 0) first. Updates *ranstate and the program-wide table.
float uniformdeviate(std::int32_t* ranstate);

// Permutes a[lo..hi] in place, drawing exactly hi - lo numbers (none when hi <= lo).
void shuffle(int* a, int lo, int hi, std::int32_t* ranstate);

// Forgets the shuffle table, as at program start (for tests that replay a sequence).
void reset_generator_table();

}   // namespace varisp
