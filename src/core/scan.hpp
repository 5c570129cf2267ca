// Searches for the first byte of a class, sixteen positions at a time where SSE2 or NEON is there: dense
// and sparse hits alike stay cheap.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#define RUNEKIT_SCAN_BLOCKS 1
#elif defined(__aarch64__) && defined(__ARM_NEON)
#include <arm_neon.h>
#define RUNEKIT_SCAN_BLOCKS 1
#endif

namespace runekit {

inline constexpr char SECTION_SIGN_LEAD = '\xC2';
inline constexpr char SECTION_SIGN_TRAIL = '\xA7';

namespace scan_detail {

#if defined(__SSE2__)
using Bytes = __m128i;
inline constexpr int POSITION_BITS = 1;
inline Bytes load16(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline Bytes equal_to(Bytes v, char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); }
inline Bytes both(Bytes a, Bytes b) { return _mm_and_si128(a, b); }
inline Bytes either(Bytes a, Bytes b) { return _mm_or_si128(a, b); }
inline Bytes signed_below(Bytes v, char c) { return _mm_cmplt_epi8(v, _mm_set1_epi8(c)); }
inline Bytes at_most(Bytes v, char c) { return _mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(c)), _mm_set1_epi8(c)); }
inline std::uint64_t mask_of(Bytes v) { return static_cast<unsigned>(_mm_movemask_epi8(v)); }
#elif defined(__aarch64__) && defined(__ARM_NEON)
using Bytes = uint8x16_t;
// NEON has no byte mask: a narrowing shift leaves four bits per position.
inline constexpr int POSITION_BITS = 4;
inline Bytes load16(const char* p) { return vld1q_u8(reinterpret_cast<const std::uint8_t*>(p)); }
inline Bytes equal_to(Bytes v, char c) { return vceqq_u8(v, vdupq_n_u8(static_cast<std::uint8_t>(c))); }
inline Bytes both(Bytes a, Bytes b) { return vandq_u8(a, b); }
inline Bytes either(Bytes a, Bytes b) { return vorrq_u8(a, b); }
inline Bytes signed_below(Bytes v, char c) { return vcltq_s8(vreinterpretq_s8_u8(v), vdupq_n_s8(static_cast<std::int8_t>(c))); }
inline Bytes at_most(Bytes v, char c) { return vcleq_u8(v, vdupq_n_u8(static_cast<std::uint8_t>(c))); }
inline std::uint64_t mask_of(Bytes v) {
    return vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(v), 4)), 0);
}
#endif

// A byte class gives at(p, end), the test of one position, and where there are vectors block(p), the
// mask of hits among the sixteen positions from p (POSITION_BITS each), which may read `lookahead`
// bytes past them.
template <class Class>
inline const char* find_first(const char* p, const char* end) {
#ifdef RUNEKIT_SCAN_BLOCKS
    while (static_cast<std::size_t>(end - p) >= 16 + Class::lookahead) {
        if (const std::uint64_t hits = Class::block(p)) return p + __builtin_ctzll(hits) / POSITION_BITS;
        p += 16;
    }
#endif
    while (p < end && !Class::at(p, end)) ++p;
    return p;
}

#ifdef RUNEKIT_SCAN_BLOCKS
inline Bytes quote_or_backslash(Bytes v) { return either(equal_to(v, '"'), equal_to(v, '\\')); }
#endif

constexpr bool is_quote_backslash_or_control(unsigned char b) { return b < 0x20 || b == '"' || b == '\\'; }

struct SectionSign {
    static constexpr std::size_t lookahead = 1;
    static bool at(const char* p, const char* end) {
        return end - p > 1 && p[0] == SECTION_SIGN_LEAD && p[1] == SECTION_SIGN_TRAIL;
    }
#ifdef RUNEKIT_SCAN_BLOCKS
    static std::uint64_t block(const char* p) {
        return mask_of(both(equal_to(load16(p), SECTION_SIGN_LEAD), equal_to(load16(p + 1), SECTION_SIGN_TRAIL)));
    }
#endif
};

struct StringStop {
    static constexpr std::size_t lookahead = 0;
    static bool at(const char* p, const char*) {
        const auto b = static_cast<unsigned char>(*p);
        return b >= 0x80 || is_quote_backslash_or_control(b);
    }
#ifdef RUNEKIT_SCAN_BLOCKS
    static std::uint64_t block(const char* p) {
        const Bytes v = load16(p);
        // Signed comparison: bytes below 0x20 and bytes from 0x80 up are both "less than" 0x20.
        return mask_of(either(quote_or_backslash(v), signed_below(v, 0x20)));
    }
#endif
};

struct EscapeStop {
    static constexpr std::size_t lookahead = 0;
    static bool at(const char* p, const char*) { return is_quote_backslash_or_control(static_cast<unsigned char>(*p)); }
#ifdef RUNEKIT_SCAN_BLOCKS
    static std::uint64_t block(const char* p) {
        const Bytes v = load16(p);
        return mask_of(either(quote_or_backslash(v), at_most(v, 0x1F)));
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
