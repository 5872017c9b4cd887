/*
 * Asks the run's questions on standard output and reads the answers from standard input one
 * character at a time. The questions come in a fixed order: the two types when they can be
 * analysed, then the permutations, then the matrices. Both readers skip leading white space and
 * put back the character that ended their token, so the input stream is their shared state and
 * each answer starts where the last one stopped. The clock seed reads no input.
 */
#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include "console/dialogue.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <ctime>

namespace varisp {

namespace {
int skip_space() {
    int ch;
    do {
        ch = std::getchar();
    } while (ch != EOF && std::isspace(ch));
    return ch;
}

int digit_value(int ch, int base) {
    int v = 99;
    if (ch >= '0' && ch <= '9')
        v = ch - '0';
    else if (ch >= 'a' && ch <= 'f')
        v = ch - 'a' + 10;
    else if (ch >= 'A' && ch <= 'F')
        v = ch - 'A' + 10;
    // The 99 kept for a non-digit is below no base used here, and a digit too large for the base
    // fails too: in octal 8 gives -1, so 08 reads as 0 and the 8 goes back to the input.
    return v < base ? v : -1;
}
}   // namespace

int permutations_from_answer(int answer) {
    return answer >= kMinPermutations && answer <= kMaxPermutations ? answer : 0;
}

int clock_seed() {
    const std::time_t now = std::time(nullptr);
    const std::tm local = *std::localtime(&now);   // the console's one thread
    // Starting from 1 and skipping zero factors keeps the product from becoming 0: 14:00:30 gives
    // 30 * 14 = 420.
    int seed = 1;
    if (local.tm_sec != 0) seed = local.tm_sec;
    if (local.tm_min != 0) seed *= local.tm_min;
    if (local.tm_hour != 0) seed *= local.tm_hour;
    return seed;
}

int read_word_first_char() {
    int ch = skip_space();
    if (ch == EOF) return 0;
    const int first = ch;
    while (ch != EOF && !std::isspace(ch)) ch = std::getchar();   // any length: keep only the first
    if (ch != EOF) std::ungetc(ch, stdin);
    return first;
}

int read_console_int() {
    int ch = skip_space();
    bool negative = false;
    if (ch == '+' || ch == '-') {
        negative = ch == '-';
        ch = std::getchar();
    }
    int base = 10;
    bool any = false;
    if (ch == '0') {
        any = true;
        ch = std::getchar();
        if (ch == 'x' || ch == 'X') {
            base = 16;
            ch = std::getchar();
        } else {
            base = 8;
        }
    }
    long long value = 0;
    for (int d; ch != EOF && (d = digit_value(ch, base)) >= 0; ch = std::getchar()) {
        any = true;
        // Past INT_MAX further digits are read but dropped, so value cannot overflow long long
        // before it is clamped below: 99999999999 stops at 9999999999 and returns 2147483647.
        if (value <= INT_MAX) value = value * base + d;
    }
    if (ch != EOF) std::ungetc(ch, stdin);
    if (!any) return 0;
    if (negative) value = -value;
    if (value > INT_MAX) value = INT_MAX;
    if (value < INT_MIN) value = INT_MIN;
    return int(value);
}

void askoptions(const DataSummary& data, Options& options) {
    // When the question below is not asked, this clears whatever the options held before.
    options.by_type = false;
    if (data.types_can_be_analysed) {
        std::printf(
            "\nThere are two types of individuals: %i called '%s' and %i called '%s'. \nDo "
            "you wish analysis within and between those types (y/n)? ",
            data.type_count[0], data.type1.c_str(), data.type_count[1], data.type2.c_str());
        std::fflush(stdout);
        options.by_type = read_word_first_char() == 'y';
    }
    std::printf("\n\nEnter the number of resamplings used for permutation tests (40<= <=%i): ",
                kMaxPermutations);
    std::fflush(stdout);
    const int answer = read_console_int();
    options.permutations = permutations_from_answer(answer);
    // What the answer means, as read: the run can be checked and repeated from the console.
    if (options.permutations > 0)
        std::printf("\n%d permutations will run", options.permutations);
    else
        std::printf("\nno permutation test will run: %d is not a number from %d to %d", answer,
                    kMinPermutations, kMaxPermutations);
    std::printf(
        "\nDo you wish matrices of pairwise correlation coefficients\n\t('0'= no, '1'= only for "
        "averages, '2'= for each variable)? ");
    std::fflush(stdout);
    options.matrices = read_console_int();
}

}   // namespace varisp
