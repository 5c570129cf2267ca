// Formatted text as ANSI escape sequences for a terminal.
#pragma once

#include <cstdint>
#include <string>

#include "text/text.hpp"

namespace runekit {

// Truecolor: 24-bit colours; Xterm256: the nearest of xterm's colour cube and grey ramp; Named16: the
// nearest of the sixteen named colours; None: no colour at all.
enum class AnsiColors { Truecolor, Xterm256, Named16, None };

// Every span with text opens with a full reset and its own flags and colour; control characters other
// than tab and line feed become U+FFFD, so the text cannot drive the terminal.
std::string to_ansi(const Runekit& text, AnsiColors colors);

// The xterm colour (16 to 255) nearest to c; of equally near ones the lower number wins.
std::uint8_t nearest_xterm256(Rgb c);

}  // namespace runekit
