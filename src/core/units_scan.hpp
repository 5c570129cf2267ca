// ASCII runs and UTF-8 size counts over 8-, 16- and 32-bit code units, sixteen units at a time where
// scan.hpp finds SSE2 or NEON, one at a time otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "core/scan.hpp"

namespace runekit::units_scan {

#ifdef RUNEKIT_SCAN_BLOCKS

using scan_detail::Bytes;
inline constexpr std::size_t BLOCK = 16;

#if defined(__SSE2__)
inline std::uint64_t high_mask(Bytes v) { return static_cast<unsigned>(_mm_movemask_epi8(v)); }
inline Bytes at_most_one(Bytes v) { return _mm_min_epu8(v, _mm_set1_epi8(1)); }
inline Bytes add_bytes(Bytes a, Bytes b) { return _mm_add_epi8(a, b); }

// Sixteen units from p, each shifted right by Shift and clamped to 0xFF: a result byte is 0x80 or above
// exactly where its unit is (0x80 << Shift) or above, and zero where its unit is below 1 << Shift.
// Units are code points, so 32-bit ones are positive as signed numbers.
template <int Shift>
inline Bytes clamped(const std::uint8_t* p) {
    const Bytes v = scan_detail::load16(reinterpret_cast<const char*>(p));
    // Bytes have no shift of their own: the bits a 16-bit shift brings in from the next byte are masked.
    if constexpr (Shift == 0) return v;
    else return _mm_and_si128(_mm_srli_epi16(v, Shift), _mm_set1_epi8(static_cast<char>(0xFF >> Shift)));
}
template <int Shift>
inline Bytes clamped(const std::uint16_t* p) {
    __m128i a = _mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), Shift);
    __m128i b = _mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8)), Shift);
    // SSE2 packs with signed saturation only: unshifted units are first brought down to 0xFF unsigned.
    if constexpr (Shift == 0) {
        const __m128i top = _mm_set1_epi16(0xFF);
        a = _mm_sub_epi16(a, _mm_subs_epu16(a, top));
        b = _mm_sub_epi16(b, _mm_subs_epu16(b, top));
    }
    return _mm_packus_epi16(a, b);
}
template <int Shift>
inline Bytes clamped(const std::uint32_t* p) {
    const auto* v = reinterpret_cast<const __m128i*>(p);
    const __m128i ab = _mm_packs_epi32(_mm_srli_epi32(_mm_loadu_si128(v), Shift),
                                       _mm_srli_epi32(_mm_loadu_si128(v + 1), Shift));
    const __m128i cd = _mm_packs_epi32(_mm_srli_epi32(_mm_loadu_si128(v + 2), Shift),
                                       _mm_srli_epi32(_mm_loadu_si128(v + 3), Shift));
    return _mm_packus_epi16(ab, cd);
}
#else
inline std::uint64_t high_mask(Bytes v) {
    return scan_detail::mask_of(vcltq_s8(vreinterpretq_s8_u8(v), vdupq_n_s8(0)));
}
inline Bytes at_most_one(Bytes v) { return vminq_u8(v, vdupq_n_u8(1)); }
inline Bytes add_bytes(Bytes a, Bytes b) { return vaddq_u8(a, b); }

// A right shift by an immediate must be at least one.
template <int Shift, class Lanes>
inline Lanes shifted(Lanes v) {
    if constexpr (Shift == 0) return v;
    else if constexpr (std::is_same_v<Lanes, uint8x16_t>) return vshrq_n_u8(v, Shift);
    else if constexpr (std::is_same_v<Lanes, uint16x8_t>) return vshrq_n_u16(v, Shift);
    else return vshrq_n_u32(v, Shift);
}
// As the SSE2 clamped above; NEON narrows with unsigned saturation.
template <int Shift>
inline Bytes clamped(const std::uint8_t* p) {
    return shifted<Shift>(vld1q_u8(p));
}
template <int Shift>
inline Bytes clamped(const std::uint16_t* p) {
    return vcombine_u8(vqmovn_u16(shifted<Shift>(vld1q_u16(p))), vqmovn_u16(shifted<Shift>(vld1q_u16(p + 8))));
}
template <int Shift>
inline uint8x8_t clamped8(const std::uint32_t* p) {
    return vqmovn_u16(
        vcombine_u16(vqmovn_u32(shifted<Shift>(vld1q_u32(p))), vqmovn_u32(shifted<Shift>(vld1q_u32(p + 4)))));
}
template <int Shift>
inline Bytes clamped(const std::uint32_t* p) {
    return vcombine_u8(clamped8<Shift>(p), clamped8<Shift>(p + 8));
}
#endif

// The sum over the blocks of n units (at least one block) of the byte lanes lanes(at) gives for the
// block from `at`, none of them above MaxPerLane.
template <unsigned MaxPerLane, class Lanes>
std::size_t lane_total(std::size_t n, Lanes lanes) {
    constexpr std::size_t FOLD = 255 / MaxPerLane * BLOCK;
    std::size_t total = 0, i = 0;
    while (i + BLOCK <= n) {
        Bytes counts = scan_detail::no_bytes();
        for (const std::size_t stop = n - i > FOLD ? i + FOLD : n; i + BLOCK <= stop; i += BLOCK)
            counts = add_bytes(counts, lanes(i));
        total += scan_detail::sum_of(counts);
    }
    // The last units go in a block that ends with the text, only their own lanes counted.
    if (i < n) total += scan_detail::sum_of(scan_detail::both(lanes(n - BLOCK), scan_detail::last_positions(n - i)));
    return total;
}

#endif

// The unsigned integer of a unit's width, whichever character type the caller stores.
template <class Unit>
using Plain = std::conditional_t<sizeof(Unit) == 1, std::uint8_t,
                                 std::conditional_t<sizeof(Unit) == 2, std::uint16_t, std::uint32_t>>;

// Copies the leading run of units below 0x80 from in to out, which has room for `room` units, and
// returns its length. Where the run stops short of a full block, the block's later units may be
// written as well; they lie inside the room and past the run. Inlined: text that mixes scripts calls it
// once per ASCII run, often for a few units.
template <class In, class Out>
[[gnu::always_inline]] inline std::size_t copy_ascii_run(const In* in, std::size_t n, Out* out, std::size_t room) {
    const auto* units = reinterpret_cast<const Plain<In>*>(in);
    std::size_t i = 0;
#ifdef RUNEKIT_SCAN_BLOCKS
    using Store = std::conditional_t<sizeof(Out) == 1, std::uint8_t,
                                     std::conditional_t<sizeof(Out) == 2, char16_t, char32_t>>;
    auto* to = reinterpret_cast<Store*>(out);
    const std::size_t limit = n < room ? n : room;
    // The block from `at` is stored, and the run ends at its first wide unit.
    const auto block = [&](std::size_t at, std::size_t whole) {
        const Bytes v = clamped<0>(units + at);
        scan_detail::store_units(to + at, v);
        const std::uint64_t high = high_mask(v);
        return high ? at + static_cast<std::size_t>(__builtin_ctzll(high)) / scan_detail::POSITION_BITS : whole;
    };
    for (; i + BLOCK <= limit; i += BLOCK) {
        if (const std::size_t run = block(i, i + BLOCK); run < i + BLOCK) return run;
    }
    // The last units go in a block that ends with the room; the ones it shares with the run are ASCII
    // and written again as they were.
    if (i < limit && limit >= BLOCK) return block(limit - BLOCK, limit);
#endif
    for (; i < n && i < room && units[i] < 0x80; ++i) out[i] = static_cast<Out>(units[i]);
    return i;
}

// The UTF-8 bytes beyond one for each unit: one more from 0x80, two from 0x800, three from 0x10000.
template <class Unit>
std::size_t utf8_extra_bytes(const Unit* in, std::size_t n) {
    const auto* units = reinterpret_cast<const Plain<Unit>*>(in);
#ifdef RUNEKIT_SCAN_BLOCKS
    if (n >= BLOCK) {
        return lane_total<3>(n, [units](std::size_t at) {
            Bytes lanes = at_most_one(clamped<7>(units + at));
            if constexpr (sizeof(Unit) >= 2) lanes = add_bytes(lanes, at_most_one(clamped<11>(units + at)));
            if constexpr (sizeof(Unit) == 4) lanes = add_bytes(lanes, at_most_one(clamped<16>(units + at)));
            return lanes;
        });
    }
#endif
    std::size_t extra = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t c = units[i];
        extra += (c >= 0x80) + (c >= 0x800) + (c >= 0x10000);
    }
    return extra;
}

// The bytes of UTF-8 text that begin a character, and the highest byte.
struct LeadBytes {
    std::size_t count;
    unsigned highest;
};

#ifdef RUNEKIT_SCAN_BLOCKS
// Continuation bytes, 0x80 to 0xBF, are the ones below 0xC0 as signed numbers.
inline Bytes continuation(Bytes v) { return scan_detail::signed_below(v, '\xC0'); }
#endif

inline LeadBytes lead_bytes(const unsigned char* in, std::size_t n) {
#ifdef RUNEKIT_SCAN_BLOCKS
    if (n >= BLOCK) {
        Bytes tops = scan_detail::no_bytes();
        const std::size_t continuations = lane_total<1>(n, [in, &tops](std::size_t at) {
            const Bytes v = clamped<0>(in + at);
            tops = scan_detail::highest(tops, v);
            return at_most_one(continuation(v));
        });
        return {n - continuations, scan_detail::highest_of(tops)};
    }
#endif
    std::size_t continuations = 0;
    unsigned top = 0;
    for (std::size_t i = 0; i < n; ++i) {
        continuations += (in[i] & 0xC0) == 0x80;
        top = in[i] > top ? in[i] : top;
    }
    return {n - continuations, top};
}

}  // namespace runekit::units_scan
