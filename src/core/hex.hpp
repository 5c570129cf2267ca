// Hexadecimal digits, read and written.
#pragma once

#include <cstdint>

namespace runekit {

// The value of one hexadecimal digit of either case, or -1.
constexpr int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

inline constexpr char UPPER_HEX_DIGITS[] = "0123456789ABCDEF";
inline constexpr char LOWER_HEX_DIGITS[] = "0123456789abcdef";

// Writes the two digits of v at out, from a digit table above.
inline void write_hex_byte(char* out, std::uint8_t v, const char (&digits)[17]) {
    out[0] = digits[v >> 4];
    out[1] = digits[v & 15];
}

}  // namespace runekit
