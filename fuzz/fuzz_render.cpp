// Layout, rendering and glyph rasterisation with any spans, sizes (zero, negative, NaN, infinite,
// huge), line spacing, wrap widths and image sizes. Images stay small so that an input costs
// milliseconds; a renderer that allocates or works in proportion to the font size instead of the
// image shows up as a timeout or an out-of-memory report.
#include <cmath>
#include <cstdint>
#include <limits>

#include "common.hpp"
#include "render/render.hpp"

// The checks recompute the layout's single-precision formulas and must round as it does.
#pragma STDC FP_CONTRACT OFF

using namespace runekit;

namespace {

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float Inf = std::numeric_limits<float>::infinity();

const FontSystem& font_system(bool legacy) {
    static const auto legacy_set = FontSystem::legacy();
    static const auto modern_set = FontSystem::modern();
    return legacy ? *legacy_set : *modern_set;
}

bool same(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }

bool draws_nothing(float size) { return !(size > 0.0f) || std::isinf(size); }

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
    switch (in.ConsumeIntegralInRange(0, 15)) {
        case 0: return {0, 0xFFFFFFFFu};
        case 1: return {0xFFFFFFFFu, 0};
        default: {
            const auto w = in.ConsumeIntegralInRange<std::uint32_t>(0, 192);
            return {w, in.ConsumeIntegralInRange<std::uint32_t>(0, 192)};
        }
    }
}

using Image = std::vector<std::uint8_t>;

// A smaller image of the same drawing is the top-left part of the larger one: nothing a pixel gets
// depends on the image size or on how large glyphs were cut to fit it.
void check_crop(const Image& small, ImageSize s, const Image& large, ImageSize l) {
    for (std::uint64_t y = 0; y < s.height; ++y) {
        for (std::uint64_t x = 0; x < s.width; ++x) {
            const std::uint8_t* a = &small[(y * s.width + x) * 4];
            const std::uint8_t* b = &large[(y * l.width + x) * 4];
            FUZZ_CHECK(std::equal(a, a + 4, b), "pixel (%llu, %llu) of %ux%u differs in %ux%u",
                       static_cast<unsigned long long>(x), static_cast<unsigned long long>(y), s.width, s.height,
                       l.width, l.height);
        }
    }
}

void check_layout_and_render(FuzzedDataProvider& in, const FontSystem& fonts) {
    const std::vector<Span> spans = fuzz::fuzzed_spans(in, 6, 40);
    LayoutSettings settings;
    settings.size = fuzzed_float(in, 64.0f);
    settings.line_spacing = fuzzed_float(in, 16.0f);
    if (in.ConsumeBool()) settings.max_width = fuzzed_float(in, 256.0f);
    settings.shadow = in.ConsumeBool();
    settings.align = static_cast<TextAlign>(in.ConsumeIntegralInRange(0, 2));
    const ImageSize size = fuzzed_image(in);
    const float s = settings.size, g = settings.line_spacing;
    if (fuzz::verbose()) {
        std::fprintf(stderr, "render %ux%u size %a spacing %a max_width %s%a shadow %d align %d\n", size.width,
                     size.height, static_cast<double>(s), static_cast<double>(g), settings.max_width ? "" : "none ",
                     static_cast<double>(settings.max_width.value_or(0.0f)), settings.shadow,
                     static_cast<int>(settings.align));
        fuzz::print_spans(spans);
    }

    // What the layout must place, in order: every character but the control characters.
    std::vector<Glyph> expected;
    std::size_t newlines = 0;
    for (const Span& span : spans) {
        const TextColor color = span.color.value_or(TextColor::named(NamedColor::White));
        for (const char* p = span.text.data(), *end = p + span.text.size(); p < end;) {
            const Utf8Char c = decode_utf8(p, end);
            p += c.len;
            newlines += c.cp == U'\n';
            if (!is_control(c.cp)) expected.push_back({c.cp, color, 0.0f, font_style_of(span.style)});
        }
    }

    const Runekit text(spans);
    const TextLayout layout = TextRenderContext(fonts).layout_at(text.spans(), settings, 0.0f, 0.0f);
    const std::size_t copies = settings.shadow ? 2 : 1;
    FUZZ_CHECK(layout.glyphs.size() % copies == 0);
    std::vector<PlacedGlyph> main;
    for (std::size_t i = 0; i < layout.glyphs.size(); i += copies) {
        const PlacedGlyph& m = layout.glyphs[i + copies - 1];
        FUZZ_CHECK(!m.is_shadow && same(m.size, s));
        if (settings.shadow) {
            const PlacedGlyph& sh = layout.glyphs[i];
            const float d = s * 0.083333336f;
            FUZZ_CHECK(sh.is_shadow && sh.ch == m.ch && sh.color == m.color && sh.style == m.style, "glyph %zu", i);
            FUZZ_CHECK(same(sh.x, m.x + d) && same(sh.y, m.y + d) && same(sh.size, s), "shadow %zu", i);
        }
        main.push_back(m);
    }
    // In order, with nothing added and nothing lost but spaces dropped at a wrap.
    std::size_t k = 0;
    for (const PlacedGlyph& m : main) {
        auto matches = [&](const Glyph& e) { return e.ch == m.ch && e.color == m.color && e.style == m.style; };
        while (k < expected.size() && expected[k].ch == U' ' && !matches(expected[k])) ++k;
        FUZZ_CHECK(k < expected.size() && matches(expected[k]), "U+%04X placed out of order", static_cast<unsigned>(m.ch));
        ++k;
    }
    for (; k < expected.size(); ++k) FUZZ_CHECK(expected[k].ch == U' ', "U+%04X lost", static_cast<unsigned>(expected[k].ch));
    if (!settings.max_width) FUZZ_CHECK(main.size() == expected.size());

    float total = -0.0f;
    for (const Glyph& e : expected) total += fonts.measure_char(e.ch, s, e.style);
    const bool one_line_per_break = !settings.max_width || (std::isfinite(total) && total >= 0.0f && *settings.max_width >= total);
    if (one_line_per_break) {
        const float n = static_cast<float>(newlines + 1);
        const float height = g * static_cast<float>(newlines) + s * n;
        FUZZ_CHECK(same(layout.height, height), "height %g, lines %zu", static_cast<double>(layout.height), newlines + 1);
    }

    // With sizes where the baselines tell the lines apart: a wrapped line passes the wrap width only
    // with a glyph that began it.
    if (settings.max_width && std::isfinite(*settings.max_width) && s >= 1.0f && s <= 256.0f && g >= 0.0f &&
        g <= 64.0f) {
        const float limit = *settings.max_width;
        float c = 0.0f;
        for (std::size_t i = 0; i < main.size(); ++i) {
            if (i > 0 && main[i].y != main[i - 1].y) c = 0.0f;
            const float before = c;
            c += fonts.measure_char(main[i].ch, s, main[i].style);
            FUZZ_CHECK(c <= limit || !(before > 0.0f), "glyph %zu ends at %g past %g", i, static_cast<double>(c),
                       static_cast<double>(limit));
        }
    }

    const RenderResult image = render(fonts, Runekit{spans}, size.width, size.height, settings);
    FUZZ_CHECK(image.width == size.width && image.height == size.height);
    FUZZ_CHECK(image.data.size() == std::uint64_t{size.width} * size.height * 4);
    // Every drawn channel lies between the darkest colour drawn and 255; untouched pixels stay zero.
    bool drawable = false;
    std::uint8_t lowest[3] = {255, 255, 255};
    for (const PlacedGlyph& p : layout.glyphs) {
        if (p.ch == U' ' || is_control(p.ch)) continue;
        drawable = true;
        const Rgb c = p.is_shadow ? p.color.shadow_rgb() : p.color.rgb();
        lowest[0] = std::min(lowest[0], c.r);
        lowest[1] = std::min(lowest[1], c.g);
        lowest[2] = std::min(lowest[2], c.b);
    }
    for (std::size_t i = 0; i < image.data.size(); i += 4) {
        const std::uint8_t* px = &image.data[i];
        if (px[3] == 0) {
            FUZZ_CHECK(px[0] == 0 && px[1] == 0 && px[2] == 0, "transparent pixel %zu has a colour", i / 4);
        } else {
            FUZZ_CHECK(drawable && !draws_nothing(s), "pixel %zu drawn", i / 4);
            FUZZ_CHECK(px[0] >= lowest[0] && px[1] >= lowest[1] && px[2] >= lowest[2], "pixel %zu too dark", i / 4);
        }
    }
    if (size.width <= 192 && size.height <= 192) {
        const ImageSize larger{size.width + in.ConsumeIntegralInRange<std::uint32_t>(0, 48),
                               size.height + in.ConsumeIntegralInRange<std::uint32_t>(0, 48)};
        check_crop(image.data, size, render(fonts, Runekit{spans}, larger.width, larger.height, settings).data, larger);
    }
}

void check_render_family(FuzzedDataProvider& in, const FontSystem& fonts) {
    const std::string text = fuzz::well_formed(in.ConsumeRandomLengthString(48));
    const float size = fuzzed_float(in, 64.0f);
    const auto family = static_cast<FontFamily>(in.ConsumeIntegral<std::uint8_t>() % 4);
    const ImageSize dims = fuzzed_image(in);
    const RenderResult image = render_family(fonts, text, dims.width, dims.height, size, family);
    FUZZ_CHECK(image.data.size() == std::uint64_t{dims.width} * dims.height * 4);
    for (std::size_t i = 0; i < image.data.size(); i += 4) {
        const std::uint8_t* px = &image.data[i];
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

char32_t fuzzed_char(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange(0, 3)) {
        case 0: return in.ConsumeIntegralInRange<char32_t>(0x20, 0x7E);
        case 1: return in.ConsumeIntegralInRange<char32_t>(0, 0xFFFF);
        case 2: return in.ConsumeIntegralInRange<char32_t>(0x10000, 0x1FFFF);
        default: return in.ConsumeIntegral<char32_t>();
    }
}

// The coverage of glyph pixel (x, y) (x right of the pen, y up from the baseline), 0 outside the bitmap.
std::uint8_t coverage_at(const GlyphBitmap& b, std::int64_t x, std::int64_t y) {
    const std::int64_t c = x - b.xmin, r = std::int64_t{b.ymin} + b.height - 1 - y;
    if (c < 0 || r < 0 || c >= b.width || r >= b.height) return 0;
    return b.coverage[static_cast<std::size_t>(r * b.width + c)];
}

PixelWindow fuzzed_window(FuzzedDataProvider& in, float size) {
    const double reach = std::isfinite(size) ? std::min(std::fabs(static_cast<double>(size)) * 1.25, 1.0e9) + 8.0 : 64.0;
    const auto x0 = static_cast<std::int64_t>(in.ConsumeFloatingPointInRange(-reach, reach));
    const auto y0 = static_cast<std::int64_t>(in.ConsumeFloatingPointInRange(-reach, reach));
    return {x0, y0, x0 + in.ConsumeIntegralInRange<std::int64_t>(-2, 48), y0 + in.ConsumeIntegralInRange<std::int64_t>(-2, 48)};
}

void check_bitmap(const GlyphBitmap& b, float size) {
    FUZZ_CHECK(b.coverage.size() == std::uint64_t{b.width} * b.height);
    if (draws_nothing(size)) {
        FUZZ_CHECK(b.width == 0 && b.height == 0 && b.xmin == 0 && b.ymin == 0 && b.advance == 0.0f);
    }
}

void check_rasterize(FuzzedDataProvider& in, const FontSystem& fonts) {
    const char32_t ch = fuzzed_char(in);
    const auto style = static_cast<FontStyle>(in.ConsumeIntegralInRange(0, 3));
    const float size = in.ConsumeBool() ? in.ConsumeFloatingPointInRange(0.0f, 300.0f) : fuzzed_float(in, 4096.0f);
    const PixelWindow w1 = fuzzed_window(in, size);
    const GlyphBitmap a = fonts.rasterize_in(ch, size, style, w1);
    check_bitmap(a, size);
    FUZZ_CHECK(a.width == 0 || (a.xmin >= w1.x0 && a.xmin + std::int64_t{a.width} <= w1.x1 && a.ymin >= w1.y0 &&
                                a.ymin + std::int64_t{a.height} <= w1.y1), "bitmap outside its window");
    if (ch != U' ' && !draws_nothing(size)) FUZZ_CHECK(same(a.advance, fonts.measure_char(ch, size, style)));

    // Any other window, or the whole bitmap where that is small, agrees on the pixels both hold.
    const bool whole = size <= 300.0f;
    const PixelWindow w2 = whole ? PixelWindow{} : fuzzed_window(in, size);
    const GlyphBitmap b = whole ? fonts.rasterize(ch, size, style) : fonts.rasterize_in(ch, size, style, w2);
    check_bitmap(b, size);
    for (std::int64_t y = w1.y0; y < w1.y1; ++y) {
        for (std::int64_t x = w1.x0; x < w1.x1; ++x) {
            if (!whole && (x < w2.x0 || x >= w2.x1 || y < w2.y0 || y >= w2.y1)) continue;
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
    if (static_cast<unsigned __int128>(w) * h * 4 <= static_cast<unsigned __int128>(INT64_MAX)) return;
    try {
        allocate_image(w, h);
        FUZZ_CHECK(false, "%ux%u allocated", w, h);
    } catch (const FatalError& e) {
        FUZZ_CHECK(std::string_view(e.what()) == "capacity overflow");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const FontSystem& fonts = font_system(in.ConsumeBool());
    switch (in.ConsumeIntegralInRange(0, 7)) {
        case 0: check_render_family(in, fonts); break;
        case 1: case 2: check_rasterize(in, fonts); break;
        case 3: check_image_limit(in); break;
        default: check_layout_and_render(in, fonts); break;
    }
    return 0;
}
