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
    if (std::isnan(v)) return 0;
    return static_cast<std::int64_t>(std::clamp(std::floor(v + 0.5), -FAR, FAR));
}

// Row k of n of the border's gradient: each channel floor(top + (bottom - top) (k + 1/2) / n + 1/2),
// in integers so that halves round exactly (the sum is positive, so division floors).
std::uint32_t gradient_row(std::int64_t k, std::int64_t n) {
    std::uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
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
    // A huge frame has far more gradient rows than the image; only those inside it are visited.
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

ImageRect tooltip_extent(const TextBox& box, double p) {
    return rounded_rect(box.x - 4 * p, box.y - 4 * p, box.x + box.width + 4 * p, box.y + box.height + 4 * p);
}

ImageRect background_rect(const TextBox& box, double padding) {
    return rounded_rect(box.x - padding, box.y - padding, box.x + box.width + padding, box.y + box.height + padding);
}

}  // namespace runekit
