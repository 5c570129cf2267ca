// Equality of short texts without a call or a byte loop, for key lookups.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace runekit {

namespace short_text_detail {

template <class Word>
inline Word word_at(const char* p) {
    Word w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

}  // namespace short_text_detail

// Whether two texts of `n` bytes (at most 16) are equal: a word from each end, overlapping when the
// text is shorter than two words, reads every byte without reading past either text.
inline bool same_short(const char* a, const char* b, std::size_t n) {
    using short_text_detail::word_at;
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

}  // namespace runekit
