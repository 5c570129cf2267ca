// Numbers written as Python's int() and float() print them, for documents built from typed values
// (SNBT, binary NBT) that the component walk shows as text.
#pragma once

#include <cstddef>
#include <string_view>

namespace runekit {

// Room for any text write_float_text gives ("-2.2250738585072014e-308" is the longest).
inline constexpr std::size_t FLOAT_TEXT_MAX = 32;

// Writes repr(v) as Python gives it ("0.1", "1e+16", "-0.0", "1.0000000149011612"), or "NaN", "Infinity"
// and "-Infinity" as json.dumps writes them; returns the end of what was written.
char* write_float_text(double v, char* out);

// Whether a number's text is one of those names, which JSON cannot hold.
constexpr bool is_non_finite_name(std::string_view number) {
    return number == "NaN" || number == "Infinity" || number == "-Infinity";
}

}  // namespace runekit
