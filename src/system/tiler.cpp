#include <algorithm>
#include <cstdint>

#include "system/raster.hpp"

#include FT_OUTLINE_H

namespace runekit::detail {
namespace {

// Each tile is rendered on its own from the part of the outline inside it, in coordinates FreeType can
// hold. What a tile draws depends on the outline and the tile alone, so every window sees the same pixels.

// Halvings of a conic that crosses a tile edge; enough to bring a curve at the largest float size down
// to tile size.
constexpr int MAX_SPLITS = 100;

GlyphRect intersect(const GlyphRect& a, const GlyphRect& b) {
    return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// One tile's share of an outline in FreeType's form, relative to a pixel origin. Whatever lies outside
// the tile is pressed onto its edges: that keeps the winding of every point inside, which is all the
// pixels inside depend on.
class TileOutline {
public:
    TileOutline(const GlyphRect& tile, std::int64_t origin_x, std::int64_t origin_y)
        : x0_(tile.x0 * ONE), y0_(tile.y0 * ONE), x1_(tile.x1 * ONE), y1_(tile.y1 * ONE),
          origin_x_(origin_x * ONE), origin_y_(origin_y * ONE) {
        scratch_.clear();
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
        scratch_.render(library, target);
    }

private:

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
    static thread_local FreeTypeOutline scratch_;
};

thread_local FreeTypeOutline TileOutline::scratch_;

}  // namespace

void rasterize_tiled(FT_Library library, const std::vector<OutlineCommand>& outline, const GlyphRect& box,
                     FT_Bitmap& target) {
    constexpr std::int64_t HALF = TILE / 2;
    for (std::int64_t ty = floor_div(box.y0 + HALF, TILE); ty <= floor_div(box.y1 - 1 + HALF, TILE); ++ty) {
        for (std::int64_t tx = floor_div(box.x0 + HALF, TILE); tx <= floor_div(box.x1 - 1 + HALF, TILE); ++tx) {
            const GlyphRect tile{tx * TILE - HALF, ty * TILE - HALF, tx * TILE + HALF, ty * TILE + HALF};
            const GlyphRect part = intersect(box, tile);
            TileOutline clipped(tile, part.x0, part.y0);
            for (const OutlineCommand& c : outline) clipped.add(c);
            FT_Bitmap piece = target;  // rows top first, as the coverage is
            piece.rows = static_cast<unsigned>(part.y1 - part.y0);
            piece.width = static_cast<unsigned>(part.x1 - part.x0);
            piece.buffer = target.buffer + static_cast<std::size_t>(box.y1 - part.y1) * target.pitch +
                           static_cast<std::size_t>(part.x0 - box.x0);
            clipped.render(library, piece);
        }
    }
}

}  // namespace runekit::detail
