// SNBT, the text form of NBT that commands and data packs write components in: read into the same value
// tree as JSON, and written from one.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "json/value.hpp"
#include "text/text.hpp"

namespace runekit {

// ---------------------------------------------------------------------------------------------------
// The reader. It takes the game's grammar and gives a document the component walk reads like JSON:
//   compound {k: v, ...}  -> object, every key kept in order (a repeated key: the last counts)
//   list [v, ...], arrays [B; ...] [I; ...] [L; ...] -> array (a trailing comma is allowed in each)
//   "..." or '...' strings with \\ \" \' \n \t \b \f \r \s \xHH \uHHHH \UHHHHHHHH, and unquoted strings
//   of 0-9 A-Z a-z _ - . + not starting with a digit, '+', '-' or '.' (keys may) -> string
//   true, false (any case) -> the bytes 1 and 0; other numbers -> the decimal text of their value,
//   floats and doubles as Python's repr of the double (0.1f -> "0.10000000149011612").
// Integers are decimal (no leading zero), 0x hex or 0b binary, '_' between digits, with a suffix b s i l
// (int by default) that u (unsigned) or s (signed) may precede; hex and binary are unsigned unless
// marked, and an unsigned value takes the type's bits (0xFFb is -1). Floats need a '.', an exponent or
// a suffix f or d (double by default). Whitespace is Java's (Character.isWhitespace) around tokens.
//
// Failures are "DESCRIPTION at position N", N counted in characters from 0: the character where the
// problem is noticed, or the length of the input when it ends too early. Nesting is bounded like JSON's
// (JSON_MAX_DEPTH lists, arrays and compounds). \N{...} escapes and operations such as bool(...) and
// uuid(...) are refused as unsupported.
// ---------------------------------------------------------------------------------------------------

struct SnbtError {
    std::string message;
    friend bool operator==(const SnbtError&, const SnbtError&) = default;
};

// Reads one whole SNBT value from UTF-8 text; bytes that are not UTF-8 are refused where they stand.
std::variant<JsonDocument, SnbtError> read_snbt(std::string_view text);

// The SNBT of a value tree, which read_snbt reads back to the same values: keys unquoted where the
// grammar allows, strings in double quotes, booleans as 1b and 0b, integers as they are (with L outside
// 32 bits; past 64 bits as doubles), other numbers as doubles with d; null, which SNBT lacks, as "", and
// NaN and the infinities as the strings of their names. Nothing when a stop arrived while writing.
std::optional<std::string> write_snbt(const JsonValue& value);

// to_component_json(text, false) written as SNBT; nothing when a stop arrived meanwhile.
std::optional<std::string> to_snbt(const Runekit& text);

}  // namespace runekit
