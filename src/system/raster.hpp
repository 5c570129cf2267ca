// Inside the rasteriser: what the whole-outline path and the tiler share.
#pragma once

#include <cstdint>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "system/face.hpp"

namespace runekit::detail {

constexpr double ONE = 64.0;  // a pixel in 26.6 units

// The plane is cut into tiles of TILE pixels, one centred on the pen. An outline lying within TILE / 2 of
// the pen (any glyph below some 2,000 px) fits FreeType's coordinates as it is and is rasterised in one
// piece; only larger ones are cut into tiles.
constexpr std::int64_t TILE = 4096;

// An outline in FreeType's own form, built point by point.
struct FreeTypeOutline {
    std::vector<FT_Vector> points;
    std::vector<char> tags;
    std::vector<short> contours;  // the last point of each

    void clear() {
        points.clear();
        tags.clear();
        contours.clear();
    }
    // Renders anti-aliased into `target`; nothing when empty or past FreeType's point and contour counts.
    void render(FT_Library library, FT_Bitmap& target);
};

// Every thread renders with a library of its own: FreeType does not promise that one serves two threads.
FT_Library render_library();

// Renders the outline's pixels inside `box` into `target` (as wide and as tall as `box`, top row first)
// tile by tile, so that an outline of any size keeps to FreeType's coordinates.
void rasterize_tiled(FT_Library library, const std::vector<OutlineCommand>& outline, const GlyphRect& box,
                     FT_Bitmap& target);

}  // namespace runekit::detail
