// Decimal text to float or double by one correctly rounded conversion, whatever the locale.
#pragma once

#include <charconv>
#include <string>
#include <system_error>

namespace varisp {

// Converts [first, last), a decimal number (optional sign, digits with an optional point,
// optional exponent), to value. A magnitude too small for T gives a zero of the number's sign,
// as the C library's conversion does; one too large is refused (false).
template <class T>
bool decimal_value(const char* first, const char* last, T& value) {
    const char* digits = first + (first != last && (*first == '+' || *first == '-') ? 1 : 0);
    const auto [end, ec] = std::from_chars(digits, last, value, std::chars_format::general);
    if (ec == std::errc() && end == last) {
        if (*first == '-') value = -value;
        return true;
    }
    if (ec != std::errc::result_out_of_range || end != last) return false;
    // Out of range: below the smallest subnormal when the first significant digit stands
    // after the point, counting the exponent, else above the largest value.
    long long position = 0;   // power of ten of the first significant digit: 2 for 123, -2 for 0.01
    long long int_digits = 0, frac_index = 0;
    bool point = false, seen = false;
    const char* p = digits;
    for (; p != last && *p != 'e' && *p != 'E'; ++p) {
        if (*p == '.') {
            point = true;
        } else if (!point) {
            if (seen || *p != '0') seen = true, ++int_digits;
        } else {
            ++frac_index;
            if (!seen && *p != '0') seen = true, position = -frac_index;
        }
    }
    if (int_digits > 0) position = int_digits - 1;
    long long exponent = 0;
    if (p != last) {
        ++p;
        const bool negative = p != last && *p == '-';
        if (p != last && (*p == '+' || *p == '-')) ++p;
        for (; p != last; ++p) exponent = exponent < 100000 ? exponent * 10 + (*p - '0') : exponent;
        if (negative) exponent = -exponent;
    }
    if (position + exponent >= 0) return false;   // too large
    value = *first == '-' ? -T(0) : T(0);
    return true;
}

// The shortest decimal text that reads back to the same value.
template <class T>
std::string shortest(T v) {
    char text[64];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, v);
    return std::string(text, ec == std::errc() ? end : text);
}

}   // namespace varisp
