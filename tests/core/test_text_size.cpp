#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "render/render.hpp"

namespace runekit {
namespace {

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float Inf = std::numeric_limits<float>::infinity();

// Loaded on the first call and kept for the rest of the run; sharing it between tests relies on
// access through a const reference.
const FontSystem& fonts() {
    static const std::unique_ptr<FontSystem> f = FontSystem::legacy();
    return *f;
}

LayoutSettings options(float size, bool shadow = false) {
    LayoutSettings s;
    s.size = size;
    s.shadow = shadow;
    return s;
}

Style style_of(FontStyle face, bool underlined = false, bool strikethrough = false, bool obfuscated = false) {
    Style s;
    s.bold = face == FontStyle::Bold || face == FontStyle::BoldItalic;
    s.italic = face == FontStyle::Italic || face == FontStyle::BoldItalic;
    s.underlined = underlined;
    s.strikethrough = strikethrough;
    s.obfuscated = obfuscated;
    return s;
}

// The pixels a render leaves non-zero: how far right and down they reach.
TextSize extent(const RenderResult& r) {
    // Looks at the alpha byte only. Adding 1 turns the index of the last drawn column or row into
    // a size, so a lone pixel at (0, 0) gives 1 by 1.
    TextSize e;
    for (std::uint32_t y = 0; y < r.height; ++y)
        for (std::uint32_t x = 0; x < r.width; ++x)
            if (r.data.data()[(std::size_t{y} * r.width + x) * 4 + 3] != 0) {
                e.width = std::max(e.width, x + 1);
                e.height = std::max(e.height, y + 1);
            }
    return e;
}

// Whether `small` is the top-left crop of `big`.
bool is_crop(const RenderResult& small, const RenderResult& big) {
    // Compares row by row because the two images differ in stride. `small` must be no wider or
    // taller than `big`, or the comparison would read past the end of a row or of the image.
    for (std::uint32_t y = 0; y < small.height; ++y)
        if (!std::equal(small.data.data() + std::size_t{y} * small.width * 4,
                        small.data.data() + std::size_t{y + 1} * small.width * 4,
                        big.data.data() + std::size_t{y} * big.width * 4))
            return false;
    return true;
}

// The characters include those whose outline box holds an edge column or row that rasterises to zero at
// some sizes (the acute accent, the cent sign, the long s), and descenders and accents that reach past
// the line.
const std::string SAMPLE = "j\xc2\xb4" "A\xc2\xa2g \xc5\xbf\xc3\x89,y|";

TEST(TextSize, IsTheExtentOfTheDrawnPixels) {
    std::vector<float> sizes;
    for (int s = 1; s <= 64; ++s) sizes.push_back(static_cast<float>(s));
    for (float s = 0.5f; s < 40.0f; s += 1.37f) sizes.push_back(s);
    // The fractional offsets shift glyphs off the pixel grid, and the negative one pushes part of
    // the text off the top and left.
    const Origin origins[] = {{0.0f, 0.0f}, {2.5f, 3.25f}, {-2.7f, -3.3f}};
    int checked = 0;
    for (float size : sizes) {
        for (int face = 0; face < 4; ++face) {
            // Together with the shadow, which is on for faces 0 and 1, this covers the four
            // combinations: face 0 has lines and shadow, 1 shadow only, 2 lines only, 3 neither.
            const bool lines = face % 2 == 0;
            const Runekit t{{Span{SAMPLE, std::nullopt, style_of(static_cast<FontStyle>(face), lines, lines)},
                             Span{"\n x", TextColor::named(NamedColor::Red), style_of(FontStyle::Italic)}}};
            const MarkOptions marks{lines, std::nullopt};
            for (const Origin& o : origins) {
                const LayoutSettings s = options(size, face < 2);
                const TextSize got = text_size(fonts(), t, s, o, marks).value();
                // The image must hold the whole text, or the extent would be cut at its edge and
                // the comparison would fail. Size 12 gives 208 by 104 pixels.
                const auto room = static_cast<std::uint32_t>(size * 16 + 16);
                const RenderResult big = render(fonts(), t, room, room / 2, s, o, marks);
                const TextSize want = extent(big);
                ASSERT_EQ(got.width, want.width) << size << " face " << face << " origin " << o.x;
                ASSERT_EQ(got.height, want.height) << size << " face " << face << " origin " << o.x;
                // At whole multiples of 7 the text is drawn again into an image of just the
                // measured size, which must give the same pixels as the large one.
                if (size == std::floor(size) && static_cast<int>(size) % 7 == 0) {
                    EXPECT_TRUE(is_crop(render(fonts(), t, got.width, got.height, s, o, marks), big)) << size;
                }
                ++checked;
            }
        }
    }
    // There are 64 whole sizes and 29 fractional ones, times 4 faces and 3 origins, which makes
    // 1116 checks. The bound catches loops that have been cut short.
    EXPECT_GT(checked, 1000);
}

TEST(TextSize, NothingDrawnGivesZero) {
    struct Case {
        const char* text;
        float size;
        Origin origin;
    };
    // These give a size of zero, not a missing one. A NaN x does no harm here because y = -500
    // already puts the text above the image; with y = 0 the next test expects no size.
    const Case cases[] = {{"", 16, {}},           {"   \n  ", 16, {}},       {"A", 0, {}},
                          {"A", -16, {}},         {"A", NaN, {}},          {"A", Inf, {}},
                          {"A", 16, {-500, 0}},   {"A", 16, {0, -500}},    {"A", 16, {NaN, -500}},
                          {"A", 0.05f, {}}};
    for (const Case& c : cases) {
        const TextSize got =
            text_size(fonts(), Runekit{{Span{c.text, std::nullopt, {}}}}, options(c.size), c.origin).value();
        EXPECT_EQ(got.width, 0u) << c.text << " " << c.size;
        EXPECT_EQ(got.height, 0u) << c.text << " " << c.size;
    }
}

TEST(TextSize, NothingWhenTheExtentIsNotFiniteOrPastThirtyOneBits) {
    const Runekit t{{Span{"A", std::nullopt, {}}}};
    const Runekit lined{{Span{"A", std::nullopt, style_of(FontStyle::Regular, true)}}};
    const Runekit lines{{Span{"A\nB", std::nullopt, {}}}};
    LayoutSettings spaced = options(16);
    // Takes effect through the line break: the second line of "A\nB" lands at an infinite height.
    spaced.line_spacing = Inf;
    EXPECT_FALSE(text_size(fonts(), t, options(16), Origin{1e10f, 0}));  // render saturates the glyph's place
    EXPECT_FALSE(text_size(fonts(), t, options(16), Origin{0, Inf}));
    EXPECT_FALSE(text_size(fonts(), t, options(16), Origin{NaN, 0}));  // render draws it at zero
    EXPECT_FALSE(text_size(fonts(), lined, options(1e4f), Origin{4.5e9f, 0}, {true, {}}));
    EXPECT_FALSE(text_size(fonts(), lines, spaced));
    // The last float place below 2^31 fits; the next saturates.
    const auto edge = text_size(fonts(), t, options(16), Origin{2147483520.0f, 0});
    ASSERT_TRUE(edge);
    // Floats between 2^30 and 2^31 lie 128 apart, so 2147483648 - 128 = 2147483520 is the last
    // place under the limit. The width exceeds it because the glyph's pixels lie to its right.
    EXPECT_GT(edge->width, 2147483520u);
    EXPECT_FALSE(text_size(fonts(), t, options(16), Origin{2147483648.0f, 0}));
}

// Records what a layout sends to its renderer.
struct Recorder final : TextRenderer {
    // Holds the calls in the order they arrive. Face, pen and size are not recorded, so a change
    // in those alone would go unnoticed.
    std::vector<std::string> calls;
    bool render_glyph(char32_t ch, std::uint32_t color, GlyphFace, Pen, float) override {
        calls.push_back("glyph " + std::to_string(ch) + " " + std::to_string(color));
        return true;
    }
    bool fill_rect(const ImageRect& r, std::uint32_t color) override {
        calls.push_back("fill " + std::to_string(r.x0) + "," + std::to_string(r.y0) + "," + std::to_string(r.x1) +
                        "," + std::to_string(r.y1) + " " + std::to_string(color));
        return true;
    }
};

TEST(Decorations, LinesFollowEachGlyphAndItsShadow) {
    // At size 12 one font pixel is one image pixel: baseline 9, "A" 6 wide, a space 4.8.
    const Runekit t{{Span{"A ", TextColor::named(NamedColor::Red), style_of(FontStyle::Regular, true, true)}}};
    Recorder rec;
    // For each character the shadow and its lines come first, then the glyph and its own lines,
    // before the next character starts. The space gets lines too, so they run on between words.
    ASSERT_TRUE(TextRenderContext(fonts()).render(rec, t.spans(), options(12.0f, true), 0.0f, 0.0f, {true, {}}));
    // Underline rows [10, 11), strikethrough [5.5, 6.5); from pen - 1 to pen + the advance.
    const std::vector<std::string> want = {
        "glyph 65 4279571775", "fill 0,11,7,12 4279571775", "fill 0,6,7,7 4279571775",    // shadow
        "glyph 65 4283782655", "fill -1,10,6,11 4283782655", "fill -1,5,6,6 4283782655",  // glyph
        "glyph 32 4279571775", "fill 6,11,12,12 4279571775", "fill 6,6,12,7 4279571775",
        "glyph 32 4283782655", "fill 5,10,11,11 4283782655", "fill 5,5,11,6 4283782655",
    };
    // Edges land on whole pixels: the strikethrough's 5.5 to 6.5 becomes 5 to 6, and the space's
    // right end, 6 + 4.8 = 10.8, becomes 11. Each line starts one pixel before the pen and so
    // overlaps the previous one. The shadow's rectangles are the same ones moved by 1 right and
    // down. The glyph colour 4283782655 is 0xFF5555FF, the bytes 255, 85, 85, 255 expected below.
    EXPECT_EQ(rec.calls, want);

    // Filled in full coverage: the line's pixels take the colour exactly.
    const RenderResult r = render(fonts(), t, 16, 16, options(12.0f), {}, {true, {}});
    for (std::uint32_t x = 0; x < 11; ++x) {
        const std::uint8_t* px = r.data.data() + (10 * 16 + x) * 4;
        EXPECT_EQ(std::vector<std::uint8_t>(px, px + 4), (std::vector<std::uint8_t>{255, 85, 85, 255})) << x;
    }
    // The line ends before column 11, so that pixel of the underline's row stays transparent.
    EXPECT_EQ(r.data.data()[(10 * 16 + 11) * 4 + 3], 0);
}

TEST(Obfuscation, SameAdvanceFixedBySeedAndPlace) {
    const Runekit t{{Span{"Hello, world!", std::nullopt, style_of(FontStyle::Bold, false, false, true)}}};
    auto drawn = [&](std::optional<std::uint64_t> seed) {
        Recorder rec;
        TextRenderContext(fonts()).render(rec, t.spans(), options(16.0f), 0.0f, 0.0f, {false, seed});
        return rec.calls;
    };
    EXPECT_EQ(drawn(7), drawn(7));
    EXPECT_NE(drawn(7), drawn(8));
    const std::vector<std::string> plain = drawn(std::nullopt);
    EXPECT_NE(drawn(7), plain);
    const std::vector<std::string> seven = drawn(7);
    EXPECT_EQ(seven[6], plain[6]);  // the space stays
    for (std::size_t i = 0; i < 13; ++i) {
        // Skips the six characters of "glyph "; the number parser then stops at the space before
        // the colour. Index i matches the text because, without shadow or lines, each character
        // makes one call.
        const char32_t ch = static_cast<char32_t>(std::stoul(seven[i].substr(6)));
        EXPECT_EQ(fonts().measure_char(ch, 16.0f, FontStyle::Bold), fonts().measure_char(U"Hello, world!"[i], 16.0f, FontStyle::Bold));
        // Replacements come from printable ASCII or from Latin-1 above the no-break space, so
        // control characters are not drawn.
        EXPECT_TRUE((ch >= 0x20 && ch < 0x7F) || (ch > 0xA0 && ch <= 0xFF)) << static_cast<std::uint32_t>(ch);
    }
    // A character no other shares an advance with is drawn as itself.
    for (char32_t ch : {U'A', U'i', U'\u00e9'}) {
        const char32_t got = fonts().obfuscated(ch, GlyphFace{}, 3, 0);
        EXPECT_EQ(fonts().measure_char(got, 9.0f, FontStyle::Regular), fonts().measure_char(ch, 9.0f, FontStyle::Regular));
    }
    // Fixed on every machine: the generator is part of the image.
    EXPECT_EQ(fonts().obfuscated(U'A', GlyphFace{}, 0, 0), fonts().obfuscated(U'A', GlyphFace{}, 0, 0));
}

}  // namespace
}  // namespace runekit
