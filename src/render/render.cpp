#include "render/render.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace runekit {

namespace {

// Sizes at which the rasteriser draws nothing (zero, negative, NaN, infinite).
bool draws_nothing(float size) { return !(size > 0.0f) || std::isinf(size); }

// Calls write(pixel, coverage) for every covered pixel of the view that lies inside the buffer, whose
// rows are `width` pixels long.
template <class Write>
void for_each_pixel(const GlyphView& v, std::span<std::uint8_t> pixels, std::uint32_t width, Write&& write) {
    const std::uint64_t pixel_count = pixels.size() / 4;
    for (std::uint32_t r = 0; r < v.height; ++r) {
        const std::uint8_t* row = v.pixels + r * v.stride;
        const std::uint64_t line = static_cast<std::uint64_t>(v.y + r) * width + static_cast<std::uint64_t>(v.x);
        for (std::uint32_t c = 0; c < v.width; ++c) {
            const std::uint8_t cov = row[c];
            if (cov == 0) continue;
            const std::uint64_t k = line + c;
            if (k >= pixel_count) continue;
            write(pixels.data() + k * 4, cov);
        }
    }
}

ImageRect whole_image(std::uint32_t width, std::uint32_t height) { return {0, 0, width, height}; }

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
    const GlyphView view =
        fonts_.draw_glyph(ch, size, GlyphFace::of_style(style), Pen{x, y}, whole_image(width_, height_));
    if (view.empty()) return true;

    const std::uint32_t sr = color & 0xFF, sg = (color >> 8) & 0xFF, sb = (color >> 16) & 0xFF, alpha = color >> 24;
    for_each_pixel(view, pixels_, width_, [&](std::uint8_t* p, std::uint8_t cov) {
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

TextLayout TextRenderContext::layout_at(const std::vector<Span>& spans, const LayoutSettings& settings, float x,
                                        float y) const {
    return LayoutEngine(fonts_).layout_at(spans, settings, x, y);
}

bool TextRenderContext::render(TextRenderer& renderer, const std::vector<Span>& spans,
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
    TextRenderContext(fonts).render(renderer, text.spans, settings, 0.0f, 0.0f);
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
    const ImageRect clip = whole_image(width, height);
    float pen = 0.0f;
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        const Utf8Char u = decode_utf8(p, end);
        p += u.len;
        if (is_control(u.cp)) continue;
        const GlyphView view =
            fonts.draw_glyph(u.cp, size, GlyphFace::of_family(family), Pen{pen, baseline, Pen::BottomFirst}, clip);
        for_each_pixel(view, out.data, width, [](std::uint8_t* px, std::uint8_t cov) {
            px[0] = px[1] = px[2] = 255;
            px[3] = cov;
        });
        pen += u.cp == U' ' ? space : face.advance(face.glyph_index(u.cp), size);
    }
    return out;
}

}  // namespace runekit
