// Text read a word at a time, and equality of short texts without a call or a byte loop, for key lookups.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace runekit {

// The sizeof(Word) bytes from p as a word whose lowest byte is the first, on any byte order: equal
// texts give equal words, and a mark on a byte counts its position from the low end.
template <class Word>
inline Word word_at(const char* p) {
    Word word;
    std::memcpy(&word, p, sizeof word);
    if constexpr (std::endian::native == std::endian::big) {
        if constexpr (sizeof(Word) == 8) word = __builtin_bswap64(word);
        else word = __builtin_bswap32(word);
    }
    return word;
}

// Whether two texts of `n` bytes (at most 16) are equal: a word from each end, overlapping when the
// text is shorter than two words, reads every byte without reading past either text.
inline bool same_short(const char* a, const char* b, std::size_t n) {
    if (n >= 8) {
        return word_at<std::uint64_t>(a) == word_at<std::uint64_t>(b) &&
               word_at<std::uint64_t>(a + n - 8) == word_at<std::uint64_t>(b + n - 8);
    }
    if (n >= 4) {
        return word_at<std::uint32_t>(a) == word_at<std::uint32_t>(b) &&
               word_at<std::uint32_t>(a + n - 4) == word_at<std::uint32_t>(b + n - 4);
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

// Whether a text is a known one of at most 16 bytes.
inline bool is_short_text(std::string_view text, std::string_view known) {
    return text.size() == known.size() && same_short(text.data(), known.data(), known.size());
}

}  // namespace runekit
