// MiniMessage, the tag markup plugin configs are written in: the reader and the writer.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

#include "json/json.hpp"
#include "text/text.hpp"

namespace runekit {

// Tags may nest this deep, counting the tags of the markup inside arguments (a hover text, a lang
// argument) on top of the tags around them.
inline constexpr std::size_t MINIMESSAGE_MAX_DEPTH = 127;

struct MiniMessageError {
    enum class Kind {
        Invalid,       // the markup breaks a rule; `why` and `position` say which and where
        LookupFailed,  // the Translations reported its own failure
        TooLarge,      // repeated lang arguments would copy more than ARGUMENT_COPY_LIMIT; `why` says so
    };
    Kind kind = Kind::Invalid;
    std::string why;
    std::size_t position = 0;  // in code points from 0
    // "invalid MiniMessage: {why} at position {position}" (TooLarge: `why` alone).
    std::string display() const;
    friend bool operator==(const MiniMessageError&, const MiniMessageError&) = default;
};

// What the reader inserts for a tag name a caller supplies: literal text, never read as markup, or
// spans that take what they leave unset from around them.
class Placeholders {
public:
    struct Value {
        enum class Kind { Missing, Text, Spans };
        Kind kind = Kind::Missing;
        std::string_view text;          // Text
        const Runekit* spans = nullptr;  // Spans
    };
    // `name` is lower-cased; what is found stays valid until the reading ends.
    virtual Value find(std::string_view name) const = 0;

protected:
    ~Placeholders() = default;
};

// Whether a placeholder name is one a tag can call up: lower-case letters, digits, '_' and '-', with
// one leading '!', '?' or '#' allowed, and not empty.
bool is_placeholder_name(std::string_view name);

struct MiniMessageOptions {
    bool strict = false;
    Translations* lang = nullptr;
    const Placeholders* placeholders = nullptr;
};

using MiniMessageResult = std::variant<Runekit, MiniMessageError>;

// Reads MiniMessage into compacted spans. Too deep nesting is an error in either mode; strict mode
// also refuses <reset>, closing tags that skip open ones, tags left open and legacy codes in text.
MiniMessageResult parse_minimessage(std::string_view text, const MiniMessageOptions& options = {});

// MiniMessage that parse_minimessage reads back, lenient or strict, to the same compacted spans.
// Events it cannot express (show_dialog and custom clicks, items with components) and fonts it
// cannot name are left out.
std::string to_minimessage(const Runekit& text);

}  // namespace runekit
