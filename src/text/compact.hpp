// The shortest list of spans for the same formatted text.
#pragma once

#include "text/text.hpp"

namespace runekit {

// Empty spans dropped and neighbouring spans of equal colour and style merged.
Runekit compact(const Runekit& text);

}  // namespace runekit
