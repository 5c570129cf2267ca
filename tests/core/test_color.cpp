/*
 * Pins down how colours are read from codes, names and hex strings, and how they are written back
 * as hex and darkened for shadows. Most tests compare a parser's optional result with a colour
 * built directly, and rejected input must give an empty optional. The named colours are also
 * walked through their table, so that value, code and name lead back to the same entry.
 */
#include <gtest/gtest.h>

#include "color/color.hpp"

using namespace runekit;

namespace {

std::optional<TextColor> named(NamedColor c) { return TextColor::named(c); }
std::optional<TextColor> rgb(int r, int g, int b) {
    return TextColor::rgb_color(static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b));
}

}  // namespace

TEST(Color, TableOrderAndCodes) {
    for (std::size_t i = 0; i < ALL_NAMED_COLORS.size(); ++i) {
        NamedColor c = ALL_NAMED_COLORS[i];
        // A colour's value is its position in the table, so reordering the table changes values.
        EXPECT_EQ(c.value(), i);
        EXPECT_EQ(NamedColor::from_code(c.code()), c);
        EXPECT_EQ(NamedColor::from_name(c.name()), c);
    }
    EXPECT_EQ(NamedColor(NamedColor::DarkGray).rgb(), (Rgb{85, 85, 85}));
    EXPECT_EQ(NamedColor(NamedColor::Green).code(), U'a');
}

TEST(Color, FromCode) {
    EXPECT_EQ(NamedColor::from_code(U'A'), NamedColor::Green);
    EXPECT_EQ(NamedColor::from_code(U'F'), NamedColor::White);
    EXPECT_EQ(NamedColor::from_code(U'0'), NamedColor::Black);
    // Style and reset letters are no colours, and the fullwidth A (U+FF21) is not folded to a
    // plain one. The cast makes a failure print the code point as a number.
    for (char32_t c : {U'g', U'r', U'l', U'k', U'\u00A7', U'\uFF21'}) EXPECT_FALSE(NamedColor::from_code(c)) << static_cast<std::uint32_t>(c);
}

TEST(Color, FromName) {
    struct Case { const char* name; std::optional<NamedColor> expected; };
    // The spelling "grey" works for gray and dark_gray only. A name must match as a whole, so "re"
    // and "redx" both fail, as do spaces or hyphens in place of the underscore.
    const Case cases[] = {
        {"grey", NamedColor::Gray}, {"GREY", NamedColor::Gray}, {"Gray", NamedColor::Gray},
        {"dark_grey", NamedColor::DarkGray}, {"DARK_GREY", NamedColor::DarkGray},
        {"Light_Purple", NamedColor::LightPurple}, {"gOLD", NamedColor::Gold},
        // U+212A KELVIN SIGN lower-cases to 'k' under the full Unicode mapping.
        {"dar\u212A_red", NamedColor::DarkRed}, {"blac\u212A", NamedColor::Black},
        {"\u0130", std::nullopt}, {"light_grey", std::nullopt}, {"reset", std::nullopt}, {"", std::nullopt},
        {" red", std::nullopt}, {"dark red", std::nullopt}, {"dark-red", std::nullopt}, {"redx", std::nullopt},
        {"re", std::nullopt}, {"c", std::nullopt}, {"#FF5555", std::nullopt}, {"r\xC3\xA9" "d", std::nullopt},
        {"\xFF\xFE", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(NamedColor::from_name(c.name), c.expected) << c.name;
}

TEST(Color, FromHexAndParse) {
    EXPECT_EQ(TextColor::from_hex("#ff5555"), rgb(255, 85, 85));
    EXPECT_EQ(TextColor::from_hex("FF5555"), rgb(255, 85, 85));
    EXPECT_EQ(TextColor::from_hex("#Ff5555"), rgb(255, 85, 85));
    // The entry with an accented letter is 7 bytes long, just like "#ff5555", so a check of the
    // length alone would let it through.
    for (const char* bad : {"#fff", "#ff55551", "##ff5555", "#gg0000", "#", "", "#a\xC3\xA9" "123", "0xff5555"}) {
        EXPECT_FALSE(TextColor::from_hex(bad)) << bad;
    }
    EXPECT_EQ(TextColor::parse("#FF5555"), rgb(255, 85, 85));
    // Both have the same channels, but a colour remembers whether it was named, and equality takes
    // that into account.
    EXPECT_NE(TextColor::parse("#FF5555"), named(NamedColor::Red));
    EXPECT_EQ(TextColor::parse("red"), named(NamedColor::Red));
    EXPECT_EQ(TextColor::parse("RED"), named(NamedColor::Red));
    // Here the '#' is required, while from_hex also takes bare digits.
    for (const char* none : {"FF5555", "#red", ""}) EXPECT_FALSE(TextColor::parse(none)) << none;
}

TEST(Color, HexAndShadow) {
    EXPECT_EQ(TextColor::named(NamedColor::Gold).to_hex(), "#FFAA00");
    EXPECT_EQ(TextColor::named(NamedColor::Red).to_hex(), "#FF5555");
    EXPECT_EQ(TextColor::rgb_color(1, 2, 255).to_hex(), "#0102FF");
    EXPECT_EQ(TextColor::rgb_color(0, 0, 0).to_hex(), "#000000");
    // Each channel is divided by four and rounded down: 255 gives 63, 170 gives 42, 7 gives 1 and
    // 3 gives 0.
    EXPECT_EQ(TextColor::named(NamedColor::White).shadow_rgb(), (Rgb{63, 63, 63}));
    EXPECT_EQ(TextColor::rgb_color(255, 255, 255).shadow_rgb(), (Rgb{63, 63, 63}));
    EXPECT_EQ(TextColor::rgb_color(3, 7, 250).shadow_rgb(), (Rgb{0, 1, 62}));
    EXPECT_EQ(TextColor::named(NamedColor::Gold).shadow_rgb(), (Rgb{63, 42, 0}));
}
