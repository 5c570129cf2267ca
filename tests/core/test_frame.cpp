#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "render/frame.hpp"

namespace runekit {
namespace {

const FontSystem& fonts() {
    static const std::unique_ptr<FontSystem> f = FontSystem::legacy();
    return *f;
}

using Pixel = std::array<std::uint8_t, 4>;

struct Canvas {
    std::uint32_t width, height;
    std::vector<std::uint8_t> pixels;
    Canvas(std::uint32_t w, std::uint32_t h) : width(w), height(h), pixels(std::size_t{w} * h * 4) {}
    Pixel at(std::uint32_t x, std::uint32_t y) const {
        const std::size_t i = (std::size_t{y} * width + x) * 4;
        return {pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
    }
};

// One pixel with the given 0xAARRGGBB colours composited in order over a clear one.
Pixel layered(const std::vector<std::uint32_t>& colors) {
    Canvas one(1, 1);
    SoftwareRenderer r(fonts(), one.pixels, 1, 1);
    for (std::uint32_t c : colors) r.fill_rect({0, 0, 1, 1}, packed_argb(c));
    return one.at(0, 0);
}

std::int64_t half_up(double v) { return static_cast<std::int64_t>(std::floor(v + 0.5)); }

// The colour the frame should give each pixel, from the geometry as the game has it: background 3p out
// from the box, strips 1p beyond that on each side, the border 1p inside the background.
std::vector<std::uint32_t> expected_layers(const TextBox& box, double p, std::int64_t x, std::int64_t y) {
    const std::int64_t l = half_up(box.x - 3 * p), t = half_up(box.y - 3 * p);
    const std::int64_t r = half_up(box.x + box.width + 3 * p), b = half_up(box.y + box.height + 3 * p);
    const std::int64_t l1 = half_up(box.x - 2 * p), t1 = half_up(box.y - 2 * p);
    const std::int64_t r1 = half_up(box.x + box.width + 2 * p), b1 = half_up(box.y + box.height + 2 * p);
    const std::int64_t lo = half_up(box.x - 4 * p), to = half_up(box.y - 4 * p);
    const std::int64_t ro = half_up(box.x + box.width + 4 * p), bo = half_up(box.y + box.height + 4 * p);
    auto in = [](std::int64_t v, std::int64_t a, std::int64_t z) { return a <= v && v < z; };
    std::vector<std::uint32_t> out;
    const bool inside = in(x, l, r) && in(y, t, b);
    if (inside || (in(x, l, r) && (in(y, to, t) || in(y, b, bo))) || (in(y, t, b) && (in(x, lo, l) || in(x, r, ro))))
        out.push_back(0xF0100010u);
    if (!inside) return out;
    if (y < t1) {
        out.push_back(0x505000FFu);
    } else if (y >= b1) {
        out.push_back(0x5028007Fu);
    } else if (x < l1 || x >= r1) {
        const double n = static_cast<double>(b1 - t1), k = static_cast<double>(y - t1);
        std::uint32_t c = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            const double top = 0x505000FFu >> shift & 0xFF, bottom = 0x5028007Fu >> shift & 0xFF;
            c |= static_cast<std::uint32_t>(std::floor(top + (bottom - top) * (k + 0.5) / n + 0.5)) << shift;
        }
        out.push_back(c);
    }
    return out;
}

struct FrameCase {
    double p;
    TextBox box;
};

class TooltipFrame : public testing::TestWithParam<FrameCase> {};

TEST_P(TooltipFrame, EveryPixelAsTheGeometrySays) {
    const auto [p, box] = GetParam();
    const ImageRect outer = tooltip_extent(box, p);
    ASSERT_EQ(outer.x0, 0);
    ASSERT_EQ(outer.y0, 0);
    Canvas c(static_cast<std::uint32_t>(outer.x1) + 2, static_cast<std::uint32_t>(outer.y1) + 2);
    SoftwareRenderer r(fonts(), c.pixels, c.width, c.height);
    ASSERT_TRUE(draw_tooltip_frame(r, box, p, {0, 0, c.width, c.height}));
    for (std::uint32_t y = 0; y < c.height; ++y)
        for (std::uint32_t x = 0; x < c.width; ++x)
            ASSERT_EQ(c.at(x, y), layered(expected_layers(box, p, x, y))) << "at " << x << ", " << y;
}

// p = 1, 2, 3 with one and several lines, and a fractional p whose edges round half up.
INSTANTIATE_TEST_SUITE_P(Sizes, TooltipFrame,
                         testing::Values(FrameCase{1, {4, 4, 11, 8}}, FrameCase{2, {8, 8, 30, 16}},
                                         FrameCase{3, {12, 12, 25, 90}}, FrameCase{1.5, {6, 6, 9.5, 12}},
                                         FrameCase{1.25, {5, 5, 3.75, 10}}),
                         [](const testing::TestParamInfo<FrameCase>& info) { return "case" + std::to_string(info.index); });

TEST(TooltipFrame, CornersClearAndBorderColoursAtTwoGamePixels) {
    // Spot values an eye can check against the game: a 2p frame around a 20 x 16 box.
    const TextBox box{8, 8, 20, 16};
    Canvas c(36, 32);
    SoftwareRenderer r(fonts(), c.pixels, c.width, c.height);
    ASSERT_TRUE(draw_tooltip_frame(r, box, 2, {0, 0, 36, 32}));
    for (auto [x, y] : {std::pair{0u, 0u}, {1u, 1u}, {35u, 0u}, {0u, 31u}, {34u, 30u}, {35u, 31u}})
        EXPECT_EQ(c.at(x, y), (Pixel{0, 0, 0, 0})) << x << ", " << y;
    EXPECT_EQ(c.at(2, 0), (Pixel{0x10, 0, 0x10, 0xF0}));   // top strip
    EXPECT_EQ(c.at(0, 2), (Pixel{0x10, 0, 0x10, 0xF0}));   // left strip
    EXPECT_EQ(c.at(16, 16), (Pixel{0x10, 0, 0x10, 0xF0}));  // inside
    EXPECT_EQ(c.at(16, 2), layered({0xF0100010u, 0x505000FFu}));
    EXPECT_EQ(c.at(16, 29), layered({0xF0100010u, 0x5028007Fu}));
    // The side columns run 24 rows: the first a little below the top colour, the last a little above the bottom.
    EXPECT_EQ(c.at(2, 4), layered({0xF0100010u, 0x504F00FCu}));
    EXPECT_EQ(c.at(33, 27), layered({0xF0100010u, 0x50290082u}));
    EXPECT_EQ(c.at(4, 16), (Pixel{0x10, 0, 0x10, 0xF0}));  // just inside the border
}

TEST(TooltipFrame, HugeFrameVisitsOnlyTheImage) {
    // The image holds the top 8 of the left column's 2^42 rows, all still the top colour.
    const double p = 0x1p40;
    Canvas c(8, 8);
    SoftwareRenderer r(fonts(), c.pixels, 8, 8);
    ASSERT_TRUE(draw_tooltip_frame(r, {3 * p, 2 * p, 1, 1}, p, {0, 0, 8, 8}));
    EXPECT_EQ(c.at(0, 0), layered({0xF0100010u, 0x505000FFu}));
    EXPECT_EQ(c.at(7, 7), layered({0xF0100010u, 0x505000FFu}));
    // An image with no columns and 2^32 - 1 rows: no row is visited.
    SoftwareRenderer none(fonts(), {}, 0, 0xFFFFFFFFu);
    EXPECT_TRUE(draw_tooltip_frame(none, {4, 4, 8, 1e12}, 1, {0, 0, 0, 0xFFFFFFFF}));
}

TEST(Background, BoxWidenedByPaddingEdgesHalfUp) {
    const ImageRect r = background_rect({10, 2.5, 20, 8}, 1.5);
    EXPECT_EQ(r.x0, 9);   // 8.5
    EXPECT_EQ(r.y0, 1);   // 1.0
    EXPECT_EQ(r.x1, 32);  // 31.5
    EXPECT_EQ(r.y1, 12);  // 12.0
    const ImageRect neg = rounded_rect(-0.5, -1.5, -2.5, 0.49);
    EXPECT_EQ(neg.x0, 0);
    EXPECT_EQ(neg.y0, -1);
    EXPECT_EQ(neg.x1, -2);
    EXPECT_EQ(neg.y1, 0);
}

}  // namespace
}  // namespace runekit
