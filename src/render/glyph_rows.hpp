// Walking the rows of a placed glyph view inside an image buffer.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "system/system.hpp"

namespace runekit {

// The rows of a view, cut to what lies inside the buffer (whose rows are `width` pixels long), one per
// next(): the first pixel, its coverage, the count, and the room, the number of pixels from the first to
// the buffer's end.
class GlyphRows {
public:
    GlyphRows(const GlyphView& v, std::span<std::uint8_t> pixels, std::uint32_t width)
        : base_(pixels.data()), pixel_count_(pixels.size() / 4), width_(width), width_left_(v.width), rows_left_(v.height),
          stride_(v.stride), first_(static_cast<std::uint64_t>(v.y) * width + static_cast<std::uint64_t>(v.x)),
          next_coverage_(v.pixels) {}

    bool next() {
        if (rows_left_ == 0 || first_ >= pixel_count_) return false;
        --rows_left_;
        room = static_cast<std::size_t>(pixel_count_ - first_);
        count = static_cast<std::size_t>(std::min<std::uint64_t>(width_left_, room));
        pixels = base_ + first_ * 4;
        coverage = next_coverage_;
        first_ += width_;
        next_coverage_ += stride_;
        return true;
    }

    std::uint8_t* pixels = nullptr;
    const std::uint8_t* coverage = nullptr;
    std::size_t count = 0, room = 0;

private:
    std::uint8_t* base_;
    std::uint64_t pixel_count_;
    std::uint32_t width_, width_left_, rows_left_;
    std::size_t stride_;
    std::uint64_t first_;
    const std::uint8_t* next_coverage_;
};

// Calls write(first pixel, coverage, count, room) for each row of GlyphRows.
template <class Write>
void for_each_row(const GlyphView& v, std::span<std::uint8_t> pixels, std::uint32_t width, Write&& write) {
    for (GlyphRows rows(v, pixels, width); rows.next();) write(rows.pixels, rows.coverage, rows.count, rows.room);
}

}  // namespace runekit
