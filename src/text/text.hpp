// The span model of formatted text, the legacy section-sign code format, and the span builder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "color/color.hpp"
#include "core/utf8.hpp"

namespace runekit {

inline constexpr char32_t SECTION_SIGN = U'\u00A7';

// Characters below U+0020 and U+007F..U+009F take no width and are never drawn.
constexpr bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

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

// The effect of one code character on the reading state (A to Z count as a to z).
void apply_legacy_code(char32_t code, std::optional<TextColor>& color, Style& style);

class Runekit {
public:
    std::vector<Span> spans;

    static Runekit parse(std::string_view text);
    // The same reading of Latin-1 bytes (the section sign is the byte A7); span texts are UTF-8.
    static Runekit parse_latin1(std::string_view bytes);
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
// The same on Latin-1 bytes; strip_codes_latin1 returns Latin-1 bytes.
std::string strip_codes_latin1(std::string_view bytes);
std::size_t count_visible_chars_latin1(std::string_view bytes);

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
