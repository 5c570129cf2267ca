#include "text/escape.hpp"

namespace runekit {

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
        } else if (end - p >= 2 && static_cast<unsigned char>(p[1]) >= 0x80 && static_cast<unsigned char>(p[1]) <= 0x9F) {
            replacement = REPLACEMENT_CHARACTER_UTF8;
            width = 2;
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
