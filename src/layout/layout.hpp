// Breaking styled text into words and lines, aligning them and placing every glyph (with shadow copies).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

#include "system/system.hpp"

namespace runekit {

enum class TextAlign : std::uint8_t { Left = 0, Center = 1, Right = 2 };

struct LayoutSettings {
    std::optional<float> max_width;
    float size = 16.0f;
    float line_spacing = -1.0f;
    bool shadow = false;
    TextAlign align = TextAlign::Left;
};

struct Glyph {
    char32_t ch;
    TextColor color;
    float width;
    FontStyle style;
};

// The pieces a text is cut into before line breaking. A word may mix colours and faces.
namespace token {
struct Word {
    std::vector<Glyph> glyphs;  // never empty
};
struct Space {
    Glyph glyph;  // ch is U+0020
};
struct Newline {};
}  // namespace token
using Token = std::variant<token::Word, token::Space, token::Newline>;

struct PlacedGlyph {
    char32_t ch;
    TextColor color;
    float x;
    float y;
    float size;
    bool is_shadow;
    FontStyle style;
};

struct TextLayout {
    std::vector<PlacedGlyph> glyphs;
    float width = 0.0f;
    float height = 0.0f;
};

class LayoutEngine {
public:
    explicit LayoutEngine(const FontSystem& fonts) : fonts_(fonts) {}
    TextLayout layout_at(const SpanList& spans, const LayoutSettings& settings, float x, float y) const;
    // The glyphs of layout_at handed out one by one in drawing order, without keeping them, so that a
    // huge text costs memory only for its lines. Stops at the first glyph that emit refuses and then
    // returns false.
    bool place_at(const SpanList& spans, const LayoutSettings& settings, float x, float y,
                  const std::function<bool(const PlacedGlyph&)>& emit) const;

private:
    const FontSystem& fonts_;
};

}  // namespace runekit
