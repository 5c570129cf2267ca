// What the JSON reader's errors say: each description, and where in the input it was noticed.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace runekit::json_errors {

// The descriptions of the reader's error texts.
inline constexpr const char* EOF_LIST = "EOF while parsing a list";
inline constexpr const char* EOF_OBJECT = "EOF while parsing an object";
inline constexpr const char* EOF_STRING = "EOF while parsing a string";
inline constexpr const char* EOF_VALUE = "EOF while parsing a value";
inline constexpr const char* EXPECTED_COLON = "expected `:`";
inline constexpr const char* EXPECTED_LIST_COMMA_OR_END = "expected `,` or `]`";
inline constexpr const char* EXPECTED_OBJECT_COMMA_OR_END = "expected `,` or `}`";
inline constexpr const char* EXPECTED_IDENT = "expected ident";
inline constexpr const char* EXPECTED_VALUE = "expected value";
inline constexpr const char* INVALID_ESCAPE = "invalid escape";
inline constexpr const char* INVALID_NUMBER = "invalid number";
inline constexpr const char* NUMBER_OUT_OF_RANGE = "number out of range";
inline constexpr const char* INVALID_CODE_POINT = "invalid unicode code point";
inline constexpr const char* CONTROL_CHARACTER = "control character (\\u0000-\\u001F) found while parsing a string";
inline constexpr const char* KEY_MUST_BE_STRING = "key must be a string";
inline constexpr const char* LONE_LEADING_SURROGATE = "lone leading surrogate in hex escape";
inline constexpr const char* TRAILING_COMMA = "trailing comma";
inline constexpr const char* TRAILING_CHARACTERS = "trailing characters";
inline constexpr const char* UNEXPECTED_END_OF_HEX_ESCAPE = "unexpected end of hex escape";
inline constexpr const char* RECURSION_LIMIT = "recursion limit exceeded";
// Never shown: the host that stopped the read discards its result.
inline constexpr const char* INTERRUPTED = "interrupted";

// "DESCRIPTION at line L column C", counting lines from 1 and columns as bytes read on the line.
inline std::string format_error(const char* description, std::string_view input, std::size_t pos) {
    std::size_t line = 1;
    std::size_t line_start = 0;
    const char* p = input.data();
    const char* const stop = p + pos;
    while (p < stop) {
        const void* nl = std::memchr(p, '\n', static_cast<std::size_t>(stop - p));
        if (nl == nullptr) break;
        p = static_cast<const char*>(nl) + 1;
        ++line;
        line_start = static_cast<std::size_t>(p - input.data());
    }
    std::string out = description;
    out += " at line ";
    out += std::to_string(line);
    out += " column ";
    out += std::to_string(pos - line_start);
    return out;
}

}  // namespace runekit::json_errors
