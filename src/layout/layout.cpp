#include "layout/layout.hpp"

#include <array>
#include <cmath>
#include <cstddef>

#include "core/interrupt.hpp"

namespace runekit {

namespace {

// IEEE maxNum: a NaN operand is ignored.
float max_num(float a, float b) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return a < b ? b : a;
}

// Widths of the characters met in one run at one size: measuring a character finds its face and scale
// each time, and a text repeats few characters many times. Direct-mapped, so it stays small.
class AdvanceMemo {
public:
    AdvanceMemo(const FontSystem& fonts, float size) : fonts_(fonts), size_(size) {}

    float operator()(char32_t ch, GlyphFace face) {
        const std::uint8_t f = face.index();
        Slot& s = slots_[((ch ^ std::uint32_t{f} << 24) * 0x9E3779B1u) >> (32 - SLOT_BITS)];
        if (!s.filled || s.ch != ch || s.face != f) s = {ch, fonts_.measure_char(ch, size_, face), f, true};
        return s.width;
    }

private:
    static constexpr unsigned SLOT_BITS = 6;
    struct Slot {
        char32_t ch = 0;
        float width = 0.0f;
        std::uint8_t face = 0;
        bool filled = false;
    };
    const FontSystem& fonts_;
    float size_;
    std::array<Slot, std::size_t{1} << SLOT_BITS> slots_;
};

// The glyphs of the spans one by one, measured. This is the only place the layout reads spans. A copy
// reads on from where the original stands, so a word can be measured ahead of laying it out.
class GlyphReader {
public:
    enum Kind { Letter, Space, Newline, End };

    GlyphReader(const FontSystem& fonts, AdvanceMemo& advances, const SpanList& spans,
                std::optional<GlyphFace> family_line)
        : fonts_(&fonts), advances_(&advances), spans_(spans), family_line_(family_line) {}

    // Control characters are passed over. Reads End early once the host asks for a stop.
    Kind next(Glyph& out) {
        for (;;) {
            while (p_ == end_) {
                if (span_ == spans_.size()) return End;
                enter(spans_[span_++]);
            }
            if (interrupt::poll(8)) {
                p_ = end_;
                span_ = spans_.size();
                return End;
            }
            const Utf8Char u = decode_utf8(p_, end_);
            p_ += u.len;
            if (u.cp == U'\n' && !family_line_) return Newline;
            if (is_control(u.cp)) continue;
            out = Glyph{u.cp, color_, (*advances_)(u.cp, face_), face_, marks_, shadow_color_};
            return u.cp == U' ' ? Space : Letter;
        }
    }

private:
    void enter(SpanView span) {
        p_ = span.text.data();
        end_ = p_ + span.text.size();
        color_ = span.format.color.value_or(TextColor::named(NamedColor::White));
        const FormatExtras& extra = span.format.extra();
        face_ = family_line_ ? *family_line_ : fonts_->face_for(extra.font, span.format.style);
        marks_ = marks_of(span.format.style);
        shadow_color_ = extra.shadow_color;
    }

    const FontSystem* fonts_;
    AdvanceMemo* advances_;  // shared by the copies that read ahead
    SpanList spans_;
    std::optional<GlyphFace> family_line_;
    std::size_t span_ = 0;
    const char* p_ = nullptr;
    const char* end_ = nullptr;
    TextColor color_ = TextColor::named(NamedColor::White);
    GlyphFace face_;
    std::uint8_t marks_ = 0;
    std::optional<std::uint32_t> shadow_color_;
};

// Runs the line-breaking rules over the text: on_glyph(glyph) for each glyph a line keeps (false stops
// the run), on_line_end(width) at the end of every line, the last included. A word's width is measured
// ahead of it, so no glyph is kept here. False when stopped.
template <class OnGlyph, class OnLineEnd>
bool break_lines(const FontSystem& fonts, const SpanList& spans, const LayoutSettings& settings,
                 OnGlyph&& on_glyph, OnLineEnd&& on_line_end) {
    const bool wrap = settings.max_width.has_value();
    const float max_width = settings.max_width.value_or(0.0f);
    float c = 0.0f;  // width of the current line
    auto new_line = [&] {
        on_line_end(c);
        c = 0.0f;
    };
    // Comparisons are strict and so false for NaN; a glyph never leaves a line whose width is not positive.
    auto overflows = [&](float w) { return wrap && c > 0.0f && c + w > max_width; };
    AdvanceMemo advances(fonts, settings.size);
    GlyphReader reader(fonts, advances, spans, settings.family_line);
    bool in_word = false;
    Glyph g{U'\0', TextColor::named(NamedColor::White), 0.0f, GlyphFace{}, 0, std::nullopt};
    for (;;) {
        const GlyphReader::Kind kind = reader.next(g);
        if (kind == GlyphReader::End) break;
        if (kind == GlyphReader::Newline) {
            in_word = false;
            new_line();
            continue;
        }
        if (kind == GlyphReader::Space) {
            in_word = false;
            if (overflows(g.width)) {
                new_line();  // the space is dropped
                continue;
            }
        } else if (!in_word) {
            in_word = true;
            if (wrap && c > 0.0f) {
                GlyphReader ahead = reader;
                Glyph rest = g;
                float w = -0.0f + g.width;
                while (ahead.next(rest) == GlyphReader::Letter) w += rest.width;
                if (w + c > max_width) new_line();
            }
            if (overflows(g.width)) new_line();
        } else if (overflows(g.width)) {
            new_line();
        }
        if (!on_glyph(g)) return false;
        c += g.width;
    }
    on_line_end(c);
    return !interrupt::stopped();
}

bool measure_lines(const FontSystem& fonts, const SpanList& spans, const LayoutSettings& settings,
                   LineBlock& lines) {
    const bool keep_widths = settings.align != TextAlign::Left;
    float m = 0.0f;
    return break_lines(
        fonts, spans, settings,
        [&](const Glyph&) {
            ++lines.glyphs;
            return true;
        },
        [&](float width) {
            m = max_num(m, width);
            ++lines.count;
            if (keep_widths) lines.widths.push_back(width);
            lines.width = m;
        });
}

// Aligns and places the measured lines, handing each glyph to emit (shadow copy first) until emit
// refuses one.
template <class Emit>
bool place(const FontSystem& fonts, const SpanList& spans, const LayoutSettings& settings,
           const LineBlock& lines, float x, float y, Emit&& emit) {
    const float s = settings.size;
    const float d = s * 0.083333336f;
    const bool shadow = settings.shadow || settings.tooltip;
    const float p = s / 12.0f;  // the tooltip's game pixel
    const float step = settings.tooltip ? 10.0f * p : s + settings.line_spacing;
    auto line_start = [&](std::size_t i) {
        if (settings.align == TextAlign::Left || i >= lines.widths.size()) return x;
        const float line_width = lines.widths[i];
        if (settings.align == TextAlign::Center) return (lines.width - line_width) * 0.5f + x;
        return (x + lines.width) - line_width;
    };
    std::size_t line = 0;
    std::uint64_t index = 0;
    float baseline = y + (settings.tooltip ? 7.0f * p : fonts.first_baseline(s, settings.family_line));
    const Pen::Order order = settings.family_line ? Pen::BottomFirst : Pen::HeightFirst;
    float pen = line_start(0);
    return break_lines(
        fonts, spans, settings,
        [&](const Glyph& g) {
            const PlacedGlyph placed{g.ch, g.color, pen, baseline, s, false, g.face, g.width, g.marks,
                                     order, index++, g.shadow_color};
            if (shadow) {
                PlacedGlyph copy = placed;
                copy.x = pen + d;
                copy.y = baseline + d;
                copy.is_shadow = true;
                if (!emit(copy)) return false;
            }
            if (!emit(placed)) return false;
            pen += g.width;
            return true;
        },
        [&](float) {
            baseline += step;
            if (settings.tooltip && line == 0) baseline += 2.0f * p;
            pen = line_start(++line);
        });
}

}  // namespace

TextLayout LayoutEngine::layout_at(const SpanList& spans, const LayoutSettings& settings, float x,
                                   float y) const {
    TextLayout out;
    LineBlock lines;
    if (!measure_lines(fonts_, spans, settings, lines)) return out;
    out.width = lines.width;
    const std::size_t n = lines.count;
    const float p = settings.size / 12.0f;
    out.height = !settings.tooltip ? settings.line_spacing * static_cast<float>(n - 1) + settings.size * static_cast<float>(n)
                 : n == 1       ? 8.0f * p
                                : 10.0f * p * static_cast<float>(n);
    out.glyphs.reserve(lines.glyphs * (settings.shadow || settings.tooltip ? 2 : 1));
    place(fonts_, spans, settings, lines, x, y, [&](const PlacedGlyph& g) {
        out.glyphs.push_back(g);
        return true;
    });
    return out;
}

bool LayoutEngine::place_at(const SpanList& spans, const LayoutSettings& settings, float x, float y,
                            const std::function<bool(const PlacedGlyph&)>& emit, const LineBlock* measured) const {
    if (measured) return place(fonts_, spans, settings, *measured, x, y, emit);
    // Left-aligned lines start at x whatever their widths, so they need no first pass.
    LineBlock lines;
    if (settings.align != TextAlign::Left && !measure_lines(fonts_, spans, settings, lines)) return false;
    return place(fonts_, spans, settings, lines, x, y, emit);
}

bool LayoutEngine::measure(const SpanList& spans, const LayoutSettings& settings, LineBlock& lines) const {
    return measure_lines(fonts_, spans, settings, lines);
}

}  // namespace runekit
