#include "render/render.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace runekit {

namespace {

// Float to pixel: truncation toward zero, saturating at the int32 limits, NaN giving 0.
std::int64_t to_pixel(float v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
    if (v <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

// Image position of a bitmap's top-left pixel. The two drawing paths add the same terms in different
// orders, which can differ in the last bit, so each keeps its own.
struct Origin {
    std::int64_t x0, y0;
};
using OriginFn = Origin (*)(float x, float y, float xmin, float ymin, float height);

Origin layout_origin(float x, float y, float xmin, float ymin, float height) {
    return {to_pixel(x + xmin), to_pixel((y - height) - ymin)};
}

Origin family_origin(float x, float y, float xmin, float ymin, float height) {
    return {to_pixel(xmin + x), to_pixel((y - ymin) - height)};
}

// The glyph boxes of the embedded faces stay within one em of the pen and the baseline; twice that, in
// whole pixels, bounds them safely. A size without such a bound gets the widest box the fields can hold.
constexpr std::int64_t UNBOUNDED = std::int64_t{1} << 31;

std::int64_t em_bound(float size) {
    const double b = std::ceil(2.0 * static_cast<double>(size)) + 2.0;
    return b < static_cast<double>(UNBOUNDED) ? static_cast<std::int64_t>(b) : UNBOUNDED;
}

// Glyphs whose em box is at most this many pixels across are rasterised whole, exactly as without clipping.
constexpr std::int64_t WHOLE_GLYPH_LIMIT = 1024;

// Sizes at which the rasteriser draws nothing (zero, negative, NaN, infinite).
bool draws_nothing(float size) { return !(size > 0.0f) || std::isinf(size); }

struct Placement {
    const GlyphBitmap& bitmap;
    Origin origin;
};

// What of a glyph at pen x and baseline y can reach a width x height image, or nothing when no pixel
// can. A small glyph is rasterised whole. A large one is placed by its whole box, exactly as its whole
// bitmap would be, and then rasterised only in the rows and columns that land in the image, so its cost
// is bounded by the image whatever the size.
// `box(out)` gives the whole bitmap's box; `rasterize(window)` returns a bitmap that stays valid until
// the next call, a null window meaning whole.
template <class Box, class Rasterize>
std::optional<Placement> rasterize_visible(float x, float y, float size, std::uint32_t width,
                                           std::uint32_t height, OriginFn origin, Box&& box, Rasterize&& rasterize) {
    const std::int64_t e = em_bound(size);
    const float fe = static_cast<float>(e);
    const Origin lo = origin(x, y, -fe, fe, 2.0f * fe);
    const Origin hi = origin(x, y, fe, -fe, 0.0f);
    if (lo.x0 >= width || hi.x0 + 2 * e <= 0 || lo.y0 >= height || hi.y0 + 2 * e <= 0) return std::nullopt;

    if (e <= WHOLE_GLYPH_LIMIT) {
        const GlyphBitmap& b = rasterize(static_cast<const PixelWindow*>(nullptr));
        return Placement{b, origin(x, y, static_cast<float>(b.xmin), static_cast<float>(b.ymin),
                                   static_cast<float>(b.height))};
    }
    PixelWindow whole;
    if (!box(whole)) return std::nullopt;
    const Origin at = origin(x, y, static_cast<float>(whole.x0), static_cast<float>(whole.y0),
                             static_cast<float>(whole.y1 - whole.y0));
    // Columns of the whole bitmap land at at.x0 + c, rows (top first) at at.y0 + r.
    const std::int64_t c0 = std::max<std::int64_t>(0, -at.x0);
    const std::int64_t c1 = std::min<std::int64_t>(whole.x1 - whole.x0, std::int64_t{width} - at.x0);
    const std::int64_t r0 = std::max<std::int64_t>(0, -at.y0);
    const std::int64_t r1 = std::min<std::int64_t>(whole.y1 - whole.y0, std::int64_t{height} - at.y0);
    if (c0 >= c1 || r0 >= r1) return std::nullopt;
    const PixelWindow window{whole.x0 + c0, whole.y1 - r1, whole.x0 + c1, whole.y1 - r0};
    const GlyphBitmap& b = rasterize(&window);
    if (b.width == 0 || b.height == 0) return std::nullopt;
    return Placement{b, {at.x0 + (b.xmin - whole.x0), at.y0 + (whole.y1 - (std::int64_t{b.ymin} + b.height))}};
}

// Calls write(pixel, coverage) for every covered bitmap pixel that lands inside the image.
template <class Write>
void for_each_pixel(const Placement& p, std::span<std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
                    Write&& write) {
    const GlyphBitmap& b = p.bitmap;
    const std::int64_t bw = b.width;
    const std::int64_t c0 = std::max<std::int64_t>(0, -p.origin.x0);
    const std::int64_t c1 = std::min<std::int64_t>(bw, std::int64_t{width} - p.origin.x0);
    const std::int64_t r0 = std::max<std::int64_t>(0, -p.origin.y0);
    const std::int64_t r1 = std::min<std::int64_t>(b.height, std::int64_t{height} - p.origin.y0);
    const std::uint64_t pixel_count = pixels.size() / 4;
    for (std::int64_t r = r0; r < r1; ++r) {
        const std::uint8_t* row = b.coverage.data() + r * bw;
        const std::uint64_t line = static_cast<std::uint64_t>(p.origin.y0 + r) * width;
        for (std::int64_t c = c0; c < c1; ++c) {
            const std::uint8_t cov = row[c];
            if (cov == 0) continue;
            const std::uint64_t k = line + static_cast<std::uint64_t>(p.origin.x0 + c);
            if (k >= pixel_count) continue;
            write(pixels.data() + k * 4, cov);
        }
    }
}

}  // namespace

std::vector<std::uint8_t> allocate_image(std::uint32_t width, std::uint32_t height) {
    std::uint64_t count = 0;
    if (__builtin_mul_overflow(std::uint64_t{width} * height, std::uint64_t{4}, &count) ||
        count > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ||
        count > std::vector<std::uint8_t>().max_size()) {
        throw FatalError("capacity overflow");
    }
    return std::vector<std::uint8_t>(static_cast<std::size_t>(count));
}

bool SoftwareRenderer::render_glyph(char32_t ch, std::uint32_t color, FontStyle style, float x, float y,
                                    float size) {
    if (ch == U' ' || is_control(ch) || draws_nothing(size)) return true;
    std::optional<GlyphBitmap> clipped;
    std::shared_ptr<const GlyphBitmap> whole;  // from the font system's glyph cache, shared with shadows
    auto rasterize = [&](const PixelWindow* window) -> const GlyphBitmap& {
        if (window) return clipped.emplace(fonts_.rasterize_in(ch, size, style, *window));
        whole = fonts_.rasterize_shared(ch, size, style);
        return *whole;
    };
    auto box = [&](PixelWindow& out) { return fonts_.glyph_box(ch, size, style, out); };
    const auto placement = rasterize_visible(x, y, size, width_, height_, layout_origin, box, rasterize);
    if (!placement) return true;

    const std::uint32_t sr = color & 0xFF, sg = (color >> 8) & 0xFF, sb = (color >> 16) & 0xFF, alpha = color >> 24;
    for_each_pixel(*placement, pixels_, width_, height_, [&](std::uint8_t* p, std::uint8_t cov) {
        const std::uint32_t a = cov * alpha;
        if (a < 255) return;
        const std::uint32_t sa = a / 255;
        // Shortcuts with the general formula's exact results for a clear and an opaque destination,
        // which spare the divisions by the output alpha.
        if (p[3] == 0) {
            p[0] = static_cast<std::uint8_t>(sr);
            p[1] = static_cast<std::uint8_t>(sg);
            p[2] = static_cast<std::uint8_t>(sb);
            p[3] = static_cast<std::uint8_t>(sa);
            return;
        }
        if (p[3] == 255) {
            auto over = [&](std::uint32_t s, std::uint32_t d) {
                return static_cast<std::uint8_t>((s * sa + d * (255 - sa)) / 255);
            };
            p[0] = over(sr, p[0]);
            p[1] = over(sg, p[1]);
            p[2] = over(sb, p[2]);
            return;
        }
        const std::uint32_t t = (255 - sa) * p[3];
        const std::uint32_t oa = sa + t / 255;
        // Over a little destination alpha the quotient can pass 255.
        auto mix = [&](std::uint32_t s, std::uint32_t d) {
            return static_cast<std::uint8_t>(std::min<std::uint32_t>((s * sa + (d * t) / 255) / oa, 255));
        };
        p[0] = mix(sr, p[0]);
        p[1] = mix(sg, p[1]);
        p[2] = mix(sb, p[2]);
        p[3] = static_cast<std::uint8_t>(oa);
    });
    return true;
}

TextLayout TextRenderContext::layout_at(const SpanList& spans, const LayoutSettings& settings, float x,
                                        float y) const {
    return LayoutEngine(fonts_).layout_at(spans, settings, x, y);
}

bool TextRenderContext::render(TextRenderer& renderer, const SpanList& spans,
                               const LayoutSettings& settings, float x, float y) const {
    return LayoutEngine(fonts_).place_at(spans, settings, x, y, [&](const PlacedGlyph& g) {
        const Rgb c = g.is_shadow ? g.color.shadow_rgb() : g.color.rgb();
        const std::uint32_t packed =
            std::uint32_t{c.r} | std::uint32_t{c.g} << 8 | std::uint32_t{c.b} << 16 | 0xFF000000u;
        return renderer.render_glyph(g.ch, packed, g.style, g.x, g.y, g.size);
    });
}

RenderResult render(const FontSystem& fonts, const Runekit& text, std::uint32_t width, std::uint32_t height,
                    const LayoutSettings& settings) {
    RenderResult out{allocate_image(width, height), width, height};
    SoftwareRenderer renderer(fonts, out.data, width, height);
    TextRenderContext(fonts).render(renderer, text.spans(), settings, 0.0f, 0.0f);
    return out;
}

RenderResult render_family(const FontSystem& fonts, std::string_view text, std::uint32_t width, std::uint32_t height,
                           float size, FontFamily family) {
    RenderResult out{allocate_image(width, height), width, height};
    const LoadedFace& face = fonts.font_for_family(family);
    if (draws_nothing(size)) return out;
    std::int16_t ascender = 0;
    const float baseline = face.ascender(ascender)
                               ? (size / static_cast<float>(face.units_per_em())) * static_cast<float>(ascender)
                               : 0.8f * size;
    const float space = 0.4f * size;
    // Advances are never negative at a drawable size, so once a pen is past the right edge all later ones are.
    const float fe = static_cast<float>(em_bound(size));
    GlyphBitmap bitmap;
    float pen = 0.0f;
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        const Utf8Char u = decode_utf8(p, end);
        p += u.len;
        if (is_control(u.cp)) continue;
        if (family_origin(pen, baseline, -fe, 0.0f, 0.0f).x0 >= width) break;
        const std::uint32_t glyph = face.glyph_index(u.cp);
        auto rasterize = [&](const PixelWindow* window) -> const GlyphBitmap& {
            return bitmap = face.rasterize_glyph(glyph, size, window);
        };
        auto box = [&](PixelWindow& whole) { return face.glyph_box(glyph, size, whole); };
        if (const auto placement =
                rasterize_visible(pen, baseline, size, width, height, family_origin, box, rasterize)) {
            for_each_pixel(*placement, out.data, width, height, [](std::uint8_t* px, std::uint8_t cov) {
                px[0] = px[1] = px[2] = 255;
                px[3] = cov;
            });
        }
        pen += u.cp == U' ' ? space : face.advance(glyph, size);
    }
    return out;
}

}  // namespace runekit
