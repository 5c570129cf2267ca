// The span model of formatted text, the legacy section-sign code format, and the span builder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "color/color.hpp"

namespace runekit {

inline constexpr char32_t SECTION_SIGN = U'\u00A7';

// One step of a UTF-8 walk. Text from Python is always valid UTF-8; for other callers an invalid or
// truncated sequence is read as a single byte standing for U+FFFD, so every walk terminates.
struct Utf8Char {
    char32_t cp;
    std::size_t len;
};

inline Utf8Char decode_utf8(const char* p, const char* end) {
    const auto* s = reinterpret_cast<const unsigned char*>(p);
    const std::size_t avail = static_cast<std::size_t>(end - p);
    const unsigned b0 = s[0];
    if (b0 < 0x80) return {b0, 1};
    constexpr Utf8Char INVALID{0xFFFD, 1};
    auto cont = [&](std::size_t i) { return i < avail && (s[i] & 0xC0) == 0x80; };
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        if (!cont(1)) return INVALID;
        return {((b0 & 0x1Fu) << 6) | (s[1] & 0x3Fu), 2};
    }
    if (b0 >= 0xE0 && b0 <= 0xEF) {
        if (!cont(1) || !cont(2)) return INVALID;
        char32_t cp = ((b0 & 0x0Fu) << 12) | ((s[1] & 0x3Fu) << 6) | (s[2] & 0x3Fu);
        if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) return INVALID;
        return {cp, 3};
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
        if (!cont(1) || !cont(2) || !cont(3)) return INVALID;
        char32_t cp = ((b0 & 0x07u) << 18) | ((s[1] & 0x3Fu) << 12) | ((s[2] & 0x3Fu) << 6) | (s[3] & 0x3Fu);
        if (cp < 0x10000 || cp > 0x10FFFF) return INVALID;
        return {cp, 4};
    }
    return INVALID;
}

// Characters below U+0020 and U+007F..U+009F take no width and are never drawn.
constexpr bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

void append_utf8(std::string& out, char32_t cp);

// The number of characters, counted as the bytes that begin one (all but continuation bytes): exact for
// valid UTF-8, and still a fixed answer for invalid input.
std::size_t count_chars(std::string_view text);

struct Style {
    bool bold = false;
    bool italic = false;
    bool underlined = false;
    bool strikethrough = false;
    bool obfuscated = false;
    friend bool operator==(const Style&, const Style&) = default;
};

struct Span {
    std::string text;
    std::optional<TextColor> color;
    Style style;
    friend bool operator==(const Span&, const Span&) = default;
};

class Runekit {
public:
    std::vector<Span> spans;

    static Runekit parse(std::string_view text);
    // Appends the spans of parse(text) to out; the JSON reader reads component texts through this.
    static void parse_into(std::string_view text, std::vector<Span>& out);

    std::string to_legacy() const;
    std::string plain_text() const;
    Runekit concat(Runekit other) &&;
    bool is_empty() const;

    friend bool operator==(const Runekit&, const Runekit&) = default;
};

std::string strip_codes(std::string_view text);
std::size_t count_visible_chars(std::string_view text);

// Assembles formatted text one span at a time; every operation consumes the builder.
class SpanBuilder {
public:
    static SpanBuilder start(const Runekit& continued, std::string text);

    SpanBuilder bold() &&;
    SpanBuilder italic() &&;
    SpanBuilder underlined() &&;
    SpanBuilder strikethrough() &&;
    SpanBuilder obfuscated() &&;
    SpanBuilder color(std::string_view color) &&;
    SpanBuilder then(std::string text) &&;
    Runekit build() &&;

private:
    Runekit finished_;
    Span current_;
};

}  // namespace runekit
