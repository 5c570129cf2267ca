// What is drawn under a text: the item tooltip's frame, or a plain background rectangle.
#pragma once

#include <cstdint>

#include "render/render.hpp"

namespace runekit {

// Where a text's lines lie, in image pixels: the block's left edge and width, its first line's cell top
// and the height down to its last line's cell bottom.
struct TextBox {
    double x, y, width, height;
};

// A colour given as 0xAARRGGBB, packed as the renderer takes it.
constexpr std::uint32_t packed_argb(std::uint32_t argb) {
    return (argb >> 16 & 0xFF) | (argb & 0xFF00) | (argb & 0xFF) << 16 | (argb & 0xFF000000u);
}

// The pixels from (x0, y0) to (x1, y1), each edge at its exact position rounded half up.
ImageRect rounded_rect(double x0, double y0, double x1, double y1);

// The tooltip's frame around `box`, with p image pixels to one game pixel: the background 3p beyond the
// box with four 1p strips outside its sides (the corners stay clear), and the 1p border inside it.
// Rows outside `clip` are not handed to the renderer. False when the renderer refused.
bool draw_tooltip_frame(TextRenderer& renderer, const TextBox& box, double p, const ImageRect& clip);
// The frame's outer rectangle, 4p beyond the box on every side.
ImageRect tooltip_extent(const TextBox& box, double p);

// The box widened by `padding` on every side.
ImageRect background_rect(const TextBox& box, double padding);

// Where a measured text goes when it is framed (a tooltip, or a backdrop colour given): the box of its
// lines and the point its layout starts from, for the block's corner (the tooltip's outer corner) at
// `origin`.
struct Framing {
    TextBox box;
    float x, y;
};
bool is_framed(const LayoutSettings& settings, const Backdrop& backdrop);
Framing frame_text(const FontSystem& fonts, const LayoutSettings& settings, const LineBlock& lines, Origin origin);
// The tooltip's frame or the backdrop's rectangle, drawn (within `clip`) or only bounded.
bool draw_frame(TextRenderer& renderer, const LayoutSettings& settings, const Backdrop& backdrop, const TextBox& box,
                const ImageRect& clip);
ImageRect frame_extent(const LayoutSettings& settings, const Backdrop& backdrop, const TextBox& box);

}  // namespace runekit
