// Copying span text into an output format: control characters and bidirectional embeddings, overrides and
// isolates become U+FFFD and chosen ASCII characters are replaced, in one pass.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "core/utf8.hpp"

namespace runekit {

class TextEscapes {
public:
    // Every C0 control and DEL become U+FFFD except those in kept; C1 controls (U+0080..U+009F) and the
    // bidirectional controls other than the marks always do.
    constexpr explicit TextEscapes(std::string_view kept) {
        for (unsigned c = 0; c < 0x20; ++c) set(static_cast<char>(c), REPLACEMENT_CHARACTER_UTF8);
        set('\x7F', REPLACEMENT_CHARACTER_UTF8);
        for (char c : kept) set(c, {});
        special_[0xC2] = true;  // the lead byte of every C1 control
        special_[0xE2] = true;  // the lead byte of U+202A..U+202E and U+2066..U+2069
    }

    constexpr TextEscapes with(char c, std::string_view replacement) const {
        TextEscapes copy = *this;
        copy.set(c, replacement);
        return copy;
    }

    void append(std::string& out, std::string_view text) const;

private:
    constexpr void set(char c, std::string_view replacement) {
        const auto b = static_cast<unsigned char>(c);
        replacement_[b] = replacement;
        special_[b] = !replacement.empty();
    }

    std::array<std::string_view, 128> replacement_{};
    std::array<bool, 256> special_{};
};

}  // namespace runekit
