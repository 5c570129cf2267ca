#include <algorithm>
#include <limits>
#include <vector>

#include "core/interrupt.hpp"
#include "render/render.hpp"

namespace runekit {
namespace {

// Render draws only pixels at x >= 0 and y >= 0 of an image; the size is how far they reach.
constexpr std::int64_t FAR = std::int64_t{1} << 62;
constexpr ImageRect DRAWABLE{0, 0, FAR, FAR};

// The ink of each distinct character and face met in one call, so that a glyph costs a lookup here.
class InkMemo {
public:
    InkMemo(const FontSystem& fonts, float size) : fonts_(fonts), size_(size) {}

    const GlyphInk& of(char32_t ch, FontStyle style) {
        // A shadow copy and its glyph come one after the other: the last entry answers the second.
        if (last_ < entries_.size() && entries_[last_].ch == ch && entries_[last_].style == style) {
            return entries_[last_].ink;
        }
        for (last_ = 0; last_ < entries_.size(); ++last_) {
            if (entries_[last_].ch == ch && entries_[last_].style == style) return entries_[last_].ink;
        }
        entries_.push_back({ch, style, fonts_.glyph_ink(ch, size_, GlyphFace::of_style(style))});
        return entries_.back().ink;
    }

private:
    struct Entry {
        char32_t ch;
        FontStyle style;
        GlyphInk ink;
    };
    const FontSystem& fonts_;
    float size_;
    std::vector<Entry> entries_;
    std::size_t last_ = 0;
};

}  // namespace

TextSize text_size(const FontSystem& fonts, const Runekit& text, const LayoutSettings& settings, Origin origin,
                   const MarkOptions& marks) {
    std::int64_t width = 0, height = 0;
    auto reach = [&](const ImageRect& r) {
        if (r.x0 >= r.x1 || r.y0 >= r.y1) return;
        width = std::max(width, r.x1);
        height = std::max(height, r.y1);
    };
    // Obfuscation leaves the size alone: the text is sized as written, whatever the seed draws.
    const MarkOptions sized{marks.decorations, std::nullopt};
    InkMemo memo(fonts, settings.size);
    LayoutEngine(fonts).place_at(text.spans(), settings, origin.x, origin.y, [&](const PlacedGlyph& g) {
        const char32_t ch = drawn_char(fonts, g, sized);
        if (ch != U' ') {
            const Pen pen{g.x, g.y};
            if (const auto ink = memo.of(ch, g.style).at(pen)) {
                // A glyph cut by the image's top or left edge may have no ink in the part that remains.
                if (ink->x0 >= 0 && ink->y0 >= 0) {
                    reach(*ink);
                } else if (const auto kept = fonts.ink_box(ch, g.size, GlyphFace::of_style(g.style), pen, DRAWABLE)) {
                    reach(*kept);
                }
            }
        }
        if (marks.decorations && (g.marks & (UNDERLINE | STRIKETHROUGH))) {
            const DecorationRects lines = decoration_rects(g);
            for (int i = 0; i < lines.count; ++i) {
                const ImageRect& r = lines.rects[i];
                reach({std::max<std::int64_t>(r.x0, 0), std::max<std::int64_t>(r.y0, 0), r.x1, r.y1});
            }
        }
        return !interrupt::poll(16);
    });
    constexpr std::int64_t MAX = std::numeric_limits<std::uint32_t>::max();
    if (width == 0 || height == 0) return {};
    return {static_cast<std::uint32_t>(std::min(width, MAX)), static_cast<std::uint32_t>(std::min(height, MAX))};
}

}  // namespace runekit
