// Walking the rows of a placed glyph view inside an image buffer.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "system/system.hpp"

namespace runekit {

// Calls write(first pixel, coverage, count, room) for each row of the view, cut to what lies inside the
// buffer (whose rows are `width` pixels long); `room` is the number of pixels from the first to the
// buffer's end.
template <class Write>
void for_each_row(const GlyphView& v, std::span<std::uint8_t> pixels, std::uint32_t width, Write&& write) {
    const std::uint64_t pixel_count = pixels.size() / 4;
    for (std::uint32_t r = 0; r < v.height; ++r) {
        const std::uint64_t first = static_cast<std::uint64_t>(v.y + r) * width + static_cast<std::uint64_t>(v.x);
        if (first >= pixel_count) return;
        const std::uint64_t count = std::min<std::uint64_t>(v.width, pixel_count - first);
        write(pixels.data() + first * 4, v.pixels + r * v.stride, static_cast<std::size_t>(count),
              static_cast<std::size_t>(pixel_count - first));
    }
}

}  // namespace runekit
