// Layout, rendering and glyph rasterisation with any spans, sizes (zero, negative, NaN, infinite,
// huge), line spacing, wrap widths and image sizes. Images stay small so that an input costs
// milliseconds; a renderer that allocates or works in proportion to the font size instead of the
// image shows up as a timeout or an out-of-memory report.
#include <cmath>
#include <cstdint>
#include <limits>

#include "common.hpp"
#include "render/render.hpp"

using namespace runekit;

namespace {

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float Inf = std::numeric_limits<float>::infinity();

// Both sets are built on the first call, whichever is asked for, and kept for later inputs, so the
// returned reference stays valid and loading is paid for once.
const FontSystem& font_system(bool legacy) {
    static const auto legacy_set = FontSystem::legacy();
    static const auto modern_set = FontSystem::modern();
    return legacy ? *legacy_set : *modern_set;
}

// Equality that also holds between two NaNs, since NaN settings carry through the layout and plain
// == would fail on them. Zero and negative zero count as equal.
bool same(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// The negated comparison is true for NaN as well as for zero and negative sizes; size <= 0 would
// let NaN through. Positive infinity needs its own test.
bool draws_nothing(float size) { return !(size > 0.0f) || std::isinf(size); }

// The argument typical is the upper bound of the ordinary range. Draws 7, 8 and 9 reach the
// default, so about three in ten values are ordinary and the rest are special, negated or of any
// magnitude.
float fuzzed_float(FuzzedDataProvider& in, float typical) {
    switch (in.ConsumeIntegralInRange(0, 9)) {
        case 0: return 0.0f;
        case 1: return -0.0f;
        case 2: return NaN;
        case 3: return Inf;
        case 4: return -Inf;
        case 5: return in.ConsumeFloatingPoint<float>();  // any magnitude up to the largest float
        case 6: return -in.ConsumeFloatingPointInRange(0.0f, typical);
        default: return in.ConsumeFloatingPointInRange(0.0f, typical);
    }
}

struct ImageSize {
    std::uint32_t width, height;
};

// Small images, and now and then a zero side with the other side as large as it can be.
ImageSize fuzzed_image(FuzzedDataProvider& in) {
    // Two draws in sixteen give a huge side. The other side is then zero, so the pixel buffer is
    // still zero bytes long.
    switch (in.ConsumeIntegralInRange(0, 15)) {
        case 0: return {0, 0xFFFFFFFFu};
        case 1: return {0xFFFFFFFFu, 0};
        default: {
            const auto w = in.ConsumeIntegralInRange<std::uint32_t>(0, 192);
            return {w, in.ConsumeIntegralInRange<std::uint32_t>(0, 192)};
        }
    }
}


// A smaller image of the same drawing is the top-left part of the larger one: nothing a pixel gets
// depends on the image size or on how large glyphs were cut to fit it.
void check_crop(const ImageBytes& small, ImageSize s, const ImageBytes& large, ImageSize l) {
    // The large image must be at least as big as the small one on both sides, or the reads from it
    // run past its end. The 64-bit counters keep the row offset from wrapping at 32 bits.
    for (std::uint64_t y = 0; y < s.height; ++y) {
        for (std::uint64_t x = 0; x < s.width; ++x) {
            // Each image is indexed by its own row width: pixel (1, 2) starts at byte (2 * 10 + 1)
            // * 4 = 84 in an image 10 wide, and at byte 100 in one 12 wide.
            const std::uint8_t* a = small.data() + (y * s.width + x) * 4;
            const std::uint8_t* b = large.data() + (y * l.width + x) * 4;
            FUZZ_CHECK(std::equal(a, a + 4, b), "pixel (%llu, %llu) of %ux%u differs in %ux%u",
                       static_cast<unsigned long long>(x), static_cast<unsigned long long>(y), s.width, s.height,
                       l.width, l.height);
        }
    }
}

// Lays the spans out and holds the result against a glyph list decoded directly from the spans,
// against a layout without shadows and against the rendered pixels. Every setting is drawn from
// the input in a fixed order, so moving a draw changes what a saved input means.
void check_layout_and_render(FuzzedDataProvider& in, const FontSystem& fonts) {
    const std::vector<Span> spans = fuzz::fuzzed_spans(in, 6, 40);
    LayoutSettings settings;
    settings.size = fuzzed_float(in, 64.0f);
    settings.line_spacing = fuzzed_float(in, 16.0f);
    if (in.ConsumeBool()) settings.max_width = fuzzed_float(in, 256.0f);
    settings.shadow = in.ConsumeBool();
    settings.align = static_cast<TextAlign>(in.ConsumeIntegralInRange(0, 2));
    const ImageSize size = fuzzed_image(in);
    const Origin origin{fuzzed_float(in, 64.0f), fuzzed_float(in, 64.0f)};
    MarkOptions marks;
    marks.decorations = in.ConsumeBool();
    if (in.ConsumeBool()) marks.obfuscation_seed = in.ConsumeIntegral<std::uint64_t>();
    const float s = settings.size, g = settings.line_spacing;
    if (fuzz::verbose()) {
        std::fprintf(stderr, "render %ux%u size %a spacing %a max_width %s%a shadow %d align %d\n", size.width,
                     size.height, static_cast<double>(s), static_cast<double>(g), settings.max_width ? "" : "none ",
                     static_cast<double>(settings.max_width.value_or(0.0f)), settings.shadow,
                     static_cast<int>(settings.align));
        std::fprintf(stderr, "origin %a %a decorations %d seed %s%llu\n", static_cast<double>(origin.x),
                     static_cast<double>(origin.y), marks.decorations, marks.obfuscation_seed ? "" : "none ",
                     static_cast<unsigned long long>(marks.obfuscation_seed.value_or(0)));
        fuzz::print_spans(spans);
    }

    // What the layout must place, in order: every character but the control characters.
    std::vector<Glyph> expected;
    // Newlines place no glyph, so they are counted apart for the height check further down.
    std::size_t newlines = 0;
    for (const Span& span : spans) {
        const TextColor color = span.format.color.value_or(TextColor::named(NamedColor::White));
        // The loop header has no step: p moves by the decoded length of each character.
        for (const char* p = span.text.data(), *end = p + span.text.size(); p < end;) {
            const Utf8Char c = decode_utf8(p, end);
            p += c.len;
            newlines += c.cp == U'\n';
            if (!is_control(c.cp)) expected.push_back({c.cp, color, 0.0f, GlyphFace::of_style(font_style_of(span.format.style))});
        }
    }

    const Runekit text(spans);
    const TextLayout layout = TextRenderContext(fonts).layout_at(text.spans(), settings, 0.0f, 0.0f);
    // The same settings without the shadow give the reference positions for the main glyphs.
    LayoutSettings plain = settings;
    plain.shadow = false;
    const TextLayout unshadowed = TextRenderContext(fonts).layout_at(text.spans(), plain, 0.0f, 0.0f);
    // With a shadow every character takes two entries, the shadow first and the main glyph right
    // after it.
    const std::size_t copies = settings.shadow ? 2 : 1;
    FUZZ_CHECK(layout.glyphs.size() == unshadowed.glyphs.size() * copies);
    FUZZ_CHECK(same(layout.width, unshadowed.width) && same(layout.height, unshadowed.height));
    std::vector<PlacedGlyph> main;
    for (std::size_t i = 0; i < layout.glyphs.size(); i += copies) {
        // With shadows, i = 4 is the third character: its shadow is entry 4, its main glyph entry
        // 5, and its counterpart in the unshadowed layout entry 4 / 2 = 2.
        const PlacedGlyph& m = layout.glyphs[i + copies - 1];
        const PlacedGlyph& u = unshadowed.glyphs[i / copies];
        // A shadow adds copies and moves nothing.
        FUZZ_CHECK(!m.is_shadow && same(m.size, s) && same(m.x, u.x) && same(m.y, u.y) && m.ch == u.ch, "glyph %zu", i);
        if (settings.shadow) {
            const PlacedGlyph& sh = layout.glyphs[i];
            FUZZ_CHECK(sh.is_shadow && sh.ch == m.ch && sh.color == m.color && sh.face == m.face, "glyph %zu", i);
            // A twelfth of the size right and down, to within the rounding of the sum.
            auto near_offset = [&](float shadow, float at) {
                const double want = static_cast<double>(at) + static_cast<double>(s) / 12.0;
                // The tolerance grows with the values, as float rounding does. At size 12 a glyph
                // at 30 wants its shadow at 31, give or take 1e-6 * (31 + 12), about 0.00004.
                return std::fabs(static_cast<double>(shadow) - want) <= 1e-6 * (std::fabs(want) + std::fabs(s));
            };
            // With an infinite or NaN operand the difference can be NaN, which would fail the
            // comparison though nothing is misplaced.
            if (std::isfinite(s) && std::isfinite(m.x) && std::isfinite(m.y) && std::isfinite(sh.x) && std::isfinite(sh.y))
                FUZZ_CHECK(near_offset(sh.x, m.x) && near_offset(sh.y, m.y) && same(sh.size, s), "shadow %zu", i);
        }
        // An obfuscated glyph is drawn as one of its width, so it moves nothing after it.
        FUZZ_CHECK(same(fonts.measure_char(drawn_char(fonts, m, marks), s, m.face), fonts.measure_char(m.ch, s, m.face)),
                   "U+%04X obfuscated to another width", static_cast<unsigned>(m.ch));
        main.push_back(m);
    }
    // In order, with nothing added and nothing lost but spaces dropped at a wrap.
    std::size_t k = 0;
    // Walks both lists together, with k at the next expected character. For "a b" wrapped at its
    // space, main holds a and b: k steps over the unmatched space at 1 and finds b at 2. Any other
    // character that does not match fails at once.
    for (const PlacedGlyph& m : main) {
        auto matches = [&](const Glyph& e) { return e.ch == m.ch && e.color == m.color && e.face == m.face; };
        while (k < expected.size() && expected[k].ch == U' ' && !matches(expected[k])) ++k;
        FUZZ_CHECK(k < expected.size() && matches(expected[k]), "U+%04X placed out of order", static_cast<unsigned>(m.ch));
        ++k;
    }
    // After the last placed glyph only spaces may be left over, those dropped at the end of the
    // text.
    for (; k < expected.size(); ++k) FUZZ_CHECK(expected[k].ch == U' ', "U+%04X lost", static_cast<unsigned>(expected[k].ch));
    // Without a wrap width there is no wrap to drop a space at, so the counts must agree exactly.
    if (!settings.max_width) FUZZ_CHECK(main.size() == expected.size());

    // Adding to negative zero returns the other operand unchanged, even when that is itself
    // negative zero; a start of plain zero would lose the sign.
    float total = -0.0f;
    for (const Glyph& e : expected) total += fonts.measure_char(e.ch, s, e.face);
    // If the whole text would fit on one line, no part of it can wrap. A NaN, infinite or negative
    // total says nothing about wrapping, so then only a missing wrap width qualifies.
    const bool one_line_per_break = !settings.max_width || (std::isfinite(total) && total >= 0.0f && *settings.max_width >= total);
    if (one_line_per_break) {
        // Without wrapping the block height depends on the line count alone, not on what the lines hold.
        const Runekit breaks{{Span{std::string(newlines, '\n'), std::nullopt, Style{}}}};
        // The reference is a text of newlines alone: "ab\ncd" must be exactly as tall as "\n", two
        // lines each.
        const float height = TextRenderContext(fonts).layout_at(breaks.spans(), settings, 0.0f, 0.0f).height;
        FUZZ_CHECK(same(layout.height, height), "height %g, lines %zu", static_cast<double>(layout.height), newlines + 1);
    }

    // With sizes where the baselines tell the lines apart: a wrapped line passes the wrap width only
    // with a glyph that began it.
    if (settings.max_width && std::isfinite(*settings.max_width) && s >= 1.0f && s <= 256.0f && g >= 0.0f &&
        g <= 64.0f) {
        const float limit = *settings.max_width;
        float c = 0.0f;
        for (std::size_t i = 0; i < main.size(); ++i) {
            // A change of baseline is the only sign of a new line in the glyph list, so the
            // running width restarts there.
            if (i > 0 && main[i].y != main[i - 1].y) c = 0.0f;
            const float before = c;
            c += fonts.measure_char(main[i].ch, s, main[i].face);
            // With a limit of 10, a glyph 14 wide passes at the start of a line, where the width
            // before it is 0, but one that runs from 8 to 14 fails because it should have wrapped.
            FUZZ_CHECK(c <= limit || !(before > 0.0f), "glyph %zu ends at %g past %g", i, static_cast<double>(c),
                       static_cast<double>(limit));
        }
    }

    const RenderResult image = render(fonts, Runekit{spans}, size.width, size.height, settings, origin, marks);
    FUZZ_CHECK(image.width == size.width && image.height == size.height);
    // Four bytes per pixel, multiplied in 64 bits from the first factor on so that the product
    // cannot wrap at 32.
    FUZZ_CHECK(image.data.size() == std::uint64_t{size.width} * size.height * 4);
    // Every drawn channel lies between the darkest colour drawn and 255; untouched pixels stay zero.
    bool drawable = false;
    // Starts at the maximum and drops to the smallest red, green and blue among the glyphs that
    // can leave pixels, shadows counting with their darker colour. Each channel is tracked alone,
    // so the three values may come from different glyphs.
    std::uint8_t lowest[3] = {255, 255, 255};
    for (const PlacedGlyph& p : layout.glyphs) {
        // A space has no shape of its own, but an underline or strikethrough across it does leave
        // pixels.
        const bool lined = marks.decorations && (p.marks & (UNDERLINE | STRIKETHROUGH));
        if ((p.ch == U' ' && !lined) || is_control(p.ch)) continue;
        drawable = true;
        const Rgb c = p.is_shadow ? p.color.shadow_rgb() : p.color.rgb();
        lowest[0] = std::min(lowest[0], c.r);
        lowest[1] = std::min(lowest[1], c.g);
        lowest[2] = std::min(lowest[2], c.b);
    }
    for (std::size_t i = 0; i < image.data.size(); i += 4) {
        const std::uint8_t* px = image.data.data() + i;
        if (px[3] == 0) {
            FUZZ_CHECK(px[0] == 0 && px[1] == 0 && px[2] == 0, "transparent pixel %zu has a colour", i / 4);
        } else {
            // A pixel with any alpha needs both a glyph that can be seen and a size that draws.
            FUZZ_CHECK(drawable && !draws_nothing(s), "pixel %zu drawn", i / 4);
            // A lower bound and not an exact colour, because overlapping glyphs blend. With a main
            // red of 200 and a shadow red of 50, a red of 49 fails.
            FUZZ_CHECK(px[0] >= lowest[0] && px[1] >= lowest[1] && px[2] >= lowest[2], "pixel %zu too dark", i / 4);
        }
    }
    // Leaves out the images with a huge side: adding up to 48 to 0xFFFFFFFF would wrap, and the
    // comparison would loop over billions of empty rows. The larger image stays within 240 by 240.
    if (size.width <= 192 && size.height <= 192) {
        const ImageSize larger{size.width + in.ConsumeIntegralInRange<std::uint32_t>(0, 48),
                               size.height + in.ConsumeIntegralInRange<std::uint32_t>(0, 48)};
        check_crop(image.data, size,
                   render(fonts, Runekit{spans}, larger.width, larger.height, settings, origin, marks).data, larger);
    }
    if (marks.decorations) {
        // Lines only add pixels: compositing never lowers a pixel's alpha.
        MarkOptions unlined = marks;
        unlined.decorations = false;
        const RenderResult plain = render(fonts, Runekit{spans}, size.width, size.height, settings, origin, unlined);
        // Starting at 3 in steps of 4 visits the alpha bytes alone; colours may change where a
        // line covers a glyph.
        for (std::size_t i = 3; i < image.data.size(); i += 4)
            FUZZ_CHECK(image.data.data()[i] >= plain.data.data()[i], "pixel %zu lost alpha to a line", i / 4);
    }
}

// Spans with fonts and shadow colours, laid out as tooltips or over a backdrop: a smaller image is
// still the top-left part of a larger one, and an image of text_size holds everything drawn.
void check_framed(FuzzedDataProvider& in, const FontSystem& fonts) {
    // Names with and without a namespace, and an empty one. A span may also keep its font unset,
    // which is a separate case from the empty name.
    static const char* const FONTS[] = {"minecraft:alt", "illageralt", "minecraft:uniform", "minecraft:default", ""};
    std::vector<Span> spans = fuzz::fuzzed_spans(in, 4, 24);
    for (Span& span : spans) {
        FormatExtras extras;
        if (in.ConsumeBool()) extras.font = FONTS[in.ConsumeIntegralInRange<std::size_t>(0, std::size(FONTS) - 1)];
        if (in.ConsumeBool()) extras.shadow_color = in.ConsumeIntegral<std::uint32_t>();
        span.format.set_extras(std::move(extras));
    }
    LayoutSettings settings;
    settings.size = fuzzed_float(in, 48.0f);
    settings.line_spacing = fuzzed_float(in, 16.0f);
    if (in.ConsumeBool()) settings.max_width = fuzzed_float(in, 256.0f);
    settings.shadow = in.ConsumeBool();
    settings.align = static_cast<TextAlign>(in.ConsumeIntegralInRange(0, 2));
    settings.tooltip = in.ConsumeBool();
    Backdrop backdrop;
    if (in.ConsumeBool()) backdrop.color = in.ConsumeIntegral<std::uint32_t>();
    // Padding is made non-negative, but it can still be NaN, infinite or huge.
    backdrop.padding = std::fabs(fuzzed_float(in, 16.0f));
    const Origin origin{fuzzed_float(in, 32.0f), fuzzed_float(in, 32.0f)};
    // No obfuscation: text_size sizes the text as written, not the characters a seed draws.
    MarkOptions marks;
    marks.decorations = in.ConsumeBool();
    const ImageSize size = fuzzed_image(in);
    if (fuzz::verbose()) {
        std::fprintf(stderr, "framed %ux%u size %a spacing %a tooltip %d backdrop %s%08x padding %a origin %a %a\n",
                     size.width, size.height, static_cast<double>(settings.size),
                     static_cast<double>(settings.line_spacing), settings.tooltip, backdrop.color ? "" : "none ",
                     backdrop.color.value_or(0), static_cast<double>(backdrop.padding), static_cast<double>(origin.x),
                     static_cast<double>(origin.y));
        fuzz::print_spans(spans);
    }
    const Runekit text{spans};
    const RenderResult image = render(fonts, text, size.width, size.height, settings, origin, marks, backdrop);
    FUZZ_CHECK(image.data.size() == std::uint64_t{size.width} * size.height * 4);
    // For an image with a huge side only the byte count is checked, since its sides cannot grow by
    // 48 without wrapping.
    if (size.width > 192 || size.height > 192) return;
    const ImageSize larger{size.width + in.ConsumeIntegralInRange<std::uint32_t>(0, 48),
                           size.height + in.ConsumeIntegralInRange<std::uint32_t>(0, 48)};
    const RenderResult large = render(fonts, text, larger.width, larger.height, settings, origin, marks, backdrop);
    check_crop(image.data, size, large.data, larger);
    // Uses the same settings, origin, marks and backdrop as the render above; with any of them
    // different the extent would describe another drawing.
    const std::optional<TextSize> needed = text_size(fonts, text, settings, origin, marks, backdrop);
    if (!needed) return;  // an extent beyond 32 bits, which no image here reaches
    for (std::uint64_t y = 0; y < larger.height; ++y) {
        for (std::uint64_t x = 0; x < larger.width; ++x) {
            // Only pixels outside the extent are examined. With 30 by 20 needed, (29, 19) is
            // skipped and (30, 5) must be transparent.
            if (x < needed->width && y < needed->height) continue;
            FUZZ_CHECK(large.data.data()[(y * larger.width + x) * 4 + 3] == 0, "pixel (%llu, %llu) outside %ux%u",
                       static_cast<unsigned long long>(x), static_cast<unsigned long long>(y), needed->width,
                       needed->height);
        }
    }
}

void check_render_family(FuzzedDataProvider& in, const FontSystem& fonts) {
    const std::string text = fuzz::well_formed(in.ConsumeRandomLengthString(48));
    const float size = fuzzed_float(in, 64.0f);
    // The remainder keeps the byte within the values 0 to 3, so 7 becomes 3.
    const auto family = static_cast<FontFamily>(in.ConsumeIntegral<std::uint8_t>() % 4);
    const ImageSize dims = fuzzed_image(in);
    const RenderResult image = render_family(fonts, text, dims.width, dims.height, size, family);
    FUZZ_CHECK(image.data.size() == std::uint64_t{dims.width} * dims.height * 4);
    for (std::size_t i = 0; i < image.data.size(); i += 4) {
        const std::uint8_t* px = image.data.data() + i;
        // Partial coverage shows in alpha alone: a pixel is either all zero or pure white at some
        // alpha, and the colour is not scaled by coverage.
        FUZZ_CHECK(px[3] == 0 ? px[0] == 0 && px[1] == 0 && px[2] == 0 : px[0] == 255 && px[1] == 255 && px[2] == 255,
                   "pixel %zu is neither clear nor white", i / 4);
        FUZZ_CHECK(px[3] == 0 || !draws_nothing(size));
    }
    if (dims.width <= 192 && dims.height <= 192) {
        const ImageSize larger{dims.width + in.ConsumeIntegralInRange<std::uint32_t>(0, 48),
                               dims.height + in.ConsumeIntegralInRange<std::uint32_t>(0, 48)};
        check_crop(image.data, dims, render_family(fonts, text, larger.width, larger.height, size, family).data, larger);
    }
}

// Printable ASCII, the first 65536 code points with surrogates among them, the plane after that,
// and any 32-bit value, which includes numbers beyond the last Unicode code point.
char32_t fuzzed_char(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange(0, 3)) {
        case 0: return in.ConsumeIntegralInRange<char32_t>(0x20, 0x7E);
        case 1: return in.ConsumeIntegralInRange<char32_t>(0, 0xFFFF);
        case 2: return in.ConsumeIntegralInRange<char32_t>(0x10000, 0x1FFFF);
        default: return in.ConsumeIntegral<char32_t>();
    }
}

// The coverage a view gives image pixel (x, y), 0 outside it.
std::uint8_t coverage_at(const GlyphView& v, std::int64_t x, std::int64_t y) {
    // The right and bottom edges are exclusive: a view at x = 3 with width 4 covers columns 3 to
    // 6.
    if (x < v.x || y < v.y || x >= v.x + v.width || y >= v.y + v.height) return 0;
    // Rows are stride bytes apart, which need not equal the width. For a view at (3, 5) with
    // stride 8, pixel (4, 7) is at 2 * 8 + 1 = 17.
    return v.pixels[static_cast<std::size_t>(y - v.y) * v.stride + static_cast<std::size_t>(x - v.x)];
}

ImageRect fuzzed_clip(FuzzedDataProvider& in, float size) {
    // Keeps the clip's corner near the glyph's possible extent: size 40 gives 58 pixels either
    // way. The cap keeps huge sizes within what the casts to 64-bit integers can hold, and a size
    // that is not finite uses 64.
    const double reach = std::isfinite(size) ? std::min(std::fabs(static_cast<double>(size)) * 1.25, 1.0e9) + 8.0 : 64.0;
    const auto x0 = static_cast<std::int64_t>(in.ConsumeFloatingPointInRange(-reach, reach));
    const auto y0 = static_cast<std::int64_t>(in.ConsumeFloatingPointInRange(-reach, reach));
    // A side may come out as -2 to 0, so empty and inverted clips are tried as well.
    return {x0, y0, x0 + in.ConsumeIntegralInRange<std::int64_t>(-2, 48), y0 + in.ConsumeIntegralInRange<std::int64_t>(-2, 48)};
}

// Edges may touch, since x1 and y1 are exclusive in the same way as the view's position plus its
// size.
bool inside(const GlyphView& v, const ImageRect& r) {
    return v.x >= r.x0 && v.y >= r.y0 && v.x + v.width <= r.x1 && v.y + v.height <= r.y1;
}

void check_rasterize(FuzzedDataProvider& in, const FontSystem& fonts) {
    const char32_t ch = fuzzed_char(in);
    const auto style = static_cast<FontStyle>(in.ConsumeIntegralInRange(0, 3));
    // Half of the draws stay within 0 to 300, which the comparison with the whole bitmap below
    // accepts; the others bring in the special and huge sizes.
    const float size = in.ConsumeBool() ? in.ConsumeFloatingPointInRange(0.0f, 300.0f) : fuzzed_float(in, 4096.0f);
    const int source = in.ConsumeIntegralInRange(0, 2);
    const GlyphFace face = source == 0   ? GlyphFace::of_style(style)
                           : source == 1 ? GlyphFace::uniform(style)
                                         : GlyphFace::of_family(static_cast<FontFamily>(in.ConsumeIntegralInRange(0, 2)));
    const Pen pen{fuzzed_float(in, 256.0f), fuzzed_float(in, 256.0f), in.ConsumeBool() ? Pen::HeightFirst : Pen::BottomFirst};
    const ImageRect c1 = fuzzed_clip(in, size);
    const GlyphView a = fonts.draw_glyph(ch, size, face, pen, c1);
    FUZZ_CHECK(a.empty() || !draws_nothing(size), "a view at size %g", static_cast<double>(size));
    FUZZ_CHECK(a.empty() || inside(a, c1), "view outside its clip");
    // Every view lies in the glyph's box, which is the unclipped view's placement.
    const std::optional<ImageRect> box = fonts.glyph_box(ch, size, face, pen);
    FUZZ_CHECK(a.empty() || (box && inside(a, *box)), "view outside the glyph box");
    // The function rasterize takes a style and not a face, so only a face equal to the style's own
    // can be compared with it. The size limit bounds the bitmap, which is made whole and not cut
    // to a clip.
    if (face == GlyphFace::of_style(style) && ch != U' ' && size > 0.0f && size <= 300.0f) {
        const GlyphBitmap whole = fonts.rasterize(ch, size, style);
        FUZZ_CHECK(same(whole.advance, fonts.measure_char(ch, size, style)));
        // A clip reaching 2^40 pixels each way stands in for no clip, and leaves ample room for
        // 64-bit sums.
        const GlyphView all = fonts.draw_glyph(ch, size, face, pen, {-(1ll << 40), -(1ll << 40), 1ll << 40, 1ll << 40});
        // A bitmap without area must have neither box nor view; otherwise all four edges of the
        // view must match the box.
        FUZZ_CHECK(whole.width * whole.height == 0 ? !box && all.empty()
                                                   : box && all.x == box->x0 && all.y == box->y0 &&
                                                         all.x + all.width == box->x1 && all.y + all.height == box->y1,
                   "unclipped view is not the glyph box");
    }

    // Any other clip agrees on the pixels both hold.
    const ImageRect c2 = fuzzed_clip(in, size);
    const GlyphView b = fonts.draw_glyph(ch, size, face, pen, c2);
    // Only the overlap is compared: clips spanning columns 0 to 10 and 6 to 20 share columns 6 to
    // 9. Clips that do not meet leave the loop empty. Pixels a view does not hold read as 0, so a
    // view cut too short shows up as a difference.
    for (std::int64_t y = std::max(c1.y0, c2.y0); y < std::min(c1.y1, c2.y1); ++y) {
        for (std::int64_t x = std::max(c1.x0, c2.x0); x < std::min(c1.x1, c2.x1); ++x) {
            FUZZ_CHECK(coverage_at(a, x, y) == coverage_at(b, x, y), "U+%04X at %g: pixel (%lld, %lld)",
                       static_cast<unsigned>(ch), static_cast<double>(size), static_cast<long long>(x),
                       static_cast<long long>(y));
        }
    }
}

// Byte counts beyond a signed 64-bit size are refused before anything is allocated.
void check_image_limit(FuzzedDataProvider& in) {
    const auto w = in.ConsumeIntegralInRange<std::uint32_t>(1u << 30, 0xFFFFFFFFu);
    const auto h = in.ConsumeIntegralInRange<std::uint32_t>(1u << 30, 0xFFFFFFFFu);
    // The product needs 128 bits, as it can come close to 2^66. Two sides of 2^30 give 2^62 bytes,
    // which still fits a signed 64-bit size, so that pair is skipped without trying to allocate
    // it.
    if (static_cast<unsigned __int128>(w) * h * 4 <= static_cast<unsigned __int128>(INT64_MAX)) return;
    try {
        allocate_image(w, h);
        // Reached only if the allocation returned instead of throwing.
        FUZZ_CHECK(false, "%ux%u allocated", w, h);
    } catch (const FatalError& e) {
        FUZZ_CHECK(std::string_view(e.what()) == "capacity overflow");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const FontSystem& fonts = font_system(in.ConsumeBool());
    // Three of the eight values, 5 to 7, reach the layout check and two the rasteriser, so these
    // get the most runs. Once the input is used up the provider returns the lowest value, so an
    // empty input takes the modern fonts and case 0.
    switch (in.ConsumeIntegralInRange(0, 7)) {
        case 0: check_render_family(in, fonts); break;
        case 1: case 2: check_rasterize(in, fonts); break;
        case 3: check_image_limit(in); break;
        case 4: check_framed(in, fonts); break;
        default: check_layout_and_render(in, fonts); break;
    }
    return 0;
}
