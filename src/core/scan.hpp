// Searches for the first byte of a class, sixteen positions at a time where SSE2 is there: dense and
// sparse hits alike stay cheap.
#pragma once

#include <cstddef>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace runekit {

inline constexpr char SECTION_SIGN_LEAD = '\xC2';
inline constexpr char SECTION_SIGN_TRAIL = '\xA7';

namespace scan_detail {

// A byte class gives at(p, end), the test of one position, and with SSE2 block(p), the bit mask of
// hits among the sixteen positions from p, which may read `lookahead` bytes past them.
template <class Class>
inline const char* find_first(const char* p, const char* end) {
#ifdef __SSE2__
    while (static_cast<std::size_t>(end - p) >= 16 + Class::lookahead) {
        if (const unsigned hits = Class::block(p)) return p + __builtin_ctz(hits);
        p += 16;
    }
#endif
    while (p < end && !Class::at(p, end)) ++p;
    return p;
}

#ifdef __SSE2__
inline __m128i load16(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline __m128i equal_to(__m128i v, char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); }
inline unsigned mask_of(__m128i v) { return static_cast<unsigned>(_mm_movemask_epi8(v)); }
inline __m128i quote_or_backslash(__m128i v) { return _mm_or_si128(equal_to(v, '"'), equal_to(v, '\\')); }
#endif

constexpr bool is_quote_backslash_or_control(unsigned char b) { return b < 0x20 || b == '"' || b == '\\'; }

struct SectionSign {
    static constexpr std::size_t lookahead = 1;
    static bool at(const char* p, const char* end) {
        return end - p > 1 && p[0] == SECTION_SIGN_LEAD && p[1] == SECTION_SIGN_TRAIL;
    }
#ifdef __SSE2__
    static unsigned block(const char* p) {
        return mask_of(_mm_and_si128(equal_to(load16(p), SECTION_SIGN_LEAD), equal_to(load16(p + 1), SECTION_SIGN_TRAIL)));
    }
#endif
};

struct StringStop {
    static constexpr std::size_t lookahead = 0;
    static bool at(const char* p, const char*) {
        const auto b = static_cast<unsigned char>(*p);
        return b >= 0x80 || is_quote_backslash_or_control(b);
    }
#ifdef __SSE2__
    static unsigned block(const char* p) {
        const __m128i v = load16(p);
        // Signed comparison: bytes below 0x20 and bytes from 0x80 up are both "less than" 0x20.
        return mask_of(_mm_or_si128(quote_or_backslash(v), _mm_cmplt_epi8(v, _mm_set1_epi8(0x20))));
    }
#endif
};

struct EscapeStop {
    static constexpr std::size_t lookahead = 0;
    static bool at(const char* p, const char*) { return is_quote_backslash_or_control(static_cast<unsigned char>(*p)); }
#ifdef __SSE2__
    static unsigned block(const char* p) {
        const __m128i v = load16(p);
        const __m128i max_control = _mm_set1_epi8(0x1F);
        const __m128i control = _mm_cmpeq_epi8(_mm_max_epu8(v, max_control), max_control);
        return mask_of(_mm_or_si128(quote_or_backslash(v), control));
    }
#endif
};

}  // namespace scan_detail

// The first section sign (C2 A7, its only encoding) at or after p, or end.
inline const char* find_section_sign(const char* p, const char* end) {
    return scan_detail::find_first<scan_detail::SectionSign>(p, end);
}

// The first '"', '\\', control byte or byte from 0x80 up, or end: where a plain run inside a JSON
// string ends (non-ASCII bytes are then checked as UTF-8).
inline const char* find_string_stop(const char* p, const char* end) {
    return scan_detail::find_first<scan_detail::StringStop>(p, end);
}

// The first '"', '\\' or control byte, or end: where a run a JSON string may hold unescaped ends.
inline const char* find_escape_stop(const char* p, const char* end) {
    return scan_detail::find_first<scan_detail::EscapeStop>(p, end);
}

}  // namespace runekit
