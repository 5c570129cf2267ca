/*
 * Checks how text with section-sign codes is read into spans, stripped, counted and written back,
 * and how spans and their formats are built and edited. Fixed tables pin down the rules; seeded
 * random texts then compare each fast scan with a slower or already tested reading. The chain of
 * trust matters: a plain character walk backs the UTF-8 functions, and those in turn serve as the
 * reference for the Latin-1 and the 16- and 32-bit unit versions. A failure in the UTF-8 tests
 * therefore makes the later comparisons meaningless until it is resolved. The last part checks
 * that optional format extras stay with the right span through edits.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "core/utf8_units.hpp"
#include "text/text.hpp"

using namespace runekit;

namespace {

Style bold() { Style s; s.bold = true; return s; }
std::optional<TextColor> red() { return TextColor::named(NamedColor::Red); }

Span span(std::string text, std::optional<TextColor> color = std::nullopt, Style style = {}) {
    return Span{std::move(text), color, style};
}

}  // namespace

TEST(Legacy, Parse) {
    struct Case { const char* input; std::vector<Span> spans; };
    // A colour code clears the flags set before it, so "§lBold §cRed" ends in a span that is red
    // but not bold. A code ends the current span even when it changes nothing: "A§zB" and
    // "A§lB§lC" are not merged. The second sign of a pair is the first one's code character, so
    // "§§c" leaves the text "c", while a sign with nothing after it stays as text, as in "a§§§",
    // which gives "a" and "§". A multi-byte code character is dropped whole.
    const Case cases[] = {
        {"", {}},
        {"§cHello §lWorld", {span("Hello ", red()), span("World", red(), bold())}},
        {"§lBold §cRed", {span("Bold ", std::nullopt, bold()), span("Red", red())}},
        {"§CHi", {span("Hi", red())}},
        {"§LHi", {span("Hi", std::nullopt, bold())}},
        {"§c§RHi", {span("Hi")}},
        {"§l§lA", {span("A", std::nullopt, bold())}},
        {"A§lB§lC", {span("A"), span("B", std::nullopt, bold()), span("C", std::nullopt, bold())}},
        {"A§zB", {span("A"), span("B")}},
        {"abc§", {span("abc§")}},
        {"§c§", {span("§", red())}},
        {"§§c", {span("c")}},
        {"&cHi", {span("&cHi")}},
        {"§c§r§lX", {span("X", std::nullopt, bold())}},
        {"a§§", {span("a")}},
        {"a§§§", {span("a"), span("§")}},
        {"§é§😀x", {span("x")}},
    };
    for (const Case& c : cases) EXPECT_EQ(Runekit::parse(c.input).spans(), c.spans) << c.input;
}

TEST(Legacy, FormatCodesOnlySetFlags) {
    Runekit t = Runekit::parse("§k§l§m§n§oX");
    ASSERT_EQ(t.spans().size(), 1u);
    EXPECT_EQ(t.spans()[0].format.style, (Style{true, true, true, true, true}));
}

// The colour is written before the flags because a colour code read later would clear them. An RGB
// colour has no code and is left out. No reset is written between spans, so bold "a" followed by
// plain "b" gives "§lab", which does not read back as the same spans. A span with empty text still
// writes its codes.
TEST(Legacy, ToLegacy) {
    Style bi = bold();
    bi.italic = true;
    EXPECT_EQ((Runekit{{span("Hi", red(), bi)}}.to_legacy()), "§c§l§oHi");
    EXPECT_EQ((Runekit{{span("Hi", TextColor::rgb_color(1, 2, 3))}}.to_legacy()), "Hi");
    EXPECT_EQ((Runekit{{span("a", std::nullopt, bold()), span("b")}}.to_legacy()), "§lab");
    EXPECT_EQ(Runekit::parse("§AHi").to_legacy(), "§aHi");
    EXPECT_EQ((Runekit{{span("", red(), Style{true, true, true, true, true})}}.to_legacy()), "§c§l§o§n§m§k");
}

// Emptiness is judged by text, not by span count: two spans of empty text still make an empty
// value. Joining keeps both red spans apart although their formats are equal.
TEST(Legacy, PlainTextConcatAndEmpty) {
    Runekit empty;
    EXPECT_TRUE(empty.is_empty());
    EXPECT_EQ(empty.plain_text(), "");
    EXPECT_TRUE((Runekit{{span("", red()), span("", std::nullopt, bold())}}.is_empty()));
    Runekit a = Runekit::parse("§cA"), b = Runekit::parse("§cB");
    Runekit joined = Runekit(a).concat(b);
    EXPECT_EQ(joined.spans().size(), 2u);
    EXPECT_EQ(joined.plain_text(), "AB");
    EXPECT_FALSE(joined.is_empty());
}

// Unlike the span reader, stripping drops a final lone sign, so "abc§" becomes "abc". The count is
// of characters, not bytes: "é€😀" is 3 characters in 9 bytes.
TEST(Legacy, StripAndCount) {
    struct Case { const char* input; const char* stripped; std::size_t visible; };
    const Case cases[] = {
        {"§cHello §lWorld", "Hello World", 11}, {"abc§", "abc", 3}, {"§", "", 0}, {"§aé€😀", "é€😀", 3},
        {"§c§lHi", "Hi", 2}, {"§§§", "", 0}, {"§😀x", "x", 1}, {"plain ascii text longer than eight", "plain ascii text longer than eight", 34},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(strip_codes(c.input), c.stripped) << c.input;
        EXPECT_EQ(count_visible_chars(c.input), c.visible) << c.input;
    }
}

TEST(Legacy, PlainTextMatchesStripExceptAFinalCodeSign) {
    for (const char* s : {"§cHello §lWorld", "x§zy", "§§c", "é§e€"}) {
        EXPECT_EQ(Runekit::parse(s).plain_text(), strip_codes(s)) << s;
    }
}

TEST(Legacy, InvalidUtf8HasADefinedReading) {
    // Stray bytes stand for one character each, also as a code character.
    const std::string inputs[] = {"\xFF", "a\xC2", "\xC2\xA7\xFFz", "\xE2\x82", "§\xF0\x9F\x98", "\xED\xA0\x80x"};
    for (const std::string& s : inputs) {
        EXPECT_LE(count_visible_chars(s), strip_codes(s).size()) << s;
        EXPECT_LE(Runekit::parse(s).plain_text().size(), s.size()) << s;
    }
    // 0xFF cannot begin a character, so it is taken as a one-byte code character and removed with
    // the sign; "z" survives. Were more bytes taken along, the text after it would be lost.
    EXPECT_EQ(strip_codes("\xC2\xA7\xFFz"), "z");
    EXPECT_EQ(count_visible_chars("\xC2\xA7\xFFz"), 1u);
    EXPECT_EQ(count_visible_chars("\xFF\xFE"), 2u);
    EXPECT_EQ(Runekit::parse("\xC2\xA7\xFFz").spans(), std::vector<Span>{span("z")});
}

TEST(Builder, Chains) {
    // Setters act on the span added last, and then() opens a new one with a default format, so
    // "World" does not inherit bold.
    Runekit t = SpanBuilder::start(Runekit{}, "Hello ").bold().then("World").color("red").build();
    EXPECT_EQ(t.spans(), (std::vector<Span>{span("Hello ", std::nullopt, bold()), span("World", red())}));

    Runekit start = Runekit::parse("§cA");
    EXPECT_EQ(SpanBuilder::start(start, "B").build().spans(), (std::vector<Span>{span("A", red()), span("B")}));
    // Building on an existing value must leave that value as it was.
    EXPECT_EQ(start.spans().size(), 1u);

    // Applies the colours in turn to one span and returns what is left. Names ignore case, hex
    // needs its leading '#', and a string that is not a colour keeps the colour set before: "blue"
    // then "not-a-colour" stays blue.
    auto color_of = [](std::initializer_list<const char*> colors) {
        SpanBuilder b = SpanBuilder::start(Runekit{}, "x");
        for (const char* c : colors) b = std::move(b).color(c);
        return std::move(b).build().spans()[0].format.color;
    };
    EXPECT_EQ(color_of({"RED"}), red());
    EXPECT_EQ(color_of({"#FF5555"}), TextColor::rgb_color(255, 85, 85));
    EXPECT_EQ(color_of({"blue", "not-a-colour"}), TextColor::named(NamedColor::Blue));
    EXPECT_EQ(color_of({"FF0000"}), std::nullopt);

    Runekit empties = SpanBuilder::start(Runekit{}, "x").then("").then("y").build();
    EXPECT_EQ(empties.spans(), (std::vector<Span>{span("x"), span(""), span("y")}));
    Runekit one_empty = SpanBuilder::start(Runekit{}, "").build();
    EXPECT_EQ(one_empty.spans().size(), 1u);
    EXPECT_TRUE(one_empty.is_empty());

    // The builder takes its text literally, so the sign and "c" remain in the span. Written out as
    // legacy text, the same characters become a code when parsed again.
    Runekit raw = SpanBuilder::start(Runekit{}, "§cHi").bold().bold().build();
    EXPECT_EQ(raw.spans(), std::vector<Span>{span("§cHi", std::nullopt, bold())});
    EXPECT_EQ(Runekit::parse(Runekit{{span("§cHi")}}.to_legacy()).spans(), std::vector<Span>{span("Hi", red())});
}

namespace {

// Code removal walked one character at a time: a section sign takes the character after it along.
std::string strip_by_walk(std::string_view s) {
    std::string out;
    for (const char *p = s.data(), *end = p + s.size(); p < end;) {
        const Utf8Char c = decode_utf8(p, end);
        if (c.cp == SECTION_SIGN) {
            p += c.len;
            // A sign at the very end has no character to take along; the check keeps the decoder
            // from being called with nothing left to read.
            if (p < end) p += decode_utf8(p, end).len;
            continue;
        }
        // Copies the source bytes instead of encoding the character again, so ill-formed bytes
        // come out unchanged.
        out.append(p, c.len);
        p += c.len;
    }
    return out;
}

// Random text dense in signs, chains of them and multi-byte and ill-formed code characters, long enough
// to cross several blocks.
std::string random_text(std::mt19937& rng) {
    // Neighbouring pieces can join into new characters: "\xC2" followed by "\xA7" makes a sign,
    // and "\xE2\x82" followed by "\x80" makes a whole three-byte character. Three of the 13
    // entries are signs, which makes long chains common.
    static const char* const pieces[] = {"\xC2\xA7", "\xC2\xA7", "\xC2\xA7", "a", "l", "\xC3\xA9", "\xF0\x9F\x98\x80",
                                         "\xFF", "\x80", "\xC2", "\xE2\x82", "\xA7", " "};
    std::string s;
    const std::size_t n = rng() % 200;
    for (std::size_t i = 0; i < n; ++i) s += pieces[rng() % std::size(pieces)];
    return s;
}

}  // namespace

TEST(Legacy, BlockScanAgreesWithACharacterWalk) {
    std::mt19937 rng(7);
    for (int i = 0; i < 3000; ++i) {
        const std::string s = random_text(rng);
        const std::string stripped = strip_by_walk(s);
        ASSERT_EQ(strip_codes(s), stripped) << testing::PrintToString(s);
        // Ill-formed bytes count as the bytes that begin a character, as everywhere else.
        ASSERT_EQ(count_visible_chars(s), count_lead_bytes(stripped)) << testing::PrintToString(s);
        // A final sign that begins no code stays as text in the reader.
        const std::string plain = Runekit::parse(s).plain_text();
        // Ending in a sign does not settle the matter, since that sign may itself be a code
        // character. For "a§" the reader gives "a§" against a stripped "a"; for "a§§" both give
        // "a". Hence both results are allowed in that case.
        const bool ends_in_sign = s.size() >= 2 && s.substr(s.size() - 2) == "\u00A7";
        ASSERT_TRUE(plain == stripped || (ends_in_sign && plain == stripped + "\u00A7")) << testing::PrintToString(s);
    }
}

TEST(Legacy, Latin1ReadsAsItsTranscodedText) {
    // Literals are split after "\xA7" where the next letter is a hex digit, which would otherwise
    // join the escape. In the last entry the 100 signs pair off into 50 codes and only "x"
    // remains.
    std::vector<std::string> inputs = {"", "\xA7", "\xA7\xA7", "\xA7\xA7\xA7", "a\xA7", "\xA7" "cHello \xA7lWorld",
                                       "\xA7\xE9x\xA7\xFF", "caf\xE9 \xA7" "a\xA7", std::string(100, '\xA7') + "x"};
    std::mt19937 rng(11);
    for (int i = 0; i < 2000; ++i) {
        std::string s(rng() % 150, '\0');
        // The index runs over 12 elements, the last being the literal's terminating NUL, so zero
        // characters occur in the texts too. Here "\xC2" is a character of its own, not the first
        // half of a sign.
        for (char& c : s) c = "\xA7\xA7\xA7" "acl\xE9\xFF\x80 \xC2"[rng() % 12];
        inputs.push_back(s);
    }
    for (const std::string& s : inputs) {
        const std::string utf8 = latin1_to_utf8(s);
        ASSERT_EQ(count_visible_chars_latin1(s), count_visible_chars(utf8)) << testing::PrintToString(s);
        ASSERT_EQ(latin1_to_utf8(strip_codes_latin1(s)), strip_codes(utf8)) << testing::PrintToString(s);
        ASSERT_EQ(Runekit::parse_latin1(s), Runekit::parse(utf8)) << testing::PrintToString(s);
        // The same characters as 16- and 32-bit units, one wide character before them.
        std::u16string u16 = u"\u20AC";
        std::u32string u32 = U"\U0001F600";
        // Without the cast to unsigned char, a signed char would widen 0xA7 to 0xFFA7 in a 16-bit
        // unit, and no sign would be found.
        for (char c : s) u16.push_back(static_cast<unsigned char>(c)), u32.push_back(static_cast<unsigned char>(c));
        ASSERT_EQ(count_visible_chars_units(u16), count_visible_chars(utf8) + 1) << testing::PrintToString(s);
        ASSERT_EQ(count_visible_chars_units(u32), count_visible_chars(utf8) + 1) << testing::PrintToString(s);
    }
    EXPECT_EQ(count_visible_chars_units(std::u16string_view(u"a\xA7" "b\xD800", 4)), std::nullopt);
    // The surrogate here is a code character that would be removed, yet it still leaves the text
    // without a count.
    EXPECT_EQ(count_visible_chars_units(std::u32string_view(U"\xA7\xDFFF", 2)), std::nullopt);
}

// A str's code units read in place agree with the reading of their UTF-8 text: random texts over signs,
// codes and characters of every UTF-8 length, long enough to cross several blocks.
template <class Unit>
void expect_units_read_as_utf8(std::uint32_t seed, std::initializer_list<char32_t> wide) {
    std::vector<char32_t> pool = {0xA7, 0xA7, 0xA7, U'a', U'l', U'c', U'r', U' ', 0xE9, 0xFF};
    pool.insert(pool.end(), wide);
    std::mt19937 rng(seed);
    for (int i = 0; i < 2000; ++i) {
        std::basic_string<Unit> units(rng() % 300, Unit{0});
        for (Unit& u : units) u = static_cast<Unit>(pool[rng() % pool.size()]);
        std::string utf8(units_utf8_size(units.data(), units.size()), '\0');
        units_to_utf8(units.data(), units.size(), utf8.data());
        const std::basic_string_view<Unit> view(units);

        ASSERT_EQ(Runekit::parse_units(view), Runekit::parse(utf8)) << testing::PrintToString(utf8);
        const std::optional<std::size_t> kept = count_visible_chars_units(view);
        // Comparing with a plain number also proves that a value is present, which the dereference
        // below relies on.
        ASSERT_EQ(kept, count_visible_chars(utf8)) << testing::PrintToString(utf8);
        std::basic_string<Unit> stripped(*kept + 1, Unit{0});
        const std::uint32_t bits = strip_codes_units(view, stripped.data());
        stripped.resize(*kept);
        std::string stripped_utf8(units_utf8_size(stripped.data(), stripped.size()), '\0');
        units_to_utf8(stripped.data(), stripped.size(), stripped_utf8.data());
        ASSERT_EQ(stripped_utf8, strip_codes(utf8)) << testing::PrintToString(utf8);
        // The widest kept unit decides the kind of the str it is written to.
        const std::uint32_t widest = stripped.empty() ? 0 : *std::max_element(stripped.begin(), stripped.end());
        // Only the side of each limit is compared, so the result need not be the widest unit
        // itself: 0x61 | 0x72 is 0x73, which is still below 0x80.
        for (std::uint32_t limit : {0x80u, 0x100u, 0x10000u}) ASSERT_EQ(bits >= limit, widest >= limit);
    }
    const Unit with_surrogate[] = {Unit{'a'}, Unit{0xA7}, Unit{'b'}, Unit{0xDC00}, Unit{'c'}};
    EXPECT_EQ(Runekit::parse_units(std::basic_string_view<Unit>(with_surrogate, 5)), std::nullopt);
}

TEST(Legacy, CodeUnitsReadAsTheirUtf8Text) {
    // Each value fits one 16-bit unit, so no surrogate pairs arise. 0x7FF and 0x800 sit on either
    // side of the step from two to three UTF-8 bytes.
    expect_units_read_as_utf8<char16_t>(3, {0x100, 0x7FF, 0x800, 0x20AC, 0xFFFF});
    expect_units_read_as_utf8<char32_t>(4, {0x100, 0x20AC, 0x1F600, 0x10FFFF, 0x10000});
}

// Room for spans must follow the spans that carry text, not the number of signs; otherwise 100000
// bare codes would reserve space for as many spans.
TEST(Legacy, CodesWithoutTextReserveNoSpans) {
    std::string codes;
    for (int i = 0; i < 100000; ++i) codes += "\xC2\xA7" "a";
    const Runekit t = Runekit::parse(codes);
    EXPECT_TRUE(t.spans().empty());
    EXPECT_EQ(t.span_capacity(), 0u);
    EXPECT_LE(Runekit::parse(codes + "x\xC2\xA7" "bx").span_capacity(), 2u);
}

namespace runekit {
namespace {

Format with_font(std::string font) {
    Format f;
    FormatExtras e;
    e.font = std::move(font);
    f.set_extras(std::move(e));
    return f;
}

std::vector<std::optional<std::string>> fonts_of(const Runekit& t) {
    std::vector<std::optional<std::string>> out;
    for (SpanView s : t.spans()) out.push_back(s.format.extra().font);
    return out;
}

TEST(SpanExtras, FollowTheirSpansThroughEveryEdit) {
    Runekit t;
    t.append("a", Format{});
    t.append("b", with_font("x"));
    t.append("c", Format{});
    // Extras are gained and lost out of span order on purpose: the result holds only if each edit
    // leaves the neighbours' extras where they were.
    t.set_format(2, with_font("y"));  // gained
    t.set_format(1, Format{});        // lost
    t.set_format(0, with_font("z"));  // gained before the others
    using F = std::optional<std::string>;
    EXPECT_EQ(fonts_of(t), (std::vector<F>{"z", std::nullopt, "y"}));
    t.truncate(2);
    EXPECT_EQ(fonts_of(t), (std::vector<F>{"z", std::nullopt}));
    // The second half's extras must move along by the first half's length: "z" of span 0 has to
    // reappear at span 2.
    Runekit joined = Runekit(t).concat(t);
    EXPECT_EQ(fonts_of(joined), (std::vector<F>{"z", std::nullopt, "z", std::nullopt}));
    // Equal looks compare equal whether or not they share their extras.
    Runekit a, b;
    a.append("q", with_font("f"));
    b.append("q", with_font("f"));
    EXPECT_EQ(a, b);
    // "r" has the same format as "q" and joins it as "qr"; "s" and "t" each differ from the span
    // before, which makes three spans.
    b.append_merged("r", with_font("f"));
    b.append_merged("s", with_font("g"));
    b.append_merged("t", Format{});
    EXPECT_EQ(b.span_count(), 3u);
    EXPECT_EQ(b.span(0).text, "qr");
    EXPECT_FALSE(Format{} == with_font("f"));
    // Setting extras that hold nothing must leave a null pointer, so that a cleared format equals
    // one that never had extras.
    FormatExtras none;
    Format cleared = with_font("f");
    cleared.set_extras(none);
    EXPECT_EQ(cleared, Format{});
    EXPECT_EQ(cleared.extras, nullptr);
}

}  // namespace
}  // namespace runekit
