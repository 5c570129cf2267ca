#include <gtest/gtest.h>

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
    for (const Case& c : cases) EXPECT_EQ(Runekit::parse(c.input).spans, c.spans) << c.input;
}

TEST(Legacy, FormatCodesOnlySetFlags) {
    Runekit t = Runekit::parse("§k§l§m§n§oX");
    ASSERT_EQ(t.spans.size(), 1u);
    EXPECT_EQ(t.spans[0].style, (Style{true, true, true, true, true}));
}

TEST(Legacy, ToLegacy) {
    Style bi = bold();
    bi.italic = true;
    EXPECT_EQ((Runekit{{span("Hi", red(), bi)}}.to_legacy()), "§c§l§oHi");
    EXPECT_EQ((Runekit{{span("Hi", TextColor::rgb_color(1, 2, 3))}}.to_legacy()), "Hi");
    EXPECT_EQ((Runekit{{span("a", std::nullopt, bold()), span("b")}}.to_legacy()), "§lab");
    EXPECT_EQ(Runekit::parse("§AHi").to_legacy(), "§aHi");
    EXPECT_EQ((Runekit{{span("", red(), Style{true, true, true, true, true})}}.to_legacy()), "§c§l§o§n§m§k");
}

TEST(Legacy, PlainTextConcatAndEmpty) {
    Runekit empty;
    EXPECT_TRUE(empty.is_empty());
    EXPECT_EQ(empty.plain_text(), "");
    EXPECT_TRUE((Runekit{{span("", red()), span("", std::nullopt, bold())}}.is_empty()));
    Runekit a = Runekit::parse("§cA"), b = Runekit::parse("§cB");
    Runekit joined = Runekit(a).concat(b);
    EXPECT_EQ(joined.spans.size(), 2u);
    EXPECT_EQ(joined.plain_text(), "AB");
    EXPECT_FALSE(joined.is_empty());
}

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
    EXPECT_EQ(strip_codes("\xC2\xA7\xFFz"), "z");
    EXPECT_EQ(count_visible_chars("\xC2\xA7\xFFz"), 1u);
    EXPECT_EQ(count_visible_chars("\xFF\xFE"), 2u);
    EXPECT_EQ(Runekit::parse("\xC2\xA7\xFFz").spans, std::vector<Span>{span("z")});
}

TEST(Builder, Chains) {
    Runekit t = SpanBuilder::start(Runekit{}, "Hello ").bold().then("World").color("red").build();
    EXPECT_EQ(t.spans, (std::vector<Span>{span("Hello ", std::nullopt, bold()), span("World", red())}));

    Runekit start = Runekit::parse("§cA");
    EXPECT_EQ(SpanBuilder::start(start, "B").build().spans, (std::vector<Span>{span("A", red()), span("B")}));
    EXPECT_EQ(start.spans.size(), 1u);

    auto color_of = [](std::initializer_list<const char*> colors) {
        SpanBuilder b = SpanBuilder::start(Runekit{}, "x");
        for (const char* c : colors) b = std::move(b).color(c);
        return std::move(b).build().spans[0].color;
    };
    EXPECT_EQ(color_of({"RED"}), red());
    EXPECT_EQ(color_of({"#FF5555"}), TextColor::rgb_color(255, 85, 85));
    EXPECT_EQ(color_of({"blue", "not-a-colour"}), TextColor::named(NamedColor::Blue));
    EXPECT_EQ(color_of({"FF0000"}), std::nullopt);

    Runekit empties = SpanBuilder::start(Runekit{}, "x").then("").then("y").build();
    EXPECT_EQ(empties.spans, (std::vector<Span>{span("x"), span(""), span("y")}));
    Runekit one_empty = SpanBuilder::start(Runekit{}, "").build();
    EXPECT_EQ(one_empty.spans.size(), 1u);
    EXPECT_TRUE(one_empty.is_empty());

    Runekit raw = SpanBuilder::start(Runekit{}, "§cHi").bold().bold().build();
    EXPECT_EQ(raw.spans, std::vector<Span>{span("§cHi", std::nullopt, bold())});
    EXPECT_EQ(Runekit::parse(Runekit{{span("§cHi")}}.to_legacy()).spans, std::vector<Span>{span("Hi", red())});
}
