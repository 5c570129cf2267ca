// The nearest named colour to an RGB colour, for outputs that only know the sixteen.
#pragma once

#include <cstdint>

#include "color/color.hpp"

namespace runekit {

constexpr std::uint32_t squared_distance(Rgb a, Rgb b) {
    const int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
    return static_cast<std::uint32_t>(dr * dr + dg * dg + db * db);
}

// Least squared RGB distance; of equally near colours the one with the lower code wins.
NamedColor nearest_named(Rgb c);

}  // namespace runekit
