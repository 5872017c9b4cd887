// The run options asked on the console.
#pragma once

#include <string>

namespace varisp {

// Asks whether to analyse the two types (only when ntypes == 2 and both types have more
// than one individual; an answer beginning with y sets ntypes to -2), the number of
// resamplings and the matrices option. A non-number or end of input answers 0.
void askoptions(int& ntypes, const std::string& typename1, const std::string& typename2,
                const int typecount[3], int& matrixopt, int& nperm);

// Console conversions: a word (first character kept; 0 at end of input) and a C "%i"
// integer (sign, 0x hex, leading-0 octal; saturates; 0 when no number).
int read_word_first_char();
int read_console_int();

}  // namespace varisp
