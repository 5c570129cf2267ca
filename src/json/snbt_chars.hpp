// The characters SNBT writes without quotes, shared by its reader and writer.
#pragma once

namespace runekit::snbt {

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// What an unquoted string or key is made of.
constexpr bool unquoted_char(char c) {
    return is_digit(c) || is_letter(c) || c == '_' || c == '-' || c == '.' || c == '+';
}
// Where a number starts; an unquoted string may not start there, since it would be read as one.
constexpr bool number_start(char c) { return is_digit(c) || c == '+' || c == '-' || c == '.'; }

}  // namespace runekit::snbt
