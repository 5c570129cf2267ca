#include "layout/layout.hpp"

#include <cmath>
#include <cstddef>

// Positions must come out bit for bit the same on every target: a fused multiply-add would round once
// where the layout rounds twice.
#if defined(__clang__)
#pragma STDC FP_CONTRACT OFF
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#endif

namespace runekit {

namespace {

// IEEE maxNum: a NaN operand is ignored.
float max_num(float a, float b) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return a < b ? b : a;
}

}  // namespace

std::vector<Token> LayoutEngine::tokenize(const std::vector<Span>& spans, float size) const {
    std::vector<Token> tokens;
    std::vector<Glyph> word;
    auto end_word = [&] {
        if (!word.empty()) tokens.emplace_back(token::Word{std::move(word)});
        word.clear();
    };
    for (const Span& span : spans) {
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
                tokens.emplace_back(token::Newline{});
            } else if (u.cp == U' ') {
                end_word();
                tokens.emplace_back(token::Space{Glyph{u.cp, color, fonts_.measure_char(u.cp, size, style), style}});
            } else if (!is_control(u.cp)) {
                word.push_back(Glyph{u.cp, color, fonts_.measure_char(u.cp, size, style), style});
            }
        }
    }
    end_word();
    return tokens;
}

TextLayout LayoutEngine::layout_at(const std::vector<Span>& spans, const LayoutSettings& settings, float x,
                                   float y) const {
    const float s = settings.size;
    const float g = settings.line_spacing;
    const bool wrap = settings.max_width.has_value();
    const float max_width = settings.max_width.value_or(0.0f);

    // Lines are kept as one glyph list cut at line_starts.
    std::vector<Glyph> line_glyphs;
    std::vector<std::size_t> line_starts{0};
    float c = 0.0f;  // width of the current line
    float m = 0.0f;  // widest finished line
    auto new_line = [&] {
        m = max_num(m, c);
        line_starts.push_back(line_glyphs.size());
        c = 0.0f;
    };
    // Comparisons are strict and so false for NaN; a glyph never leaves a line whose width is not positive.
    auto overflows = [&](float w) { return wrap && c > 0.0f && c + w > max_width; };

    for (Token& t : tokenize(spans, s)) {
        if (auto* space = std::get_if<token::Space>(&t)) {
            if (overflows(space->glyph.width)) {
                new_line();  // the space is dropped
            } else {
                line_glyphs.push_back(space->glyph);
                c += space->glyph.width;
            }
        } else if (std::holds_alternative<token::Newline>(t)) {
            new_line();
        } else {
            const auto& word = std::get<token::Word>(t).glyphs;
            float w = -0.0f;
            for (const Glyph& gl : word) w += gl.width;
            if (wrap && c > 0.0f && w + c > max_width) new_line();
            for (const Glyph& gl : word) {
                if (overflows(gl.width)) new_line();
                line_glyphs.push_back(gl);
                c += gl.width;
            }
        }
    }
    const float block_width = max_num(m, c);

    TextLayout out;
    out.width = block_width;
    const std::size_t n = line_starts.size();
    out.height = g * static_cast<float>(n - 1) + s * static_cast<float>(n);
    out.glyphs.reserve(line_glyphs.size() * (settings.shadow ? 2 : 1));

    const float d = s * 0.083333336f;
    const float step = s + g;
    float baseline = y + fonts_.ascent_ratio(FontStyle::Regular) * s;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t first = line_starts[i];
        const std::size_t last = i + 1 < n ? line_starts[i + 1] : line_glyphs.size();
        float line_width = -0.0f;
        for (std::size_t k = first; k < last; ++k) line_width += line_glyphs[k].width;
        float pen = x;
        if (settings.align == TextAlign::Center) {
            pen = (block_width - line_width) * 0.5f + x;
        } else if (settings.align == TextAlign::Right) {
            pen = (x + block_width) - line_width;
        }
        for (std::size_t k = first; k < last; ++k) {
            const Glyph& gl = line_glyphs[k];
            if (settings.shadow) out.glyphs.push_back({gl.ch, gl.color, pen + d, baseline + d, s, true, gl.style});
            out.glyphs.push_back({gl.ch, gl.color, pen, baseline, s, false, gl.style});
            pen += gl.width;
        }
        baseline += step;
    }
    return out;
}

}  // namespace runekit
