// Finds the section-sign codes of a text a 64-byte block at a time, with no search per code: a section
// sign followed by any one character is a code, so in a run of signs every other one begins a code,
// which carry-style arithmetic on the masks resolves, across blocks too.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "core/blocks.hpp"
#include "core/interrupt.hpp"
#include "core/scan.hpp"
#include "core/utf8.hpp"

namespace runekit::codes {

// The section sign is C2 A7 in UTF-8, one byte A7 in Latin-1; a code character is then one UTF-8
// character (an ill-formed byte standing for one) or one byte.
// signs() marks the candidate signs of a block; find_sign() finds the first from p, or end.
struct Utf8 {
    using Unit = char;
    static constexpr unsigned sign_size = 2;
    template <class Isa>
    static std::uint64_t signs(const char* p) {
        return Isa::equal(p, SECTION_SIGN_LEAD) & Isa::equal(p + 1, SECTION_SIGN_TRAIL);
    }
    static const char* find_sign(const char* p, const char* end) { return find_section_sign(p, end); }
};
struct Latin1 {
    using Unit = char;
    static constexpr unsigned sign_size = 1;
    template <class Isa>
    static std::uint64_t signs(const char* p) {
        return Isa::equal(p, SECTION_SIGN_TRAIL);
    }
    static const char* find_sign(const char* p, const char* end) { return std::find(p, end, SECTION_SIGN_TRAIL); }
};
// A str's 16- or 32-bit code units: the sign is one unit, and so is every code character.
template <class U>
struct Units {
    using Unit = U;
    static constexpr unsigned sign_size = 1;
    template <class Isa>
    static std::uint64_t signs(const Unit* p) {
        return Isa::equal(p, Unit{0xA7});
    }
    static const Unit* find_sign(const Unit* p, const Unit* end) { return std::find(p, end, Unit{0xA7}); }
};

// Which of the candidate signs s begin a code, when candidates `stride` bytes apart form chains: the
// first of a chain does, the next is its code character, and so on. Each chain, taken as a run of
// bytes, is cleared by adding its start when the start lies in `phase`; the runs that clear are those
// whose codes lie in phase, the others have theirs out of it.
template <unsigned stride>
constexpr std::uint64_t resolve_chains(std::uint64_t s) {
    constexpr std::uint64_t phase = stride == 2 ? 0x3333333333333333u : 0x5555555555555555u;
    const std::uint64_t run = stride == 2 ? s | s << 1 : s;
    const std::uint64_t starts = s & ~(s << stride);
    const std::uint64_t in_phase = run & ~(run + (starts & phase));
    return s & ~(in_phase ^ phase);
}

struct BlockCodes {
    std::uint64_t valid;    // bytes of the text
    std::uint64_t signs;    // the signs that begin a code (a final sign included)
    std::uint64_t codes;    // the first byte of each code character
    std::uint64_t dropped;  // the signs and code characters (whole ones only when asked for)
};

// Units between two stop polls of a scan.
inline constexpr std::size_t poll_units = 1u << 16;

// Calls sign(offset) for each sign that begins a code, in order, until it returns false: the signs
// that scan() finds, for a text short enough that searching costs less than copying its one block
// aside. A sign's code character is never a sign, so each search starts past it.
template <class Encoding, class Sign>
inline void each_sign(std::basic_string_view<typename Encoding::Unit> text, Sign&& sign) {
    const auto* const begin = text.data();
    const auto* const end = begin + text.size();
    for (const auto* p = Encoding::find_sign(begin, end); p != end;
         p = Encoding::find_sign(std::min(p + Encoding::sign_size + 1, end), end)) {
        if (!sign(static_cast<std::size_t>(p - begin))) return;
    }
}

// Calls visit(block, offset, BlockCodes) for every 64 units of text in order (bytes, or code units for
// Units); block holds the units from offset (zero-padded after the end). whole_codes asks for every byte
// of a multi-byte code character in dropped, not only its first.
template <class Isa, class Encoding, bool whole_codes, class Visit>
inline void scan(std::basic_string_view<typename Encoding::Unit> text, Visit&& visit) {
    using Unit = typename Encoding::Unit;
    constexpr unsigned stride = Encoding::sign_size;
    const Unit* const begin = text.data();
    const Unit* const end = begin + text.size();
    std::uint64_t carried_codes = 0;  // code characters of the previous block's last signs
    std::uint64_t carried_drop = 0;   // bytes of the previous block's codes that reach into this one
    auto block = [&](const Unit* bytes, std::size_t offset, std::uint64_t valid) {
        const std::uint64_t candidates = Encoding::template signs<Isa>(bytes) & valid & ~carried_codes;
        BlockCodes b{valid, resolve_chains<stride>(candidates), 0, 0};
        b.codes = (b.signs << stride | carried_codes) & valid;
        b.dropped = b.signs | b.codes | carried_drop;
        carried_codes = b.signs >> (64 - stride);
        carried_drop = 0;
        if constexpr (stride == 2) {
            b.dropped |= b.signs << 1;
            carried_drop = b.signs >> 63;
        }
        if constexpr (whole_codes && stride == 2) {
            for (std::uint64_t wide = b.codes & Isa::high(bytes); wide != 0; wide &= wide - 1) {
                const unsigned at = static_cast<unsigned>(__builtin_ctzll(wide));
                const std::size_t len = check_utf8(begin + offset + at, end).len;
                if (len <= 1) continue;
                const unsigned __int128 rest = static_cast<unsigned __int128>((1u << (len - 1)) - 1) << (at + 1);
                b.dropped |= static_cast<std::uint64_t>(rest);
                carried_drop |= static_cast<std::uint64_t>(rest >> 64);
            }
        }
        visit(bytes, offset, b);
    };
    const std::size_t size = text.size();
    std::size_t offset = 0;
    // A block reads one byte past itself, where a sign's second byte may lie.
    for (; size - offset > 64; offset += 64) {
        block(begin + offset, offset, ~std::uint64_t{0});
        // A stopped scan leaves the rest unread; its caller's partial result is discarded.
        if (((offset + 64) & (poll_units - 1)) == 0 && interrupt::poll(poll_units)) return;
    }
    if (offset < size) {
        alignas(64) Unit tail[128] = {};
        const std::size_t n = size - offset;
        std::memcpy(tail, begin + offset, n * sizeof(Unit));
        block(tail, offset, n == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1);
    }
}

}  // namespace runekit::codes
