#include "render/render.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>

#include "core/error.hpp"
#include "render/composite.hpp"
#include "render/glyph_rows.hpp"

namespace runekit {

namespace {

// Sizes at which the rasteriser draws nothing (zero, negative, NaN, infinite).
bool draws_nothing(float size) { return !(size > 0.0f) || std::isinf(size); }

ImageRect whole_image(std::uint32_t width, std::uint32_t height) { return {0, 0, width, height}; }

}  // namespace

ImageBytes::ImageBytes(std::size_t size) : size_(size) {
    if (size == 0) return;
    bytes_.reset(static_cast<std::uint8_t*>(std::calloc(size, 1)));
    if (!bytes_) throw std::bad_alloc();
}

void ImageBytes::Free::operator()(std::uint8_t* p) const { std::free(p); }

ImageBytes allocate_image(std::uint32_t width, std::uint32_t height) {
    std::uint64_t count = 0;
    if (__builtin_mul_overflow(std::uint64_t{width} * height, std::uint64_t{4}, &count) ||
        count > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ||
        count > std::numeric_limits<std::size_t>::max()) {
        throw FatalError("capacity overflow");
    }
    return ImageBytes(static_cast<std::size_t>(count));
}

bool SoftwareRenderer::render_glyph(char32_t ch, std::uint32_t color, FontStyle style, float x, float y,
                                    float size) {
    if (ch == U' ' || is_control(ch) || draws_nothing(size)) return true;
    const GlyphView view =
        fonts_.draw_glyph(ch, size, GlyphFace::of_style(style), Pen{x, y}, whole_image(width_, height_));
    if (view.empty()) return true;

    composite_glyph(pixels_, width_, view, color);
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
    SoftwareRenderer renderer(fonts, {out.data.data(), out.data.size()}, width, height);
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
        for_each_row(view, {out.data.data(), out.data.size()}, width, [](std::uint8_t* row, const std::uint8_t* coverage, std::size_t count, std::size_t) {
            for (std::size_t i = 0; i < count; ++i) {
                if (coverage[i] == 0) continue;
                std::uint8_t* px = row + 4 * i;
                px[0] = px[1] = px[2] = 255;
                px[3] = coverage[i];
            }
        });
        pen += u.cp == U' ' ? space : face.advance(face.glyph_index(u.cp), size);
    }
    return out;
}

}  // namespace runekit
