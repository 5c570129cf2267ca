/*
 * Finds the closest named colour by scanning the whole table, where only a strictly smaller
 * distance replaces the best row so far.
 */
#include "color/nearest.hpp"

namespace runekit {

NamedColor nearest_named(Rgb c) {
    NamedColor best = NamedColor::Black;
    std::uint32_t best_distance = UINT32_MAX;
    for (const NamedColorRow& row : NAMED_COLOR_TABLE) {
        const std::uint32_t d = squared_distance(c, Rgb{row.r, row.g, row.b});
        if (d < best_distance) {
            best = row.color;
            best_distance = d;
        }
    }
    return best;
}

}  // namespace runekit
