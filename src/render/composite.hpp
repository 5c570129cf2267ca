// Source-over compositing of glyph coverage into straight-alpha RGBA rows.
#pragma once

#include <cstddef>
#include <cstdint>

namespace runekit {

// Composites `count` pixels of one colour (red | green << 8 | blue << 16 | alpha << 24) with the given
// coverage bytes over `pixels` (RGBA, straight alpha), in integer arithmetic: a pixel is touched when
// coverage * alpha reaches 255, channel quotients above 255 are clamped to 255. `room` (at least `count`)
// is how many pixels from `pixels` on may be read and written back unchanged.
void composite_row(std::uint8_t* pixels, const std::uint8_t* coverage, std::size_t count, std::size_t room,
                   std::uint32_t color);

}  // namespace runekit
