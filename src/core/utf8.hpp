// UTF-8 and Latin-1 byte handling shared by every subsystem: strict checking of one sequence, a
// lenient decode that always advances, encoding, and whole-string questions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace runekit {

// The result of checking one sequence strictly (no overlong forms, no surrogates, nothing above
// U+10FFFF). len is 0 when the sequence is ill-formed; bad_at is then the offset of the first byte that
// breaks it, which equals the bytes available when the input ends inside the sequence.
struct Utf8Check {
    std::size_t len;
    std::size_t bad_at;
};

// Requires p < end.
inline Utf8Check check_utf8(const char* p, const char* end) {
    const auto* s = reinterpret_cast<const unsigned char*>(p);
    const std::size_t avail = static_cast<std::size_t>(end - p);
    const unsigned b0 = s[0];
    if (b0 < 0x80) return {1, 0};
    std::size_t len;
    // The second byte's range is narrowed for the leads whose shortest forms would be overlong,
    // surrogates or past U+10FFFF; every later byte is a plain continuation byte.
    unsigned lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        if (b0 == 0xE0) lo = 0xA0;
        else if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        if (b0 == 0xF0) lo = 0x90;
        else if (b0 == 0xF4) hi = 0x8F;
    } else {
        return {0, 0};
    }
    for (std::size_t i = 1; i < len; ++i) {
        if (i == avail) return {0, i};
        const unsigned b = s[i];
        if (b < lo || b > hi) return {0, i};
        lo = 0x80;
        hi = 0xBF;
    }
    return {len, 0};
}

// One step of a UTF-8 walk. Text from Python is always valid UTF-8; for other callers an ill-formed or
// truncated sequence is read as a single byte standing for U+FFFD, so every walk terminates.
struct Utf8Char {
    char32_t cp;
    std::size_t len;
};

inline constexpr char32_t REPLACEMENT_CHARACTER = U'\uFFFD';
inline constexpr std::string_view REPLACEMENT_CHARACTER_UTF8 = "\xEF\xBF\xBD";

// Requires p < end.
inline Utf8Char decode_utf8(const char* p, const char* end) {
    const auto* s = reinterpret_cast<const unsigned char*>(p);
    switch (check_utf8(p, end).len) {
        case 1: return {s[0], 1};
        case 2: return {((s[0] & 0x1Fu) << 6) | (s[1] & 0x3Fu), 2};
        case 3: return {((s[0] & 0x0Fu) << 12) | ((s[1] & 0x3Fu) << 6) | (s[2] & 0x3Fu), 3};
        case 4:
            return {((s[0] & 0x07u) << 18) | ((s[1] & 0x3Fu) << 12) | ((s[2] & 0x3Fu) << 6) | (s[3] & 0x3Fu), 4};
        default: return {REPLACEMENT_CHARACTER, 1};
    }
}

// Writes the encoding of cp (at most four bytes) at out and returns the bytes written.
inline std::size_t encode_utf8(char32_t cp, char* out) {
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

inline void append_utf8(std::string& out, char32_t cp) {
    char buffer[4];
    out.append(buffer, encode_utf8(cp, buffer));
}

constexpr bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The bytes that begin a character (all but continuation bytes): the character count of valid UTF-8,
// and still a fixed answer for any bytes.
std::size_t count_lead_bytes(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);
bool is_ascii(std::string_view bytes);

// Every byte is the code point of the same value.
std::size_t latin1_utf8_size(std::string_view latin1);
// Writes the UTF-8 form of latin1 at out, which holds latin1_utf8_size(latin1) bytes; returns its end.
char* latin1_to_utf8(std::string_view latin1, char* out);
std::string latin1_to_utf8(std::string_view latin1);

}  // namespace runekit
