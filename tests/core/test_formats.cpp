/*
 * Checks the conversions between formatted text and its written forms: legacy codes in both
 * directions, ANSI sequences and HTML, along with span merging and the colour matching some of
 * them rely on. Most tests are tables of spans and the exact string expected, or the reverse. The
 * random test instead writes text, parses it back and compares colour and style byte by byte,
 * since the parser may split spans differently from the input. Spans come from the small helpers
 * at the top, where no colour is a distinct state.
 */
#include <gtest/gtest.h>

#include <random>

#include "color/nearest.hpp"
#include "text/ansi.hpp"
#include "text/compact.hpp"
#include "text/html.hpp"
#include "text/legacy_dialect.hpp"

using namespace runekit;

namespace {

using Color = std::optional<TextColor>;

Color named(NamedColor c) { return TextColor::named(c); }
Color rgb(int r, int g, int b) {
    return TextColor::rgb_color(static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b));
}
const Color RED = named(NamedColor::Red);
const Color NONE = std::nullopt;
const Style BOLD{true, false, false, false, false};
const Style ALL_FLAGS{true, true, true, true, true};

Span span(std::string text, Color color = std::nullopt, Style style = {}) { return Span{std::move(text), color, style}; }

struct CharState {
    Color color;
    Style style;
    friend bool operator==(const CharState&, const CharState&) = default;
};

// The colour and style of every byte of the plain text.
std::vector<CharState> states_of(const Runekit& t) {
    std::vector<CharState> out;
    // One state per byte makes the result independent of span boundaries: red "a" and "b" give the
    // same list as red "ab". Empty spans add nothing.
    for (SpanView s : t.spans()) out.insert(out.end(), s.text.size(), CharState{s.format.color, s.format.style});
    return out;
}

}  // namespace

TEST(ParseLegacy, CodesAndRgbForms) {
    // code_char is the sign that starts a code, and hex turns the RGB forms on. In
    // "&x&f&f&0&0&0Hi" only five digits follow the x, so there is no RGB colour: the pairs are
    // read as ordinary codes and the last one, &0, leaves the text black.
    struct Case { const char* input; char32_t code_char; bool hex; std::vector<Span> spans; };
    const Case cases[] = {
        // A sign before a character that is no code, or at the end, is text.
        {"&&cX", U'&', true, {span("&"), span("X", RED)}},
        {"&zA&", U'&', true, {span("&zA&")}},
        {"&éA", U'&', true, {span("&éA")}},
        {"&xA", U'&', false, {span("&xA")}},
        {"§cHi&cHo", U'&', false, {span("§cHi"), span("Ho", RED)}},
        // Folded codes; colours clear the flags, format codes add to them.
        {"&CA&lB&RC", U'&', false, {span("A", RED), span("B", RED, BOLD), span("C")}},
        {"&l&cA", U'&', false, {span("A", RED)}},
        // Both RGB forms, digits and x in either case, clearing the flags.
        {"&x&f&f&8&8&0&0Hi", U'&', true, {span("Hi", rgb(255, 136, 0))}},
        {"&lA&X&F&f&8&8&0&0B", U'&', true, {span("A", NONE, BOLD), span("B", rgb(255, 136, 0))}},
        {"&#FF8800Hi", U'&', true, {span("Hi", rgb(255, 136, 0))}},
        {"&#12345678", U'&', true, {span("78", rgb(0x12, 0x34, 0x56))}},
        {"A&#ff8800", U'&', true, {span("A")}},
        // Forms cut short or holding a non-hex digit are read piece by piece; x and # do nothing but split.
        {"&x&fHi", U'&', true, {span("Hi", named(NamedColor::White))}},
        {"&#12zA", U'&', true, {span("12zA")}},
        {"&##ff8800", U'&', true, {span("#ff8800")}},
        {"B&#12345", U'&', true, {span("B"), span("12345")}},
        {"&x&f&f&0&0&0Hi", U'&', true, {span("Hi", named(NamedColor::Black))}},
        {"&x&f&f&0&0&0&gHi", U'&', true, {span("&gHi", named(NamedColor::Black))}},
        {"&cA&xB", U'&', true, {span("A", RED), span("B", RED)}},
        // The section sign takes any character as a code, and the forms too with hex.
        {"§x§f§f§8§8§0§0Hi", SECTION_SIGN, true, {span("Hi", rgb(255, 136, 0))}},
        {"§#ff8800Hi§", SECTION_SIGN, true, {span("Hi§", rgb(255, 136, 0))}},
        {"§zA§§B", SECTION_SIGN, true, {span("A"), span("B")}},
        // A sign of several bytes.
        {"¶cHi¶x¶1¶2¶3¶4¶5¶6A¶", U'¶', true, {span("Hi", RED), span("A¶", rgb(0x12, 0x34, 0x56))}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_legacy(c.input, c.code_char, c.hex).spans(), c.spans) << c.input;
    }
}

TEST(ParseLegacy, SectionSignWithoutHexIsParse) {
    // The last three inputs hold malformed UTF-8: an invalid byte after the sign, a lone lead byte
    // and a sequence one byte short.
    const std::string inputs[] = {"", "§cHello §lWorld", "A§lB§lC", "A§zB", "abc§", "§c§", "§§c", "a§§§", "§x§f§f§0§0§0§0Hi",
                                  "§#ff0000Hi", "§é§😀x", "&cHi", "\xC2\xA7\xFFz", "a\xC2", "§\xF0\x9F\x98"};
    for (const std::string& s : inputs) EXPECT_EQ(parse_legacy(s, SECTION_SIGN, false), Runekit::parse(s)) << s;
}

TEST(ToLegacyWith, WritesOnlyWhatChanges) {
    // No code turns a single flag off. To drop one, the writer repeats the colour, which clears
    // all flags, or writes r when the new span has no colour, then adds the flags still wanted.
    // Red bold to red italic is therefore &c&o, while red to red bold needs just &l.
    struct Case { std::vector<Span> spans; bool hex; const char* legacy; };
    const Style italic{false, true, false, false, false};
    const Case cases[] = {
        {{span("a"), span("b")}, true, "ab"},
        {{span("a", RED), span("b", RED, BOLD)}, true, "&ca&lb"},
        {{span("a", RED, BOLD), span("b", RED, ALL_FLAGS)}, true, "&c&la&o&n&m&kb"},
        {{span("a", RED, BOLD), span("b", RED)}, true, "&c&la&cb"},
        {{span("a", RED, BOLD), span("b", RED, italic)}, true, "&c&la&c&ob"},
        {{span("a", NONE, BOLD), span("b")}, true, "&la&rb"},
        {{span("a", RED), span("b", named(NamedColor::Blue), BOLD)}, true, "&ca&9&lb"},
        // Empty spans write nothing, not even their codes.
        {{span("", RED, BOLD), span("a"), span("", RED)}, true, "a"},
        {{span("a", rgb(255, 136, 0)), span("b", rgb(255, 136, 0), BOLD)}, true, "&x&f&f&8&8&0&0a&lb"},
        // A named colour and the RGB colour of the same channels are different colours.
        {{span("a", RED), span("b", rgb(255, 85, 85))}, true, "&ca&x&f&f&5&5&5&5b"},
        // Without hex the nearest named colour stands in, and the state is compared after that.
        {{span("a", rgb(255, 136, 0), BOLD)}, false, "&6&la"},
        {{span("a", RED), span("b", rgb(250, 80, 80))}, false, "&cab"},
    };
    for (const Case& c : cases) {
        const Runekit t{c.spans};
        EXPECT_EQ(to_legacy_with(t, U'&', c.hex), c.legacy) << c.legacy;
    }
    EXPECT_EQ(to_legacy_with(Runekit{{span("a", RED, BOLD), span("b")}}, SECTION_SIGN, true), "§c§la§rb");
    EXPECT_EQ(to_legacy_with(Runekit{{span("a", rgb(1, 2, 3))}}, U'¶', true), "¶x¶0¶1¶0¶2¶0¶3a");
}

// Random spans, written and read back with the same code character, keep every character's colour and
// style; what the writer wrote it writes again unchanged.
TEST(ToLegacyWith, RoundTripsRandomTexts) {
    std::mt19937 rng(20240611);
    // Many of these are characters that mean something after a sign, so text placed directly
    // behind a written code could be misread if the writer or parser lost its place.
    const char* const pieces[] = {"a", "x", "#", "f", "F", "0", "9", "l", "r", " ", "é", "😀", "§", "&", "¶", "\n"};
    const char32_t code_chars[] = {SECTION_SIGN, U'&', U'¶'};
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    for (int round = 0; round < 3000; ++round) {
        const char32_t code_char = code_chars[pick(3)];
        std::string sign;
        append_utf8(sign, code_char);
        const bool hex = pick(2) == 1;
        Runekit t;
        std::vector<CharState> expected;
        for (int n = pick(8); n > 0; --n) {
            Span s;
            for (int k = pick(5); k > 0; --k) {
                // The sign itself is kept out of the text, because nothing escapes it: with & as
                // the sign, the text "&f" would be read back as a colour code.
                if (std::string piece = pieces[pick(16)]; piece != sign) s.text += piece;
            }
            const int kind = pick(4);
            if (kind == 1) s.format.color = named(ALL_NAMED_COLORS[pick(16)]);
            if (kind >= 2) s.format.color = rgb(pick(256), pick(256), pick(256));
            // Each of the low five bits sets one flag, so 5 gives bold and underlined.
            const int bits = pick(32);
            s.format.style = Style{(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0, (bits & 8) != 0, (bits & 16) != 0};
            Color shown = s.format.color;
            // Without hex an RGB colour is written as its nearest named one, so that is what must
            // come back.
            if (shown && !shown->is_named() && !hex) shown = named(nearest_named(shown->rgb()));
            expected.insert(expected.end(), s.text.size(), CharState{shown, s.format.style});
            t.append(s.text, s.format);
        }
        const std::string legacy = to_legacy_with(t, code_char, hex);
        const Runekit back = parse_legacy(legacy, code_char, hex);
        ASSERT_EQ(states_of(back), expected) << legacy;
        ASSERT_EQ(to_legacy_with(back, code_char, hex), legacy);
    }
}

TEST(Compact, DropsEmptySpansAndMergesEqualNeighbours) {
    EXPECT_EQ(compact(Runekit{}).spans(), std::vector<Span>{});
    EXPECT_EQ(compact(Runekit{{span(""), span("", RED)}}).spans(), std::vector<Span>{});
    // Nine spans become five. The empty one between b and c vanishes, and d stays apart from e
    // because a named colour never equals an RGB one, even with the same channels.
    const Runekit t{{span("", RED), span("a", RED), span("b", RED), span(""), span("c"), span("d", RED),
                     span("e", rgb(255, 85, 85)), span("f", rgb(255, 85, 85), BOLD), span("g", rgb(255, 85, 85), BOLD)}};
    EXPECT_EQ(compact(t).spans(), (std::vector<Span>{span("ab", RED), span("c"), span("d", RED), span("e", rgb(255, 85, 85)),
                                                   span("fg", rgb(255, 85, 85), BOLD)}));
}

TEST(NearestNamed, LeastDistanceTiesToTheLowerCode) {
    for (const NamedColorRow& row : NAMED_COLOR_TABLE) EXPECT_EQ(nearest_named(Rgb{row.r, row.g, row.b}), row.color);
    EXPECT_EQ(nearest_named(Rgb{255, 136, 0}), NamedColor::Gold);
    EXPECT_EQ(nearest_named(Rgb{0, 0, 85}), NamedColor::Black);  // as near dark_blue
    EXPECT_EQ(nearest_named(Rgb{212, 212, 212}), NamedColor::Gray);  // 42.5 from gray and white: gray nearer
    // 213 is 43 above gray's 170 but 42 below white's 255.
    EXPECT_EQ(nearest_named(Rgb{213, 213, 213}), NamedColor::White);
}

TEST(Ansi, SpansColoursAndModes) {
    struct Case { std::vector<Span> spans; AnsiColors colors; const char* ansi; };
    const Style italic_strike_obf{false, true, false, true, true};
    const Case cases[] = {
        {{}, AnsiColors::Truecolor, ""},
        {{span("", RED, BOLD)}, AnsiColors::Truecolor, ""},
        {{span("hi")}, AnsiColors::Truecolor, "\x1b[0mhi\x1b[0m"},
        {{span("a", RED, Style{true, false, true, false, false}), span(""), span("b")}, AnsiColors::Truecolor,
         "\x1b[0;1;4;38;2;255;85;85ma\x1b[0mb\x1b[0m"},
        {{span("a", rgb(1, 2, 3), italic_strike_obf)}, AnsiColors::None, "\x1b[0;3;9ma\x1b[0m"},
        {{span("a", rgb(1, 2, 3))}, AnsiColors::Xterm256, "\x1b[0;38;5;16ma\x1b[0m"},
        {{span("a", named(NamedColor::Gold))}, AnsiColors::Named16, "\x1b[0;33ma\x1b[0m"},
        {{span("a", rgb(250, 80, 80))}, AnsiColors::Named16, "\x1b[0;91ma\x1b[0m"},
        {{span("a", rgb(0, 0, 85))}, AnsiColors::Named16, "\x1b[0;30ma\x1b[0m"},
    };
    for (const Case& c : cases) EXPECT_EQ(to_ansi(Runekit{c.spans}, c.colors), c.ansi) << c.ansi;

    // Every named colour has its own number in the 16-colour mode.
    const char* const sgr[] = {"30", "34", "32", "36", "31", "35", "33", "37", "90", "94", "92", "96", "91", "95", "93", "97"};
    for (NamedColor c : ALL_NAMED_COLORS) {
        EXPECT_EQ(to_ansi(Runekit{{span("x", named(c))}}, AnsiColors::Named16),
                  std::string("\x1b[0;") + sgr[c.value()] + "mx\x1b[0m");
    }
}

TEST(Ansi, NearestXterm256) {
    struct Case { Rgb color; int index; };
    // Cube entries are 16 + 36r + 6g + b, with levels 0, 95, 135, 175, 215 and 255, so (95, 135,
    // 175) is 16 + 36 + 12 + 3 = 67. Greys from 232 on have the value 8 + 10n: 128 is n = 12,
    // hence 244. For 115 the grey 118 at 243 is only 3 away, against 20 for the cube.
    const Case cases[] = {
        {{0, 0, 0}, 16},       {{255, 255, 255}, 231}, {{255, 0, 0}, 196}, {{95, 135, 175}, 67},
        {{128, 128, 128}, 244}, {{8, 8, 8}, 232},       {{238, 238, 238}, 255},
        {{4, 4, 4}, 16},         // as near grey 232: the cube's lower number wins
        {{115, 0, 0}, 52},       // halfway between levels 95 and 135: the lower level
        {{115, 115, 115}, 243},  // the grey ramp beats the cube
    };
    for (const Case& c : cases) {
        // The casts print numbers; a std::uint8_t would be streamed as a character.
        EXPECT_EQ(nearest_xterm256(c.color), c.index) << int(c.color.r) << "," << int(c.color.g) << "," << int(c.color.b);
    }
}

TEST(Ansi, ControlCharactersCannotReachTheTerminal) {
    // Tab and newline pass, and U+00A0 is the first code point after the replaced range U+0080 to
    // U+009F. Without its escape character, [31m is ordinary text.
    const Runekit t{{span("a\x1b[31mb\tc\nd\re\x7f\x01\u0085\u009f\u00a0é")}};
    EXPECT_EQ(to_ansi(t, AnsiColors::None), "\x1b[0ma\uFFFD[31mb\tc\nd\uFFFDe\uFFFD\uFFFD\uFFFD\uFFFD\u00a0é\x1b[0m");
}

TEST(Ansi, BidirectionalControlsCannotReorderTheLine) {
    // The overrides go, the marks and their neighbours stay, and a sequence cut short after E2 80 is kept.
    const Runekit t{{span("\u202A\u202E\u2066\u2069|\u200E\u200F\u2029\u202F\u2065\u206A|\xE2\x80")}};
    EXPECT_EQ(to_ansi(t, AnsiColors::None),
              "\x1b[0m\uFFFD\uFFFD\uFFFD\uFFFD|\u200E\u200F\u2029\u202F\u2065\u206A|\xE2\x80\x1b[0m");
}

TEST(Html, MarkupAndEscapes) {
    struct Case { std::vector<Span> spans; const char* html; };
    // Underline and strikethrough share one text-decoration, because a second declaration would
    // override the first. A newline becomes a br element, while a carriage return is kept, unlike
    // in the ANSI output. In the last case the literal is split after \x1b so that the following e
    // is not taken as another hex digit.
    const Case cases[] = {
        {{}, ""},
        {{span("", RED), span("a<b>&\"'c")}, "a&lt;b&gt;&amp;&quot;&#39;c"},
        {{span("x", NONE, Style{false, false, false, false, true})}, "<span class=\"obfuscated\">x</span>"},
        {{span("x", RED, ALL_FLAGS)},
         "<span class=\"obfuscated\" style=\"color:#FF5555;font-weight:bold;font-style:italic;"
         "text-decoration:underline line-through\">x</span>"},
        {{span("u", NONE, Style{false, false, true, false, false}), span("s", NONE, Style{false, false, false, true, false})},
         "<span style=\"text-decoration:underline\">u</span><span style=\"text-decoration:line-through\">s</span>"},
        {{span("a", rgb(1, 2, 255), BOLD), span("b")}, "<span style=\"color:#0102FF;font-weight:bold\">a</span>b"},
        {{span("a\tb\nc\rd\x1b" "e\x7f\u0080\u009f\u00a0")}, "a\tb<br>c\rd\uFFFDe\uFFFD\uFFFD\uFFFD\u00a0"},
    };
    for (const Case& c : cases) EXPECT_EQ(to_html(Runekit{c.spans}), c.html) << c.html;
}
