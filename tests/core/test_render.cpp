/*
 * Checks how text becomes RGBA bytes, from one glyph composited into a pixel buffer up to whole
 * layouts with shadows, span fonts and alignment. Expected images come mostly from the renderer
 * itself under a simpler condition, such as a larger image, an opaque colour or a cold cache, and
 * otherwise from small tables of worked values. Canvas owns a buffer and draws single glyphs into
 * it, while Recorder stands in for a renderer and keeps the calls a layout makes. Many tests also
 * assert that something was drawn, since two blank images would compare equal. The last test sets
 * each compositing path against the portable one on pseudo-random input.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "render/composite.hpp"
#include "render/render.hpp"

namespace runekit {
namespace {

// Passed as sizes, positions, line spacing and wrap width. NaN compares false with every number,
// itself included, so a plain range check such as `x < 0` doesn't catch it.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float Inf = std::numeric_limits<float>::infinity();
// Colours are packed with red in the lowest byte and alpha in the highest, so 0xFF1EC80A is red
// 10, green 200, blue 30, alpha 255. White reads the same in either byte order.
constexpr std::uint32_t WHITE = 0xFFFFFFFFu;

// The font system is built on the first call and shared from then on, so bitmaps may already be
// cached when a test starts. A test that needs a cold cache has to build its own, as
// CachedGlyphsDrawTheSameBytesAsFreshOnes does.
const FontSystem& fonts() {
    static const std::unique_ptr<FontSystem> f = FontSystem::legacy();
    return *f;
}

using Image = std::vector<std::uint8_t>;
using Pixel = std::array<std::uint8_t, 4>;

// An image with its own storage, tightly packed at four bytes a pixel, rows from the top. The
// buffer's size must stay width * height * 4, because draw() hands it to the renderer with those
// dimensions and at() indexes by them.
struct Canvas {
    std::uint32_t width, height;
    Image pixels;

    // The pixel count is taken in 64 bits, so the product of two 32-bit sides can't wrap. The
    // default fill is transparent black, which lets all_zero() tell whether anything was drawn.
    Canvas(std::uint32_t w, std::uint32_t h, Pixel fill = {0, 0, 0, 0}) : width(w), height(h) {
        for (std::uint64_t i = 0; i < std::uint64_t{w} * h; ++i) pixels.insert(pixels.end(), fill.begin(), fill.end());
    }
    // Draws on top of what the buffer already holds and returns the canvas itself, so calls can be
    // chained on a temporary. Store the result by value, as the tests do: a reference bound to
    // `Canvas(w, h).draw(...)` would dangle once the statement ends.
    Canvas& draw(char32_t ch, float x, float y, float size, std::uint32_t color = WHITE,
                 FontStyle style = FontStyle::Regular) {
        // The renderer lives for this one call and writes straight into `pixels`; its result is
        // dropped, so tests that care about the return value build a renderer themselves.
        SoftwareRenderer(fonts(), pixels, width, height).render_glyph(ch, color, GlyphFace::of_style(style), Pen{x, y}, size);
        return *this;
    }
    // There is no range check, so x and y must lie inside the image. In a canvas 20 wide, pixel
    // (3, 2) starts at byte (2 * 20 + 3) * 4 = 172.
    Pixel at(std::uint32_t x, std::uint32_t y) const {
        const std::size_t i = (std::size_t{y} * width + x) * 4;
        return {pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
    }
};

// The coverage a view gives image pixel (x, y), 0 outside it.
std::uint8_t coverage_at(const GlyphView& v, std::int64_t x, std::int64_t y) {
    // The right and bottom edges are exclusive. This test must come first, as the casts to size_t
    // below would turn a negative difference into a huge index.
    if (x < v.x || y < v.y || x >= v.x + v.width || y >= v.y + v.height) return 0;
    // Rows are `stride` apart, which may be more than the view's width. With the view at (3, 2)
    // and a stride of 10, image pixel (5, 4) reads index 2 * 10 + 2 = 22.
    return v.pixels[static_cast<std::size_t>(y - v.y) * v.stride + static_cast<std::size_t>(x - v.x)];
}

// Copies the bytes so that EXPECT_EQ can compare two results as vectors.
Image pixels(const RenderResult& r) { return Image(r.data.data(), r.data.data() + r.data.size()); }

// An empty image counts as all zero, so the zero-area cases pass through the same check as the
// blank ones.
bool all_zero(const Image& img) {
    for (std::uint8_t b : img)
        if (b != 0) return false;
    return true;
}

// Sets only size and shadow; everything else keeps the LayoutSettings defaults, and tests that
// need more change the returned copy.
LayoutSettings options(float size, bool shadow = false) {
    LayoutSettings s;
    s.size = size;
    s.shadow = shadow;
    return s;
}

Runekit text(std::string s, std::optional<TextColor> color = std::nullopt, Style style = {}) {
    return Runekit{{Span{std::move(s), color, style}}};
}

// Compares the renderer with the glyph view it should have used, pixel by pixel. On a transparent
// image the colour must arrive unscaled with the coverage as its alpha, so an edge pixel of
// coverage 90 becomes (10, 200, 30, 90) and not a darkened colour.
TEST(RenderGlyph, TransparentPixelsTakeTheColourAndTheCoverage) {
    const GlyphView v = fonts().draw_glyph(U'A', 16.0f, GlyphFace::of_style(FontStyle::Regular), Pen{3.0f, 14.0f},
                                           {0, 0, 20, 20});
    ASSERT_FALSE(v.empty());
    const Canvas c = Canvas(20, 20).draw(U'A', 3.0f, 14.0f, 16.0f, 0xFF1EC80Au);
    bool partial = false;
    for (std::uint32_t y = 0; y < 20; ++y) {
        for (std::uint32_t x = 0; x < 20; ++x) {
            const std::uint8_t cov = coverage_at(v, x, y);
            partial |= cov > 0 && cov < 255;
            // A pixel without coverage keeps all four bytes at zero; writing the colour there with
            // alpha 0 would fail.
            const Pixel want = cov ? Pixel{10, 200, 30, cov} : Pixel{0, 0, 0, 0};
            ASSERT_EQ(c.at(x, y), want) << x << "," << y;
        }
    }
    EXPECT_TRUE(partial);  // the case is only worth something with anti-aliased edges
}

TEST(RenderGlyph, CompositesSourceOverStraightAlpha) {
    // At size 12 a font pixel is one image pixel, so coverage is 0 or 255 and the colour's alpha is the
    // source alpha.
    const Canvas mask = Canvas(12, 12).draw(U'H', 1.0f, 10.0f, 12.0f);
    // The table below relies on this: with any coverage between 0 and 255 the effective source
    // alpha would no longer be the colour's own.
    for (std::size_t i = 3; i < mask.pixels.size(); i += 4) ASSERT_TRUE(mask.pixels[i] == 0 || mask.pixels[i] == 255);

    struct Case {
        std::uint8_t src, alpha, dst, dst_alpha, out, out_alpha;
    };
    // Results are truncated. For 100 at alpha 128 over 50 at alpha 128, the destination keeps 128
    // * 127 / 255 = 63.75 of its alpha, so the new alpha is 191.75, stored as 191. The colour is
    // (100 * 128 + 50 * 63.75) / 191.75 = 83.4, stored as 83.
    const Case cases[] = {
        {90, 255, 17, 0, 90, 255},    // onto transparent: the source as it is
        {200, 255, 17, 255, 200, 255},
        {255, 200, 0, 255, 200, 255},  // over an opaque pixel the alpha stays 255
        {100, 128, 50, 128, 83, 191},
        {255, 200, 255, 4, 255, 200},  // the quotient 256 is clamped
        {90, 1, 7, 0, 90, 1},
        {90, 0, 7, 9, 7, 9},           // no source alpha: untouched
    };
    for (const Case& k : cases) {
        // Red, green and blue share one value, so each case checks a single channel's arithmetic
        // three times over. The alpha is widened to 32 bits before the shift by 24, as a promoted
        // int could overflow its sign bit.
        const std::uint32_t color = k.src | k.src << 8 | k.src << 16 | std::uint32_t{k.alpha} << 24;
        const Canvas c = Canvas(12, 12, {k.dst, k.dst, k.dst, k.dst_alpha}).draw(U'H', 1.0f, 10.0f, 12.0f, color);
        for (std::size_t i = 0; i < c.pixels.size(); i += 4) {
            // The mask was drawn with the same pen and size, so it tells which pixels the glyph
            // touches; the others must keep the destination bytes unchanged.
            const bool covered = mask.pixels[i + 3] == 255;
            const Image expected = covered ? Image{k.out, k.out, k.out, k.out_alpha}
                                           : Image{k.dst, k.dst, k.dst, k.dst_alpha};
            ASSERT_EQ(Image(c.pixels.begin() + i, c.pixels.begin() + i + 4), expected)
                << int(k.src) << "/" << int(k.alpha) << " over " << int(k.dst) << "/" << int(k.dst_alpha);
        }
    }
}

TEST(RenderGlyph, ClipsAtTheImageEdges) {
    // A glyph drawn into a small image is the matching crop of the same glyph drawn into a large one.
    constexpr std::uint32_t W = 16, H = 16, OFF = 32;
    // The first four pens lie close to or inside the image, while the last three put it well to
    // the left, below and above.
    const std::array<float, 2> pens[] = {{-3, 10}, {5, 3}, {12, 20}, {-2, 2}, {-40, 10}, {5, 100}, {5, -20}};
    for (const auto& [x, y] : pens) {
        // Moving the pen by OFF in both directions puts the small image's pixel (0, 0) at (32, 32)
        // of the large one. Only that window is compared, so it doesn't matter if the large image
        // cuts the glyph somewhere else.
        const Canvas big = Canvas(W + 2 * OFF, H + 2 * OFF).draw(U'W', x + OFF, y + OFF, 16.0f);
        const Canvas small = Canvas(W, H).draw(U'W', x, y, 16.0f);
        for (std::uint32_t py = 0; py < H; ++py)
            for (std::uint32_t px = 0; px < W; ++px)
                ASSERT_EQ(small.at(px, py), big.at(px + OFF, py + OFF)) << x << "," << y << " at " << px << "," << py;
    }
}

// Pens at -0.5 and 0.75 both land on column 0, while -1.0 moves the glyph one column left.
// Rounding down would send -0.5 to -1, and rounding to nearest would send 0.75 to 1.
TEST(RenderGlyph, OriginTruncatesTowardZero) {
    // With a left bearing of 0 the bitmap's left edge is the pen's own x. Another bearing would
    // shift the sum that gets truncated, and the pens below would no longer straddle zero.
    ASSERT_EQ(fonts().rasterize(U'W', 16.0f, FontStyle::Regular).xmin, 0);
    const Image at_zero = Canvas(16, 16).draw(U'W', 0.0f, 12.0f, 16.0f).pixels;
    EXPECT_EQ(Canvas(16, 16).draw(U'W', -0.5f, 12.0f, 16.0f).pixels, at_zero);
    EXPECT_EQ(Canvas(16, 16).draw(U'W', 0.75f, 12.0f, 16.0f).pixels, at_zero);
    EXPECT_NE(Canvas(16, 16).draw(U'W', -1.0f, 12.0f, 16.0f).pixels, at_zero);
}

TEST(RenderGlyph, NaNPositionPlacesTheBitmapAtZero) {
    const GlyphBitmap b = fonts().rasterize(U'W', 16.0f, FontStyle::Regular);
    // The height of the bitmap's top edge above the baseline. A pen at this y puts the top row at
    // image row 0, which is where a NaN y has to put it too; for x, the pen at -xmin does the same
    // for the left column.
    const float top = static_cast<float>(b.ymin) + static_cast<float>(b.height);
    EXPECT_EQ(Canvas(16, 16).draw(U'W', NaN, 12.0f, 16.0f).pixels,
              Canvas(16, 16).draw(U'W', -static_cast<float>(b.xmin), 12.0f, 16.0f).pixels);
    EXPECT_EQ(Canvas(16, 16).draw(U'W', 2.0f, NaN, 16.0f).pixels, Canvas(16, 16).draw(U'W', 2.0f, top, 16.0f).pixels);
}

TEST(RenderGlyph, DrawsNothingForSpacesControlsAndEmptySizes) {
    for (char32_t ch : {U' ', U'\n', U'\x1f', U'\x7f', U'\u0085', U'\u009f'})
        EXPECT_TRUE(all_zero(Canvas(16, 16).draw(ch, 0.0f, 12.0f, 16.0f).pixels)) << std::uint32_t(ch);
    for (float size : {0.0f, -16.0f, NaN, Inf, -Inf})
        EXPECT_TRUE(all_zero(Canvas(16, 16).draw(U'W', 0.0f, 12.0f, size).pixels)) << size;
    // Guards the upper end of the control range: skipping too much above U+009F would lose visible
    // characters.
    EXPECT_FALSE(all_zero(Canvas(16, 16).draw(U'\u00a1', 0.0f, 12.0f, 16.0f).pixels));  // U+00A1 is drawn
}

TEST(RenderGlyph, IndexesInSixtyFourBitsAndStaysInTheBuffer) {
    // A renderer told the image is 2^31 pixels wide over a buffer of 64 pixels can reach only the first
    // 64 pixels of the top row; with 32-bit offsets row 2 would wrap onto row 0.
    const Canvas full = Canvas(64, 16).draw(U'W', 0.0f, 9.0f, 16.0f);
    const Image top_row(full.pixels.begin(), full.pixels.begin() + 64 * 4);
    // The comparison below would hold for a blank row as well, so the glyph must reach row 0 with
    // this pen.
    ASSERT_FALSE(all_zero(top_row));
    Image buffer(64 * 4, 0);
    // The buffer holds exactly one row of 64 pixels, so the lower rows of the glyph and everything
    // right of column 63 fall outside it and must be dropped, not written.
    SoftwareRenderer(fonts(), buffer, 1u << 31, 16).render_glyph(U'W', WHITE, GlyphFace{}, Pen{0.0f, 9.0f}, 16.0f);
    EXPECT_EQ(buffer, top_row);
    Image none;
    SoftwareRenderer over_nothing(fonts(), none, 16, 16);
    // A glyph with nowhere to go is still a success: false means the renderer refused, which makes
    // a layout stop.
    EXPECT_TRUE(over_nothing.render_glyph(U'W', WHITE, GlyphFace{}, Pen{0.0f, 12.0f}, 16.0f));
}

TEST(RenderGlyph, LargeGlyphsDrawOnlyTheirVisiblePartAndDrawItExactly) {
    // Above the whole-glyph limit only the visible part is rasterised; it must be the matching part of the
    // glyph drawn whole into an image that holds all of it.
    constexpr float SIZE = 1100.0f;
    constexpr std::uint32_t W = 64, H = 48, OFF = 700;
    // Whole-pixel pens, so that moving the pen and the image by OFF moves every pixel with them. Each
    // cuts the glyph at some of its edges; the last two miss it.
    const std::array<float, 2> pens[] = {{-60, 660}, {-400, 300}, {20, 40}, {-20, 300},
                                         {-300, 320}, {-430, 560}, {40, -10}, {-600, 500}};
    // Counts the pens that leave ink in the small image. Six of the eight must, so that the
    // comparisons aren't all between blank images.
    int inked = 0;
    for (const auto& [x, y] : pens) {
        // The margin of 700 on every side makes this image 1464 by 1448, large enough to hold the
        // whole glyph for the pens that show part of it.
        const Canvas big = Canvas(W + 2 * OFF, H + 2 * OFF).draw(U'A', x + OFF, y + OFF, SIZE);
        const Canvas small = Canvas(W, H).draw(U'A', x, y, SIZE);
        inked += !all_zero(small.pixels);
        for (std::uint32_t py = 0; py < H; ++py)
            for (std::uint32_t px = 0; px < W; ++px)
                ASSERT_EQ(small.at(px, py), big.at(px + OFF, py + OFF)) << x << "," << y << " at " << px << "," << py;
    }
    EXPECT_EQ(inked, 6);
    // Any pen: a smaller image is the top-left corner of a larger one.
    for (const auto& [x, y] : {std::array<float, 2>{-60.4f, 660.7f}, {-430.3f, 560.6f}, {20.75f, 40.5f}}) {
        const Canvas large = Canvas(700, 700).draw(U'A', x, y, SIZE);
        const Canvas small = Canvas(W, H).draw(U'A', x, y, SIZE);
        ASSERT_FALSE(all_zero(small.pixels));
        for (std::uint32_t py = 0; py < H; ++py)
            for (std::uint32_t px = 0; px < W; ++px) ASSERT_EQ(small.at(px, py), large.at(px, py)) << x << "," << y;
    }
}

TEST(RenderGlyph, HugeSizesStayBounded) {
    // At size 1e6 the left stem of "H" is 83,333 pixels wide; its whole bitmap would take 240 GB.
    Canvas stem(320, 24);
    stem.draw(U'H', 0.0f, 100.0f, 1e6f);
    // Every pixel lies within the stem, so white at full coverage makes all four channels 255.
    for (std::size_t i = 0; i < stem.pixels.size(); ++i) ASSERT_EQ(stem.pixels[i], 255) << i;
    // Its right edge: three full columns, then a partial one.
    const Canvas edge = Canvas(320, 24).draw(U'H', -83330.0f, 100.0f, 1e6f);
    EXPECT_EQ(edge.at(2, 5)[3], 255);
    EXPECT_GT(edge.at(3, 5)[3], 0);
    EXPECT_LT(edge.at(3, 5)[3], 255);
    EXPECT_EQ(edge.at(4, 5)[3], 0);
    // No pixels are compared here: the calls only have to return without exhausting memory or
    // time.
    for (float size : {1e9f, 1e30f, std::numeric_limits<float>::max()}) Canvas(320, 24).draw(U'H', 0.0f, 100.0f, size);
}

TEST(Render, HugeGlyphsCostNoMoreThanTheImage) {
    // A NaN line spacing puts the second line's baseline at 0, where a huge glyph covers the whole image:
    // only the image's own pixels may be rasterised, also when the image has none.
    LayoutSettings huge = options(1e38f);
    huge.line_spacing = NaN;
    // Two of the images have no pixels although one side is at its 32-bit maximum, so work that
    // grows with a single side would show up as a hang. The middle one has 1,000,000 pixels in a
    // single column.
    struct Case { std::uint32_t width, height; } cases[] = {{0, 0xFFFFFFFFu}, {1, 1000000}, {0xFFFFFFFFu, 0}};
    for (const Case& c : cases) {
        const RenderResult r = render(fonts(), text("A\ng"), c.width, c.height, huge);
        EXPECT_EQ(r.data.size(), std::uint64_t{c.width} * c.height * 4) << c.width << "x" << c.height;
    }
}

// Records what a layout sends to its renderer; refuses the glyph numbered `fail_at`.
struct Recorder final : TextRenderer {
    struct Call {
        char32_t ch;
        std::uint32_t color;
        GlyphFace face;
        float x, y, size;
    };
    // In call order, which is what the tests read the drawing order from.
    std::vector<Call> calls;
    // Counted from 0; the default is never reached, so nothing is refused.
    std::size_t fail_at = SIZE_MAX;
    bool render_glyph(char32_t ch, std::uint32_t color, GlyphFace face, Pen pen, float size) override {
        calls.push_back({ch, color, face, pen.x, pen.y, size});
        // The call is recorded before it is judged, so a refused glyph is still in the list: with
        // `fail_at` at 1, `calls` ends up with two entries.
        return calls.size() - 1 != fail_at;
    }
    struct Fill {
        ImageRect rect;
        std::uint32_t color;
        std::size_t after;  // glyph calls before it
    };
    std::vector<Fill> fills;
    // Fills are always accepted, so only a glyph can stop a layout.
    bool fill_rect(const ImageRect& rect, std::uint32_t color) override {
        fills.push_back({rect, color, calls.size()});
        return true;
    }
};

TEST(TextRenderContext, SendsShadowThenGlyphWithPackedColours) {
    Style bold;
    bold.bold = true;
    const Runekit t = text("A b", TextColor::named(NamedColor::Red), bold);
    const TextRenderContext ctx(fonts());
    Recorder rec;
    ASSERT_TRUE(ctx.render(rec, t.spans(), options(16.0f, true), 2.0f, 3.0f));
    // Uses the same settings and origin as the render above, so entry i of the layout must match
    // call i exactly, shadow offsets included.
    const TextLayout l = ctx.layout_at(t.spans(), options(16.0f, true), 2.0f, 3.0f);
    // Three characters, two calls each: the space is sent as well, and it's left to the renderer
    // to draw nothing for it.
    ASSERT_EQ(rec.calls.size(), 6u);
    ASSERT_EQ(l.glyphs.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) {
        const Recorder::Call& c = rec.calls[i];
        // Shadows have the even indices, glyphs the odd ones. A quarter is truncated per channel,
        // 255 / 4 = 63 (0x3F) and 85 / 4 = 21 (0x15), and the alpha stays 255.
        EXPECT_EQ(c.color, i % 2 ? 0xFF5555FFu : 0xFF15153Fu);  // red (255, 85, 85) and a quarter of it
        EXPECT_EQ(c.ch, l.glyphs[i].ch);
        EXPECT_EQ(c.face, GlyphFace::of_style(FontStyle::Bold));
        EXPECT_EQ(c.x, l.glyphs[i].x);
        EXPECT_EQ(c.y, l.glyphs[i].y);
        EXPECT_EQ(c.size, 16.0f);
    }

    Recorder failing;
    failing.fail_at = 1;
    // The refusal of the second glyph must end the render at once and come back as false; carrying
    // on would record more than two calls.
    EXPECT_FALSE(ctx.render(failing, t.spans(), options(16.0f, true), 0.0f, 0.0f));
    EXPECT_EQ(failing.calls.size(), 2u);
}

// A span whose extras hold a font and a shadow colour.
Span with_extras(std::string s, std::optional<std::string> font, std::optional<std::uint32_t> shadow,
                 Style style = {}) {
    Span out{std::move(s), {TextColor::named(NamedColor::Gold), style, nullptr}};
    FormatExtras e;
    e.font = std::move(font);
    e.shadow_color = shadow;
    out.format.set_extras(std::move(e));
    return out;
}

// A family font wins over the span's bold style, and an unknown font falls back to the face of the
// style. A shadow colour in the extras is taken as it is, without being quartered, and is sent
// even when its alpha is 0.
TEST(TextRenderContext, SpanFontsPickFacesAndShadowColoursReplaceTheDerivedShadow) {
    Style bold_underlined;
    bold_underlined.bold = bold_underlined.underlined = true;
    struct Case {
        Span span;
        GlyphFace face;
        std::uint32_t shadow;  // packed
    };
    // Gold is (255, 170, 0), and a quarter of it is (63, 42, 0), both packed with red lowest. The
    // extras hold colours with red above blue instead, so 0x80112233 has to arrive as 0x80332211.
    const std::uint32_t gold = 0xFF00AAFFu, gold_shadow = 0xFF002A3Fu;
    const Case cases[] = {
        {with_extras("a", "minecraft:alt", std::nullopt), GlyphFace::of_family(FontFamily::Enchanting), gold_shadow},
        {with_extras("a", "illageralt", std::nullopt, bold_underlined), GlyphFace::of_family(FontFamily::Illager),
         gold_shadow},
        {with_extras("a", "minecraft:uniform", 0x80112233u), GlyphFace::uniform(FontStyle::Regular), 0x80332211u},
        {with_extras("a", "example:other", 0xFF00FF00u, bold_underlined), GlyphFace::of_style(FontStyle::Bold),
         0xFF00FF00u},
        {with_extras("a", std::nullopt, 0x00FFFFFFu), GlyphFace::of_style(FontStyle::Regular), 0x00FFFFFFu},
    };
    for (const Case& c : cases) {
        const Runekit t(std::vector<Span>{c.span});
        Recorder rec;
        ASSERT_TRUE(TextRenderContext(fonts()).render(rec, t.spans(), options(16.0f, true), 0.0f, 0.0f, {true, {}}));
        ASSERT_EQ(rec.calls.size(), 2u);
        EXPECT_EQ(rec.calls[0].face, c.face);
        EXPECT_EQ(rec.calls[1].face, c.face);
        EXPECT_EQ(rec.calls[0].color, c.shadow);
        EXPECT_EQ(rec.calls[1].color, gold);
        // The shadow's underline is drawn in the shadow's colour.
        for (const Recorder::Fill& f : rec.fills) EXPECT_EQ(f.color, f.after == 1 ? c.shadow : gold);
    }
}

// Renders the same text with a half-transparent and an opaque red shadow. Where the opaque one
// leaves pure red, no glyph covers the shadow, so the other render must show the same red with
// alpha 0x80 = 128 there.
TEST(Render, ShadowColourIsBlendedByItsAlpha) {
    const Runekit t(std::vector<Span>{with_extras("|", std::nullopt, 0x80FF0000u)});
    const RenderResult r = render(fonts(), t, 24, 24, options(12.0f, true));
    const RenderResult opaque = render(fonts(), Runekit(std::vector<Span>{with_extras("|", std::nullopt, 0xFFFF0000u)}),
                                       24, 24, options(12.0f, true));
    int shadow_only = 0;
    for (std::size_t i = 0; i < r.data.size(); i += 4) {
        const Pixel a{r.data.data()[i], r.data.data()[i + 1], r.data.data()[i + 2], r.data.data()[i + 3]};
        const Pixel b{opaque.data.data()[i], opaque.data.data()[i + 1], opaque.data.data()[i + 2], opaque.data.data()[i + 3]};
        if (b == Pixel{255, 0, 0, 255}) {
            EXPECT_EQ(a, (Pixel{255, 0, 0, 128}));
            ++shadow_only;
        }
    }
    // Without this the test would pass if the glyph hid its whole shadow or no shadow were drawn.
    EXPECT_GT(shadow_only, 0);
}

// Shadows are switched on, so they too must leave no trace. The buffer must still have its full
// size, with zero bytes throughout.
TEST(Render, ImagesWithNothingVisibleAreAllZero) {
    struct Case {
        std::uint32_t width, height;
        const char* text;
        float size;
    };
    const Case cases[] = {{0, 10, "A", 16}, {10, 0, "A", 16}, {32, 16, "", 16}, {32, 16, "     ", 16},
                          {32, 16, "\t\r\n\x7f", 16}, {32, 16, "A", 0}, {32, 16, "A", -16}, {32, 16, "A", NaN},
                          {32, 16, "A", Inf}};
    for (const Case& c : cases) {
        const RenderResult r = render(fonts(), text(c.text), c.width, c.height, options(c.size, true));
        EXPECT_EQ(r.width, c.width);
        EXPECT_EQ(r.height, c.height);
        EXPECT_EQ(r.data.size(), std::size_t{c.width} * c.height * 4);
        EXPECT_TRUE(all_zero(pixels(r))) << c.text << " " << c.size;
    }
}

TEST(Render, ShadowIsAQuarterOfTheColourDrawnFirst) {
    // At size 12 coverage is 0 or 255 and the shadow sits exactly one pixel right and down.
    ASSERT_EQ(12.0f * 0.083333336f, 1.0f);
    // The pen's baseline of 9 has to equal the one the layout gives its first line at size 12, or
    // the mask and the render wouldn't line up.
    const Canvas mask = Canvas(24, 16).draw(U'A', 0.0f, 9.0f, 12.0f);
    const RenderResult r = render(fonts(), text("A", TextColor::rgb_color(200, 120, 40)), 24, 16, options(12.0f, true));
    bool shadow_only = false;
    for (std::uint32_t y = 0; y < 16; ++y) {
        for (std::uint32_t x = 0; x < 24; ++x) {
            const bool main = mask.at(x, y)[3] == 255;
            // Checking x and y first keeps the unsigned subtractions from wrapping at the left and
            // top edges.
            const bool shadow = x > 0 && y > 0 && mask.at(x - 1, y - 1)[3] == 255;
            shadow_only |= shadow && !main;
            // The glyph is tested before the shadow because it is drawn later and covers it. The
            // shadow colour is (200, 120, 40) / 4 = (50, 30, 10).
            const Image expected = main     ? Image{200, 120, 40, 255}
                                   : shadow ? Image{50, 30, 10, 255}
                                            : Image{0, 0, 0, 0};
            const std::size_t i = (std::size_t{y} * 24 + x) * 4;
            ASSERT_EQ(Image(r.data.data() + i, r.data.data() + i + 4), expected) << x << "," << y;
        }
    }
    EXPECT_TRUE(shadow_only);
}

TEST(Render, CachedGlyphsDrawTheSameBytesAsFreshOnes) {
    // Every glyph of the text differs, so a fresh font system rasterises each one anew; the second
    // render takes every bitmap from the cache.
    const std::unique_ptr<FontSystem> fresh = FontSystem::modern();
    const Runekit distinct = text("AbCdEfGhIjKlMnOp ?!§é€😀");
    for (float size : {9.5f, 16.0f, 37.25f}) {
        // Must run before the render below, which needs its bitmaps in the cache.
        const RenderResult uncached = render(*fresh, distinct, 400, 48, options(size, false));
        const RenderResult cached = render(*fresh, distinct, 400, 48, options(size, false));
        EXPECT_FALSE(all_zero(pixels(uncached)));
        EXPECT_EQ(pixels(uncached), pixels(cached)) << size;
    }
}

TEST(Render, DecorationsDrawNothingOfTheirOwn) {
    Style decorated;
    decorated.underlined = decorated.strikethrough = decorated.obfuscated = true;
    EXPECT_EQ(pixels(render(fonts(), text("Ab c", std::nullopt, decorated), 64, 20, options(16.0f, true))),
              pixels(render(fonts(), text("Ab c"), 64, 20, options(16.0f, true))));
}

TEST(Render, HugeInputsFinish) {
    // Glyphs beyond the image change nothing, however many there are.
    const RenderResult prefix = render(fonts(), text(std::string(50, 'A')), 320, 24, options(16.0f, true));
    EXPECT_EQ(pixels(render(fonts(), text(std::string(200000, 'A')), 320, 24, options(16.0f, true))), pixels(prefix));
    // For these sizes only the buffer's length is checked; with wrapping and alignment in play,
    // the point is that non-finite arithmetic doesn't hang or fail.
    for (float size : {1e6f, 1e30f, Inf, -Inf, NaN}) {
        for (TextAlign align : {TextAlign::Left, TextAlign::Center, TextAlign::Right}) {
            LayoutSettings s = options(size, true);
            s.align = align;
            s.max_width = 100.0f;
            EXPECT_EQ(render(fonts(), text("Hello world\nH"), 320, 24, s).data.size(), 320u * 24 * 4);
        }
    }
    LayoutSettings odd = options(16.0f, true);
    odd.line_spacing = NaN;
    odd.max_width = NaN;
    // NaN spacing and width must not make the text vanish, as they would if a NaN position pushed
    // every glyph off the image.
    EXPECT_FALSE(all_zero(pixels(render(fonts(), text("Hello\nworld"), 320, 24, odd))));
}

TEST(Render, ImageSizeLimits) {
    // Both areas are too large for a signed 64-bit byte count. The second is the tightest such
    // case: 2^31 * 2^30 * 4 = 2^63, one more than the maximum of 2^63 - 1.
    for (const auto& [w, h] : {std::pair{0xFFFFFFFFu, 0xFFFFFFFFu}, std::pair{1u << 31, 1u << 30}}) {
        try {
            // Called inside a try block because the message is checked too; the line after it is
            // reached only if nothing was thrown.
            allocate_image(w, h);
            ADD_FAILURE() << w << "x" << h;
        } catch (const FatalError& e) {
            EXPECT_STREQ(e.what(), "capacity overflow");
        }
        EXPECT_THROW(render(fonts(), text("A"), w, h, options(16.0f)), FatalError);
        EXPECT_THROW(render_family(fonts(), "A", w, h, 16.0f, FontFamily::Minecraft), FatalError);
    }
    // Images come back zeroed, which the renderers rely on for transparent background pixels: 3 *
    // 2 * 4 = 24 bytes.
    const ImageBytes small = allocate_image(3, 2);
    EXPECT_EQ(Image(small.data(), small.data() + small.size()), Image(24, 0));
    EXPECT_TRUE(allocate_image(0, 0xFFFFFFFFu).empty());
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // Placed last because GTEST_SKIP returns from the test; the checks above have run by then.
    GTEST_SKIP() << "the sanitizer refuses the allocation itself";
#else
    // 2^63 - 2^31 bytes is a valid size that no machine can give.
    EXPECT_THROW(allocate_image(0xFFFFFFFFu, 1u << 29), std::bad_alloc);
#endif
}

TEST(RenderFamily, WhiteCoverageOnOneLine) {
    // The literal is split before the "c" because a hex escape takes as many hex digits as follow,
    // and "\xa7c" would be read as one escape.
    const RenderResult r = render_family(fonts(), "Hi \xc2\xa7" "c!", 64, 16, 16.0f, FontFamily::Minecraft);
    bool drawn = false;
    for (std::size_t i = 0; i < r.data.size(); i += 4) {
        const Image px(r.data.data() + i, r.data.data() + i + 4);
        drawn |= px[3] != 0;
        // Clear pixels must have zero colour as well; drawn ones must be pure white, with the
        // coverage showing only in the alpha.
        const bool white_or_clear = px[3] == 0 ? px == Image(4, 0) : (px[0] == 255 && px[1] == 255 && px[2] == 255);
        EXPECT_TRUE(white_or_clear) << "byte " << i;
    }
    EXPECT_TRUE(drawn);
    // Newlines and other controls are skipped; the section sign and its letter are drawn.
    EXPECT_EQ(pixels(render_family(fonts(), "A\nB\x01\xc2\x85" "C", 64, 16, 16.0f, FontFamily::Minecraft)),
              pixels(render_family(fonts(), "ABC", 64, 16, 16.0f, FontFamily::Minecraft)));
    EXPECT_NE(pixels(render_family(fonts(), "\xc2\xa7" "c", 64, 16, 16.0f, FontFamily::Minecraft)),
              pixels(render_family(fonts(), "c", 64, 16, 16.0f, FontFamily::Minecraft)));
}

// Rebuilds the expected image from the font system's lower-level calls, so an error in
// render_family's pen, baseline or clipping shows up as a difference.
TEST(RenderFamily, PlacesEachGlyphOfTheFamilyFace) {
    // Each glyph is its face's whole bitmap in white at the box the font system gives for its pen, and a
    // later glyph's pixels replace an earlier one's.
    struct Case {
        FontFamily family;
        const char* text;
        float size;
        std::uint32_t width, height;
    };
    const Case cases[] = {
        {FontFamily::Minecraft, "Ag", 16, 32, 16},
        {FontFamily::Minecraft, "!$", 5, 8, 8},  // both cover pixel 0; the "$" replaces it with less
        {FontFamily::Enchanting, "1", 16, 32, 16},  // unmapped: the face's hollow box
        {FontFamily::Illager, "h", 20, 32, 20},
        {FontFamily::Minecraft, "A", 1100, 200, 700},  // cut at the right and the bottom
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const LoadedFace& face = fonts().font_for_family(c.family);
        std::int16_t ascender = 0;
        ASSERT_TRUE(face.ascender(ascender));
        // The ascender is in font units, and size / units_per_em turns it into pixels. The pen's y
        // stays here for the whole line; only x advances.
        const float baseline = (c.size / static_cast<float>(face.units_per_em())) * static_cast<float>(ascender);
        Image expected(std::size_t{c.width} * c.height * 4, 0);
        float pen = 0.0f;
        for (const char* p = c.text; *p; ++p) {
            const std::uint32_t glyph = face.glyph_index(static_cast<char32_t>(*p));
            const GlyphBitmap b = face.rasterize_glyph(glyph, c.size);
            const auto box = fonts().glyph_box(static_cast<char32_t>(*p), c.size, GlyphFace::of_family(c.family),
                                               Pen{pen, baseline, Pen::BottomFirst});
            ASSERT_TRUE(box);
            // The box and the bitmap must agree in size, because the loops below walk the bitmap
            // and place each of its pixels relative to the box's corner.
            ASSERT_EQ(box->x1 - box->x0, b.width);
            ASSERT_EQ(box->y1 - box->y0, b.height);
            for (std::int64_t r = 0; r < b.height; ++r) {
                for (std::int64_t col = 0; col < b.width; ++col) {
                    const std::int64_t x = box->x0 + col, y = box->y0 + r;
                    const std::uint8_t cov = b.coverage[r * b.width + col];
                    // Zero coverage is skipped, not written, so a later glyph's empty pixels don't
                    // erase an earlier glyph. Pixels outside the image are dropped one by one.
                    if (cov == 0 || x < 0 || y < 0 || x >= c.width || y >= c.height) continue;
                    std::uint8_t* px = &expected[(y * c.width + x) * 4];
                    px[0] = px[1] = px[2] = 255;
                    // The coverage is stored, not blended or added, so where two glyphs overlap
                    // the later one can lower the alpha.
                    px[3] = cov;
                }
            }
            // Advances are summed as unrounded floats, one glyph after another, as rounding them
            // here could move later glyphs by a pixel.
            pen += face.advance(glyph, c.size);
        }
        ASSERT_FALSE(all_zero(expected));
        EXPECT_EQ(pixels(render_family(fonts(), c.text, c.width, c.height, c.size, c.family)), expected);
    }
    // Neither digit is mapped in this face, so both give the same hollow box and the same image.
    EXPECT_EQ(pixels(render_family(fonts(), "1", 32, 16, 16.0f, FontFamily::Enchanting)),
              pixels(render_family(fonts(), "7", 32, 16, 16.0f, FontFamily::Enchanting)));
}

TEST(RenderFamily, HugeInputsFinish) {
    const RenderResult prefix = render_family(fonts(), std::string(50, 'A'), 320, 24, 16.0f, FontFamily::Illager);
    // A million glyphs must give the same bytes as the first fifty, since the rest lie beyond the
    // right edge.
    EXPECT_EQ(pixels(render_family(fonts(), std::string(1000000, 'A'), 320, 24, 16.0f, FontFamily::Illager)), pixels(prefix));
    for (float size : {1e6f, 1e30f, Inf, -Inf, NaN, 0.0f, -5.0f}) {
        const RenderResult r = render_family(fonts(), "Hello world", 320, 24, size, FontFamily::Minecraft);
        EXPECT_EQ(r.data.size(), 320u * 24 * 4);
    }
}

}  // namespace
}  // namespace runekit

namespace runekit {
namespace {

// Every compositing path of the build gives the portable path's bytes: glyphs of every width from 1 to
// 9 (whole steps and tails), placed at every offset of a row, in colours from clear to opaque over
// destinations mixing clear, opaque and partly covered pixels within one step.
TEST(Compositors, EveryPathGivesThePortableBytes) {
    // The portable path must be present and first; its output is the reference for all the others.
    ASSERT_EQ(compositors().front(), Compositor::Portable);
    // A fixed seed makes every run use the same data, so the round number in a failure message is
    // enough to reproduce it.
    std::uint32_t state = 12345;
    auto next = [&state] {
        // Unsigned overflow wraps by definition, which gives the sequence modulo 2^32. The shift
        // drops the low 8 bits, which repeat quickly in such a generator, and leaves 24-bit
        // values.
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    // The two ends and values next to them, where shortcuts for clear or opaque pixels are most
    // likely to differ from the general formula. Two rounds in three draw from here, the third
    // takes any alpha.
    const std::uint8_t alphas[] = {0, 255, 1, 128, 254};
    constexpr std::uint32_t WIDTH = 13, HEIGHT = 3;
    std::vector<std::uint8_t> coverage(9 * HEIGHT);
    for (int round = 0; round < 400; ++round) {
        Image destination(WIDTH * HEIGHT * 4);
        for (std::size_t i = 0; i < destination.size(); i += 4) {
            const std::uint32_t v = next();
            destination[i] = v & 0xFF;
            destination[i + 1] = v >> 8 & 0xFF;
            destination[i + 2] = next() & 0xFF;
            destination[i + 3] = round % 3 == 0 ? static_cast<std::uint8_t>(next()) : alphas[next() % 5];
        }
        // A quarter of the entries are 0, a third of the rest are 255, and the others take any
        // byte, so clear, full and partial coverage end up side by side.
        for (auto& c : coverage) c = next() % 4 == 0 ? 0 : static_cast<std::uint8_t>(next() % 3 == 0 ? 255 : next());
        // Odd rounds use an opaque colour, even ones any alpha.
        const std::uint32_t color = (next() & 0xFFFFFF) | std::uint32_t{round % 2 ? 0xFFu : static_cast<std::uint8_t>(next())} << 24;
        const std::uint32_t width = 1 + round % 9;
        // Ranges from -2 to 12 in a row of 13 pixels, so glyphs hang over the left edge, over the
        // right edge, or lie fully inside.
        const std::int64_t x = static_cast<std::int64_t>(next() % (WIDTH + 2)) - 2;
        // The view is two rows high and starts at row 0 or 1, so it stays within the three rows.
        // The stride is 9 whatever the width, so narrow glyphs leave coverage bytes between rows
        // that must not be drawn.
        const GlyphView view(x, round % 2, width, HEIGHT - 1, 9, nullptr, coverage.data());
        Image expected = destination;
        composite_glyph(expected, WIDTH, view, color, Compositor::Portable);
        for (const Compositor path : compositors()) {
            // Each path starts from a fresh copy, because compositing changes the image in place.
            Image got = destination;
            composite_glyph(got, WIDTH, view, color, path);
            ASSERT_EQ(got, expected) << "path " << static_cast<int>(path) << ", round " << round;
        }
    }
}

}  // namespace
}  // namespace runekit
