// Breaking styled text into words and lines, aligning them and placing every glyph (with shadow copies).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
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
    // Set for the family renderer's single line: every glyph in this face whatever its span's style, a
    // newline passed over like any other control character, and the first baseline and glyph tops as that
    // renderer places them (FontSystem::first_baseline, Pen::BottomFirst).
    std::optional<GlyphFace> family_line;
};

// The lines a glyph carries and whether it is drawn obfuscated, as bits.
enum GlyphMark : std::uint8_t { UNDERLINE = 1, STRIKETHROUGH = 2, OBFUSCATED = 4 };

constexpr std::uint8_t marks_of(const Style& s) {
    return static_cast<std::uint8_t>((s.underlined ? UNDERLINE : 0) | (s.strikethrough ? STRIKETHROUGH : 0) |
                                     (s.obfuscated ? OBFUSCATED : 0));
}

struct Glyph {
    char32_t ch;
    TextColor color;
    float width;
    GlyphFace face;
    std::uint8_t marks = 0;
};

struct PlacedGlyph {
    char32_t ch;
    TextColor color;
    float x;
    float y;
    float size;
    bool is_shadow;
    GlyphFace face;
    float advance = 0.0f;
    std::uint8_t marks = 0;
    Pen::Order order = Pen::HeightFirst;
    std::uint64_t index = 0;  // the glyph's place among the text's glyphs, shared by its shadow copy

    Pen pen() const { return {x, y, order}; }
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
    // The glyphs of layout_at handed out one by one in drawing order, without keeping them: the text is
    // read twice, once to measure its lines and once to place them, so that a huge text costs memory
    // only for its line widths. Stops at the first glyph that emit refuses, or when the host asks for a
    // stop, and then returns false.
    bool place_at(const SpanList& spans, const LayoutSettings& settings, float x, float y,
                  const std::function<bool(const PlacedGlyph&)>& emit) const;

private:
    const FontSystem& fonts_;
};

}  // namespace runekit
