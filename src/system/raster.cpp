/*
 * Turns a glyph outline, given in 26.6 units with y up, into an 8-bit coverage bitmap. The
 * outline's box, rounded outwards to whole pixels and cut by the optional window, fixes the
 * bitmap's size and origin, and zeroed coverage is wrapped in an FT_Bitmap. An outline near the
 * pen is then shifted to the bitmap's origin and rendered in one call; a larger one goes to the
 * tiler. The FreeType library handle and the scratch outline are kept per thread, so rendering
 * takes no lock.
 */
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>

#include "system/raster.hpp"

#include FT_OUTLINE_H

namespace runekit::detail {
namespace {

// Pixels further than this from the pen or the baseline are never covered. It keeps every bitmap row
// shorter than INT_MAX bytes (FreeType's pitch) and every box coordinate a 32-bit integer.
constexpr std::int64_t PLANE = (std::int64_t{1} << 30) - 1;

// The clamp comes before the cast because an infinite or huge double has no 64-bit integer value.
// Two opposite limits lie 2 * (2^30 - 1) = 2147483646 apart, one less than INT_MAX.
std::int64_t clamp_to_plane(double v) {
    return static_cast<std::int64_t>(std::clamp(v, -static_cast<double>(PLANE), static_cast<double>(PLANE)));
}

// Control points count too: a conic stays inside the hull of its three points, so the box may be
// loose but never cuts the curve. Floor and ceil make it half-open: x from -10 to 130 units gives
// columns -1 to 3.
GlyphRect box_of(const std::vector<OutlineCommand>& outline, GlyphReach* reach = nullptr) {
    double left = std::numeric_limits<double>::infinity(), bottom = left, right = -left, top = -left;
    OutlinePoint at_left{}, at_right{}, at_bottom{}, at_top{};
    auto extend = [&](const OutlinePoint& p) {
        if (p.x < left) left = p.x, at_left = p;
        if (p.x > right) right = p.x, at_right = p;
        if (p.y < bottom) bottom = p.y, at_bottom = p;
        if (p.y > top) top = p.y, at_top = p;
    };
    for (const OutlineCommand& c : outline) {
        extend(c.to);
        if (c.kind == OutlineCommand::Conic) extend(c.control);
    }
    auto pixel = [](double v) { return clamp_to_plane(std::floor(v / ONE)); };
    if (reach) *reach = {pixel(at_left.y), pixel(at_right.y), pixel(at_bottom.x), pixel(at_top.x)};
    return {pixel(left), pixel(bottom), clamp_to_plane(std::ceil(right / ONE)), clamp_to_plane(std::ceil(top / ONE))};
}

bool fits_one_tile(const GlyphRect& whole) {
    constexpr std::int64_t HALF = TILE / 2;
    return whole.x0 >= -HALF && whole.y0 >= -HALF && whole.x1 <= HALF && whole.y1 <= HALF;
}

// Renders an outline that fits one tile straight into `target`, whose bottom-left pixel is glyph pixel
// (origin_x, origin_y); FreeType clips what lies outside the target.
void render_whole(FT_Library library, const std::vector<OutlineCommand>& outline, std::int64_t origin_x,
                  std::int64_t origin_y, FT_Bitmap& target) {
    thread_local FreeTypeOutline s;  // reused, so a glyph costs no allocation here
    s.clear();
    const double dx = static_cast<double>(origin_x) * ONE, dy = static_cast<double>(origin_y) * ONE;
    auto push = [&](const OutlinePoint& p, char tag) {
        s.points.push_back({static_cast<FT_Pos>(p.x - dx), static_cast<FT_Pos>(p.y - dy)});
        s.tags.push_back(tag);
    };
    for (const OutlineCommand& c : outline) {
        // A Move closes the contour before it by recording the index of its last point: with four
        // points stored, it records 3. The final contour has no Move after it, so it is closed
        // after the loop.
        if (c.kind == OutlineCommand::Move && !s.points.empty())
            s.contours.push_back(static_cast<short>(s.points.size() - 1));
        if (c.kind == OutlineCommand::Conic) push(c.control, FT_CURVE_TAG_CONIC);
        push(c.to, FT_CURVE_TAG_ON);
    }
    if (!s.points.empty()) s.contours.push_back(static_cast<short>(s.points.size() - 1));
    s.render(library, target);
}

}  // namespace

void FreeTypeOutline::render(FT_Library library, FT_Bitmap& target) {
    // Returning here leaves the target as it was, and keeps the casts to short below in range.
    if (points.empty() || points.size() > SHRT_MAX || contours.size() > SHRT_MAX) return;
    FT_Outline outline{};
    outline.n_contours = static_cast<short>(contours.size());
    outline.n_points = static_cast<short>(points.size());
    outline.points = points.data();
    outline.tags = tags.data();
    outline.contours = contours.data();
    outline.flags = FT_OUTLINE_NONE;
    FT_Raster_Params params{};
    params.target = &target;
    params.flags = FT_RASTER_FLAG_AA;
    FT_Outline_Render(library, &outline, &params);
}

// Initialisation is tried once per thread, so after a failure that thread keeps getting null. The
// handle is released when the thread ends; callers must not free it.
FT_Library render_library() {
    struct Library {
        FT_Library handle = nullptr;
        Library() {
            if (FT_Init_FreeType(&handle) != 0) handle = nullptr;
        }
        ~Library() {
            if (handle) FT_Done_FreeType(handle);
        }
    };
    thread_local Library library;
    return library.handle;
}

bool outline_box(const std::vector<OutlineCommand>& outline, GlyphRect& out, GlyphReach* reach) {
    if (outline.empty()) return false;
    out = box_of(outline, reach);
    return !out.empty();
}

void rasterize_outline(const std::vector<OutlineCommand>& outline, const GlyphRect* window, GlyphBitmap& out) {
    if (outline.empty()) return;
    const GlyphRect whole = box_of(outline);
    GlyphRect box = whole;
    if (window) {
        box = {std::max(box.x0, window->x0), std::max(box.y0, window->y0), std::min(box.x1, window->x1),
               std::min(box.y1, window->y1)};
    }
    // This must precede the size computation: a window that misses the box gives a negative
    // extent, which would turn into a huge size_t.
    if (box.empty()) return;

    const auto width = static_cast<std::size_t>(box.x1 - box.x0);
    const auto height = static_cast<std::size_t>(box.y1 - box.y0);
    out.coverage.assign(width * height, 0);
    out.width = static_cast<std::uint32_t>(width);
    out.height = static_cast<std::uint32_t>(height);
    out.xmin = static_cast<std::int32_t>(box.x0);
    out.ymin = static_cast<std::int32_t>(box.y0);

    const FT_Library library = render_library();
    // Without a library the bitmap keeps its full size and position but stays blank.
    if (!library) return;
    FT_Bitmap target{};
    target.rows = static_cast<unsigned>(height);
    target.width = static_cast<unsigned>(width);
    target.pitch = static_cast<int>(width);  // rows top first, as the coverage is
    target.buffer = out.coverage.data();
    target.pixel_mode = FT_PIXEL_MODE_GRAY;
    target.num_grays = 256;
    // The whole box decides, not the cut one, since render_whole passes on every point, including
    // those outside the window.
    if (fits_one_tile(whole)) {
        render_whole(library, outline, box.x0, box.y0, target);
    } else {
        rasterize_tiled(library, outline, box, target);
    }
}

}  // namespace runekit::detail
