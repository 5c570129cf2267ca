// UTF-8 from 8-, 16- or 32-bit code units, each one character (the way a str stores its text).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/units_scan.hpp"

namespace runekit {

// The UTF-8 size of the code units (a surrogate counted as three bytes, though it never gets written).
template <class Unit>
std::size_t units_utf8_size(const Unit* in, std::size_t n) {
    return n + units_scan::utf8_extra_bytes(in, n);
}

// Writes the code units as UTF-8 (out holds units_utf8_size of them); returns the byte count, or npos at
// a surrogate. ASCII runs go by the block, the characters between them one at a time.
template <class Unit>
std::size_t units_to_utf8(const Unit* in, std::size_t n, char* out) {
    char* p = out;
    std::size_t i = 0;
    while (i < n) {
        // Every unit left takes at least a byte, so the room after p is at least the units left.
        const std::size_t run = units_scan::copy_ascii_run(in + i, n - i, p, n - i);
        i += run;
        p += run;
        for (std::uint32_t c; i < n && (c = static_cast<units_scan::Plain<Unit>>(in[i])) >= 0x80; ++i) {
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
    }
    return static_cast<std::size_t>(p - out);
}

}  // namespace runekit
