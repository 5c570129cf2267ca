/*
 * Checks the layout engine by placing short texts and comparing glyph positions, line breaks,
 * block width and height with numbers worked out by hand. The cases build spans and settings
 * through small helpers, run them through layout() and read the returned glyph list, either
 * directly or cut back into lines. One legacy font system is shared by the whole suite. The
 * expected numbers hold only while its advances and ascent match the figures asserted in the first
 * test, so look there first when many cases fail together.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "layout/layout.hpp"

namespace runekit {
namespace {

// The function-local static is built on the first call and reused after that, so every case
// measures with the same faces.
const FontSystem& fonts() {
    static const std::unique_ptr<FontSystem> f = FontSystem::legacy();
    return *f;
}

// At size 30 the faces give round numbers: "A" 15, bold "A" 17.5, a space 12.
constexpr float S = 30.0f;
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

Span span(std::string text, std::optional<TextColor> color = std::nullopt, Style style = {}) {
    return Span{std::move(text), color, style};
}

// Spacing, shadow and tooltip keep the defaults of LayoutSettings; the heights in
// LineBreaksAndBlockSize depend on a default spacing of -1.
LayoutSettings settings(std::optional<float> max_width = std::nullopt, TextAlign align = TextAlign::Left,
                        float size = S) {
    LayoutSettings s;
    s.max_width = max_width;
    s.size = size;
    s.align = align;
    return s;
}

// The Runekit is a named local so that whatever spans() refers to stays alive until layout_at has
// returned.
TextLayout layout(const std::vector<Span>& spans, const LayoutSettings& s, float x = 0.0f, float y = 0.0f) {
    const Runekit text(spans);
    return LayoutEngine(fonts()).layout_at(text.spans(), s, x, y);
}

// The placed text cut into lines by baseline (ASCII only).
std::vector<std::string> lines_of(const TextLayout& l) {
    std::vector<std::string> lines;
    std::optional<float> baseline;
    for (const PlacedGlyph& g : l.glyphs) {
        // A shadow's y is offset from its glyph's, so counting shadows would start a new line at
        // nearly every glyph.
        if (g.is_shadow) continue;
        // An empty optional differs from any float, so the first glyph opens the first line. Empty
        // lines hold no glyph and leave no entry here.
        if (baseline != g.y) lines.emplace_back();
        baseline = g.y;
        lines.back() += static_cast<char>(g.ch);
    }
    return lines;
}

// Exact float comparison is possible because these values are representable. The 0.75 ascent sets
// the first baseline: a 16-unit line at y = 3 has it at 3 + 12 = 15.
TEST(Layout, FiguresTheOtherCasesRelyOn) {
    ASSERT_EQ(fonts().measure_char(U'A', S, FontStyle::Regular), 15.0f);
    ASSERT_EQ(fonts().measure_char(U'a', S, FontStyle::Regular), 15.0f);
    ASSERT_EQ(fonts().measure_char(U'A', S, FontStyle::Bold), 17.5f);
    ASSERT_EQ(fonts().measure_char(U' ', S, FontStyle::Regular), 12.0f);
    ASSERT_EQ(fonts().ascent_ratio(FontStyle::Regular), 0.75f);
}

TEST(Layout, EmptyTextIsOneEmptyLine) {
    const TextColor red = TextColor::named(NamedColor::Red);
    // No spans, one empty span and two empty spans must look alike. The height stays one line of
    // 30, as spacing of 7 is added only between lines.
    for (const auto& spans : {std::vector<Span>{}, {span("")}, {span(""), span("", red)}}) {
        LayoutSettings s = settings();
        s.line_spacing = 7.0f;
        const TextLayout l = layout(spans, s);
        EXPECT_TRUE(l.glyphs.empty());
        EXPECT_EQ(l.width, 0.0f);
        EXPECT_EQ(l.height, S);
    }
}

TEST(Layout, LineBreaksAndBlockSize) {
    struct Case {
        const char* text;
        std::size_t glyphs;
        float width;
        float height;  // line spacing -1
    };
    // Height is lines times size plus spacing for each gap, and a trailing newline opens a counted
    // empty line: "\n\n" makes three lines, 90 - 2 = 88. Width is that of the widest line.
    const Case cases[] = {
        {"abc\n", 3, 45.0f, -1.0f + 2 * S},
        {"\n\n", 0, 0.0f, -2.0f + 3 * S},
        {"A\nAA", 3, 30.0f, -1.0f + 2 * S},
        {"     ", 5, 60.0f, S},          // spaces are placed like any glyph
        {"A\tA\rA\x7f\xc2\x85", 3, 45.0f, S},  // control characters take nothing
    };
    for (const Case& c : cases) {
        const TextLayout l = layout({span(c.text)}, settings());
        EXPECT_EQ(l.glyphs.size(), c.glyphs) << c.text;
        EXPECT_EQ(l.width, c.width) << c.text;
        EXPECT_EQ(l.height, c.height) << c.text;
    }
}

// A NaN size must not lose glyphs: three are still placed, while the NaN line widths never replace
// the zero block width. The height does become NaN, which needs isnan because NaN is unequal even
// to itself.
TEST(Layout, NaNWidthsLeaveTheBlockWidthAtZero) {
    LayoutSettings s = settings(std::nullopt, TextAlign::Left, NaN);
    const TextLayout l = layout({span("AB\nA")}, s);
    EXPECT_EQ(l.glyphs.size(), 3u);
    EXPECT_EQ(l.width, 0.0f);
    EXPECT_TRUE(std::isnan(l.height));
}

TEST(Layout, ControlCharactersLeaveNoGap) {
    const TextLayout l = layout({span("A\t\xc2\xa0\rA")}, settings());
    ASSERT_EQ(l.glyphs.size(), 3u);
    EXPECT_EQ(l.glyphs[1].ch, U'\u00A0');  // a word character, measured
    EXPECT_EQ(l.glyphs[1].x, 15.0f);
    // The advance of the no-break space is not among the asserted figures, so only the order of
    // positions is checked.
    EXPECT_GT(l.glyphs[2].x, l.glyphs[1].x);
}

TEST(Layout, Wrapping) {
    struct Case {
        const char* text;
        std::optional<float> max_width;
        std::vector<std::string> lines;
    };
    // A line breaks only when it would exceed the width: 30 + 12 + 30 = 72 fits in 72 but not in
    // 71.5. An empty line takes its first glyph whatever the width, which is why zero and negative
    // widths give one glyph per line. NaN acts like no limit.
    const Case cases[] = {
        {"AA AA", 72.0f, {"AA AA"}},           // fills the width exactly
        {"AA AA", 71.5f, {"AA ", "AA"}},       // the space stays at the end of its line
        {"A AAA", 50.0f, {"A ", "AAA"}},       // a word moves as a whole
        {"AA   AA", 45.0f, {"AA ", " AA"}},    // one space fits, the next is dropped, the third opens line 2
        {"ab cd", 0.0f, {"a", "b", "c", "d"}},  // the space arrives on a non-empty line and is dropped
        {"ab cd", -5.0f, {"a", "b", "c", "d"}},
        {"AAAAA", 40.0f, {"AA", "AA", "A"}},   // a word wider than the width is split between characters
        {"A", 10.0f, {"A"}},                   // a single glyph wider than the width stands alone
        {"AA\nAA", 1000.0f, {"AA", "AA"}},
        {"AA AA AA AA AA AA AA AA", NaN, {"AA AA AA AA AA AA AA AA"}},
        {"AA AA AA AA AA AA AA AA", std::nullopt, {"AA AA AA AA AA AA AA AA"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lines_of(layout({span(c.text)}, settings(c.max_width))), c.lines)
            << c.text << " in " << c.max_width.value_or(-1.0f);
    }
}

TEST(Layout, WordAcrossSpansWrapsAsOneAndKeepsItsColoursAndFaces) {
    const TextColor red = TextColor::named(NamedColor::Red);
    const TextColor blue = TextColor::rgb_color(1, 2, 3);
    Style bold;
    bold.bold = true;
    // The word is 15 + 15 + 17.5 = 47.5 wide, which fits in 50 alone but not after the 27 of "A ",
    // so its three glyphs move together although they come from two spans.
    const TextLayout l = layout({span("A "), span("AA", red), span("A", blue, bold)}, settings(50.0f));
    ASSERT_EQ(lines_of(l), (std::vector<std::string>{"A ", "AAA"}));
    // Glyphs 0 and 1 are the "A" and the space left on the first line.
    const PlacedGlyph* word = &l.glyphs[2];
    EXPECT_EQ(word[0].color, red);
    EXPECT_EQ(word[1].color, red);
    EXPECT_EQ(word[2].color, blue);
    EXPECT_EQ(word[1].face, GlyphFace::of_style(FontStyle::Regular));
    EXPECT_EQ(word[2].face, GlyphFace::of_style(FontStyle::Bold));
    EXPECT_EQ(word[2].x, 30.0f);
    EXPECT_EQ(l.width, 47.5f);
}

TEST(Layout, ColourAndFaceComeFromTheSpan) {
    Style all;
    all.bold = all.italic = all.underlined = all.strikethrough = all.obfuscated = true;
    Style decorated;
    decorated.underlined = decorated.strikethrough = decorated.obfuscated = true;
    const TextColor gold = TextColor::named(NamedColor::Gold);
    // Only bold and italic choose the face; the other three flags leave it regular and add no
    // width. A span without a colour comes out white.
    const TextLayout l = layout({span("a"), span("b", gold, all), span("c", std::nullopt, decorated)}, settings());
    ASSERT_EQ(l.glyphs.size(), 3u);
    EXPECT_EQ(l.glyphs[0].color, TextColor::named(NamedColor::White));
    EXPECT_EQ(l.glyphs[1].color, gold);
    EXPECT_EQ(l.glyphs[1].face, GlyphFace::of_style(FontStyle::BoldItalic));
    EXPECT_EQ(l.glyphs[2].face, GlyphFace::of_style(FontStyle::Regular));
    EXPECT_EQ(l.glyphs[2].x, 15.0f + fonts().measure_char(U'b', S, FontStyle::BoldItalic));
}

TEST(Layout, AlignmentIsRelativeToTheWidestLine) {
    struct Case {
        TextAlign align;
        float first, second;
    };
    for (const Case& c : {Case{TextAlign::Left, 5.0f, 5.0f}, Case{TextAlign::Center, 12.5f, 5.0f},
                          Case{TextAlign::Right, 20.0f, 5.0f}}) {
        const TextLayout l = layout({span("A\nAA")}, settings(std::nullopt, c.align), 5.0f, 0.0f);
        ASSERT_EQ(l.glyphs.size(), 3u);
        EXPECT_EQ(l.glyphs[0].x, c.first);
        EXPECT_EQ(l.glyphs[1].x, c.second);
        EXPECT_EQ(l.glyphs[2].x, c.second + 15.0f);
    }
    // A trailing space counts in its line's width.
    const TextLayout r = layout({span("AA AA")}, settings(71.5f, TextAlign::Right));
    ASSERT_EQ(r.glyphs.size(), 5u);
    EXPECT_EQ(r.width, 42.0f);
    EXPECT_EQ(r.glyphs[0].x, 0.0f);
    // The lines are 42 and 30 wide, so the second starts at 12. Aligning to the 71.5 limit instead
    // would give 41.5.
    EXPECT_EQ(r.glyphs[3].x, 12.0f);
}

TEST(Layout, BaselinesStepBySizePlusSpacing) {
    struct Case {
        float spacing;
        std::vector<float> baselines;  // of lines 1, 2 and 4 (line 3 is empty)
        float height;
    };
    // With spacing 4 each line steps by 20, giving 15, 35, 55 (empty) and 75, and a height of 4 *
    // 16 + 3 * 4 = 76. Spacing of -16 cancels the step and stacks every line on one baseline.
    for (const Case& c : {Case{-1.0f, {15.0f, 30.0f, 60.0f}, 61.0f}, Case{4.0f, {15.0f, 35.0f, 75.0f}, 76.0f},
                          Case{-16.0f, {15.0f, 15.0f, 15.0f}, 16.0f}}) {
        LayoutSettings s = settings(std::nullopt, TextAlign::Left, 16.0f);
        s.line_spacing = c.spacing;
        const TextLayout l = layout({span("A\nA\n\nA")}, s, 2.0f, 3.0f);
        ASSERT_EQ(l.glyphs.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(l.glyphs[i].y, c.baselines[i]) << c.spacing;
            EXPECT_EQ(l.glyphs[i].x, 2.0f);
            EXPECT_EQ(l.glyphs[i].size, 16.0f);
        }
        EXPECT_EQ(l.height, c.height);
    }
}

TEST(Layout, ShadowCopyPrecedesEveryGlyph) {
    LayoutSettings s = settings(std::nullopt, TextAlign::Left, 16.0f);
    s.shadow = true;
    const TextColor aqua = TextColor::named(NamedColor::Aqua);
    Style italic;
    italic.italic = true;
    const TextLayout l = layout({span("A "), span("b", aqua, italic)}, s, 1.0f, 2.0f);
    const float d = 16.0f * 0.083333336f;
    // At size 16 "A" advances 8 and the space 6.4, starting from x = 1.
    const float pens[] = {1.0f, 9.0f, 9.0f + 6.4f};
    ASSERT_EQ(l.glyphs.size(), 6u);
    // Even indexes hold shadows and odd ones their glyphs, so drawing in list order puts each
    // shadow underneath.
    for (std::size_t i = 0; i < 3; ++i) {
        const PlacedGlyph& shadow = l.glyphs[2 * i];
        const PlacedGlyph& main = l.glyphs[2 * i + 1];
        EXPECT_TRUE(shadow.is_shadow);
        EXPECT_FALSE(main.is_shadow);
        EXPECT_EQ(shadow.ch, main.ch);
        EXPECT_EQ(shadow.color, main.color);
        EXPECT_EQ(shadow.face, main.face);
        EXPECT_EQ(main.x, pens[i]);
        EXPECT_EQ(main.y, 14.0f);
        EXPECT_EQ(shadow.x, pens[i] + d);
        EXPECT_EQ(shadow.y, 14.0f + d);
    }
    EXPECT_EQ(l.glyphs[5].color, aqua);
    EXPECT_EQ(l.glyphs[5].face, GlyphFace::of_style(FontStyle::Italic));
    // The block width leaves out both the origin and the shadow's offset.
    EXPECT_EQ(l.width, 8.0f + 6.4f + fonts().measure_char(U'b', 16.0f, FontStyle::Italic));
}

TEST(Layout, TooltipLinesStandTenGamePixelsApartWithTwoMoreUnderTheFirst) {
    // Cell tops at y, y + 12p, y + 22p, ... and baselines 7p below them; spacing and the shadow flag
    // have no say, every glyph is shadowed, and the block is 8p for one line, 10p a line for more.
    for (const float size : {12.0f, 24.0f, 36.0f}) {
        const float p = size / 12.0f;
        LayoutSettings s = settings(std::nullopt, TextAlign::Left, size);
        s.tooltip = true;
        s.line_spacing = 50.0f;
        const TextLayout l = layout({span("A\nA\n\nA")}, s, 5.0f, 7.0f);
        // For size 24, p is 2 and the baselines are 21, 45 and 85; the empty third line still
        // takes its 10p. The four-line block is 80 high.
        const float baselines[] = {7.0f + 7.0f * p, 7.0f + 19.0f * p, 7.0f + 39.0f * p};
        ASSERT_EQ(l.glyphs.size(), 6u);
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_TRUE(l.glyphs[2 * i].is_shadow);
            EXPECT_EQ(l.glyphs[2 * i].y, baselines[i] + size * 0.083333336f) << size;
            EXPECT_EQ(l.glyphs[2 * i + 1].y, baselines[i]) << size;
            EXPECT_EQ(l.glyphs[2 * i + 1].x, 5.0f);
        }
        EXPECT_EQ(l.height, 40.0f * p);
        EXPECT_EQ(layout({span("A")}, s).height, 8.0f * p);
    }
}

}  // namespace
}  // namespace runekit
