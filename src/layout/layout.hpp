// Breaking styled text into words and lines, aligning them and placing every glyph (with shadow copies).
#pragma once

#include <cstddef>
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
    // Lines as the game's item tooltip stacks them: cell tops 10p apart with 2p more after the first
    // (p = size / 12), every glyph shadowed, line_spacing unused. The point handed to the layout is then
    // the first line's cell top, not the block's corner.
    bool tooltip = false;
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
    std::optional<std::uint32_t> shadow_color = std::nullopt;  // 0xAARRGGBB in place of the colour's own shadow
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
    std::optional<std::uint32_t> shadow_color = std::nullopt;  // 0xAARRGGBB in place of the colour's own shadow

    Pen pen() const { return {x, y, order}; }
};

// The lines of a text as the first pass measures them: their count, the glyphs they keep, the block
// width and, for alignments other than left, each line's width.
struct LineBlock {
    std::vector<float> widths;
    std::size_t count = 0;
    std::size_t glyphs = 0;
    float width = 0.0f;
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
    // stop, and then returns false. Given the text's measured lines, it reads the text once.
    bool place_at(const SpanList& spans, const LayoutSettings& settings, float x, float y,
                  const std::function<bool(const PlacedGlyph&)>& emit, const LineBlock* measured = nullptr) const;
    // The first pass alone; false when the host asked for a stop.
    bool measure(const SpanList& spans, const LayoutSettings& settings, LineBlock& lines) const;

private:
    const FontSystem& fonts_;
};

}  // namespace runekit
