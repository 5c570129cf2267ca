#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include "system/face.hpp"

namespace runekit::detail {
namespace {

// Pixels further than this from the pen or the baseline are never covered. It keeps every bitmap row
// shorter than INT_MAX bytes (FreeType's pitch) and every box coordinate a 32-bit integer.
constexpr std::int64_t PLANE = (std::int64_t{1} << 30) - 1;

// The plane is cut into tiles of TILE pixels, one centred on the pen, and each tile is rendered on its
// own from the part of the outline inside it, in coordinates FreeType can hold. What a tile draws depends
// on the outline and the tile alone, so every window sees the same pixels; an outline lying within
// TILE / 2 of the pen (any glyph below some 2,000 px) is never cut.
constexpr std::int64_t TILE = 4096;

// Halvings of a conic that crosses a tile edge; enough to bring a curve at the largest float size down
// to tile size.
constexpr int MAX_SPLITS = 100;

constexpr double ONE = 64.0;  // a pixel in 26.6 units

struct Box {
    std::int64_t x0, y0, x1, y1;
    bool empty() const { return x0 >= x1 || y0 >= y1; }
};

Box intersect(const Box& a, const Box& b) {
    return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

std::int64_t to_pixel(double v) {
    return static_cast<std::int64_t>(std::clamp(v, -static_cast<double>(PLANE), static_cast<double>(PLANE)));
}

// Every thread renders with a library of its own: FreeType does not promise that one serves two threads.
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

// One tile's share of an outline in FreeType's form, relative to a pixel origin. Whatever lies outside
// the tile is pressed onto its edges: that keeps the winding of every point inside, which is all the
// pixels inside depend on.
class TileOutline {
public:
    TileOutline(const Box& tile, std::int64_t origin_x, std::int64_t origin_y)
        : x0_(tile.x0 * ONE), y0_(tile.y0 * ONE), x1_(tile.x1 * ONE), y1_(tile.y1 * ONE),
          origin_x_(origin_x * ONE), origin_y_(origin_y * ONE) {
        scratch_.points.clear();
        scratch_.tags.clear();
        scratch_.contours.clear();
    }

    void add(const OutlineCommand& command) {
        switch (command.kind) {
            case OutlineCommand::Move: move_to(command.to); break;
            case OutlineCommand::Line: line_to(command.to); break;
            case OutlineCommand::Conic: conic_to(command.control, command.to, 0); break;
        }
    }

    // Renders into `target`, whose bottom-left pixel is the origin.
    void render(FT_Library library, FT_Bitmap& target) {
        close_contour();
        auto& s = scratch_;
        if (s.points.empty() || s.points.size() > SHRT_MAX || s.contours.size() > SHRT_MAX) return;
        FT_Outline outline{};
        outline.n_contours = static_cast<short>(s.contours.size());
        outline.n_points = static_cast<short>(s.points.size());
        outline.points = s.points.data();
        outline.tags = s.tags.data();
        outline.contours = s.contours.data();
        outline.flags = FT_OUTLINE_NONE;
        FT_Raster_Params params{};
        params.target = &target;
        params.flags = FT_RASTER_FLAG_AA;
        FT_Outline_Render(library, &outline, &params);
    }

private:
    struct Scratch {
        std::vector<FT_Vector> points;
        std::vector<char> tags;
        std::vector<short> contours;
    };

    void move_to(OutlinePoint p) {
        close_contour();
        contour_start_ = scratch_.points.size();
        push(p, FT_CURVE_TAG_ON);
        pen_ = p;
    }

    void line_to(OutlinePoint p) {
        const OutlinePoint a = pen_;
        // Cut where the segment crosses a tile edge, each crossing computed from the whole segment.
        struct Cut {
            double t;
            OutlinePoint at;
        } cuts[4];
        int n = 0;
        auto cross = [](double from, double to, double edge) { return (from < edge && edge < to) || (to < edge && edge < from); };
        for (double x : {x0_, x1_}) {
            if (!cross(a.x, p.x, x)) continue;
            const double t = (x - a.x) / (p.x - a.x);
            cuts[n++] = {t, {x, round_to_whole(a.y + t * (p.y - a.y))}};
        }
        for (double y : {y0_, y1_}) {
            if (!cross(a.y, p.y, y)) continue;
            const double t = (y - a.y) / (p.y - a.y);
            cuts[n++] = {t, {round_to_whole(a.x + t * (p.x - a.x)), y}};
        }
        for (int i = 1; i < n; ++i)
            for (int j = i; j > 0 && cuts[j].t < cuts[j - 1].t; --j) std::swap(cuts[j], cuts[j - 1]);
        for (int i = 0; i < n; ++i) push_line(cuts[i].at);
        push_line(p);
        pen_ = p;
    }

    void conic_to(OutlinePoint control, OutlinePoint p, int splits) {
        const OutlinePoint a = pen_;
        const double left = std::min({a.x, control.x, p.x}), right = std::max({a.x, control.x, p.x});
        const double bottom = std::min({a.y, control.y, p.y}), top = std::max({a.y, control.y, p.y});
        if (left >= x0_ && right <= x1_ && bottom >= y0_ && top <= y1_) {
            push(control, FT_CURVE_TAG_CONIC);
            push(p, FT_CURVE_TAG_ON);
            pen_ = p;
            return;
        }
        // A curve outside the tile only adds winding, which its chord adds as well.
        if (right <= x0_ || left >= x1_ || top <= y0_ || bottom >= y1_ || splits == MAX_SPLITS) {
            line_to(p);
            return;
        }
        const OutlinePoint c1{(a.x + control.x) / 2, (a.y + control.y) / 2};
        const OutlinePoint c2{(control.x + p.x) / 2, (control.y + p.y) / 2};
        const OutlinePoint mid{(c1.x + c2.x) / 2, (c1.y + c2.y) / 2};
        conic_to(c1, mid, splits + 1);
        conic_to(c2, p, splits + 1);
    }

    FT_Vector pressed(OutlinePoint p) const {
        return {static_cast<FT_Pos>(round_to_whole(std::clamp(p.x, x0_, x1_)) - origin_x_),
                static_cast<FT_Pos>(round_to_whole(std::clamp(p.y, y0_, y1_)) - origin_y_)};
    }

    void push(OutlinePoint p, char tag) {
        scratch_.points.push_back(pressed(p));
        scratch_.tags.push_back(tag);
    }

    // Joins straight runs along one vertical or horizontal line (as pressing makes them along the tile
    // edges): FreeType's cell sums are linear in such runs, so the pixels stay the same.
    void push_line(OutlinePoint p) {
        auto& pts = scratch_.points;
        auto& tags = scratch_.tags;
        const FT_Vector v = pressed(p);
        const std::size_t n = pts.size();
        if (n > contour_start_) {
            const FT_Vector last = pts[n - 1];
            if (v.x == last.x && v.y == last.y) return;
            if (n - contour_start_ >= 2 && tags[n - 1] == FT_CURVE_TAG_ON && tags[n - 2] == FT_CURVE_TAG_ON) {
                const FT_Vector before = pts[n - 2];
                if ((before.x == last.x && last.x == v.x) || (before.y == last.y && last.y == v.y)) {
                    pts[n - 1] = v;
                    return;
                }
            }
        }
        pts.push_back(v);
        tags.push_back(FT_CURVE_TAG_ON);
    }

    void close_contour() {
        const std::size_t n = scratch_.points.size();
        if (n > contour_start_) scratch_.contours.push_back(static_cast<short>(n - 1));
        contour_start_ = n;
    }

    double x0_, y0_, x1_, y1_;  // the tile, in 26.6 units
    double origin_x_, origin_y_;
    OutlinePoint pen_{0, 0};  // where the outline is, before pressing
    std::size_t contour_start_ = 0;
    static thread_local Scratch scratch_;
};

thread_local TileOutline::Scratch TileOutline::scratch_;

}  // namespace

namespace {

Box box_of(const std::vector<OutlineCommand>& outline) {
    double left = std::numeric_limits<double>::infinity(), bottom = left, right = -left, top = -left;
    auto extend = [&](const OutlinePoint& p) {
        left = std::min(left, p.x);
        right = std::max(right, p.x);
        bottom = std::min(bottom, p.y);
        top = std::max(top, p.y);
    };
    for (const OutlineCommand& c : outline) {
        extend(c.to);
        if (c.kind == OutlineCommand::Conic) extend(c.control);
    }
    return {to_pixel(std::floor(left / ONE)), to_pixel(std::floor(bottom / ONE)), to_pixel(std::ceil(right / ONE)),
            to_pixel(std::ceil(top / ONE))};
}

}  // namespace

bool outline_box(const std::vector<OutlineCommand>& outline, PixelWindow& out) {
    if (outline.empty()) return false;
    const Box box = box_of(outline);
    if (box.empty()) return false;
    out = {box.x0, box.y0, box.x1, box.y1};
    return true;
}

void rasterize_outline(const std::vector<OutlineCommand>& outline, const PixelWindow* window, GlyphBitmap& out) {
    if (outline.empty()) return;
    Box box = box_of(outline);
    if (window) box = intersect(box, {window->x0, window->y0, window->x1, window->y1});
    if (box.empty()) return;

    const auto width = static_cast<std::size_t>(box.x1 - box.x0);
    const auto height = static_cast<std::size_t>(box.y1 - box.y0);
    out.coverage.assign(width * height, 0);
    out.width = static_cast<std::uint32_t>(width);
    out.height = static_cast<std::uint32_t>(height);
    out.xmin = static_cast<std::int32_t>(box.x0);
    out.ymin = static_cast<std::int32_t>(box.y0);

    const FT_Library library = render_library();
    if (!library) return;
    constexpr std::int64_t HALF = TILE / 2;
    for (std::int64_t ty = floor_div(box.y0 + HALF, TILE); ty <= floor_div(box.y1 - 1 + HALF, TILE); ++ty) {
        for (std::int64_t tx = floor_div(box.x0 + HALF, TILE); tx <= floor_div(box.x1 - 1 + HALF, TILE); ++tx) {
            const Box tile{tx * TILE - HALF, ty * TILE - HALF, tx * TILE + HALF, ty * TILE + HALF};
            const Box part = intersect(box, tile);
            TileOutline clipped(tile, part.x0, part.y0);
            for (const OutlineCommand& c : outline) clipped.add(c);
            FT_Bitmap target{};
            target.rows = static_cast<unsigned>(part.y1 - part.y0);
            target.width = static_cast<unsigned>(part.x1 - part.x0);
            target.pitch = static_cast<int>(width);  // rows top first, as the coverage is
            target.buffer = out.coverage.data() + static_cast<std::size_t>(box.y1 - part.y1) * width +
                            static_cast<std::size_t>(part.x0 - box.x0);
            target.pixel_mode = FT_PIXEL_MODE_GRAY;
            target.num_grays = 256;
            clipped.render(library, target);
        }
    }
}

}  // namespace runekit::detail
