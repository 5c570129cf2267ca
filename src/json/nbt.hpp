// Binary NBT as the game sends a component on the network since 1.20.2: one tag type byte, then that
// tag's payload with no name, read into the same value tree as JSON.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

#include "json/value.hpp"

namespace runekit {

// ---------------------------------------------------------------------------------------------------
// Big-endian throughout. Compounds become objects (every key kept in order), lists and the byte, int
// and long arrays arrays, strings strings, and numbers the decimal text of their value (floats and
// doubles as Python's repr of the double, NaN and the infinities as json.dumps writes them). Strings
// are the JVM's modified UTF-8 after a two-byte length, read as its readUTF reads them: U+0000 may be
// C0 80 or a zero byte, and a character past U+FFFF is a surrogate pair, three bytes each half.
//
// Failures are "DESCRIPTION at byte N", N the offset from 0 of the byte where the offending item starts:
//   "truncated WHAT"                the input ends inside it (WHAT: tag type, byte, short, int, long,
//                                   float, double, string, list, byte array, int array, long array);
//                                   a length is checked against the bytes left before anything is read
//   "unknown tag type T"            T above 12, or 0 (the end tag) where a value must be
//   "negative length L"             of a list or an array
//   "list of end tags"              a list of type 0 with elements
//   "invalid string"                at the first byte that is no modified UTF-8, or that starts a lone
//                                   surrogate
//   "nested deeper than 127 levels" more lists, arrays and compounds inside each other than JSON allows
//   "trailing bytes"                after the root tag
// ---------------------------------------------------------------------------------------------------

struct NbtError {
    std::string message;
    friend bool operator==(const NbtError&, const NbtError&) = default;
};

std::variant<JsonDocument, NbtError> read_nbt(std::string_view bytes);

}  // namespace runekit
