/*
 * Exercises the low-level text helpers: checking, encoding and decoding UTF-8, widening Latin-1
 * and code units, hex digits, byte scanners and 64-unit block masks. Expected values come from
 * three places: literal tables, a slow one-unit-at-a-time reference written here, and
 * blocks::Portable, against which the other instruction sets are compared. Many tests slide one
 * special byte or unit through inputs of up to 40 units, so a helper that works in blocks is tried
 * inside a block, at its edges and in the tail. Random inputs come from generators with fixed
 * seeds, so a failing round repeats on the next run.
 */
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/blocks.hpp"
#include "core/hex.hpp"
#include "core/scan.hpp"
#include "core/units_scan.hpp"
#include "core/utf8.hpp"
#include "core/utf8_units.hpp"

using namespace runekit;

TEST(Utf8, CheckFindsTheFirstBreakingByte) {
    // A len of 0 marks an ill-formed row, and bad_at is then the index of the byte that breaks it.
    // For E2 82 78 that is 2: the first two bytes could still start a character, and the third
    // cannot go on with it.
    struct Case { std::string bytes; std::size_t len, bad_at; };
    const Case cases[] = {
        {"a", 1, 0}, {"\xC2\x80", 2, 0}, {"\xDF\xBF", 2, 0}, {"\xE0\xA0\x80", 3, 0}, {"\xED\x9F\xBF", 3, 0},
        {"\xEE\x80\x80", 3, 0}, {"\xF0\x90\x80\x80", 4, 0}, {"\xF4\x8F\xBF\xBF", 4, 0},
        // Overlong forms, surrogates and code points past U+10FFFF break at their second byte.
        {"\xC0\x80", 0, 0}, {"\xC1\xBF", 0, 0}, {"\xE0\x9F\xBF", 0, 1}, {"\xED\xA0\x80", 0, 1},
        {"\xF0\x8F\xBF\xBF", 0, 1}, {"\xF4\x90\x80\x80", 0, 1}, {"\xF5\x80\x80\x80", 0, 0},
        {"\x80", 0, 0}, {"\xFF", 0, 0}, {"\xE2\x82x", 0, 2}, {"\xF0\x9F\x98" "a", 0, 3},
        // Truncated: the break is where the input ends.
        {"\xC2", 0, 1}, {"\xE2\x82", 0, 2}, {"\xF0\x9F\x98", 0, 3},
    };
    for (const Case& c : cases) {
        const Utf8Check got = check_utf8(c.bytes.data(), c.bytes.data() + c.bytes.size());
        EXPECT_EQ(got.len, c.len) << testing::PrintToString(c.bytes);
        // Well-formed rows carry a bad_at of 0 only to fill the column, so the field is compared
        // for ill-formed rows alone.
        if (c.len == 0) {
            EXPECT_EQ(got.bad_at, c.bad_at) << testing::PrintToString(c.bytes);
        }
    }
}

TEST(Utf8, EveryScalarValueRoundTrips) {
    for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        // Surrogates are not scalar values: after 0xD7FF the counter reaches 0xD800 and jumps to
        // 0xE000 before anything is encoded.
        if (cp == 0xD800) cp = 0xE000;
        char buffer[4];
        const std::size_t len = encode_utf8(cp, buffer);
        const Utf8Char back = decode_utf8(buffer, buffer + len);
        // ASSERT stops at the first mismatch; with EXPECT, one broken range could print over a
        // million failures.
        ASSERT_EQ(back.cp, cp);
        ASSERT_EQ(back.len, len);
    }
}

TEST(Utf8, IllFormedBytesDecodeAsOneReplacementEach) {
    // FF can start nothing. ED A0 would be a surrogate, so ED is given up alone, and A0 and 80 are
    // then stray continuation bytes. C2 lacks its second byte. That makes five replacements for
    // five bytes.
    const std::string bytes = "\xFF\xED\xA0\x80\xC2";
    std::u32string got;
    for (const char *p = bytes.data(), *end = p + bytes.size(); p < end;) {
        const Utf8Char c = decode_utf8(p, end);
        got += c.cp;
        // The step relies on len being at least 1 for ill-formed input too; a length of 0 would
        // keep this loop on the same byte for ever.
        p += c.len;
    }
    EXPECT_EQ(got, std::u32string(5, REPLACEMENT_CHARACTER));
}

TEST(Utf8, WholeStringQuestions) {
    EXPECT_TRUE(is_valid_utf8(""));
    EXPECT_TRUE(is_valid_utf8("a\u00A7\u20AC\U0001F600"));
    EXPECT_FALSE(is_valid_utf8("abc\xC2"));
    EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));
    EXPECT_EQ(count_lead_bytes("a\u00A7\u20AC\U0001F600"), 4u);
    // Only bytes of the form 10xxxxxx are left out of the count. FF is no valid lead byte, yet it
    // does not have that form, so it counts as one.
    EXPECT_EQ(count_lead_bytes("\x80\x80\xFF"), 1u);

    // A high byte anywhere, across every block position, is seen.
    for (std::size_t size : {1u, 15u, 16u, 33u, 100u}) {
        std::string s(size, 'x');
        EXPECT_TRUE(is_ascii(s));
        for (std::size_t i = 0; i < size; ++i) {
            s[i] = '\x80';
            EXPECT_FALSE(is_ascii(s)) << size << " " << i;
            // Putting the ASCII byte back leaves exactly one high byte in the next round, so a hit
            // can only come from position i.
            s[i] = 'x';
        }
    }
}

TEST(Latin1, EveryByteBecomesItsCodePoint) {
    std::string all, expected;
    for (int b = 0; b < 256; ++b) {
        all.push_back(static_cast<char>(b));
        append_utf8(expected, static_cast<char32_t>(b));
    }
    // The 128 ASCII bytes stay one byte each and the 128 high ones take two, which makes 384
    // bytes.
    EXPECT_EQ(latin1_utf8_size(all), expected.size());
    EXPECT_EQ(latin1_to_utf8(all), expected);
    EXPECT_EQ(latin1_to_utf8(""), "");
}

namespace {

// ASCII of every value, varied so that a misplaced unit shows.
template <class Unit>
std::vector<Unit> ascii_units(std::size_t n) {
    std::vector<Unit> units(n, Unit{0});
    // 37 is odd, so the first 128 values are all different and a unit written to the wrong place
    // changes the result. The sequence starts 11, 48, 85, 122, 31, and index 17 gives 640 % 128 =
    // 0, so a zero unit in the middle of a text is covered as well.
    for (std::size_t i = 0; i < n; ++i) units[i] = static_cast<Unit>((i * 37 + 11) % 0x80);
    return units;
}

// One unit at a time: the UTF-8 of the units, or nothing at a surrogate.
template <class Unit>
std::optional<std::string> reference_utf8(const std::vector<Unit>& units) {
    std::string out;
    for (const Unit u : units) {
        const auto c = static_cast<char32_t>(u);
        // Pairs are not joined: a high surrogate followed by a low one is refused just like a lone
        // one. Units of 8 bits never reach this range, so they always give a string.
        if (c >= 0xD800 && c < 0xE000) return std::nullopt;
        append_utf8(out, c);
    }
    return out;
}

// Every length across two blocks and more, with the wide units put in at each position: alone, as a
// surrogate pair, and as a run to the end. The output is sized exactly, with guard bytes after it.
template <class Unit>
void expect_units_write_as_reference(std::initializer_list<char32_t> wide) {
    constexpr std::size_t GUARD = 64;
    // A length of 0 has no position to try, so the inner loop is empty and nothing is compared for
    // it.
    for (std::size_t n = 0; n <= 40; ++n) {
        for (std::size_t at = 0; at < n; ++at) {
            for (const char32_t w : wide) {
                std::vector<std::vector<Unit>> texts(2, ascii_units<Unit>(n));
                texts[0][at] = static_cast<Unit>(w);
                for (std::size_t i = at; i < n; ++i) texts[1][i] = static_cast<Unit>(w);
                // An 8-bit unit cannot hold a surrogate, so the pair is only tried for the wider
                // types. At the last position there is no room for the low half, which leaves a
                // lone high surrogate at the very end.
                if constexpr (sizeof(Unit) > 1) {
                    auto& pair = texts.emplace_back(ascii_units<Unit>(n));
                    pair[at] = static_cast<Unit>(0xD83D);
                    if (at + 1 < n) pair[at + 1] = static_cast<Unit>(0xDE00);
                }
                for (const auto& units : texts) {
                    const std::optional<std::string> expected = reference_utf8(units);
                    const std::size_t size = units_utf8_size(units.data(), n);
                    std::string out(size + GUARD, '\x55');
                    // The writer gets no capacity, so its output must fit what units_utf8_size
                    // returned for the same units.
                    const std::size_t written = units_to_utf8(units.data(), n, out.data());
                    const std::string label = std::to_string(n) + " " + std::to_string(at) + " " +
                                              std::to_string(static_cast<std::uint32_t>(w));
                    // The guard is checked before the outcome, so a text refused at a surrogate
                    // must also have left the bytes past the computed size alone.
                    ASSERT_EQ(out.substr(size), std::string(GUARD, '\x55')) << label;
                    if (!expected) {
                        ASSERT_EQ(written, std::string_view::npos) << label;
                        continue;
                    }
                    ASSERT_EQ(size, expected->size()) << label;
                    ASSERT_EQ(written, size) << label;
                    ASSERT_EQ(out.substr(0, written), *expected) << label;
                }
            }
        }
    }
}

// The decoder's side: the ASCII run of UTF-8 bytes widened into each unit, and the character count
// and highest byte, with a character of each length at each position.
template <class Out>
void expect_ascii_runs_widen(std::size_t n, std::size_t at, char high) {
    constexpr std::size_t GUARD = 20;
    std::vector<std::uint8_t> in = ascii_units<std::uint8_t>(n);
    // When at equals n there is no high byte, and the run is limited by the lengths only.
    if (at < n) in[at] = static_cast<std::uint8_t>(high);
    for (const std::size_t room : {n, n / 2}) {
        std::vector<Out> out(room + GUARD, Out{0x55});
        const std::size_t run = units_scan::copy_ascii_run(in.data(), n, out.data(), room);
        // The run ends at the high byte or where the output is full, whichever comes first. With n
        // = 40 and at = 30, a room of 40 gives 30 and a room of 20 gives 20.
        ASSERT_EQ(run, std::min(at, room)) << n << " " << at;
        for (std::size_t i = 0; i < run; ++i) ASSERT_EQ(out[i], Out{in[i]}) << n << " " << at;
        // Only units from room onwards must be untouched. Those between run and room are not
        // checked, so the copy may write whole blocks there.
        for (std::size_t i = room; i < out.size(); ++i) ASSERT_EQ(out[i], Out{0x55}) << n << " " << at;
    }
}

}  // namespace

TEST(Utf8Units, EveryWidthWritesAsOneUnitAtATime) {
    expect_units_write_as_reference<std::uint8_t>({0x80, 0xE9, 0xFF});
    expect_units_write_as_reference<char16_t>({0x80, 0x7FF, 0x800, 0xD800, 0xDFFF, 0xE000, 0xFFFF});
    expect_units_write_as_reference<char32_t>({0xFF, 0x800, 0xDC00, 0xFFFF, 0x10000, 0x10FFFF});
    // Long runs of each kind, past the blocks a lane's count can hold.
    const std::u16string wide(5000, u'\u4F60');
    EXPECT_EQ(units_utf8_size(wide.data(), wide.size()), 15000u);
    const std::u32string mixed = std::u32string(3000, U'\U0001F600') + std::u32string(3000, U'a');
    // 3000 characters of four bytes and 3000 of one byte make 12000 + 3000 = 15000.
    EXPECT_EQ(units_utf8_size(mixed.data(), mixed.size()), 15000u);
    const std::string high(5000, '\xE9');
    EXPECT_EQ(latin1_utf8_size(high), 10000u);
}

TEST(Utf8Units, AsciiRunsAndLeadBytesAcrossBlocks) {
    const std::string chars[] = {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};
    for (std::size_t n = 0; n <= 40; ++n) {
        for (std::size_t at = 0; at <= n; ++at) {
            expect_ascii_runs_widen<std::uint8_t>(n, at, '\xC3');
            expect_ascii_runs_widen<char16_t>(n, at, '\xE2');
            expect_ascii_runs_widen<char32_t>(n, at, '\xF0');
            for (const std::string& c : chars) {
                const std::vector<char> ascii = ascii_units<char>(n);
                std::string text(ascii.begin(), ascii.end());
                text.insert(at, c);
                const units_scan::LeadBytes lead =
                    units_scan::lead_bytes(reinterpret_cast<const unsigned char*>(text.data()), text.size());
                // The n ASCII bytes and the one inserted character each have one lead byte,
                // however long that character is. Its lead is also the highest byte, since
                // continuation bytes end at BF.
                ASSERT_EQ(lead.count, n + 1) << n << " " << at;
                ASSERT_EQ(lead.highest, static_cast<unsigned char>(c[0])) << n << " " << at;
            }
        }
    }
    // Past the blocks a lane's count can hold, and text with no character at all.
    const std::string cjk = [] {
        std::string s;
        for (int i = 0; i < 3000; ++i) s += "\xE4\xBD\xA0";
        return s;
    }();
    EXPECT_EQ(units_scan::lead_bytes(reinterpret_cast<const unsigned char*>(cjk.data()), cjk.size()).count, 3000u);
    // An empty text may come with a null pointer, and its highest byte reads as 0.
    EXPECT_EQ(units_scan::lead_bytes(nullptr, 0).highest, 0u);
}

TEST(Hex, DigitValues) {
    std::string digits;
    for (int c = 0; c < 256; ++c) {
        if (hex_digit_value(static_cast<char>(c)) >= 0) digits.push_back(static_cast<char>(c));
    }
    // Bytes are tried in ascending order, so the string lists digits, then capitals, then small
    // letters, and one wrongly accepted byte would show in it.
    EXPECT_EQ(digits, "0123456789ABCDEFabcdef");
    EXPECT_EQ(hex_digit_value('f'), 15);
    EXPECT_EQ(hex_digit_value('A'), 10);
    char out[2];
    write_hex_byte(out, 0xA7, LOWER_HEX_DIGITS);
    EXPECT_EQ(std::string(out, 2), "a7");
    write_hex_byte(out, 0x0F, UPPER_HEX_DIGITS);
    EXPECT_EQ(std::string(out, 2), "0F");
}

// One hit placed at every position of inputs longer and shorter than a block, block edges included.
TEST(Scan, FindsTheFirstHitAtEveryPosition) {
    using Finder = const char* (*)(const char*, const char*);
    // Bytes in misses must be passed over. They are picked as near misses, such as C2 without A7
    // or A7 after C3.
    struct Case { const char* name; Finder find; std::string hit; std::string misses; };
    const Case cases[] = {
        {"section sign", find_section_sign, "\xC2\xA7", std::string("a\xC2\xC3\xA7\x7F", 5)},
        {"section sign", find_section_sign, "\xC2\xA7", "\xC2"},
        {"string stop", find_string_stop, "\"", "a~ "},
        {"string stop", find_string_stop, "\\", "a"},
        {"string stop", find_string_stop, std::string(1, '\0'), "a"},
        {"string stop", find_string_stop, "\x80", "\x7F"},
        {"escape stop", find_escape_stop, "\x1F", std::string("\x20\x7F\x80\xFF", 4)},
        {"escape stop", find_escape_stop, "\"", "a"},
    };
    for (const Case& c : cases) {
        for (std::size_t size = 0; size <= 40; ++size) {
            std::string filler;
            while (filler.size() < size) filler += c.misses;
            filler.resize(size);
            // A section sign's lead byte never pairs with a trail byte it does not precede.
            if (c.hit.size() == 2 && size > 0 && filler.back() == '\xC2') filler.back() = 'a';
            // Without a hit the finders return the end pointer, also for an empty range.
            EXPECT_EQ(c.find(filler.data(), filler.data() + size), filler.data() + size) << c.name << " " << size;
            for (std::size_t at = 0; at + c.hit.size() <= size; ++at) {
                std::string s = filler;
                s.replace(at, c.hit.size(), c.hit);
                EXPECT_EQ(c.find(s.data(), s.data() + size), s.data() + at) << c.name << " " << size << " " << at;
            }
        }
    }
}

// The highest byte at every position of inputs shorter and longer than a block, over lower bytes.
TEST(Scan, HighestByteAtEveryPosition) {
    for (std::size_t size = 0; size <= 40; ++size) {
        const std::string low(size, '\x41');
        EXPECT_EQ(highest_byte(low.data(), low.data() + size), size == 0 ? 0 : 0x41) << size;
        for (std::size_t at = 0; at < size; ++at) {
            // Where char is signed, 80 and FF are negative and would rank below 0x41, so these two
            // bytes catch a signed comparison.
            for (const char top : {'\x80', '\xFF'}) {
                std::string s = low;
                s[at] = top;
                EXPECT_EQ(highest_byte(s.data(), s.data() + size), static_cast<unsigned char>(top)) << size << " " << at;
            }
        }
    }
}

// check(isa, name) for each instruction set this machine runs.
template <class Check>
void on_every_isa(Check check) {
#ifdef __SSE2__
    check(blocks::Sse2{}, "SSE2");
#endif
#if defined(__aarch64__) && defined(__ARM_NEON)
    check(blocks::Neon{}, "NEON");
#endif
#if RUNEKIT_HAS_AVX2_PATH
    // The macro only says that the AVX2 path was built; whether it can run here is asked at run
    // time.
    if (blocks::has_avx2()) check(blocks::Avx2{}, "AVX2");
#endif
}

// Every instruction set reads a block into the same masks and keeps the same bytes.
TEST(Blocks, InstructionSetsAgree) {
    std::mt19937 rng(3);
    for (int round = 0; round < 200; ++round) {
        char block[64];
        // About a quarter of the bytes come from the edge list: both ends of the continuation
        // range 80 to BF, their neighbours 7F and C0, the two bytes of the section sign, and zero.
        for (char& c : block) c = static_cast<char>(rng() % 4 == 0 ? "\xA7\xC2\x80\xBF\xC0\x7F\x00"[rng() % 7] : rng());
        // In every third round the lowest round % 64 bits of the mask are cleared. Round 63 shifts
        // by 63 and leaves at most the top byte to keep.
        const std::uint64_t keep = (std::uint64_t{rng()} << 32 | rng()) & (round % 3 ? ~std::uint64_t{0} : ~std::uint64_t{0} << (round % 64));
        std::string expected(64 + blocks::COMPACT_SLACK, '\0');
        // compact returns the end of the kept bytes. Cutting the string there keeps whatever lies
        // in the slack out of the comparison.
        expected.resize(static_cast<std::size_t>(blocks::Portable::compact(block, keep, expected.data()) - expected.data()));
        auto check = [&](auto isa, const char* name) {
            using Isa = decltype(isa);
            EXPECT_EQ(Isa::equal(block, '\xA7'), blocks::Portable::equal(block, '\xA7')) << name;
            EXPECT_EQ(Isa::high(block), blocks::Portable::high(block)) << name;
            EXPECT_EQ(Isa::continuation(block), blocks::Portable::continuation(block)) << name;
            std::string out(64 + blocks::COMPACT_SLACK, '\0');
            out.resize(static_cast<std::size_t>(Isa::compact(block, keep, out.data()) - out.data()));
            EXPECT_EQ(out, expected) << name;
        };
        on_every_isa(check);
    }
}

// The same for 16- and 32-bit code units, with values at every edge the unit masks test.
TEST(Blocks, InstructionSetsAgreeOnCodeUnits) {
    // The last two values have the low 16 bits of A7 and D800. A 32-bit mask that looked only at
    // the low half would take them for a section sign and a surrogate.
    static constexpr char32_t edges[] = {0xA7, 0x7F, 0x80, 0x7FF, 0x800, 0xD7FF, 0xD800, 0xDBFF, 0xDC00, 0xDFFF,
                                         0xE000, 0xFFFF, 0x10000, 0x10FFFF, 0xA7 + 0x10000, 0xD800 + 0x10000};
    std::mt19937 rng(5);
    for (int round = 0; round < 200; ++round) {
        char16_t u16[64];
        char32_t u32[64];
        for (int i = 0; i < 64; ++i) {
            u32[i] = rng() % 2 ? edges[rng() % std::size(edges)] : static_cast<char32_t>(rng() % 0x110000);
            u16[i] = static_cast<char16_t>(u32[i]);
        }
        auto check = [&](auto isa, const char* name) {
            using Isa = decltype(isa);
            using P = blocks::Portable;
            EXPECT_EQ(Isa::equal(u16, char16_t{0xA7}), P::equal(u16, char16_t{0xA7})) << name;
            EXPECT_EQ(Isa::equal(u32, char32_t{0xA7}), P::equal(u32, char32_t{0xA7})) << name;
            EXPECT_EQ(Isa::surrogate(u16), P::surrogate(u16)) << name;
            EXPECT_EQ(Isa::surrogate(u32), P::surrogate(u32)) << name;
            for (char32_t limit : {0x80, 0x800, 0x10000}) {
                // 0x10000 does not fit char16_t and would turn into a limit of 0, so it is tried
                // on 32-bit units only.
                if (limit < 0x10000) {
                    EXPECT_EQ(Isa::at_least(u16, char16_t(limit)), P::at_least(u16, char16_t(limit))) << name;
                }
                EXPECT_EQ(Isa::at_least(u32, limit), P::at_least(u32, limit)) << name;
            }
        };
        on_every_isa(check);
    }
}
