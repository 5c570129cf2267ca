#include "layout/layout.hpp"

#include <cmath>
#include <cstddef>

namespace runekit {

namespace {

// IEEE maxNum: a NaN operand is ignored.
float max_num(float a, float b) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return a < b ? b : a;
}

// Hands the tokens of the spans to on_token in order; one word buffer serves every word.
template <class OnToken>
void tokenize(const FontSystem& fonts, const SpanList& spans, float size, OnToken&& on_token) {
    Token word = token::Word{};
    auto& glyphs = std::get<token::Word>(word).glyphs;
    auto end_word = [&] {
        if (glyphs.empty()) return;
        on_token(word);
        glyphs.clear();
    };
    for (SpanView span : spans) {
        if (span.text.empty()) continue;
        const TextColor color = span.color.value_or(TextColor::named(NamedColor::White));
        const FontStyle style = font_style_of(span.style);
        const char* p = span.text.data();
        const char* const end = p + span.text.size();
        while (p < end) {
            const Utf8Char u = decode_utf8(p, end);
            p += u.len;
            if (u.cp == U'\n') {
                end_word();
                on_token(Token{token::Newline{}});
            } else if (u.cp == U' ') {
                end_word();
                on_token(Token{token::Space{Glyph{u.cp, color, fonts.measure_char(u.cp, size, style), style}}});
            } else if (!is_control(u.cp)) {
                glyphs.push_back(Glyph{u.cp, color, fonts.measure_char(u.cp, size, style), style});
            }
        }
    }
    end_word();
}

// The glyphs of all lines in order, cut at `starts`, and the block width.
struct Lines {
    std::vector<Glyph> glyphs;
    std::vector<std::size_t> starts{0};
    float width = 0.0f;
};

Lines break_lines(const FontSystem& fonts, const SpanList& spans, const LayoutSettings& settings) {
    const bool wrap = settings.max_width.has_value();
    const float max_width = settings.max_width.value_or(0.0f);
    Lines lines;
    float c = 0.0f;  // width of the current line
    float m = 0.0f;  // widest finished line
    auto new_line = [&] {
        m = max_num(m, c);
        lines.starts.push_back(lines.glyphs.size());
        c = 0.0f;
    };
    // Comparisons are strict and so false for NaN; a glyph never leaves a line whose width is not positive.
    auto overflows = [&](float w) { return wrap && c > 0.0f && c + w > max_width; };
    auto append = [&](const Glyph& g) {
        lines.glyphs.push_back(g);
        c += g.width;
    };

    tokenize(fonts, spans, settings.size, [&](const Token& t) {
        if (const auto* space = std::get_if<token::Space>(&t)) {
            if (overflows(space->glyph.width)) {
                new_line();  // the space is dropped
            } else {
                append(space->glyph);
            }
        } else if (std::holds_alternative<token::Newline>(t)) {
            new_line();
        } else {
            const auto& word = std::get<token::Word>(t).glyphs;
            float w = -0.0f;
            for (const Glyph& g : word) w += g.width;
            if (wrap && c > 0.0f && w + c > max_width) new_line();
            for (const Glyph& g : word) {
                if (overflows(g.width)) new_line();
                append(g);
            }
        }
    });
    lines.width = max_num(m, c);
    return lines;
}

// Aligns and places the lines, handing each glyph to emit (shadow copy first) until emit refuses one.
template <class Emit>
bool place(const Lines& lines, const LayoutSettings& settings, float x, float y, float ascent, Emit&& emit) {
    const float s = settings.size;
    const float d = s * 0.083333336f;
    const float step = s + settings.line_spacing;
    const float block_width = lines.width;
    const std::size_t n = lines.starts.size();
    float baseline = y + ascent * s;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t first = lines.starts[i];
        const std::size_t last = i + 1 < n ? lines.starts[i + 1] : lines.glyphs.size();
        float line_width = -0.0f;
        for (std::size_t k = first; k < last; ++k) line_width += lines.glyphs[k].width;
        float pen = x;
        if (settings.align == TextAlign::Center) {
            pen = (block_width - line_width) * 0.5f + x;
        } else if (settings.align == TextAlign::Right) {
            pen = (x + block_width) - line_width;
        }
        for (std::size_t k = first; k < last; ++k) {
            const Glyph& g = lines.glyphs[k];
            if (settings.shadow && !emit(PlacedGlyph{g.ch, g.color, pen + d, baseline + d, s, true, g.style})) {
                return false;
            }
            if (!emit(PlacedGlyph{g.ch, g.color, pen, baseline, s, false, g.style})) return false;
            pen += g.width;
        }
        baseline += step;
    }
    return true;
}

}  // namespace

TextLayout LayoutEngine::layout_at(const SpanList& spans, const LayoutSettings& settings, float x,
                                   float y) const {
    const Lines lines = break_lines(fonts_, spans, settings);
    TextLayout out;
    out.width = lines.width;
    const std::size_t n = lines.starts.size();
    out.height = settings.line_spacing * static_cast<float>(n - 1) + settings.size * static_cast<float>(n);
    out.glyphs.reserve(lines.glyphs.size() * (settings.shadow ? 2 : 1));
    place(lines, settings, x, y, fonts_.ascent_ratio(FontStyle::Regular), [&](const PlacedGlyph& g) {
        out.glyphs.push_back(g);
        return true;
    });
    return out;
}

bool LayoutEngine::place_at(const SpanList& spans, const LayoutSettings& settings, float x, float y,
                            const std::function<bool(const PlacedGlyph&)>& emit) const {
    const Lines lines = break_lines(fonts_, spans, settings);
    return place(lines, settings, x, y, fonts_.ascent_ratio(FontStyle::Regular), emit);
}

}  // namespace runekit
