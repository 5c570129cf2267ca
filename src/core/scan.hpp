// Searches for the first byte of a class, and measures and widens text for JSON strings, sixteen
// positions at a time where SSE2 or NEON is there: dense and sparse hits alike stay cheap.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "core/short_text.hpp"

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
inline Bytes except(Bytes a, Bytes b) { return _mm_andnot_si128(b, a); }
inline std::uint64_t mask_of(Bytes v) { return static_cast<unsigned>(_mm_movemask_epi8(v)); }
inline Bytes no_bytes() { return _mm_setzero_si128(); }
// A comparison's hits are all ones, -1 a byte: subtracting them counts them, up to 255 a position.
inline Bytes count_hits(Bytes counts, Bytes hits) { return _mm_sub_epi8(counts, hits); }
inline std::size_t sum_of(Bytes counts) {
    const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
    return static_cast<std::size_t>(_mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
}
inline Bytes highest(Bytes a, Bytes b) { return _mm_max_epu8(a, b); }
inline unsigned char highest_of(Bytes v) {
    v = _mm_max_epu8(v, _mm_srli_si128(v, 8));
    v = _mm_max_epu8(v, _mm_srli_si128(v, 4));
    v = _mm_max_epu8(v, _mm_srli_si128(v, 2));
    v = _mm_max_epu8(v, _mm_srli_si128(v, 1));
    return static_cast<unsigned char>(_mm_cvtsi128_si32(v));
}
template <class Unit>
inline void store_units(Unit* out, Bytes v) {
    if constexpr (sizeof(Unit) == 1) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
    } else {
        const __m128i zero = _mm_setzero_si128(), low = _mm_unpacklo_epi8(v, zero), high = _mm_unpackhi_epi8(v, zero);
        if constexpr (sizeof(Unit) == 2) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), low);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), high);
        } else {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi16(low, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4), _mm_unpackhi_epi16(low, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpacklo_epi16(high, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 12), _mm_unpackhi_epi16(high, zero));
        }
    }
}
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
inline Bytes except(Bytes a, Bytes b) { return vbicq_u8(a, b); }
inline std::uint64_t mask_of(Bytes v) {
    return vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(v), 4)), 0);
}
inline Bytes no_bytes() { return vdupq_n_u8(0); }
inline Bytes count_hits(Bytes counts, Bytes hits) { return vsubq_u8(counts, hits); }
inline std::size_t sum_of(Bytes counts) { return vaddlvq_u8(counts); }
inline Bytes highest(Bytes a, Bytes b) { return vmaxq_u8(a, b); }
inline unsigned char highest_of(Bytes v) { return vmaxvq_u8(v); }
template <class Unit>
inline void store_units(Unit* out, Bytes v) {
    if constexpr (sizeof(Unit) == 1) {
        vst1q_u8(reinterpret_cast<std::uint8_t*>(out), v);
    } else {
        const uint16x8_t low = vmovl_u8(vget_low_u8(v)), high = vmovl_high_u8(v);
        if constexpr (sizeof(Unit) == 2) {
            vst1q_u16(reinterpret_cast<std::uint16_t*>(out), low);
            vst1q_u16(reinterpret_cast<std::uint16_t*>(out + 8), high);
        } else {
            auto* units = reinterpret_cast<std::uint32_t*>(out);
            vst1q_u32(units, vmovl_u16(vget_low_u16(low)));
            vst1q_u32(units + 4, vmovl_high_u16(low));
            vst1q_u32(units + 8, vmovl_u16(vget_low_u16(high)));
            vst1q_u32(units + 12, vmovl_high_u16(high));
        }
    }
}
#endif

// Word-at-a-time marks for texts too short for a block: one high bit per byte of a word_at, lowest
// position lowest. A borrow can only mark a byte above a true hit, so the lowest mark is exact.
template <class Word>
inline constexpr Word ONES = static_cast<Word>(0x0101010101010101);
template <class Word>
inline constexpr Word HIGHS = static_cast<Word>(0x8080808080808080);
template <class Word>
inline Word equal_marks(Word word, char c) {
    const Word x = word ^ static_cast<Word>(ONES<Word> * static_cast<unsigned char>(c));
    return static_cast<Word>((x - ONES<Word>) & ~x & HIGHS<Word>);
}
// Bytes below c, which is at most 0x80; bytes from 0x80 up are never marked.
template <class Word>
inline Word below_marks(Word word, unsigned char c) {
    return static_cast<Word>((word - static_cast<Word>(ONES<Word> * c)) & ~word & HIGHS<Word>);
}
template <class Word>
inline Word escape_marks(Word word) {
    return equal_marks(word, '"') | equal_marks(word, '\\') | below_marks(word, 0x20);
}

// The first marked position from p, for a class whose marks are exact.
inline const char* first_marked(const char* p, std::uint64_t marks) {
    return marks != 0 ? p + __builtin_ctzll(marks) / 8 : nullptr;
}

// The first hit of a class in text holding at least sizeof(Word) positions a hit can start at, a word
// at a time; the last word overlaps positions already read, whose marks are dropped.
template <class Class, class Word>
inline const char* find_in_words(const char* p, const char* end) {
    constexpr std::size_t width = sizeof(Word);
    const std::size_t starts = static_cast<std::size_t>(end - p) - Class::lookahead;
    std::size_t at = 0;
    for (; at + width <= starts; at += width) {
        if (const char* hit = Class::hit(p + at, Class::template marks<Word>(p + at))) return hit;
    }
    if (at < starts) {
        const std::size_t last = starts - width;
        const std::uint64_t unread = ~std::uint64_t{0} << 8 * (at - last);
        if (const char* hit = Class::hit(p + last, Class::template marks<Word>(p + last) & unread)) return hit;
    }
    return end;
}

// A byte class gives at(p, end), the test of one position; perhaps marks<Word>(p) and hit(p, marks),
// the marks of possible hits among a word's positions and the first true one; and where there are vectors
// block(p), the mask of hits among the sixteen positions from p (POSITION_BITS each). Each may read
// `lookahead` bytes past the positions it tests; no hit starts in the last `lookahead` bytes of the text.
// Word marks serve short texts; a search through a long input meets only its last few bytes without a
// block, and there the byte loop costs less than setting up words (`words` false).
template <class Class, bool words = true>
inline const char* find_first(const char* p, const char* end) {
#ifdef RUNEKIT_SCAN_BLOCKS
    constexpr std::size_t reach = 16 + Class::lookahead;
    if (static_cast<std::size_t>(end - p) >= reach) {
        do {
            if (const std::uint64_t hits = Class::block(p)) return p + __builtin_ctzll(hits) / POSITION_BITS;
            p += 16;
        } while (static_cast<std::size_t>(end - p) >= reach);
        // The rest in one block that overlaps positions already read, which held no hit; past it only
        // the last `lookahead` positions lie, too close to the end to start a hit.
        const char* const last = end - reach;
        if (const std::uint64_t hits = Class::block(last)) return last + __builtin_ctzll(hits) / POSITION_BITS;
        return end;
    }
#endif
    if constexpr (words && requires { Class::template marks<std::uint64_t>(p); }) {
        const auto size = static_cast<std::size_t>(end - p);
        if (size >= 8 + Class::lookahead) return find_in_words<Class, std::uint64_t>(p, end);
        if (size >= 4 + Class::lookahead) return find_in_words<Class, std::uint32_t>(p, end);
    }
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
    // Marks on lead bytes, some false, each checked with its trail.
    template <class Word>
    static std::uint64_t marks(const char* p) {
        return equal_marks(word_at<Word>(p), SECTION_SIGN_LEAD);
    }
    static const char* hit(const char* p, std::uint64_t marks) {
        for (; marks != 0; marks &= marks - 1) {
            const char* at = p + __builtin_ctzll(marks) / 8;
            if (at[0] == SECTION_SIGN_LEAD && at[1] == SECTION_SIGN_TRAIL) return at;
        }
        return nullptr;
    }
#ifdef RUNEKIT_SCAN_BLOCKS
    static std::uint64_t block(const char* p) {
        return mask_of(both(equal_to(load16(p), SECTION_SIGN_LEAD), equal_to(load16(p + 1), SECTION_SIGN_TRAIL)));
    }
#endif
};

// No word marks: the parser searches to the end of its input, so only its last few bytes would use them.
struct StringStop {
    static constexpr std::size_t lookahead = 0;
    static bool at(const char* p, const char*) {
        const auto b = static_cast<unsigned char>(*p);
        return b >= 0x80 || is_quote_backslash_or_control(b);
    }
#ifdef RUNEKIT_SCAN_BLOCKS
    // Signed comparison: bytes below 0x20 and bytes from 0x80 up are both "less than" 0x20.
    static Bytes hits(Bytes v) { return either(quote_or_backslash(v), signed_below(v, 0x20)); }
    static std::uint64_t block(const char* p) { return mask_of(hits(load16(p))); }
#endif
};

struct EscapeStop {
    static constexpr std::size_t lookahead = 0;
    static bool at(const char* p, const char*) { return is_quote_backslash_or_control(static_cast<unsigned char>(*p)); }
    template <class Word>
    static std::uint64_t marks(const char* p) {
        return escape_marks(word_at<Word>(p));
    }
    static const char* hit(const char* p, std::uint64_t marks) { return first_marked(p, marks); }
#ifdef RUNEKIT_SCAN_BLOCKS
    static Bytes hits(Bytes v) { return either(quote_or_backslash(v), at_most(v, 0x1F)); }
    static std::uint64_t block(const char* p) { return mask_of(hits(load16(p))); }
#endif
};

// UTF-8 bytes are plain to a JSON string up to an escape; for wider units only ASCII is, as the rest
// must be decoded.
template <class Unit>
using PlainStop = std::conditional_t<std::is_same_v<Unit, char>, EscapeStop, StringStop>;

}  // namespace scan_detail

// What UTF-8 text comes to inside a JSON string: its characters, the bytes its escapes add ('"', '\\'
// and '\n' one each, any other control byte five) and its highest byte, which tells the widest character.
struct JsonTextShape {
    std::size_t characters = 0;
    std::size_t escape_growth = 0;
    unsigned char top = 0;
};

namespace scan_detail {

#ifdef RUNEKIT_SCAN_BLOCKS
// Counts, per position, of what shapes a run of blocks; each position counts at most 255 blocks.
struct BlockShapes {
    Bytes continuations = no_bytes(), escapes = no_bytes(), long_escapes = no_bytes(), top = no_bytes();

    void add(Bytes v) { add(v, at_most(v, 0x1F)); }
    // Adds the block's positions that `keep` has all ones in.
    void add_kept(Bytes v, Bytes keep) {
        v = both(v, keep);
        add(v, both(at_most(v, 0x1F), keep));
    }
    void add(Bytes v, Bytes control) {
        // Signed comparison: the continuation bytes 80-BF are the ones "less than" C0.
        continuations = count_hits(continuations, signed_below(v, '\xC0'));
        escapes = count_hits(escapes, either(quote_or_backslash(v), control));
        long_escapes = count_hits(long_escapes, except(control, equal_to(v, '\n')));
        top = highest(top, v);
    }
    // Adds them to shape, for `bytes` positions counted.
    void add_to(JsonTextShape& shape, std::size_t bytes) const {
        shape.characters += bytes - sum_of(continuations);
        shape.escape_growth += sum_of(escapes) + 4 * sum_of(long_escapes);
        shape.top = std::max(shape.top, highest_of(top));
    }
};

// Sixteen zero bytes then sixteen all ones: the sixteen from n on keep the last n positions of a block.
alignas(16) inline constexpr unsigned char LAST_POSITIONS[32] = {
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
// All ones in the last n positions, for a block that ends with the text but begins inside what was
// read already.
inline Bytes last_positions(std::size_t n) { return load16(reinterpret_cast<const char*>(LAST_POSITIONS) + n); }
#endif

}  // namespace scan_detail

// Adds the shape of the bytes from p to end.
inline void add_json_text_shape(const char* p, const char* end, JsonTextShape& shape) {
#ifdef RUNEKIT_SCAN_BLOCKS
    using namespace scan_detail;
    const auto size = static_cast<std::size_t>(end - p);
    if (size >= 16) {
        std::size_t blocks = size / 16;
        // The last run takes the tail block too, so it holds fewer than 255 whole ones.
        while (blocks >= 255) {
            BlockShapes run;
            for (std::size_t i = 0; i < 255; ++i, p += 16) run.add(load16(p));
            run.add_to(shape, 255 * 16);
            blocks -= 255;
        }
        BlockShapes run;
        for (std::size_t i = 0; i < blocks; ++i, p += 16) run.add(load16(p));
        // The last bytes are read in the block that ends with them, keeping only the positions not yet read.
        const auto rest = static_cast<std::size_t>(end - p);
        run.add_kept(load16(end - 16), last_positions(rest));
        run.add_to(shape, 16 * blocks + rest);
        return;
    }
#endif
    for (; p < end; ++p) {
        const auto b = static_cast<unsigned char>(*p);
        shape.characters += (b & 0xC0) != 0x80;
        if (scan_detail::is_quote_backslash_or_control(b)) shape.escape_growth += b < 0x20 && b != '\n' ? 5 : 1;
        shape.top = std::max(shape.top, b);
    }
}

// The highest byte from p to end (0 for none), which alone tells the widest character of UTF-8 text.
inline unsigned char highest_byte(const char* p, const char* end) {
#ifdef RUNEKIT_SCAN_BLOCKS
    using namespace scan_detail;
    if (end - p >= 16) {
        Bytes top = load16(end - 16);  // the last bytes, read again where they overlap a block: a maximum allows it
        for (; end - p >= 16; p += 16) top = highest(top, load16(p));
        return highest_of(top);
    }
#endif
    unsigned char top = 0;
    for (; p < end; ++p) top = std::max(top, static_cast<unsigned char>(*p));
    return top;
}

// Writes the sixteen bytes at p as sixteen units at out, each byte one unit.
template <class Unit>
inline void put_block(const char* p, Unit* out) {
#ifdef RUNEKIT_SCAN_BLOCKS
    scan_detail::store_units(out, scan_detail::load16(p));
#else
    for (std::size_t i = 0; i < 16; ++i) out[i] = static_cast<Unit>(static_cast<unsigned char>(p[i]));
#endif
}

// put_block, returning how many of the sixteen bytes from the first a JSON string holds as they are in
// units of this width; the units past those are to be written over.
template <class Unit>
inline std::size_t put_plain_block(const char* p, Unit* out) {
    using Stop = scan_detail::PlainStop<Unit>;
#ifdef RUNEKIT_SCAN_BLOCKS
    const scan_detail::Bytes v = scan_detail::load16(p);
    scan_detail::store_units(out, v);
    const std::uint64_t stops = scan_detail::mask_of(Stop::hits(v));
    return stops ? static_cast<std::size_t>(__builtin_ctzll(stops)) / scan_detail::POSITION_BITS : 16;
#else
    put_block(p, out);
    std::size_t plain = 0;
    while (plain < 16 && !Stop::at(p + plain, p + 16)) ++plain;
    return plain;
#endif
}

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

// The same inside a long input, such as the JSON reader's: the last few bytes are read one by one.
inline const char* find_escape_stop_in_input(const char* p, const char* end) {
    return scan_detail::find_first<scan_detail::EscapeStop, false>(p, end);
}

}  // namespace runekit
