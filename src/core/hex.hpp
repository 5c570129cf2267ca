// Hexadecimal digits, read and written.
#pragma once

#include <array>
#include <cstdint>

namespace runekit {

// The value of one hexadecimal digit of either case, or -1.
constexpr int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Each byte's value as a hexadecimal digit, or -1: one load in place of the comparisons, for hot readers.
inline constexpr auto HEX_DIGIT_VALUES = [] {
    std::array<signed char, 256> values{};
    for (int b = 0; b < 256; ++b) values[b] = static_cast<signed char>(hex_digit_value(static_cast<char>(b)));
    return values;
}();

inline constexpr char UPPER_HEX_DIGITS[] = "0123456789ABCDEF";
inline constexpr char LOWER_HEX_DIGITS[] = "0123456789abcdef";

// Writes the two digits of v at out, from a digit table above.
inline void write_hex_byte(char* out, std::uint8_t v, const char (&digits)[17]) {
    out[0] = digits[v >> 4];
    out[1] = digits[v & 15];
}

}  // namespace runekit
