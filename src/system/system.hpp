// The embedded faces, font systems with lazily loaded faces, measurement and glyph rasterisation.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "text/text.hpp"

namespace runekit {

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
    // The columns [ink_x0, ink_x1) and rows [ink_y0, ink_y1) (top first) that hold every non-zero byte.
    std::uint32_t ink_x0 = 0, ink_y0 = 0, ink_x1 = 0, ink_y1 = 0;
};

// Image pixels, half-open: [x0, x1) x [y0, y1), x right and y down.
struct ImageRect {
    std::int64_t x0, y0, x1, y1;
};

// The face a glyph is drawn from: a style of the font system's own set or of the uniform face (GNU Unifont
// alone, shared by every font system), or one of the two alphabets, which have one face for every style.
// One byte that is also the face's number, distinct for distinct faces and below COUNT, by which caches of
// glyphs and advances key it: the set's styles 0 to 3, the uniform face's 4 to 7, then the alphabets.
class GlyphFace {
public:
    enum Source : std::uint8_t { Set, Uniform, Enchanting, Illager };
    static constexpr std::uint8_t COUNT = 10;

    constexpr GlyphFace() = default;
    static constexpr GlyphFace of_style(FontStyle style) { return GlyphFace(static_cast<std::uint8_t>(style) & 3); }
    static constexpr GlyphFace uniform(FontStyle style) { return GlyphFace(4 + (static_cast<std::uint8_t>(style) & 3)); }
    static constexpr GlyphFace of_family(FontFamily family) {
        switch (static_cast<std::uint8_t>(family)) {
            case 0: return of_style(FontStyle::Regular);
            case 1: return GlyphFace(8);
            default: return GlyphFace(9);
        }
    }

    constexpr std::uint8_t index() const { return index_; }
    constexpr Source source() const {
        return index_ < 8 ? static_cast<Source>(index_ >> 2) : static_cast<Source>(index_ - 6);
    }
    // Regular for an alphabet.
    constexpr FontStyle style() const { return static_cast<FontStyle>(index_ < 8 ? index_ & 3 : 0); }
    friend constexpr bool operator==(GlyphFace, GlyphFace) = default;

private:
    constexpr explicit GlyphFace(int index) : index_(static_cast<std::uint8_t>(index)) {}
    std::uint8_t index_ = 0;
};

// A glyph's pen x and baseline y in image pixels. Its bitmap's top-left lands at x + xmin and at the
// baseline less the bitmap's top, truncated toward zero; the layout and the family renderer subtract the
// two terms of that top in different orders, which can differ in the last bit, so the pen says which.
struct Pen {
    enum Order : std::uint8_t { HeightFirst, BottomFirst };
    float x, y;
    Order order = HeightFirst;
};

// Float to pixel: truncation toward zero, saturating at the int32 limits, NaN giving 0.
[[gnu::always_inline]] inline std::int64_t truncate_to_pixel(float v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
    if (v <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

struct ImagePoint {
    std::int64_t x, y;
};

// Where the top-left pixel of a glyph rectangle (left edge xmin, bottom edge ymin, `height` rows) lands
// for a pen, in the pen's order of terms.
[[gnu::always_inline]] inline ImagePoint top_left(const Pen& pen, float xmin, float ymin, float height) {
    if (pen.order == Pen::BottomFirst) return {truncate_to_pixel(xmin + pen.x), truncate_to_pixel((pen.y - ymin) - height)};
    return {truncate_to_pixel(pen.x + xmin), truncate_to_pixel((pen.y - height) - ymin)};
}

// A read-only cut of a glyph's bitmap as it lands in an image: image pixel (x + c, y + r) takes the
// coverage pixels[r * stride + c]. One from FontSystem::draw_glyph holds the bitmap it shows, so it stays
// valid for as long as it lives, whatever the font system's cache does meanwhile; one from a GlyphMemo
// borrows the memo's.
class GlyphView {
public:
    GlyphView() = default;
    GlyphView(std::int64_t x, std::int64_t y, std::uint32_t width, std::uint32_t height, std::size_t stride,
              std::shared_ptr<const GlyphBitmap> bitmap, const std::uint8_t* pixels)
        : x(x), y(y), width(width), height(height), stride(stride), pixels(pixels), bitmap_(std::move(bitmap)) {}

    bool empty() const { return width == 0 || height == 0; }

    std::int64_t x = 0, y = 0;
    std::uint32_t width = 0, height = 0;
    std::size_t stride = 0;
    const std::uint8_t* pixels = nullptr;

private:
    std::shared_ptr<const GlyphBitmap> bitmap_;
};

// Where a glyph's inked pixels (those draw_glyph gives a non-zero coverage) lie for any pen: found once,
// then placed without touching the face.
class GlyphInk {
public:
    // The inked pixels' box for a pen; nothing when the glyph has none. Inline, as a text is sized by
    // placing one of these per glyph.
    std::optional<ImageRect> at(Pen pen) const {
        if (empty_) return std::nullopt;
        const ImagePoint p = top_left(pen, xmin_, ymin_, height_);
        return ImageRect{p.x + x0_, p.y + y0_, p.x + x1_, p.y + y1_};
    }

private:
    friend class FontSystem;
    bool empty_ = true;
    float xmin_ = 0.0f, ymin_ = 0.0f, height_ = 0.0f;  // the whole box, as draw_glyph places it
    std::int64_t x0_ = 0, y0_ = 0, x1_ = 0, y1_ = 0;    // the ink, from the whole box's top-left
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

    // The face a span draws with, from its font (a resource location; a bare path is in the namespace
    // `minecraft`) and its style: minecraft:alt is the enchanting alphabet, minecraft:illageralt the
    // illager one, minecraft:uniform the uniform face in the style, and any other font, or none, the style's
    // face of this font system's set.
    GlyphFace face_for(std::optional<std::string_view> font, const Style& style) const;

    // Every advance is measured here: 0.4 x size for a space without touching a face, else the glyph's.
    float measure_char(char32_t ch, float size, GlyphFace face) const;
    float measure_char(char32_t ch, float size, FontStyle style) const;
    float measure_text(std::string_view text, float size) const;
    float measure_text_styled(std::string_view text, float size, FontStyle style) const;
    float measure_char_family(char32_t ch, float size, FontFamily family) const;
    float measure_text_family(std::string_view text, float size, FontFamily family) const;
    float ascent_ratio(FontStyle style) const;
    // How far below a block's top its first baseline lies at `size`: the regular face's ascent ratio x size
    // for text, or, for the family renderer's line in `face`, (size / units per em) x that face's
    // ascender, which can differ from the former in the last bit.
    float first_baseline(float size, std::optional<GlyphFace> family_line) const;

    // A glyph's whole bitmap at `size`, owned by the caller.
    GlyphBitmap rasterize(char32_t ch, float size, FontStyle style) const;
    // The part of the glyph's bitmap, placed at `pen`, that lies inside `clip` (coordinates within
    // +-2^62); empty when none does. The cost is bounded by the clip whatever the size.
    GlyphView draw_glyph(char32_t ch, float size, GlyphFace face, Pen pen, const ImageRect& clip) const;
    // The whole bitmap draw_glyph cuts its view from, shared with the cache; null when the size draws
    // nothing, when the glyph surely misses the clip (so nothing is rasterised for it), or when the size is
    // large enough that draw_glyph rasterises only the part inside the clip.
    std::shared_ptr<const GlyphBitmap> whole_glyph(char32_t ch, float size, GlyphFace face, Pen pen,
                                                   const ImageRect& clip) const;
    // The view draw_glyph gives for a glyph whose whole bitmap is `bitmap`, borrowing the bitmap.
    static GlyphView place_whole(const GlyphBitmap& bitmap, Pen pen, const ImageRect& clip);
    // The pixels draw_glyph's view covers with an unbounded clip, found without rasterising; nothing when
    // the bitmap is empty or the size draws nothing.
    std::optional<ImageRect> glyph_box(char32_t ch, float size, GlyphFace face, Pen pen) const;
    // The glyph's ink for any pen; a small glyph's comes with its cached bitmap, a large one's is found
    // from the bitmap's edge rows and columns.
    GlyphInk glyph_ink(char32_t ch, float size, GlyphFace face) const;
    // The box of the inked pixels of draw_glyph's view inside `within`; nothing when there are none.
    std::optional<ImageRect> ink_box(char32_t ch, float size, GlyphFace face, Pen pen, const ImageRect& within) const;
    // What an obfuscated glyph is drawn as: a printable ASCII or Latin-1 character of the face
    // with the same advance, picked by a fixed generator from the seed and the glyph's place in the text;
    // the character itself when no other has its advance.
    char32_t obfuscated(char32_t ch, GlyphFace face, std::uint64_t seed, std::uint64_t place) const;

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
    // The glyph's whole bitmap at `size`.
    virtual GlyphBitmap rasterize_glyph(std::uint32_t glyph, float size) const = 0;
};

}  // namespace runekit
