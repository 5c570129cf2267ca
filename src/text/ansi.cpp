/*
 * Writes formatted text as terminal escape sequences and reduces 24-bit colours to the smaller
 * palettes. to_ansi gives each span with text a complete opening, so no span depends on the state
 * left by the one before. append_color adds the colour to that opening, going through
 * nearest_xterm256 or the named colours when the palette is limited.
 */
#include "text/ansi.hpp"

#include <charconv>
#include <cstdlib>

#include "color/nearest.hpp"
#include "core/interrupt.hpp"
#include "text/escape.hpp"

namespace runekit {

namespace {

constexpr std::uint8_t CUBE_LEVELS[6] = {0, 95, 135, 175, 215, 255};

// Channels are independent in the cube, so each takes its nearest level (the lower one on a tie).
int nearest_cube_level(std::uint8_t v) {
    int best = 0;
    for (int i = 1; i < 6; ++i) {
        // 115 is 20 away from both 95 and 135; the strict comparison leaves it at 95.
        if (std::abs(v - CUBE_LEVELS[i]) < std::abs(v - CUBE_LEVELS[best])) best = i;
    }
    return best;
}

// SGR foreground numbers of the named colours, in their enumeration order.
constexpr std::uint8_t NAMED_SGR[16] = {30, 34, 32, 36, 31, 35, 33, 37, 90, 94, 92, 96, 91, 95, 93, 97};

constexpr TextEscapes TERMINAL_ESCAPES("\t\n");

void append_number(std::string& out, unsigned n) {
    // Callers pass at most 255, so four characters are enough; to_chars writes no terminator,
    // hence the end pointer.
    char digits[4];
    const auto result = std::to_chars(digits, digits + sizeof digits, n);
    out.append(digits, result.ptr);
}

void append_color(std::string& out, const TextColor& color, AnsiColors colors) {
    const Rgb c = color.rgb();
    switch (colors) {
        case AnsiColors::Truecolor:
            out += ";38;2;";
            append_number(out, c.r);
            out += ';';
            append_number(out, c.g);
            out += ';';
            append_number(out, c.b);
            break;
        case AnsiColors::Xterm256:
            out += ";38;5;";
            append_number(out, nearest_xterm256(c));
            break;
        case AnsiColors::Named16:
            out += ';';
            append_number(out, NAMED_SGR[nearest_named(c).value()]);
            break;
        case AnsiColors::None:
            break;
    }
}

}  // namespace

std::uint8_t nearest_xterm256(Rgb c) {
    const int r = nearest_cube_level(c.r), g = nearest_cube_level(c.g), b = nearest_cube_level(c.b);
    // Cube numbers run from 16 to 231: pure red has levels 5, 0, 0 and becomes 16 + 180 = 196.
    auto best = static_cast<std::uint8_t>(16 + 36 * r + 6 * g + b);
    std::uint32_t best_distance = squared_distance(c, Rgb{CUBE_LEVELS[r], CUBE_LEVELS[g], CUBE_LEVELS[b]});
    for (int k = 0; k < 24; ++k) {
        const auto level = static_cast<std::uint8_t>(8 + 10 * k);
        // A grey has to be strictly nearer to replace the cube colour, whose number is lower.
        if (const std::uint32_t d = squared_distance(c, Rgb{level, level, level}); d < best_distance) {
            best = static_cast<std::uint8_t>(232 + k);
            best_distance = d;
        }
    }
    return best;
}

std::string to_ansi(const Runekit& text, AnsiColors colors) {
    std::string out;
    // The longest opening is ESC [0;1;3;4;9;38;2;255;255;255m.
    out.reserve(text.text().size() + text.span_count() * 32 + 4);
    bool written = false;
    for (const auto& [span_text, format] : text.spans()) {
        if (span_text.empty()) continue;
        const auto& [color, style, extras] = format;
        // A stopped writer leaves the rest; its output is discarded.
        if (interrupt::poll(interrupt::piece_work(span_text.size()))) break;
        out += "\x1b[0";
        if (style.bold) out += ";1";
        if (style.italic) out += ";3";
        if (style.underlined) out += ";4";
        if (style.strikethrough) out += ";9";
        if (color) append_color(out, *color, colors);
        out += 'm';
        TERMINAL_ESCAPES.append(out, span_text);
        written = true;
    }
    // With no span written the result stays empty instead of holding a lone reset.
    if (written) out += "\x1b[0m";
    return out;
}

}  // namespace runekit
