// The embedded faces, font systems with lazily loaded faces, measurement and glyph rasterisation.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "text/text.hpp"

namespace runekit {

// The one failure that stops a core operation (a face that cannot be parsed, an image that cannot exist);
// the Python layer turns it into the module's internal-failure exception.
struct FatalError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

enum class FontStyle : std::uint8_t { Regular = 0, Bold = 1, Italic = 2, BoldItalic = 3 };

constexpr FontStyle font_style_of(const Style& s) {
    return static_cast<FontStyle>((s.bold ? 1 : 0) + (s.italic ? 2 : 0));
}

// Values other than 0 and 1 select the illager face.
enum class FontFamily : std::uint8_t { Minecraft = 0, Enchanting = 1, Illager = 2 };

struct GlyphBitmap {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::int32_t xmin = 0;  // left edge relative to the pen, whole pixels
    std::int32_t ymin = 0;  // bottom edge relative to the baseline, upwards positive
    float advance = 0.0f;
    std::vector<std::uint8_t> coverage;  // width * height bytes, top row first
};

// A window of a glyph's bitmap in the glyph's own pixel coordinates (x right of the pen, y up from
// the baseline), half-open: [x0, x1) x [y0, y1). Lets a renderer rasterise only what can reach its image.
struct PixelWindow {
    std::int64_t x0, y0, x1, y1;
};

class LoadedFace;

class FontSystem {
public:
    static std::unique_ptr<FontSystem> legacy();
    static std::unique_ptr<FontSystem> modern();
    ~FontSystem();
    FontSystem(const FontSystem&) = delete;
    FontSystem& operator=(const FontSystem&) = delete;

    bool legacy_set() const;

    const LoadedFace& font_for_style(FontStyle style) const;
    const LoadedFace& font_for_family(FontFamily family) const;
    // Whether the face of this style has been parsed already (no loading).
    bool is_loaded(FontStyle style) const;

    float measure_char(char32_t ch, float size, FontStyle style) const;
    float measure_text(std::string_view text, float size) const;
    float measure_text_styled(std::string_view text, float size, FontStyle style) const;
    float measure_char_family(char32_t ch, float size, FontFamily family) const;
    float measure_text_family(std::string_view text, float size, FontFamily family) const;
    float ascent_ratio(FontStyle style) const;

    GlyphBitmap rasterize(char32_t ch, float size, FontStyle style) const;
    // rasterize()'s bitmap without a copy: small glyphs are kept in a bounded cache of this font system,
    // and the result is the same bytes either way.
    std::shared_ptr<const GlyphBitmap> rasterize_shared(char32_t ch, float size, FontStyle style) const;
    // The part of rasterize()'s bitmap that lies inside the window (same box origin rules, same coverage
    // bytes), so a huge size costs only what is visible. No pixel more than 2^30 - 1 from the pen or the
    // baseline is ever covered.
    GlyphBitmap rasterize_in(char32_t ch, float size, FontStyle style, const PixelWindow& window) const;
    // The box of rasterize()'s bitmap without rasterising (see LoadedFace::glyph_box).
    bool glyph_box(char32_t ch, float size, FontStyle style, PixelWindow& out) const;

private:
    struct Impl;
    explicit FontSystem(bool legacy_set);
    std::unique_ptr<Impl> impl_;
};

// What a parsed face offers beyond the FontSystem operations (used by the single-face renderer).
class LoadedFace {
public:
    virtual ~LoadedFace() = default;
    virtual std::uint16_t units_per_em() const = 0;
    // The horizontal header's ascender in font units; false when the face has no line metrics.
    virtual bool ascender(std::int16_t& out) const = 0;
    virtual std::uint32_t glyph_index(char32_t ch) const = 0;
    virtual float advance(std::uint32_t glyph, float size) const = 0;
    virtual GlyphBitmap rasterize_glyph(std::uint32_t glyph, float size, const PixelWindow* window) const = 0;
    // The box of the glyph's whole bitmap at `size` ([xmin, xmin + width) x [ymin, ymin + height)) without
    // rasterising it; false when the bitmap would be empty.
    virtual bool glyph_box(std::uint32_t glyph, float size, PixelWindow& out) const = 0;
};

}  // namespace runekit
