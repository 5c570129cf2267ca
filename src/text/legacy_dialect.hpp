// Legacy codes introduced by any character (the plugin convention writes '&'), with the two RGB forms
// servers add on top of the sixteen colours.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "text/text.hpp"

namespace runekit {

// Reads codes introduced by code_char (a Unicode scalar value) with the rules of Runekit::parse: colour
// codes clear the flags, r resets, A to Z are folded and every code splits the text. For any code_char
// but the section sign, code_char before a character that is no code is kept as text. With hex,
// code_char 'x' + six (code_char + hex digit) and code_char '#' + six hex digits set an RGB colour.
// With bedrock, g h i j m n p q s t u v are Bedrock Edition's added colours (RGB), so m and n set no
// flag. parse_legacy(t, SECTION_SIGN, false, false) gives exactly the spans of Runekit::parse(t).
Runekit parse_legacy(std::string_view utf8, char32_t code_char, bool hex, bool bedrock = false);

// Writes legacy text that parse_legacy reads back with every character's colour and style, for texts
// that do not contain code_char. Only changes are written; without hex an RGB colour is written as its
// nearest named colour.
std::string to_legacy_with(const Runekit& text, char32_t code_char, bool hex);

}  // namespace runekit
