/*
 * Computes the colours that spread over a run of text units: a blend across evenly spaced stops, a
 * walk around the hue circle, or one colour taken at a point along the stops. Each function is
 * pure and stateless, so a caller asks once per unit, passing the unit's index and the total. The
 * two stop-based functions first pass through oriented, which turns a negative phase into reversed
 * stops with a phase of zero or more. They then find the two neighbouring stops and blend them
 * with mix. Named stop lists come from a constant table.
 */
#include "text/minimessage_colors.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace runekit::minimessage {

namespace {

// a + t * (b - a), rounded to the nearest channel value, each step in single precision.
std::uint8_t mix(std::uint8_t a, std::uint8_t b, float t) {
    const float v = static_cast<float>(a) + t * static_cast<float>(b - a);
    // Adding 0.5 before floor rounds halves up: 0 to 255 at t = 0.5 gives 127.5, stored as 128.
    // The clamp keeps the narrowing cast in range.
    return static_cast<std::uint8_t>(std::clamp(std::floor(static_cast<double>(v) + 0.5), 0.0, 255.0));
}

Rgb mix(const Rgb& a, const Rgb& b, float t) { return {mix(a.r, b.r, t), mix(a.g, b.g, t), mix(a.b, b.b, t)}; }

// Truncates where mix rounds, so 0.5 becomes 127 here, not 128.
std::uint8_t channel(float v) { return static_cast<std::uint8_t>(static_cast<int>(v * 255.0f)); }

// A negative phase runs the stops backwards from phase + 1.
Stops oriented(const Stops& stops) {
    // A phase of -0.25 becomes 0.75 over the reversed list. Phases must not be below -1, or the
    // result would still be negative.
    if (stops.phase >= 0) return stops;
    Stops out{std::vector<Rgb>(stops.colors.rbegin(), stops.colors.rend()), stops.phase + 1};
    return out;
}

// Splits 0xRRGGBB by letting each cast drop the higher bits: 0xFF8D00 gives 255, 141, 0.
constexpr Rgb rgb(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
}

struct Flag {
    std::string_view name;
    std::span<const Rgb> stops;
};

constexpr Rgb PRIDE[] = {rgb(0xE50000), rgb(0xFF8D00), rgb(0xFFEE00), rgb(0x028121), rgb(0x004CFF), rgb(0x770088)};
constexpr Rgb PROGRESS[] = {rgb(0xFFFFFF), rgb(0xFFAFC7), rgb(0x73D7EE), rgb(0x613915), rgb(0x000000),
                            rgb(0xE50000), rgb(0xFF8D00), rgb(0xFFEE00), rgb(0x028121), rgb(0x004CFF),
                            rgb(0x770088)};
constexpr Rgb TRANS[] = {rgb(0x5BCFFB), rgb(0xF5ABB9), rgb(0xFFFFFF), rgb(0xF5ABB9), rgb(0x5BCFFB)};
constexpr Rgb BI[] = {rgb(0xD60270), rgb(0x9B4F96), rgb(0x0038A8)};
constexpr Rgb PAN[] = {rgb(0xFF1C8D), rgb(0xFFD700), rgb(0x1AB3FF)};
constexpr Rgb NB[] = {rgb(0xFCF431), rgb(0xFCFCFC), rgb(0x9D59D2), rgb(0x282828)};
constexpr Rgb LESBIAN[] = {rgb(0xD62800), rgb(0xFF9B56), rgb(0xFFFFFF), rgb(0xD462A6), rgb(0xA40062)};
constexpr Rgb ACE[] = {rgb(0x000000), rgb(0xA4A4A4), rgb(0xFFFFFF), rgb(0x810081)};
constexpr Rgb AGENDER[] = {rgb(0x000000), rgb(0xBABABA), rgb(0xFFFFFF), rgb(0xBAF484),
                           rgb(0xFFFFFF), rgb(0xBABABA), rgb(0x000000)};
constexpr Rgb DEMISEXUAL[] = {rgb(0x000000), rgb(0xFFFFFF), rgb(0x6E0071), rgb(0xD3D3D3)};
constexpr Rgb GENDERQUEER[] = {rgb(0xB57FDD), rgb(0xFFFFFF), rgb(0x49821E)};
constexpr Rgb GENDERFLUID[] = {rgb(0xFE76A2), rgb(0xFFFFFF), rgb(0xBF12D7), rgb(0x000000), rgb(0x303CBE)};
constexpr Rgb INTERSEX[] = {rgb(0xFFD800), rgb(0x7902AA), rgb(0xFFD800)};
constexpr Rgb ARO[] = {rgb(0x3BA740), rgb(0xA8D47A), rgb(0xFFFFFF), rgb(0xABABAB), rgb(0x000000)};
constexpr Rgb BAKER[] = {rgb(0xCD66FF), rgb(0xFF6599), rgb(0xFE0000), rgb(0xFE9900), rgb(0xFFFF01),
                         rgb(0x009900), rgb(0x0099CB), rgb(0x350099), rgb(0x990099)};
constexpr Rgb PHILLY[] = {rgb(0x000000), rgb(0x784F17), rgb(0xFE0000), rgb(0xFD8C00),
                          rgb(0xFFE500), rgb(0x119F0B), rgb(0x0644B3), rgb(0xC22EDC)};
constexpr Rgb QUEER[] = {rgb(0x000000), rgb(0x9AD9EA), rgb(0x00A3E8), rgb(0xB5E51D), rgb(0xFFFFFF),
                         rgb(0xFFC90D), rgb(0xFC6667), rgb(0xFEAEC9), rgb(0x000000)};
constexpr Rgb GAY[] = {rgb(0x078E70), rgb(0x26CEAA), rgb(0x98E8C1), rgb(0xFFFFFF),
                       rgb(0x7BADE2), rgb(0x5049CB), rgb(0x3D1A78)};
constexpr Rgb BIGENDER[] = {rgb(0xC479A0), rgb(0xECA6CB), rgb(0xD5C7E8), rgb(0xFFFFFF),
                            rgb(0xD5C7E8), rgb(0x9AC7E8), rgb(0x6C83CF)};
constexpr Rgb DEMIGENDER[] = {rgb(0x7F7F7F), rgb(0xC3C3C3), rgb(0xFBFF74), rgb(0xFFFFFF),
                              rgb(0xFBFF74), rgb(0xC3C3C3), rgb(0x7F7F7F)};
constexpr Rgb FEMBOY[] = {rgb(0xD260A5), rgb(0xE4AFCD), rgb(0xFEFEFE), rgb(0x57CEF8),
                          rgb(0xFEFEFE), rgb(0xE4AFCD), rgb(0xD260A5)};

// Names are matched exactly, in lower case. The spans point at the static arrays above, so they
// stay valid for the whole run.
constexpr Flag FLAGS[] = {
    {"pride", PRIDE}, {"progress", PROGRESS}, {"trans", TRANS}, {"bi", BI}, {"pan", PAN}, {"nb", NB},
    {"lesbian", LESBIAN}, {"ace", ACE}, {"agender", AGENDER}, {"demisexual", DEMISEXUAL},
    {"genderqueer", GENDERQUEER}, {"genderfluid", GENDERFLUID}, {"intersex", INTERSEX}, {"aro", ARO},
    {"baker", BAKER}, {"philly", PHILLY}, {"queer", QUEER}, {"gay", GAY}, {"bigender", BIGENDER},
    {"demigender", DEMIGENDER}, {"femboy", FEMBOY},
};

}  // namespace

Rgb gradient_color(const Stops& given, std::size_t k, std::size_t units) {
    const Stops stops = oriented(given);
    const std::size_t n = stops.colors.size();
    // Dividing by units - 1 puts the last unit exactly on the last stop at phase 0. With 3 stops
    // and 5 units m is 0.5, so unit 1 lies halfway between the first two stops. A single unit
    // would divide by zero, hence the 0.
    const double m = units <= 1 ? 0.0 : static_cast<double>(n - 1) / static_cast<double>(units - 1);
    const double x = static_cast<double>(k) * m + stops.phase * static_cast<double>(n - 1);
    const double lo = std::floor(x);
    // The modulo wraps a shifted gradient: with 3 stops, x = 2.5 blends the last stop into the
    // first. The list must not be empty.
    const Rgb& a = stops.colors[static_cast<std::size_t>(lo) % n];
    const Rgb& b = stops.colors[static_cast<std::size_t>(std::ceil(x)) % n];
    const float t = std::clamp(static_cast<float>(static_cast<float>(x) - static_cast<float>(lo)), 0.0f, 1.0f);
    return mix(a, b, t);
}

Rgb rainbow_color(int phase, bool reversed, std::size_t k, std::size_t units) {
    // Needs k below units, since the subtraction is unsigned.
    const std::size_t i = reversed ? units - 1 - k : k;
    const float share = static_cast<float>(i) / static_cast<float>(units);
    // The phase counts tenths of the circle. fmod keeps the sign of its input, so negative results
    // are lifted by one turn.
    double wrapped = std::fmod(static_cast<double>(share) + phase / 10.0, 1.0);
    if (wrapped < 0) wrapped += 1.0;
    float hue = static_cast<float>(wrapped);
    // Narrowing to float can round a value just below 1 up to 1, which is the same hue as 0.
    if (hue >= 1.0f) hue = 0.0f;
    const float h6 = hue * 6.0f;
    const float j = std::floor(h6);
    const float f = h6 - j;
    const float q = 1.0f - f;
    const float t = 1.0f - q;
    float r, g, b;
    // Each case is one sixth of the circle, where one channel ramps. Unit 1 of 4 at phase 0 has
    // hue 0.25 and h6 = 1.5, so case 1 gives 127, 255, 0.
    switch (static_cast<int>(j) % 6) {
        case 0: r = 1, g = t, b = 0; break;
        case 1: r = q, g = 1, b = 0; break;
        case 2: r = 0, g = 1, b = t; break;
        case 3: r = 0, g = q, b = 1; break;
        case 4: r = t, g = 0, b = 1; break;
        default: r = 1, g = 0, b = q; break;
    }
    return {channel(r), channel(g), channel(b)};
}

Rgb transition_color(const Stops& given) {
    const bool reversed = given.phase < 0;
    const Stops stops = oriented(given);
    const std::size_t n = stops.colors.size();
    const float phase = static_cast<float>(stops.phase);
    const float step = 1.0f / static_cast<float>(n - 1);
    // i is the right-hand stop of the segment holding the phase, which takes at least two stops.
    // For 3 stops and phase 0.75, i ends at 2 and f is 1 + (0.75 - 1) * 2 = 0.5.
    std::size_t i = 1;
    while (i + 1 < n && static_cast<float>(i) * step < phase) ++i;
    const float f = 1.0f + (phase - static_cast<float>(i) * step) * static_cast<float>(n - 1);
    // Same point on the segment, but blended from the stop that came first in the given order.
    if (reversed) return mix(stops.colors[i], stops.colors[i - 1], 1.0f - f);
    return mix(stops.colors[i - 1], stops.colors[i], f);
}

std::span<const Rgb> pride_flag(std::string_view name) {
    for (const Flag& flag : FLAGS) {
        if (flag.name == name) return flag.stops;
    }
    // An unknown name yields an empty span, which callers must check before using it as stops.
    return {};
}

}  // namespace runekit::minimessage
