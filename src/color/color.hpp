// Colours of formatted text: the sixteen named colours and 24-bit RGB colours.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace runekit {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

class NamedColor {
public:
    // The order is fixed: a value is both the row in NAMED_COLOR_TABLE and the hex digit of the
    // colour's code, so Gold is 6 with code '6' and LightPurple is 13 with code 'd'.
    enum Value : std::uint8_t {
        Black, DarkBlue, DarkGreen, DarkAqua, DarkRed, DarkPurple, Gold, Gray,
        DarkGray, Blue, Green, Aqua, Red, LightPurple, Yellow, White,
    };

    // Left implicit so that an enumerator such as NamedColor::Gold can be passed wherever a
    // NamedColor is expected.
    constexpr NamedColor(Value v) : value_(v) {}
    constexpr Value value() const { return value_; }

    Rgb rgb() const;
    char32_t code() const;
    std::string_view name() const;

    static std::optional<NamedColor> from_code(char32_t c);
    static std::optional<NamedColor> from_name(std::string_view name);

    friend bool operator==(NamedColor, NamedColor) = default;

private:
    Value value_;
};

struct NamedColorRow {
    std::string_view name;
    char32_t code;
    NamedColor color;
    std::uint8_t r, g, b;
};

// The extern is needed because a const object at namespace scope would otherwise have internal
// linkage, and the definition could not be shared.
extern const std::array<NamedColorRow, 16> NAMED_COLOR_TABLE;
extern const std::array<NamedColor, 16> ALL_NAMED_COLORS;

// Either one of the named colours or an arbitrary RGB triple; the two are never converted into each other.
class TextColor {
public:
    static constexpr TextColor named(NamedColor c) { return TextColor(c); }
    static constexpr TextColor rgb_color(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return TextColor(Rgb{r, g, b}); }

    bool is_named() const { return is_named_; }
    // Only meaningful when is_named().
    NamedColor named_color() const { return named_; }

    Rgb rgb() const;
    Rgb shadow_rgb() const;
    std::string to_hex() const;

    // Inline: built out of line, the result went through memory a byte at a time and was read back whole
    // on the way out, and the read stalled.
    static std::optional<TextColor> parse(std::string_view s) {
        if (!s.empty() && s.front() == '#') return from_hex(s);
        if (auto named = NamedColor::from_name(s)) return TextColor(*named);
        return std::nullopt;
    }
    static std::optional<TextColor> from_hex(std::string_view s);

    // Compares only the member in use. Named gold and the RGB colour (255, 170, 0) are unequal
    // even though rgb() gives the same channels for both.
    friend bool operator==(const TextColor& a, const TextColor& b) {
        return a.is_named_ == b.is_named_ && (a.is_named_ ? a.named_ == b.named_ : a.rgb_ == b.rgb_);
    }

private:
    constexpr explicit TextColor(NamedColor c) : is_named_(true), named_(c) {}
    // NamedColor has no default constructor, so an RGB colour stores Black as a filler that must
    // not be read as its colour.
    constexpr explicit TextColor(Rgb c) : is_named_(false), named_(NamedColor::Black), rgb_(c) {}

    bool is_named_;
    NamedColor named_;
    Rgb rgb_{};
};

}  // namespace runekit
