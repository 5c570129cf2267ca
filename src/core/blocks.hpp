// 64-byte blocks read as bit masks (bit i stands for byte i), for each instruction set, and the run-time
// choice of the widest one. Callers write one template over an instruction set and instantiate it in
// a plain function and in one marked RUNEKIT_AVX2, which may only run when has_avx2(). On AArch64 the
// baseline is NEON, which every such machine has.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif
#if defined(__aarch64__) && defined(__ARM_NEON)
#include <arm_neon.h>
#endif

namespace runekit::blocks {

#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
// The path needs GCC or Clang for the target attribute and the CPU query. The macro is always
// defined, as 1 or 0, so it can be tested with a plain #if.
#define RUNEKIT_HAS_AVX2_PATH 1
// flatten pulls the template's whole call tree into the marked function, where the wider target holds.
#define RUNEKIT_AVX2 __attribute__((target("avx2,popcnt,bmi"), flatten))
// Asks for all three features because the marked functions are compiled for all three, and a
// machine lacking one could hit an illegal instruction. The answer is kept in a static, so the CPU
// is queried once.
inline bool has_avx2() {
    static const bool yes = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") &&
                            __builtin_cpu_supports("bmi");
    return yes;
}
#else
#define RUNEKIT_HAS_AVX2_PATH 0
// Lets callers ask without a preprocessor guard. RUNEKIT_AVX2 itself is not defined in this
// branch, so functions marked with it must stay under RUNEKIT_HAS_AVX2_PATH.
inline bool has_avx2() { return false; }
#endif

// Compaction writes whole groups: the output needs this many bytes of room past what it keeps.
inline constexpr std::size_t COMPACT_SLACK = 16;

inline int popcount(std::uint64_t m) { return __builtin_popcountll(m); }

// For every mask of eight bytes, the positions of its kept bytes in order (0x80, which selects zero,
// after them).
struct KeptPositions {
    // Rows are eight bytes so that one can be copied whole into a 64-bit integer. Row 0b00000101
    // holds 0, 2 and then six times 0x80.
    alignas(8) unsigned char at[256][8];
    constexpr KeptPositions() : at() {
        for (int m = 0; m < 256; ++m) {
            int n = 0;
            for (int i = 0; i < 8; ++i) {
                if (m >> i & 1) at[m][n++] = static_cast<unsigned char>(i);
            }
            while (n < 8) at[m][n++] = 0x80;
        }
    }
};
inline constexpr KeptPositions KEPT_POSITIONS;

// Clearing the low eleven bits leaves 0xD800 for exactly the range 0xD800 to 0xDFFF: 0xDC00
// matches, 0xE000 does not.
constexpr bool is_surrogate(char32_t u) { return (u & ~char32_t{0x7FF}) == 0xD800; }

// Writes the 64 code units of p whose bits are set in keep, and one more unit past them when p ends
// with units not kept; returns the end of what it kept, and ORs the kept units into `bits`.
template <class Unit>
Unit* compact_units(const Unit* p, std::uint64_t keep, Unit* out, std::uint32_t& bits) {
    // A fully kept block is copied in one go. Its units must still be ORed into `bits`, which is
    // added to and never reset here, so a caller can gather it over many blocks.
    if (keep == ~std::uint64_t{0}) {
        for (int i = 0; i < 64; ++i) bits |= p[i];
        std::memcpy(out, p, 64 * sizeof(Unit));
        return out + 64;
    }
    // Works without branching on the mask: each unit is stored, but the output moves on only if it
    // is kept, so the next store overwrites a dropped one.
    for (int i = 0; i < 64; ++i, keep >>= 1) {
        const std::uint32_t k = keep & 1;
        *out = p[i];
        // 0u - k is all ones for a kept unit and zero for a dropped one, which keeps dropped units
        // out of `bits`.
        bits |= p[i] & (0u - k);
        out += k;
    }
    return out;
}

// Byte-at-a-time masks, for machines without SSE2.
struct Portable {
    // The comparison is widened to 64 bits before the shift; as an int it could not be shifted as
    // far as bit 63.
    static std::uint64_t equal(const char* p, char c) {
        std::uint64_t m = 0;
        for (int i = 0; i < 64; ++i) m |= std::uint64_t{p[i] == c} << i;
        return m;
    }
    // Marks the bytes that are not ASCII.
    static std::uint64_t high(const char* p) {
        std::uint64_t m = 0;
        for (int i = 0; i < 64; ++i) m |= std::uint64_t{(static_cast<unsigned char>(p[i]) & 0x80) != 0} << i;
        return m;
    }
    // Marks UTF-8 continuation bytes, whose top two bits are 10: 0xA9 is marked, while the lead
    // byte 0xC3 is not.
    static std::uint64_t continuation(const char* p) {
        std::uint64_t m = 0;
        for (int i = 0; i < 64; ++i) m |= std::uint64_t{(static_cast<unsigned char>(p[i]) & 0xC0) == 0x80} << i;
        return m;
    }
    static std::uint64_t equal(const char16_t* p, char16_t c) { return unit_mask(p, [c](char16_t u) { return u == c; }); }
    static std::uint64_t equal(const char32_t* p, char32_t c) { return unit_mask(p, [c](char32_t u) { return u == c; }); }
    static std::uint64_t surrogate(const char16_t* p) { return unit_mask(p, [](char16_t u) { return is_surrogate(u); }); }
    static std::uint64_t surrogate(const char32_t* p) { return unit_mask(p, [](char32_t u) { return is_surrogate(u); }); }
    static std::uint64_t at_least(const char16_t* p, char16_t limit) { return unit_mask(p, [limit](char16_t u) { return u >= limit; }); }
    static std::uint64_t at_least(const char32_t* p, char32_t limit) { return unit_mask(p, [limit](char32_t u) { return u >= limit; }); }
    // The test must return bool: the braces reject a narrowing conversion, so one returning int
    // would not compile.
    template <class Unit, class Test>
    static std::uint64_t unit_mask(const Unit* p, Test test) {
        std::uint64_t m = 0;
        for (int i = 0; i < 64; ++i) m |= std::uint64_t{test(p[i])} << i;
        return m;
    }
    // Writes the bytes of p whose bits are set in keep; returns the end of what it kept.
    static char* compact(const char* p, std::uint64_t keep, char* out) {
        // Handles the block in eight groups, using the low eight mask bits for each and shifting
        // the rest down. Only fully kept groups take the quick copy.
        for (int group = 0; group < 8; ++group, p += 8, keep >>= 8) {
            const unsigned k = keep & 0xFF;
            if (k == 0xFF) {
                std::memcpy(out, p, 8);
                out += 8;
                continue;
            }
            // Stores each byte and advances only past kept ones. With k = 0x05 on "abcdefgh", 'b'
            // is overwritten by 'c' and the rest land on the third place in turn, leaving "ac" and
            // one stray byte past the end.
            for (int i = 0; i < 8; ++i) {
                *out = p[i];
                out += k >> i & 1;
            }
        }
        return out;
    }
};

#if defined(__SSE2__)
// Reads a block as four 16-byte vectors with unaligned loads, so p needs no alignment. A full 64
// units must be readable at p, since nothing here handles a shorter tail.
struct Sse2 {
    static __m128i load(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    template <class Test>
    static std::uint64_t mask(const char* p, Test test) {
        std::uint64_t m = 0;
        // Each movemask yields sixteen bits, the top bit of each byte in order, and vector i fills
        // the mask from bit 16 * i.
        for (int i = 0; i < 4; ++i) m |= std::uint64_t(static_cast<unsigned>(_mm_movemask_epi8(test(load(p + 16 * i))))) << (16 * i);
        return m;
    }
    static std::uint64_t equal(const char* p, char c) {
        const __m128i needle = _mm_set1_epi8(c);
        return mask(p, [needle](__m128i v) { return _mm_cmpeq_epi8(v, needle); });
    }
    static std::uint64_t high(const char* p) {
        // The bytes serve as their own test result, because movemask reads just the top bit of
        // each.
        return mask(p, [](__m128i v) { return v; });
    }
    // 0x80..0xBF are the signed bytes below -64.
    static std::uint64_t continuation(const char* p) {
        return mask(p, [](__m128i v) { return _mm_cmplt_epi8(v, _mm_set1_epi8(-64)); });
    }
    // SSE2 has no byte shuffle driven by a table, so compaction falls back on the scalar loop.
    static char* compact(const char* p, std::uint64_t keep, char* out) { return Portable::compact(p, keep, out); }

    // Code units: compare results are narrowed to bytes by saturating packs (a true lane is -1).
    template <class Test>
    static std::uint64_t mask16(const char16_t* p, Test test) {
        std::uint64_t m = 0;
        for (int i = 0; i < 4; ++i, p += 16) {
            // Two vectors of eight units become sixteen bytes with the first vector in the low
            // half, so bit order follows unit order. Saturation turns -1 into -1 and 0 into 0,
            // which keeps each result intact.
            const __m128i bytes = _mm_packs_epi16(test(load(p)), test(load(p + 8)));
            m |= std::uint64_t(static_cast<unsigned>(_mm_movemask_epi8(bytes))) << (16 * i);
        }
        return m;
    }
    template <class Test>
    static std::uint64_t mask32(const char32_t* p, Test test) {
        std::uint64_t m = 0;
        for (int i = 0; i < 4; ++i, p += 16) {
            // Narrowing takes two steps here, 32 to 16 bits and then 16 to 8, so four vectors make
            // up one group of sixteen mask bits.
            const __m128i lo = _mm_packs_epi32(test(load(p)), test(load(p + 4)));
            const __m128i hi = _mm_packs_epi32(test(load(p + 8)), test(load(p + 12)));
            m |= std::uint64_t(static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(lo, hi)))) << (16 * i);
        }
        return m;
    }
    // Serves the code unit types; a char pointer still picks the plain overload above, as a
    // non-template wins on an equal match.
    template <class Unit>
    static __m128i load(const Unit* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static std::uint64_t equal(const char16_t* p, char16_t c) {
        const __m128i needle = _mm_set1_epi16(static_cast<short>(c));
        return mask16(p, [needle](__m128i v) { return _mm_cmpeq_epi16(v, needle); });
    }
    static std::uint64_t equal(const char32_t* p, char32_t c) {
        const __m128i needle = _mm_set1_epi32(static_cast<int>(c));
        return mask32(p, [needle](__m128i v) { return _mm_cmpeq_epi32(v, needle); });
    }
    // Unsigned u >= limit is limit - u saturating at zero; units fit in a signed 32-bit lane.
    static std::uint64_t at_least(const char16_t* p, char16_t limit) {
        const __m128i bound = _mm_set1_epi16(static_cast<short>(limit));
        // SSE2 compares 16-bit lanes only as signed, which would put 0xD800 below 0x80. With limit
        // 0x80, the subtraction leaves 1 for 0x7F, so it fails, and 0 for 0x80 and 0xD800, so both
        // pass.
        return mask16(p, [bound](__m128i v) { return _mm_cmpeq_epi16(_mm_subs_epu16(bound, v), _mm_setzero_si128()); });
    }
    static std::uint64_t at_least(const char32_t* p, char32_t limit) {
        // There is only a greater-than compare, so u >= limit is asked as u > limit - 1. A limit
        // of 0 gives -1, which every unit exceeds.
        const __m128i below = _mm_set1_epi32(static_cast<int>(limit) - 1);
        return mask32(p, [below](__m128i v) { return _mm_cmpgt_epi32(v, below); });
    }
    static std::uint64_t surrogate(const char16_t* p) {
        return mask16(p, [](__m128i v) {
            // The mask 0xF800 keeps the top five bits, which are the same for high and low
            // surrogates.
            return _mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xF800))), _mm_set1_epi16(static_cast<short>(0xD800)));
        });
    }
    static std::uint64_t surrogate(const char32_t* p) {
        return mask32(p, [](__m128i v) {
            // All bits above the low eleven take part, so 0x1D800 is not mistaken for the
            // surrogate 0xD800.
            return _mm_cmpeq_epi32(_mm_and_si128(v, _mm_set1_epi32(~0x7FF)), _mm_set1_epi32(0xD800));
        });
    }
};
#endif

#if defined(__aarch64__) && defined(__ARM_NEON)
// NEON has no movemask, so join() builds the mask from the compare results and the other methods
// supply tests whose true lanes are all ones.
struct Neon {
    static uint8x16_t load(const char* p) { return vld1q_u8(reinterpret_cast<const std::uint8_t*>(p)); }
    // Four compare results, one bit per lane in order: each lane keeps its bit of the byte, and three
    // rounds of pairwise sums gather eight lanes into each byte of the mask.
    static std::uint64_t join(uint8x16_t a, uint8x16_t b, uint8x16_t c, uint8x16_t d) {
        const uint8x16_t bits = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
        // Each lane holds a different bit within its group of eight, so the sums never carry: true
        // lanes 0 and 3 give 1 + 8 = 9. The rounds shrink 64 bytes to 32, 16 and 8.
        const uint8x16_t ab = vpaddq_u8(vandq_u8(a, bits), vandq_u8(b, bits));
        const uint8x16_t cd = vpaddq_u8(vandq_u8(c, bits), vandq_u8(d, bits));
        const uint8x16_t all = vpaddq_u8(ab, cd);
        // The last round pairs `all` with itself just to fill the second operand, so only the low
        // 64 bits are taken.
        return vgetq_lane_u64(vreinterpretq_u64_u8(vpaddq_u8(all, all)), 0);
    }
    template <class Test>
    static std::uint64_t mask(const char* p, Test test) {
        return join(test(load(p)), test(load(p + 16)), test(load(p + 32)), test(load(p + 48)));
    }
    static std::uint64_t equal(const char* p, char c) {
        const uint8x16_t needle = vdupq_n_u8(static_cast<std::uint8_t>(c));
        return mask(p, [needle](uint8x16_t v) { return vceqq_u8(v, needle); });
    }
    static std::uint64_t high(const char* p) {
        // The raw bytes will not do here as they do for Sse2: join() picks a different bit from
        // each lane, so the test must first spread the top bit over the whole byte.
        return mask(p, [](uint8x16_t v) { return vtstq_u8(v, vdupq_n_u8(0x80)); });
    }
    static std::uint64_t continuation(const char* p) {
        return mask(p, [](uint8x16_t v) { return vceqq_u8(vandq_u8(v, vdupq_n_u8(0xC0)), vdupq_n_u8(0x80)); });
    }
    // Sixteen bytes at a time, as Avx2::compact: one table lookup gathers the kept bytes of each half.
    static char* compact(const char* p, std::uint64_t keep, char* out) {
        if (keep == ~std::uint64_t{0}) {
            std::memcpy(out, p, 64);
            return out + 64;
        }
        for (int i = 0; i < 4; ++i, p += 16, keep >>= 16) {
            const unsigned lo = keep & 0xFF, hi = keep >> 8 & 0xFF;
            std::uint64_t lo_at, hi_at;
            std::memcpy(&lo_at, KEPT_POSITIONS.at[lo], 8);
            std::memcpy(&hi_at, KEPT_POSITIONS.at[hi], 8);
            // Adding 8 to every byte turns positions 0 to 7 into 8 to 15 for the upper half. The
            // filler 0x80 becomes 0x88 with no carry, and the lookup gives zero for any index
            // above 15.
            const uint8x16_t order = vcombine_u8(vcreate_u8(lo_at), vcreate_u8(hi_at + 0x0808080808080808u));
            const uint8x16_t gathered = vqtbl1q_u8(load(p), order);
            // Stores eight bytes whatever the count, then advances by the kept ones, so the next
            // store covers the filler zeros. If the last half keeps nothing, eight bytes past the
            // end are written, which is why the output needs slack.
            vst1_u8(reinterpret_cast<std::uint8_t*>(out), vget_low_u8(gathered));
            out += popcount(lo);
            vst1_u8(reinterpret_cast<std::uint8_t*>(out), vget_high_u8(gathered));
            out += popcount(hi);
        }
        return out;
    }

    // Code units: compare results are narrowed to bytes, a true lane staying all ones.
    template <class Test>
    static std::uint64_t mask16(const char16_t* p, Test test) {
        // The narrowed results are collected first because join() needs all 64 lanes at once.
        uint8x16_t bytes[4];
        for (int i = 0; i < 4; ++i, p += 16) {
            const uint16x8_t lo = test(vld1q_u16(reinterpret_cast<const std::uint16_t*>(p)));
            const uint16x8_t hi = test(vld1q_u16(reinterpret_cast<const std::uint16_t*>(p + 8)));
            // This narrowing drops the upper half of each lane, which loses nothing as a lane is
            // all ones or all zeros.
            bytes[i] = vcombine_u8(vmovn_u16(lo), vmovn_u16(hi));
        }
        return join(bytes[0], bytes[1], bytes[2], bytes[3]);
    }
    template <class Test>
    static std::uint64_t mask32(const char32_t* p, Test test) {
        uint8x16_t bytes[4];
        for (int i = 0; i < 4; ++i, p += 16) {
            uint16x8_t halves[2];
            for (int h = 0; h < 2; ++h) {
                const uint32x4_t lo = test(vld1q_u32(reinterpret_cast<const std::uint32_t*>(p + 8 * h)));
                const uint32x4_t hi = test(vld1q_u32(reinterpret_cast<const std::uint32_t*>(p + 8 * h + 4)));
                // Each half gathers eight units as 16-bit lanes, low units first, before the final
                // narrowing to bytes.
                halves[h] = vcombine_u16(vmovn_u32(lo), vmovn_u32(hi));
            }
            bytes[i] = vcombine_u8(vmovn_u16(halves[0]), vmovn_u16(halves[1]));
        }
        return join(bytes[0], bytes[1], bytes[2], bytes[3]);
    }
    static std::uint64_t equal(const char16_t* p, char16_t c) {
        const uint16x8_t needle = vdupq_n_u16(c);
        return mask16(p, [needle](uint16x8_t v) { return vceqq_u16(v, needle); });
    }
    static std::uint64_t equal(const char32_t* p, char32_t c) {
        const uint32x4_t needle = vdupq_n_u32(c);
        return mask32(p, [needle](uint32x4_t v) { return vceqq_u32(v, needle); });
    }
    static std::uint64_t at_least(const char16_t* p, char16_t limit) {
        const uint16x8_t bound = vdupq_n_u16(limit);
        // NEON compares unsigned lanes directly, so no saturating subtraction is needed, and the
        // 32-bit form has no limit on the sign bit either.
        return mask16(p, [bound](uint16x8_t v) { return vcgeq_u16(v, bound); });
    }
    static std::uint64_t at_least(const char32_t* p, char32_t limit) {
        const uint32x4_t bound = vdupq_n_u32(limit);
        return mask32(p, [bound](uint32x4_t v) { return vcgeq_u32(v, bound); });
    }
    static std::uint64_t surrogate(const char16_t* p) {
        return mask16(p, [](uint16x8_t v) { return vceqq_u16(vandq_u16(v, vdupq_n_u16(0xF800)), vdupq_n_u16(0xD800)); });
    }
    static std::uint64_t surrogate(const char32_t* p) {
        return mask32(p, [](uint32x4_t v) { return vceqq_u32(vandq_u32(v, vdupq_n_u32(~0x7FFu)), vdupq_n_u32(0xD800)); });
    }
};
#endif

#if RUNEKIT_HAS_AVX2_PATH
// Unlike RUNEKIT_AVX2 this has no flatten. It gives the small helpers the wider target, so that
// their intrinsics compile and they can be inlined into functions that share it.
#define RUNEKIT_AVX2_ONLY __attribute__((target("avx2,popcnt,bmi")))
struct Avx2 {
    RUNEKIT_AVX2_ONLY static __m256i load(const char* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    // The casts to 32 bits matter: movemask returns an int, which is negative when byte 31 is
    // marked. Widened directly, 0x80000000 would become 0xFFFFFFFF80000000 and mark the whole
    // upper half.
    RUNEKIT_AVX2_ONLY static std::uint64_t join(__m256i lo, __m256i hi) {
        return static_cast<std::uint32_t>(_mm256_movemask_epi8(lo)) |
               std::uint64_t(static_cast<std::uint32_t>(_mm256_movemask_epi8(hi))) << 32;
    }
    RUNEKIT_AVX2_ONLY static std::uint64_t equal(const char* p, char c) {
        const __m256i needle = _mm256_set1_epi8(c);
        return join(_mm256_cmpeq_epi8(load(p), needle), _mm256_cmpeq_epi8(load(p + 32), needle));
    }
    RUNEKIT_AVX2_ONLY static std::uint64_t high(const char* p) { return join(load(p), load(p + 32)); }
    RUNEKIT_AVX2_ONLY static std::uint64_t continuation(const char* p) {
        const __m256i limit = _mm256_set1_epi8(-64);
        // AVX2 has only a signed greater-than for bytes, so the operands are swapped: -64 > v
        // holds for 0x80 (-128) to 0xBF (-65) and fails for 0xC0 (-64).
        return join(_mm256_cmpgt_epi8(limit, load(p)), _mm256_cmpgt_epi8(limit, load(p + 32)));
    }
    // Code units: packs narrow within each 128-bit lane, and a lane permutation puts the units back in order.
    template <class Test>
    RUNEKIT_AVX2_ONLY static std::uint64_t mask16(const char16_t* p, Test test) {
        std::uint64_t m = 0;
        for (int i = 0; i < 2; ++i, p += 32) {
            const __m256i bytes = _mm256_packs_epi16(test(load(p)), test(load(p + 16)));
            // With inputs A and B the pack leaves the quarters as A0 B0 A1 B1. The selector 0xD8
            // picks quarters 0, 2, 1, 3, which gives A0 A1 B0 B1, the order of the units.
            m |= std::uint64_t(static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_permute4x64_epi64(bytes, 0xD8)))) << (32 * i);
        }
        return m;
    }
    template <class Test>
    RUNEKIT_AVX2_ONLY static std::uint64_t mask32(const char32_t* p, Test test) {
        // After two packs each 32-bit piece stands for four units, lying as a0 b0 c0 d0 | a1 b1 c1
        // d1. Taking pieces 0, 4, 1, 5 and so on restores a0 a1 b0 b1; without it mask bits would
        // point at the wrong units.
        const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
        std::uint64_t m = 0;
        for (int i = 0; i < 2; ++i, p += 32) {
            const __m256i lo = _mm256_packs_epi32(test(load(p)), test(load(p + 8)));
            const __m256i hi = _mm256_packs_epi32(test(load(p + 16)), test(load(p + 24)));
            const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packs_epi16(lo, hi), order);
            m |= std::uint64_t(static_cast<std::uint32_t>(_mm256_movemask_epi8(bytes))) << (32 * i);
        }
        return m;
    }
    template <class Unit>
    RUNEKIT_AVX2_ONLY static __m256i load(const Unit* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    RUNEKIT_AVX2_ONLY static std::uint64_t equal(const char16_t* p, char16_t c) {
        const __m256i needle = _mm256_set1_epi16(static_cast<short>(c));
        // The lambda carries the attribute too, since its call operator does not take over the
        // target of the function around it.
        return mask16(p, [needle](__m256i v) RUNEKIT_AVX2_ONLY { return _mm256_cmpeq_epi16(v, needle); });
    }
    RUNEKIT_AVX2_ONLY static std::uint64_t equal(const char32_t* p, char32_t c) {
        const __m256i needle = _mm256_set1_epi32(static_cast<int>(c));
        return mask32(p, [needle](__m256i v) RUNEKIT_AVX2_ONLY { return _mm256_cmpeq_epi32(v, needle); });
    }
    // The constants are captured so that no plain-function conversion, outside the target, is made.
    RUNEKIT_AVX2_ONLY static std::uint64_t at_least(const char16_t* p, char16_t limit) {
        const __m256i bound = _mm256_set1_epi16(static_cast<short>(limit)), zero = _mm256_setzero_si256();
        return mask16(p, [bound, zero](__m256i v) RUNEKIT_AVX2_ONLY { return _mm256_cmpeq_epi16(_mm256_subs_epu16(bound, v), zero); });
    }
    RUNEKIT_AVX2_ONLY static std::uint64_t at_least(const char32_t* p, char32_t limit) {
        const __m256i below = _mm256_set1_epi32(static_cast<int>(limit) - 1);
        return mask32(p, [below](__m256i v) RUNEKIT_AVX2_ONLY { return _mm256_cmpgt_epi32(v, below); });
    }
    RUNEKIT_AVX2_ONLY static std::uint64_t surrogate(const char16_t* p) {
        const __m256i high = _mm256_set1_epi16(static_cast<short>(0xF800)), lead = _mm256_set1_epi16(static_cast<short>(0xD800));
        return mask16(p, [high, lead](__m256i v) RUNEKIT_AVX2_ONLY { return _mm256_cmpeq_epi16(_mm256_and_si256(v, high), lead); });
    }
    RUNEKIT_AVX2_ONLY static std::uint64_t surrogate(const char32_t* p) {
        const __m256i high = _mm256_set1_epi32(~0x7FF), lead = _mm256_set1_epi32(0xD800);
        return mask32(p, [high, lead](__m256i v) RUNEKIT_AVX2_ONLY { return _mm256_cmpeq_epi32(_mm256_and_si256(v, high), lead); });
    }
    // Sixteen bytes at a time: one shuffle gathers the kept bytes of each half (positions past the
    // first half are moved up by eight; 0x80 stays a zeroing index).
    RUNEKIT_AVX2_ONLY static char* compact(const char* p, std::uint64_t keep, char* out) {
        if (keep == ~std::uint64_t{0}) {
            std::memcpy(out, p, 64);
            return out + 64;
        }
        for (int i = 0; i < 4; ++i, p += 16, keep >>= 16) {
            // Only the low sixteen mask bits are used per round; `keep` is shifted down in step
            // with p.
            const unsigned lo = keep & 0xFF, hi = keep >> 8 & 0xFF;
            std::uint64_t lo_at, hi_at;
            std::memcpy(&lo_at, KEPT_POSITIONS.at[lo], 8);
            std::memcpy(&hi_at, KEPT_POSITIONS.at[hi], 8);
            // The arguments run from high to low, so the positions for the second half come first.
            const __m128i order = _mm_set_epi64x(static_cast<long long>(hi_at + 0x0808080808080808u),
                                                 static_cast<long long>(lo_at));
            const __m128i gathered = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), order);
            // With lo = 0b10000001 and hi = 0b00000010, this stores bytes 0 and 7 and six zeros,
            // then advances by 2; the second store puts byte 9 right after them. Eight bytes are
            // written each time, however few are kept.
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out), gathered);
            out += popcount(lo);
            // The store takes the low eight bytes of a vector, so the upper half is moved down
            // first.
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_unpackhi_epi64(gathered, gathered));
            out += popcount(hi);
        }
        return out;
    }
};
#endif

#if defined(__SSE2__)
using Baseline = Sse2;
#elif defined(__aarch64__) && defined(__ARM_NEON)
using Baseline = Neon;
#else
using Baseline = Portable;
#endif

#if RUNEKIT_HAS_AVX2_PATH
// May run only after has_avx2() returned true. Being flattened, it draws Job<Avx2>::run into code
// compiled for the wider target, so the job itself needs no attribute.
template <template <class> class Job, class... Args>
RUNEKIT_AVX2 auto run_avx2(Args&&... args) {
    return Job<Avx2>::run(static_cast<Args&&>(args)...);
}
#endif

// Job<Isa>::run(args...) on the widest instruction set this machine has.
template <template <class> class Job, class... Args>
auto dispatch(Args&&... args) {
#if RUNEKIT_HAS_AVX2_PATH
    // Forwarding the same arguments twice in this function is sound because this branch returns,
    // so just one of the two calls receives them. Plain auto makes the result a value, even if
    // run() returns a reference.
    if (has_avx2()) return run_avx2<Job>(static_cast<Args&&>(args)...);
#endif
    // Reached when the machine or the build lacks AVX2. Both versions come from the same Job
    // template, so a job must give the same result for every instruction set it is instantiated
    // with.
    return Job<Baseline>::run(static_cast<Args&&>(args)...);
}

}  // namespace runekit::blocks
