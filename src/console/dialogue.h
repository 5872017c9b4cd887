// The run options asked on the console.
#pragma once

#include "varisp.h"

namespace varisp {

// Asks whether to analyse the two types (only when the data set has two names each borne
// by more than one individual; an answer beginning with y asks for them), the number of
// resamplings (outside 40..10000: no tests) and the matrices option. A non-number or end of
// input answers 0.
void askoptions(const DataSummary& data, Options& options);

// A number of permutations as the dialogue takes it: 40..10000 as given, anything else 0 (no
// tests).
int permutations_from_answer(int answer);

// The seed of the dialogue, from the local time of day: seconds, times minutes, times hours,
// each factor only when non-zero; 1 at midnight. In 1..80063.
int clock_seed();

// Console conversions: a word (first character kept; 0 at end of input) and a C "%i"
// integer (sign, 0x hex, leading-0 octal; saturates; 0 when no number).
int read_word_first_char();
int read_console_int();

}   // namespace varisp
