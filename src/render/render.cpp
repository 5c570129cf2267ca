/*
 * Draws laid-out text into a caller-sized RGBA buffer, either composited over what is there or,
 * for a single family's line, written as bare coverage. The layout engine places glyphs one at a
 * time and hands each to a callback, which picks its colour and character and passes it to a
 * renderer, followed by its decoration lines. A renderer's false travels back through that
 * callback to end the drawing. Framed text is measured first, because its frame has to be painted
 * before the glyphs that lie on it.
 */
#include "render/render.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "core/error.hpp"
#include "core/interrupt.hpp"
#include "render/composite.hpp"
#include "render/frame.hpp"
#include "render/glyph_rows.hpp"

namespace runekit {

namespace {

// Sizes at which the rasteriser draws nothing (zero, negative, NaN, infinite).
bool draws_nothing(float size) { return !(size > 0.0f) || std::isinf(size); }

ImageRect whole_image(std::uint32_t width, std::uint32_t height) { return {0, 0, width, height}; }

// The pixels whose centre c + 0.5 lies in [a, b), within +-2^62; none for NaN ends.
std::pair<std::int64_t, std::int64_t> centres_inside(float a, float b) {
    // Converting a double outside the range of int64 is undefined, so both ends are clamped before
    // the cast.
    constexpr double FAR = 0x1p62;
    // The first pixel whose centre is at or after a is ceil(a - 0.5). For [1.2, 2.5) this gives lo
    // = 1 and hi = 2: pixel 1 is in, and pixel 2, centred exactly on the open end, is out.
    const double lo = std::ceil(static_cast<double>(a) - 0.5), hi = std::ceil(static_cast<double>(b) - 0.5);
    // Written as a negation so that a NaN end, which fails every comparison, also leaves here and
    // never reaches the casts.
    if (!(lo < hi)) return {0, 0};
    return {static_cast<std::int64_t>(std::clamp(lo, -FAR, FAR)), static_cast<std::int64_t>(std::clamp(hi, -FAR, FAR))};
}

// Text colours come out with full alpha; only an explicit shadow colour, packed elsewhere, can
// bring a lower one.
std::uint32_t packed_color(const TextColor& color, bool shadow) {
    const Rgb c = shadow ? color.shadow_rgb() : color.rgb();
    return std::uint32_t{c.r} | std::uint32_t{c.g} << 8 | std::uint32_t{c.b} << 16 | 0xFF000000u;
}

// Coverage for filled rows, handed to the compositor a piece at a time.
constexpr std::uint32_t FILL_PIECE = 1024;
// One row, built on the first call and shared by all later ones; it holds FILL_PIECE values, so no
// fill may ask for a wider piece.
const std::uint8_t* full_coverage() {
    static const auto row = [] {
        std::array<std::uint8_t, FILL_PIECE> r;
        r.fill(255);
        return r;
    }();
    return row.data();
}

}  // namespace

DecorationRects decoration_rects(const PlacedGlyph& g) {
    DecorationRects out;
    // A twelfth of the size. At size 24, p is 2, so the underline covers y + 2 to y + 4 and the
    // strikethrough y - 7 to y - 5, both starting 2 pixels left of the pen.
    const float p = g.size * 0.083333336f;
    // Not a structured binding: clang 14 cannot capture one in the lambda.
    const std::pair<std::int64_t, std::int64_t> xs = centres_inside(g.x - p, g.x + g.advance);
    // A line too thin to contain a pixel centre is dropped, so count can be lower than the number
    // of marks. It is called at most twice, which is what rects has room for.
    auto add = [&](float top, float bottom) {
        const auto [y0, y1] = centres_inside(top, bottom);
        if (xs.first < xs.second && y0 < y1) out.rects[out.count++] = ImageRect{xs.first, y0, xs.second, y1};
    };
    if (g.marks & UNDERLINE) add(g.y + p, g.y + 2.0f * p);
    if (g.marks & STRIKETHROUGH) add(g.y - 3.5f * p, g.y - 2.5f * p);
    return out;
}

char32_t drawn_char(const FontSystem& fonts, const PlacedGlyph& g, const MarkOptions& marks) {
    if (!marks.obfuscation_seed || !(g.marks & OBFUSCATED) || g.ch == U' ') return g.ch;
    return fonts.obfuscated(g.ch, g.face, *marks.obfuscation_seed, g.index);
}

ImageBytes::ImageBytes(std::size_t size) : size_(size) {
    if (size == 0) return;
    bytes_.reset(static_cast<std::uint8_t*>(std::calloc(size, 1)));
    if (!bytes_) throw std::bad_alloc();
}

// The bytes come from calloc, so they must go back through free; the default delete[] would not
// match.
void ImageBytes::Free::operator()(std::uint8_t* p) const { std::free(p); }

ImageBytes allocate_image(std::uint32_t width, std::uint32_t height) {
    std::uint64_t count = 0;
    // The product of two 32-bit sides always fits in 64 bits, so only the factor 4 can overflow:
    // 2^31 x 2^31 pixels would need 2^64 bytes. A count of 2^63 fits the type but fails the signed
    // limit below.
    if (__builtin_mul_overflow(std::uint64_t{width} * height, std::uint64_t{4}, &count) ||
        count > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ||
        count > std::numeric_limits<std::size_t>::max()) {
        throw FatalError("capacity overflow");
    }
    return ImageBytes(static_cast<std::size_t>(count));
}

// True means carry on, including when there was nothing to draw; false comes only from the poll,
// after the glyph has been composited.
bool SoftwareRenderer::render_glyph(char32_t ch, std::uint32_t color, GlyphFace face, Pen pen, float size) {
    if (ch == U' ' || is_control(ch) || draws_nothing(size)) return true;
    const GlyphView view = glyphs_.draw_glyph(ch, size, face, pen, whole_image(width_, height_));
    if (view.empty()) return true;

    composite_glyph(pixels_, width_, view, color);
    return !poller_.poll(std::size_t{view.width} * view.height);
}

bool SoftwareRenderer::fill_rect(const ImageRect& rect, std::uint32_t color) {
    const ImageRect r{std::max<std::int64_t>(rect.x0, 0), std::max<std::int64_t>(rect.y0, 0),
                      std::min<std::int64_t>(rect.x1, width_), std::min<std::int64_t>(rect.y1, height_)};
    // An empty height needs no test, since the row loops then do not run, but the width is cast to
    // unsigned below and must be positive.
    if (r.x0 >= r.x1) return true;
    // Full coverage of an opaque colour composites to the colour itself, whatever lies beneath.
    if (color >> 24 == 0xFF) {
        const auto w = static_cast<std::size_t>(r.x1 - r.x0);
        for (std::int64_t y = r.y0; y < r.y1; ++y) {
            std::uint8_t* row = pixels_.data() + (static_cast<std::size_t>(y) * width_ + static_cast<std::size_t>(r.x0)) * 4;
            // The packed colour is copied in memory order, which on a little-endian machine puts
            // red first, as the image stores it.
            for (std::size_t i = 0; i < w; ++i) std::memcpy(row + 4 * i, &color, 4);
            if (poller_.poll(w)) return false;
        }
        return true;
    }
    // Pieces keep within the shared coverage row: a width of 2500 goes as 1024, 1024 and 452. They
    // do not overlap, so a translucent colour is blended once per pixel.
    for (std::int64_t x = r.x0; x < r.x1; x += FILL_PIECE) {
        const auto w = static_cast<std::uint32_t>(std::min<std::int64_t>(FILL_PIECE, r.x1 - x));
        for (std::int64_t y = r.y0; y < r.y1; ++y) {
            composite_glyph(pixels_, width_, GlyphView(x, y, w, 1, 0, nullptr, full_coverage()), color);
            if (poller_.poll(w)) return false;
        }
    }
    return true;
}

TextLayout TextRenderContext::layout_at(const SpanList& spans, const LayoutSettings& settings, float x,
                                        float y) const {
    return LayoutEngine(fonts_).layout_at(spans, settings, x, y);
}

bool TextRenderContext::render(TextRenderer& renderer, const SpanList& spans, const LayoutSettings& settings, float x,
                               float y, const MarkOptions& marks, const LineBlock* measured) const {
    // A span's glyphs and their shadows share two colours, packed once for each run of them.
    TextColor last = TextColor::named(NamedColor::White);
    std::uint32_t packed[2] = {packed_color(last, false), packed_color(last, true)};
    return LayoutEngine(fonts_).place_at(spans, settings, x, y, [&](const PlacedGlyph& g) {
        // Glyph and shadow normally alternate with the same colour, so repacking happens only when
        // the colour itself changes.
        if (!(g.color == last)) {
            last = g.color;
            packed[0] = packed_color(last, false);
            packed[1] = packed_color(last, true);
        }
        // An explicit shadow colour replaces the derived one and keeps its own alpha; otherwise
        // is_shadow selects the entry, 0 for the glyph and 1 for its shadow.
        const std::uint32_t color = g.is_shadow && g.shadow_color ? packed_argb(*g.shadow_color) : packed[g.is_shadow];
        if (!renderer.render_glyph(drawn_char(fonts_, g, marks), color, g.face, g.pen(), g.size)) return false;
        if (!marks.decorations || !(g.marks & (UNDERLINE | STRIKETHROUGH))) return true;
        // Reached for spaces too, as the renderer accepts them without drawing, so an underline
        // runs on between words. A shadow's lines take the shadow's colour.
        const DecorationRects lines = decoration_rects(g);
        for (int i = 0; i < lines.count; ++i)
            if (!renderer.fill_rect(lines.rects[i], color)) return false;
        return true;
    }, measured);
}

RenderResult render(const FontSystem& fonts, const Runekit& text, std::uint32_t width, std::uint32_t height,
                    const LayoutSettings& settings, Origin origin, const MarkOptions& marks, const Backdrop& backdrop) {
    RenderResult out{allocate_image(width, height), width, height};
    // The renderer only views the bytes owned by out, so they must stay in place until drawing
    // ends.
    SoftwareRenderer renderer(fonts, {out.data.data(), out.data.size()}, width, height);
    const TextRenderContext context(fonts);
    if (!is_framed(settings, backdrop)) {
        context.render(renderer, text.spans(), settings, origin.x, origin.y, marks);
        return out;
    }
    // The frame goes under the text, so the text is measured before anything is drawn.
    LineBlock lines;
    // Leaving here returns the zeroed image, so a text without glyphs gets no empty frame.
    if (!LayoutEngine(fonts).measure(text.spans(), settings, lines) || lines.glyphs == 0) return out;
    const Framing framing = frame_text(fonts, settings, lines, origin);
    // The text starts from the framing's point, not from origin, which is the corner of the whole
    // block. Passing the measured lines spares a second reading of the text.
    if (draw_frame(renderer, settings, backdrop, framing.box, whole_image(width, height)))
        context.render(renderer, text.spans(), settings, framing.x, framing.y, marks, &lines);
    return out;
}

namespace {

// Writes white at each pixel's coverage, a later glyph replacing an earlier one where it has any: no blending.
class CoverageWriter final : public TextRenderer {
public:
    CoverageWriter(const FontSystem& fonts, std::span<std::uint8_t> pixels, std::uint32_t width, std::uint32_t height)
        : glyphs_(fonts), pixels_(pixels), width_(width), height_(height) {}

    bool render_glyph(char32_t ch, std::uint32_t, GlyphFace face, Pen pen, float size) override {
        if (ch == U' ' || is_control(ch) || draws_nothing(size)) return true;
        const GlyphView view = glyphs_.draw_glyph(ch, size, face, pen, whole_image(width_, height_));
        for_each_row(view, pixels_, width_, [](std::uint8_t* row, const std::uint8_t* coverage, std::size_t count, std::size_t) {
            for (std::size_t i = 0; i < count; ++i) {
                // Skipping empty coverage keeps a glyph's blank margin from erasing a neighbour's
                // ink. Where both have ink the later wins: 200 followed by 90 leaves 90.
                if (coverage[i] == 0) continue;
                std::uint8_t* px = row + 4 * i;
                px[0] = px[1] = px[2] = 255;
                px[3] = coverage[i];
            }
        });
        // The added 8 makes a glyph with an empty view count as some work as well.
        return !poller_.poll(std::size_t{view.width} * view.height + 8);
    }

    // The family line carries no underlines or strikethroughs.
    bool fill_rect(const ImageRect&, std::uint32_t) override { return true; }

private:
    GlyphMemo glyphs_;
    interrupt::Poller poller_;
    std::span<std::uint8_t> pixels_;
    std::uint32_t width_;
    std::uint32_t height_;
};

}  // namespace

RenderResult render_family(const FontSystem& fonts, std::string_view text, std::uint32_t width, std::uint32_t height,
                           float size, FontFamily family) {
    RenderResult out{allocate_image(width, height), width, height};
    Span literal;
    literal.text = text;
    const Runekit line(std::vector<Span>{std::move(literal)});
    LayoutSettings settings;
    settings.size = size;
    settings.family_line = GlyphFace::of_family(family);
    CoverageWriter writer(fonts, {out.data.data(), out.data.size()}, width, height);
    // Default mark options apply, so no character is substituted and no decoration is requested.
    TextRenderContext(fonts).render(writer, line.spans(), settings, 0.0f, 0.0f);
    return out;
}

}  // namespace runekit
