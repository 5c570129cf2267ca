#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "render/frame.hpp"
#include "render/render.hpp"

namespace runekit {
namespace {

// Render draws only pixels at x >= 0 and y >= 0 of an image; the size is how far they reach.
constexpr std::int64_t FAR = std::int64_t{1} << 62;
constexpr ImageRect DRAWABLE{0, 0, FAR, FAR};

// The ink of the characters met in one call, so that a glyph costs a lookup here. Direct-mapped, like
// the layout's advances, so it never allocates; a shadow copy and its glyph share a slot.
class InkMemo {
public:
    InkMemo(const FontSystem& fonts, float size) : fonts_(fonts), size_(size) {}

    const GlyphInk& of(char32_t ch, GlyphFace face) {
        const std::uint8_t f = face.index();
        const std::size_t i = ((ch ^ std::uint32_t{f} << 24) * 0x9E3779B1u) >> (32 - SLOT_BITS);
        Key& k = keys_[i];
        if (!k.filled || k.ch != ch || k.face != f) {
            inks_[i] = fonts_.glyph_ink(ch, size_, face);
            k = {ch, f, true};
        }
        return inks_[i];
    }

private:
    static constexpr unsigned SLOT_BITS = 6;
    // Kept apart from the inks so that only the keys are cleared for each call.
    struct Key {
        char32_t ch = 0;
        std::uint8_t face = 0;
        bool filled = false;
    };
    const FontSystem& fonts_;
    float size_;
    std::array<Key, std::size_t{1} << SLOT_BITS> keys_{};
    std::array<GlyphInk, std::size_t{1} << SLOT_BITS> inks_;
};

}  // namespace

std::optional<TextSize> text_size(const FontSystem& fonts, const Runekit& text, const LayoutSettings& settings,
                                  Origin origin, const MarkOptions& marks, const Backdrop& backdrop) {
    std::int64_t width = 0, height = 0;
    bool unplaced = false;  // ink whose pen is not finite, which render puts at a made-up place
    auto reach = [&](const ImageRect& r) {
        if (r.x0 >= r.x1 || r.y0 >= r.y1) return;
        width = std::max(width, r.x1);
        height = std::max(height, r.y1);
    };
    // Rectangles are filled only where they lie in the image.
    auto reach_filled = [&](const ImageRect& r) {
        reach({std::max<std::int64_t>(r.x0, 0), std::max<std::int64_t>(r.y0, 0), r.x1, r.y1});
    };
    const LayoutEngine engine(fonts);
    LineBlock lines;
    const LineBlock* measured = nullptr;
    if (is_framed(settings, backdrop)) {
        if (!engine.measure(text.spans(), settings, lines) || lines.glyphs == 0) return TextSize{};
        const Framing framing = frame_text(fonts, settings, lines, origin);
        reach_filled(frame_extent(settings, backdrop, framing.box));
        origin = {framing.x, framing.y};
        measured = &lines;
    }
    InkMemo memo(fonts, settings.size);
    engine.place_at(text.spans(), settings, origin.x, origin.y, [&](const PlacedGlyph& g) {
        // A shadow colour with no alpha draws nothing.
        if (g.is_shadow && g.shadow_color && *g.shadow_color >> 24 == 0) return true;
        // With a seed, obfuscated text is sized as that seed draws it: the substitutes keep the advance,
        // not the ink.
        const char32_t ch = drawn_char(fonts, g, marks);
        if (ch != U' ') {
            const Pen pen = g.pen();
            if (const auto ink = memo.of(ch, g.face).at(pen)) {
                // A glyph cut by the image's top or left edge may have no ink in the part that remains.
                std::optional<ImageRect> kept = ink;
                if (ink->x0 < 0 || ink->y0 < 0) kept = fonts.ink_box(ch, g.size, g.face, pen, DRAWABLE);
                if (kept) {
                    reach(*kept);
                    unplaced |= !std::isfinite(g.x) || !std::isfinite(g.y);
                }
            }
        }
        if (marks.decorations && (g.marks & (UNDERLINE | STRIKETHROUGH))) {
            const DecorationRects decorations = decoration_rects(g);
            for (int i = 0; i < decorations.count; ++i) reach_filled(decorations.rects[i]);
        }
        // The layout polls for every character it reads, and the work here per glyph is bounded.
        return true;
    }, measured);
    if (width == 0 || height == 0) return TextSize{};
    // Past the signed 32-bit range render saturates its pixel places, so no image size would be the crop.
    constexpr std::int64_t MAX = std::numeric_limits<std::int32_t>::max();
    if (unplaced || width > MAX || height > MAX) return std::nullopt;
    return TextSize{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
}

}  // namespace runekit
