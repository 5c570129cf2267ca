// The colour arithmetic of MiniMessage's gradient, rainbow, transition and pride tags. Single-precision
// steps round as the markup's home library rounds them, so every colour comes out to the bit.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "color/color.hpp"

namespace runekit::minimessage {

// The stops and phase of a gradient or transition, as read from its arguments.
struct Stops {
    std::vector<Rgb> colors;
    double phase = 0;
};

// The colour of unit k of `units` under a gradient.
Rgb gradient_color(const Stops& stops, std::size_t k, std::size_t units);
// The colour of unit k of `units` under a rainbow.
Rgb rainbow_color(int phase, bool reversed, std::size_t k, std::size_t units);
// The one colour of a transition's content.
Rgb transition_color(const Stops& stops);
// The stops of a pride flag, by its lower-cased name; empty when unknown.
std::span<const Rgb> pride_flag(std::string_view name);

}  // namespace runekit::minimessage
