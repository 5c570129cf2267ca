#include "render/composite.hpp"

#include "render/glyph_rows.hpp"

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__aarch64__) && defined(__ARM_NEON)
#include <arm_neon.h>
#define RUNEKIT_NEON_COMPOSITOR 1
#endif

#include <cstring>
#include <iterator>

namespace runekit {
namespace {

// Four pixels a step, the coverage of the four read as one 32-bit word.
struct FourLanes {
    static constexpr std::size_t LANES = 4;

    static std::int32_t load_coverage(const std::uint8_t* c) {
        std::int32_t cov4;
        std::memcpy(&cov4, c, 4);
        return cov4;
    }
    // The `n` (1 to 3) coverage bytes that end a row of `count`, in the low lanes, the others 0. A row of
    // four or more reads its last four bytes, so that no byte past it is read.
    static std::int32_t load_tail(const std::uint8_t* row, std::size_t count, std::size_t n) {
        if (count >= LANES) return static_cast<std::int32_t>(static_cast<std::uint32_t>(load_coverage(row + count - LANES)) >> (8 * (LANES - n)));
        const std::uint8_t* c = row + count - n;
        std::uint32_t cov4 = c[0];
        if (n > 1) cov4 |= std::uint32_t{c[1]} << 8;
        if (n > 2) cov4 |= std::uint32_t{c[2]} << 16;
        return static_cast<std::int32_t>(cov4);
    }
};

// The arithmetic below, one pixel at a time, for machines with neither SSE2 nor NEON. Each pixel takes
// the case its own destination alpha allows; the vector paths may take the general case for a clear or
// opaque pixel too, which gives the same bytes (see there).
template <bool Opaque>
struct Portable : FourLanes {
    using Source = std::uint32_t;

    static std::uint32_t div255(std::uint32_t x) { return (x + 1 + (x >> 8)) >> 8; }

    static void step(std::uint8_t* p, std::int32_t cov4, std::uint32_t color) {
        const std::uint32_t alpha = color >> 24;
        for (std::size_t lane = 0; lane < LANES; ++lane, p += 4) {
            const std::uint32_t cov = static_cast<std::uint32_t>(cov4) >> (8 * lane) & 0xFF;
            std::uint32_t sa;
            if constexpr (Opaque) {
                if (cov == 0) continue;
                sa = cov;
            } else {
                if (cov * alpha < 255) continue;
                sa = div255(cov * alpha);
            }
            std::uint32_t px;
            std::memcpy(&px, p, 4);
            const std::uint32_t da = px >> 24;
            std::uint32_t out = (color & 0xFFFFFF) | sa << 24;
            if (da == 0xFF) {
                out = 0xFF000000u;
                for (int k = 0; k < 3; ++k) {
                    const std::uint32_t d = px >> (8 * k) & 0xFF;
                    out |= div255((color >> (8 * k) & 0xFF) * sa + d * (255 - sa)) << (8 * k);
                }
            } else if (da != 0) {
                const std::uint32_t t = (255 - sa) * da;
                const std::uint32_t h = div255(t);
                const std::uint32_t l = t - h * 255;
                const std::uint32_t oa = sa + h;
                const float inverse = 1.0f / static_cast<float>(oa);
                out = oa << 24;
                for (int k = 0; k < 3; ++k) {
                    const std::uint32_t d = px >> (8 * k) & 0xFF;
                    const std::uint32_t n = (color >> (8 * k) & 0xFF) * sa + d * h + div255(d * l);
                    const auto q = static_cast<std::uint32_t>((static_cast<float>(n) + 0.5f) * inverse);
                    out |= (q < 255 ? q : 255) << (8 * k);
                }
            }
            std::memcpy(p, &out, 4);
        }
    }
};

#ifdef __SSE2__

// x / 255 for 0 <= x <= 65025, the largest product of two bytes.
inline __m128i div255(__m128i x) {
    return _mm_srli_epi32(_mm_add_epi32(_mm_add_epi32(x, _mm_set1_epi32(1)), _mm_srli_epi32(x, 8)), 8);
}

// Products of two values below 2^16 whose product is too (mullo on 16-bit halves; the high halves are 0).
inline __m128i mul_small(__m128i a, __m128i b) { return _mm_mullo_epi16(a, b); }

// The colour's channels, spread over the lanes once per glyph.
struct Sse2Source {
    explicit Sse2Source(std::uint32_t color)
        : rgb(_mm_set1_epi32(static_cast<int>(color & 0xFFFFFF))),
          alpha(_mm_set1_epi32(static_cast<int>(color >> 24))),
          channel{_mm_set1_epi32(static_cast<int>(color & 0xFF)), _mm_set1_epi32(static_cast<int>((color >> 8) & 0xFF)),
                  _mm_set1_epi32(static_cast<int>((color >> 16) & 0xFF))} {}
    __m128i rgb, alpha, channel[3];
};

// Four pixels per step with SSE2, which every x86-64 machine has. Over a clear or an opaque destination
// the formula reduces exactly to a copy or to one division by 255; any other destination alpha divides
// by the output alpha oa. The numerators
// n stay below 256 oa + 1024, where (n + 1/2) times 1/oa in single precision lies within 2^-14 of
// n / oa, itself at least 1 / (2 oa) from a whole number after the half is added: the product
// truncates to the integer quotient, and one division serves the three channels.
// With an opaque colour the source alpha is the coverage itself (coverage * 255 / 255), drawn wherever it
// is not 0.
template <bool Opaque>
struct Sse2 : FourLanes {
    using Source = Sse2Source;

    [[gnu::always_inline]] static void step(std::uint8_t* p, std::int32_t cov4, const Source& src) {
        if (cov4 == 0) return;
        const __m128i zero = _mm_setzero_si128();
        const __m128i cov = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(cov4), zero), zero);
        __m128i sa, drawn;
        if constexpr (Opaque) {
            sa = cov;
            drawn = _mm_cmpgt_epi32(cov, zero);
        } else {
            const __m128i a = mul_small(cov, src.alpha);
            drawn = _mm_cmpgt_epi32(a, _mm_set1_epi32(254));
            sa = div255(a);
        }
        const int drawn_mask = _mm_movemask_ps(_mm_castsi128_ps(drawn));
        if (!Opaque && drawn_mask == 0) return;
        const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i da = _mm_srli_epi32(px, 24);
        const __m128i clear_lanes = _mm_cmpeq_epi32(da, zero);
        const int clear = _mm_movemask_ps(_mm_castsi128_ps(clear_lanes)) & drawn_mask;
        const int opaque = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(da, _mm_set1_epi32(0xFF)))) & drawn_mask;
        const __m128i over_clear = _mm_or_si128(src.rgb, _mm_slli_epi32(sa, 24));
        __m128i out;
        if (clear == drawn_mask) {
            out = over_clear;
        } else if ((clear | opaque) == drawn_mask) {
            // A glyph's edge over its shadow's meets both; each lane takes its own case.
            out = _mm_or_si128(_mm_and_si128(clear_lanes, over_clear), _mm_andnot_si128(clear_lanes, over_opaque(px, sa, src)));
        } else {
            out = blend(px, sa, da, src);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_or_si128(_mm_and_si128(drawn, out), _mm_andnot_si128(drawn, px)));
    }

    // Over an opaque destination the output alpha is 255, so each channel is one division by 255.
    [[gnu::always_inline]] static __m128i over_opaque(__m128i px, __m128i sa, const Source& src) {
        const __m128i byte = _mm_set1_epi32(0xFF);
        const __m128i rest = _mm_sub_epi32(byte, sa);
        __m128i out = _mm_set1_epi32(static_cast<int>(0xFF000000u));
        for (int k = 0; k < 3; ++k) {
            const __m128i d = _mm_and_si128(_mm_srli_epi32(px, 8 * k), byte);
            const __m128i v = div255(_mm_add_epi32(mul_small(src.channel[k], sa), mul_small(d, rest)));
            out = _mm_or_si128(out, _mm_slli_epi32(v, 8 * k));
        }
        return out;
    }

    // Lanes drawn nowhere (oa = 0) give garbage, which the caller drops.
    [[gnu::always_inline]] static __m128i blend(__m128i px, __m128i sa, __m128i da, const Source& src) {
        const __m128i byte = _mm_set1_epi32(0xFF);
        // t = 255 h + l, so (d t) / 255 = d h + (d l) / 255 with every product below 2^16.
        const __m128i t = mul_small(_mm_sub_epi32(byte, sa), da);
        const __m128i h = div255(t);
        const __m128i l = _mm_sub_epi32(t, mul_small(h, byte));
        const __m128i oa = _mm_add_epi32(sa, h);
        const __m128 inverse = _mm_div_ps(_mm_set1_ps(1.0f), _mm_cvtepi32_ps(oa));
        const __m128 half = _mm_set1_ps(0.5f);
        __m128i out = _mm_slli_epi32(oa, 24);
        for (int k = 0; k < 3; ++k) {
            const __m128i d = _mm_and_si128(_mm_srli_epi32(px, 8 * k), byte);
            const __m128i n = _mm_add_epi32(_mm_add_epi32(mul_small(src.channel[k], sa), mul_small(d, h)), div255(mul_small(d, l)));
            const __m128i q = _mm_cvttps_epi32(_mm_mul_ps(_mm_add_ps(_mm_cvtepi32_ps(n), half), inverse));
            out = _mm_or_si128(out, _mm_slli_epi32(_mm_min_epi16(q, byte), 8 * k));
        }
        return out;
    }
};
#endif

#ifdef RUNEKIT_NEON_COMPOSITOR

// The SSE2 path's arithmetic in NEON, which every AArch64 machine has; the bounds given there hold alike,
// as 32-bit products equal the 16-bit ones there, the division and conversions round the same way and
// the output alpha of a drawn lane is never 0.
struct NeonSource {
    explicit NeonSource(std::uint32_t color)
        : rgb(vdupq_n_u32(color & 0xFFFFFF)), alpha(vdupq_n_u32(color >> 24)),
          channel{vdupq_n_u32(color & 0xFF), vdupq_n_u32((color >> 8) & 0xFF), vdupq_n_u32((color >> 16) & 0xFF)} {}
    uint32x4_t rgb, alpha, channel[3];
};

inline uint32x4_t neon_div255(uint32x4_t x) { return vshrq_n_u32(vaddq_u32(vaddq_u32(x, vdupq_n_u32(1)), vshrq_n_u32(x, 8)), 8); }

// Bit i set where lane i is all ones.
inline int neon_lanes(uint32x4_t m) {
    const uint32x4_t bits = {1, 2, 4, 8};
    return static_cast<int>(vaddvq_u32(vandq_u32(m, bits)));
}

// Channel k of each pixel.
inline uint32x4_t neon_channel(uint32x4_t px, int k) {
    return vandq_u32(vshlq_u32(px, vdupq_n_s32(-8 * k)), vdupq_n_u32(0xFF));
}

template <bool Opaque>
struct Neon : FourLanes {
    using Source = NeonSource;

    [[gnu::always_inline]] static void step(std::uint8_t* p, std::int32_t cov4, const Source& src) {
        if (cov4 == 0) return;
        const uint32x4_t zero = vdupq_n_u32(0);
        const uint8x8_t cov_bytes = vcreate_u8(static_cast<std::uint32_t>(cov4));
        const uint32x4_t cov = vmovl_u16(vget_low_u16(vmovl_u8(cov_bytes)));
        uint32x4_t sa, drawn;
        if constexpr (Opaque) {
            sa = cov;
            drawn = vcgtq_u32(cov, zero);
        } else {
            const uint32x4_t a = vmulq_u32(cov, src.alpha);
            drawn = vcgtq_u32(a, vdupq_n_u32(254));
            sa = neon_div255(a);
        }
        const int drawn_mask = neon_lanes(drawn);
        if (!Opaque && drawn_mask == 0) return;
        const uint32x4_t px = vreinterpretq_u32_u8(vld1q_u8(p));
        const uint32x4_t da = vshrq_n_u32(px, 24);
        const uint32x4_t clear_lanes = vceqq_u32(da, zero);
        const int clear = neon_lanes(clear_lanes) & drawn_mask;
        const int opaque = neon_lanes(vceqq_u32(da, vdupq_n_u32(0xFF))) & drawn_mask;
        const uint32x4_t over_clear = vorrq_u32(src.rgb, vshlq_n_u32(sa, 24));
        uint32x4_t out;
        if (clear == drawn_mask) {
            out = over_clear;
        } else if ((clear | opaque) == drawn_mask) {
            out = vbslq_u32(clear_lanes, over_clear, over_opaque(px, sa, src));
        } else {
            out = blend(px, sa, da, src);
        }
        vst1q_u8(p, vreinterpretq_u8_u32(vbslq_u32(drawn, out, px)));
    }

    [[gnu::always_inline]] static uint32x4_t over_opaque(uint32x4_t px, uint32x4_t sa, const Source& src) {
        const uint32x4_t rest = vsubq_u32(vdupq_n_u32(0xFF), sa);
        uint32x4_t out = vdupq_n_u32(0xFF000000u);
        for (int k = 0; k < 3; ++k) {
            const uint32x4_t v = neon_div255(vaddq_u32(vmulq_u32(src.channel[k], sa), vmulq_u32(neon_channel(px, k), rest)));
            out = vorrq_u32(out, vshlq_u32(v, vdupq_n_s32(8 * k)));
        }
        return out;
    }

    [[gnu::always_inline]] static uint32x4_t blend(uint32x4_t px, uint32x4_t sa, uint32x4_t da, const Source& src) {
        const uint32x4_t byte = vdupq_n_u32(0xFF);
        const uint32x4_t t = vmulq_u32(vsubq_u32(byte, sa), da);
        const uint32x4_t h = neon_div255(t);
        const uint32x4_t l = vsubq_u32(t, vmulq_u32(h, byte));
        const uint32x4_t oa = vaddq_u32(sa, h);
        const float32x4_t inverse = vdivq_f32(vdupq_n_f32(1.0f), vcvtq_f32_u32(oa));
        const float32x4_t half = vdupq_n_f32(0.5f);
        uint32x4_t out = vshlq_n_u32(oa, 24);
        for (int k = 0; k < 3; ++k) {
            const uint32x4_t d = neon_channel(px, k);
            const uint32x4_t n = vaddq_u32(vaddq_u32(vmulq_u32(src.channel[k], sa), vmulq_u32(d, h)), neon_div255(vmulq_u32(d, l)));
            const uint32x4_t q = vcvtq_u32_f32(vmulq_f32(vaddq_f32(vcvtq_f32_u32(n), half), inverse));
            out = vorrq_u32(out, vshlq_u32(vminq_u32(q, byte), vdupq_n_s32(8 * k)));
        }
        return out;
    }
};
#endif

template <class Lanes>
void composite_with(std::uint8_t* pixels, const std::uint8_t* coverage, std::size_t count, std::size_t room,
                    const typename Lanes::Source& color) {
    std::size_t i = 0;
    for (; i + Lanes::LANES <= count; i += Lanes::LANES) Lanes::step(pixels + 4 * i, Lanes::load_coverage(coverage + i), color);
    if (i == count) return;
    const std::int32_t cov = Lanes::load_tail(coverage, count, count - i);
    if (i + Lanes::LANES <= room) {
        // Pixels past the row get no coverage and so keep their bytes.
        Lanes::step(pixels + 4 * i, cov, color);
        return;
    }
    std::uint8_t tail[4 * Lanes::LANES] = {};
    std::memcpy(tail, pixels + 4 * i, 4 * (count - i));
    Lanes::step(tail, cov, color);
    std::memcpy(pixels + 4 * i, tail, 4 * (count - i));
}

template <template <bool> class Lanes>
void composite_rows(std::span<std::uint8_t> pixels, std::uint32_t width, const GlyphView& view, std::uint32_t color) {
    // `room` pixels from a row's first may be read and written back unchanged.
    auto rows = [&](auto lanes) {
        using L = decltype(lanes);
        const typename L::Source src(color);
        for_each_row(view, pixels, width, [&src](std::uint8_t* row, const std::uint8_t* coverage, std::size_t count,
                                                 std::size_t room) { composite_with<L>(row, coverage, count, room, src); });
    };
    if (color >> 24 == 0xFF) {
        rows(Lanes<true>{});
    } else {
        rows(Lanes<false>{});
    }
}

constexpr Compositor COMPOSITORS[] = {
    Compositor::Portable,
#ifdef __SSE2__
    Compositor::Sse2,
#endif
#ifdef RUNEKIT_NEON_COMPOSITOR
    Compositor::Neon,
#endif
};

}  // namespace

std::span<const Compositor> compositors() { return COMPOSITORS; }

void composite_glyph(std::span<std::uint8_t> pixels, std::uint32_t width, const GlyphView& view, std::uint32_t color,
                     Compositor with) {
    switch (with) {
#ifdef __SSE2__
        case Compositor::Sse2:
            return composite_rows<Sse2>(pixels, width, view, color);
#endif
#ifdef RUNEKIT_NEON_COMPOSITOR
        case Compositor::Neon:
            return composite_rows<Neon>(pixels, width, view, color);
#endif
        default:
            return composite_rows<Portable>(pixels, width, view, color);
    }
}

void composite_glyph(std::span<std::uint8_t> pixels, std::uint32_t width, const GlyphView& view, std::uint32_t color) {
    composite_glyph(pixels, width, view, color, COMPOSITORS[std::size(COMPOSITORS) - 1]);
}

}  // namespace runekit
