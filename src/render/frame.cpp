/*
 * Works out the box behind a text and fills it, either as a tooltip frame with a gradient border
 * or as a plain padded rectangle. frame_text turns the measured lines into that box and the point
 * where the text goes; draw_frame paints around the box, and frame_extent gives the area this
 * spans. is_framed has to hold before draw_frame, which reads the backdrop's colour unchecked when
 * there is no tooltip.
 */
#include "render/frame.hpp"

#include <algorithm>
#include <cmath>

namespace runekit {
namespace {

constexpr std::uint32_t TOOLTIP_BACKGROUND = 0xF0100010u;
constexpr std::uint32_t BORDER_TOP = 0x505000FFu;
constexpr std::uint32_t BORDER_BOTTOM = 0x5028007Fu;

// Within +-2^60, so that differences of edges and the gradient's sums stay in range.
std::int64_t rounded(double v) {
    constexpr double FAR = 0x1p60;
    // NaN passes through clamp, and casting it to an integer is undefined. Halves go up: 2.5 gives
    // 3 and -2.5 gives -2.
    if (std::isnan(v)) return 0;
    return static_cast<std::int64_t>(std::clamp(std::floor(v + 0.5), -FAR, FAR));
}

// Row k of n of the border's gradient: each channel floor(top + (bottom - top) (k + 1/2) / n + 1/2),
// in integers so that halves round exactly (the sum is positive, so division floors).
std::uint32_t gradient_row(std::int64_t k, std::int64_t n) {
    std::uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        // Edges within 2^60 of 0 let n reach 2^61, so 2 n top can pass 64 bits. For n = 4 and k =
        // 0 the low byte, going from 255 to 127, is (2040 - 128 + 4) / 8 = 239.
        const __int128 top = BORDER_TOP >> shift & 0xFF, bottom = BORDER_BOTTOM >> shift & 0xFF;
        const __int128 value = (2 * n * top + (bottom - top) * (2 * k + 1) + n) / (2 * n);
        out |= static_cast<std::uint32_t>(value) << shift;
    }
    return out;
}

}  // namespace

ImageRect rounded_rect(double x0, double y0, double x1, double y1) {
    return {rounded(x0), rounded(y0), rounded(x1), rounded(y1)};
}

bool draw_tooltip_frame(TextRenderer& renderer, const TextBox& box, double p, const ImageRect& clip) {
    const double left = box.x - 3 * p, top = box.y - 3 * p;
    const double right = box.x + box.width + 3 * p, bottom = box.y + box.height + 3 * p;
    const std::uint32_t background = packed_argb(TOOLTIP_BACKGROUND);
    // The middle and four strips p thick, with the corners left out. Neighbours share the same
    // edge value, which rounds to the same pixel for both, so they leave no gap and do not
    // overlap.
    const ImageRect fills[] = {
        rounded_rect(left, top, right, bottom),
        rounded_rect(left, top - p, right, top),
        rounded_rect(left, bottom, right, bottom + p),
        rounded_rect(left - p, top, left, bottom),
        rounded_rect(right, top, right + p, bottom),
    };
    for (const ImageRect& r : fills)
        if (!renderer.fill_rect(r, background)) return false;
    if (!renderer.fill_rect(rounded_rect(left, top, right, top + p), packed_argb(BORDER_TOP)) ||
        !renderer.fill_rect(rounded_rect(left, bottom - p, right, bottom), packed_argb(BORDER_BOTTOM))) {
        return false;
    }
    const ImageRect sides[] = {rounded_rect(left, top + p, left + p, bottom - p),
                               rounded_rect(right - p, top + p, right, bottom - p)};
    // A huge frame has far more gradient rows than the image; only those inside it are visited, and
    // none when neither side crosses the image's columns.
    auto crosses = [&](const ImageRect& side) { return side.x0 < clip.x1 && clip.x0 < side.x1; };
    if (!crosses(sides[0]) && !crosses(sides[1])) return true;
    // Both sides span the same rows, so one n serves them. Keeping k within 0 to n - 1 also means
    // that a frame with no rows between its borders never reaches gradient_row, which divides by
    // n.
    const std::int64_t n = sides[0].y1 - sides[0].y0;
    const std::int64_t first = std::max<std::int64_t>(0, clip.y0 - sides[0].y0);
    const std::int64_t last = std::min(n, clip.y1 - sides[0].y0);
    for (std::int64_t k = first; k < last; ++k) {
        const std::uint32_t color = packed_argb(gradient_row(k, n));
        for (const ImageRect& side : sides)
            if (!renderer.fill_rect({side.x0, side.y0 + k, side.x1, side.y0 + k + 1}, color)) return false;
    }
    return true;
}

// 4p is the 3p around the box plus the outer strip of p, so it has to change together with
// draw_tooltip_frame.
ImageRect tooltip_extent(const TextBox& box, double p) {
    return rounded_rect(box.x - 4 * p, box.y - 4 * p, box.x + box.width + 4 * p, box.y + box.height + 4 * p);
}

ImageRect background_rect(const TextBox& box, double padding) {
    return rounded_rect(box.x - padding, box.y - padding, box.x + box.width + padding, box.y + box.height + padding);
}

bool is_framed(const LayoutSettings& settings, const Backdrop& backdrop) {
    return settings.tooltip || backdrop.color.has_value();
}

Framing frame_text(const FontSystem& fonts, const LayoutSettings& settings, const LineBlock& lines, Origin origin) {
    const double s = settings.size, p = s / 12, n = static_cast<double>(lines.count);
    if (settings.tooltip) {
        // The text moves in by 4p so that the frame's outer edge falls on the origin.
        const float x = origin.x + static_cast<float>(4 * p), y = origin.y + static_cast<float>(4 * p);
        // Three lines have their tops at 0, 12p and 22p, and the last cell is 8p high, ending at
        // 30p = 10p n. A single line has no extra 2p, hence 8p.
        return {{x, y, lines.width, lines.count == 1 ? 8 * p : 10 * p * n}, x, y};
    }
    // A line's cell runs from 7p above its baseline to p below it.
    const double top = origin.y + static_cast<double>(fonts.first_baseline(settings.size, settings.family_line)) - 7 * p;
    // At size 12 with spacing -1, three lines take 2 * 11 + 8 = 30.
    const double height = (n - 1) * (s + static_cast<double>(settings.line_spacing)) + 8 * p;
    return {{origin.x, top, lines.width, height}, origin.x, origin.y};
}

bool draw_frame(TextRenderer& renderer, const LayoutSettings& settings, const Backdrop& backdrop, const TextBox& box,
                const ImageRect& clip) {
    if (settings.tooltip) return draw_tooltip_frame(renderer, box, settings.size / 12.0, clip);
    return renderer.fill_rect(background_rect(box, backdrop.padding), packed_argb(*backdrop.color));
}

ImageRect frame_extent(const LayoutSettings& settings, const Backdrop& backdrop, const TextBox& box) {
    if (settings.tooltip) return tooltip_extent(box, settings.size / 12.0);
    return background_rect(box, backdrop.padding);
}

}  // namespace runekit
