// Compositing laid-out glyphs into RGBA images.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/interrupt.hpp"
#include "layout/layout.hpp"
#include "system/glyph_memo.hpp"

namespace runekit {

// An image's bytes, zeroed when made. Large images come from fresh pages of the allocator, which are
// zero already, so a mostly empty image costs no clearing.
class ImageBytes {
public:
    ImageBytes() = default;
    // Throws std::bad_alloc when the bytes cannot be had.
    explicit ImageBytes(std::size_t size);

    std::uint8_t* data() { return bytes_.get(); }
    const std::uint8_t* data() const { return bytes_.get(); }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

private:
    struct Free {
        void operator()(std::uint8_t* p) const;
    };
    std::unique_ptr<std::uint8_t[], Free> bytes_;
    std::size_t size_ = 0;
};

struct RenderResult {
    ImageBytes data;  // RGBA, straight alpha, rows top to bottom, stride width * 4
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Where the block's top-left corner lies in the image.
struct Origin {
    float x = 0.0f, y = 0.0f;
};

// How underlined, struck-through and obfuscated glyphs are drawn; the defaults draw them as plain text.
struct MarkOptions {
    bool decorations = false;
    std::optional<std::uint64_t> obfuscation_seed;
};

// A rectangle filled under the text: the block of its lines' cells widened by `padding` on every side,
// in `color` (0xAARRGGBB). A tooltip layout draws the tooltip's frame instead.
struct Backdrop {
    std::optional<std::uint32_t> color;
    float padding = 0.0f;
};

// The pixels of a glyph's underline and strikethrough (those whose centre lies inside each line), as
// many as its marks ask for; p, one font pixel, is the shadow offset.
struct DecorationRects {
    ImageRect rects[2];
    int count = 0;
};
DecorationRects decoration_rects(const PlacedGlyph& g);

// What a placed glyph is drawn as under the mark options.
char32_t drawn_char(const FontSystem& fonts, const PlacedGlyph& g, const MarkOptions& marks);

class TextRenderer {
public:
    virtual ~TextRenderer() = default;
    // colour packed as red | green << 8 | blue << 16 | alpha << 24
    virtual bool render_glyph(char32_t ch, std::uint32_t color, GlyphFace face, Pen pen, float size) = 0;
    // Composites the colour in full coverage over the pixels of `rect` that lie in the image.
    virtual bool fill_rect(const ImageRect& rect, std::uint32_t color) = 0;
};

class SoftwareRenderer final : public TextRenderer {
public:
    SoftwareRenderer(const FontSystem& fonts, std::span<std::uint8_t> pixels, std::uint32_t width, std::uint32_t height)
        : glyphs_(fonts), pixels_(pixels), width_(width), height_(height) {}
    bool render_glyph(char32_t ch, std::uint32_t color, GlyphFace face, Pen pen, float size) override;
    bool fill_rect(const ImageRect& rect, std::uint32_t color) override;

private:
    GlyphMemo glyphs_;
    interrupt::Poller poller_;  // a poll per glyph, so the thread's state is found once
    std::span<std::uint8_t> pixels_;
    std::uint32_t width_;
    std::uint32_t height_;
};

class TextRenderContext {
public:
    explicit TextRenderContext(const FontSystem& fonts) : fonts_(fonts) {}
    TextLayout layout_at(const SpanList& spans, const LayoutSettings& settings, float x, float y) const;
    // Each glyph, then its lines when decorations are on; false when the renderer refused or a stop came.
    // Given the text's measured lines, it reads the text once.
    bool render(TextRenderer& renderer, const SpanList& spans, const LayoutSettings& settings, float x, float y,
                const MarkOptions& marks = {}, const LineBlock* measured = nullptr) const;

private:
    const FontSystem& fonts_;
};

// Allocates a zeroed width x height RGBA image; throws FatalError("capacity overflow") when the byte count
// cannot be a size, and std::bad_alloc when it cannot be allocated.
ImageBytes allocate_image(std::uint32_t width, std::uint32_t height);

// A tooltip, or a text with a backdrop, draws nothing when the text has no glyph.
RenderResult render(const FontSystem& fonts, const Runekit& text, std::uint32_t width, std::uint32_t height,
                    const LayoutSettings& settings, Origin origin = {}, const MarkOptions& marks = {},
                    const Backdrop& backdrop = {});

struct TextSize {
    std::uint32_t width = 0, height = 0;
};

// The smallest image that holds every pixel render draws with these options; (0, 0) when it draws none,
// nothing when a drawn pixel lies beyond 2^31 - 1 or comes from a pen that is not finite. Lays the text
// out and places glyph ink boxes; rasterises only the glyphs not met before at their size.
std::optional<TextSize> text_size(const FontSystem& fonts, const Runekit& text, const LayoutSettings& settings,
                                  Origin origin = {}, const MarkOptions& marks = {}, const Backdrop& backdrop = {});

// One line of literal text in one family's face, white coverage written without blending: the layout and
// drawing of render, with LayoutSettings::family_line and a renderer that writes instead of compositing.
RenderResult render_family(const FontSystem& fonts, std::string_view text, std::uint32_t width, std::uint32_t height,
                           float size, FontFamily family);

}  // namespace runekit
