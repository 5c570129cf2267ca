// Formatted text as HTML: one span element per styled run, plain runs as bare text.
#pragma once

#include <string>

#include "text/text.hpp"

namespace runekit {

// Obfuscated runs carry class="obfuscated"; colour and the other flags go into an inline style. The
// text is escaped for element content and attribute values alike, and control characters other than
// tab, line feed and carriage return become U+FFFD.
std::string to_html(const Runekit& text);

}  // namespace runekit
