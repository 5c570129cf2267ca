#include "text/escape.hpp"

namespace runekit {

namespace {

// The embeddings, overrides and isolates (U+202A..U+202E, U+2066..U+2069), after their lead byte E2: they
// reorder what a console or page shows after them. The marks U+200E/U+200F only nudge neutrals and stay.
bool is_bidi_control(unsigned char b1, unsigned char b2) {
    return (b1 == 0x80 && b2 >= 0xAA && b2 <= 0xAE) || (b1 == 0x81 && b2 >= 0xA6 && b2 <= 0xA9);
}

}  // namespace

void TextEscapes::append(std::string& out, std::string_view text) const {
    const char* p = text.data();
    const char* const end = p + text.size();
    const char* run = p;  // the start of what is copied as it is
    while (p < end) {
        const auto b = static_cast<unsigned char>(*p);
        if (!special_[b]) {
            ++p;
            continue;
        }
        std::size_t width = 1;
        std::string_view replacement;
        if (b < 0x80) {
            replacement = replacement_[b];
        } else if (b == 0xC2 && end - p >= 2 && static_cast<unsigned char>(p[1]) >= 0x80 &&
                   static_cast<unsigned char>(p[1]) <= 0x9F) {
            replacement = REPLACEMENT_CHARACTER_UTF8;
            width = 2;
        } else if (b == 0xE2 && end - p >= 3 &&
                   is_bidi_control(static_cast<unsigned char>(p[1]), static_cast<unsigned char>(p[2]))) {
            replacement = REPLACEMENT_CHARACTER_UTF8;
            width = 3;
        } else {
            ++p;
            continue;
        }
        out.append(run, p);
        out += replacement;
        p += width;
        run = p;
    }
    out.append(run, p);
}

}  // namespace runekit
