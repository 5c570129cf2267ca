// UTF-8 from 8-, 16- or 32-bit code units, each one character (the way a str stores its text).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace runekit {

// The UTF-8 size of the code units (a surrogate counted as three bytes, though it never gets written).
template <class Unit>
std::size_t units_utf8_size(const Unit* in, std::size_t n) {
    std::size_t size = n;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t c = in[i];
        size += (c >= 0x80) + (c >= 0x800) + (c >= 0x10000);
    }
    return size;
}

// Writes the code units as UTF-8 (out holds units_utf8_size of them); returns the byte count, or npos at
// a surrogate. A plain loop: on mixed text it beats copying ASCII runs by the word.
template <class Unit>
std::size_t units_to_utf8(const Unit* in, std::size_t n, char* out) {
    char* p = out;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t c = in[i];
        if (c < 0x80) {
            *p++ = static_cast<char>(c);
            continue;
        }
        if (c < 0x800) {
            *p++ = static_cast<char>(0xC0 | c >> 6);
        } else {
            if (c >= 0xD800 && c < 0xE000) return std::string_view::npos;
            if (c < 0x10000) {
                *p++ = static_cast<char>(0xE0 | c >> 12);
            } else {
                *p++ = static_cast<char>(0xF0 | c >> 18);
                *p++ = static_cast<char>(0x80 | (c >> 12 & 0x3F));
            }
            *p++ = static_cast<char>(0x80 | (c >> 6 & 0x3F));
        }
        *p++ = static_cast<char>(0x80 | (c & 0x3F));
    }
    return static_cast<std::size_t>(p - out);
}

}  // namespace runekit
