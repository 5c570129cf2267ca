// Source-over compositing of glyph coverage into straight-alpha RGBA rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "system/system.hpp"

namespace runekit {

// Composites a glyph view in one colour (red | green << 8 | blue << 16 | alpha << 24) over the image
// `pixels` (RGBA, straight alpha, rows `width` pixels long), where it lies inside the buffer, in integer
// arithmetic: a pixel is touched when coverage * alpha reaches 255, and channel quotients above 255 are
// clamped to 255.
void composite_glyph(std::span<std::uint8_t> pixels, std::uint32_t width, const GlyphView& view, std::uint32_t color);

// The ways this build can composite, the portable one first and the one composite_glyph takes last; each
// gives the same bytes, which the tests hold them to.
enum class Compositor { Portable, Sse2, Neon };
std::span<const Compositor> compositors();
void composite_glyph(std::span<std::uint8_t> pixels, std::uint32_t width, const GlyphView& view, std::uint32_t color,
                     Compositor with);

}  // namespace runekit
