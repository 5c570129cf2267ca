/*
 * Tests the low-level text helpers: UTF-8 checking and conversion, Latin-1 conversion, hex digits,
 * byte scanners and the 64-unit block operations. Small input spaces are walked in full, such as
 * every scalar value or every byte. Scanners are tried with a hit at each position of short
 * inputs. Block operations are run on random data, with the portable version as the reference for
 * each instruction set the machine can run.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/blocks.hpp"
#include "core/hex.hpp"
#include "core/scan.hpp"
#include "core/utf8.hpp"

using namespace runekit;

TEST(Utf8, CheckFindsTheFirstBreakingByte) {
    // A len of 0 means ill-formed, and bad_at is then the offset of the byte that breaks the
    // sequence.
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
        // For a well-formed sequence bad_at is not compared, so the zeros in those table rows
        // promise nothing.
        if (c.len == 0) {
            EXPECT_EQ(got.bad_at, c.bad_at) << testing::PrintToString(c.bytes);
        }
    }
}

TEST(Utf8, EveryScalarValueRoundTrips) {
    for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        // Jumps over the 2048 surrogates, U+D800 to U+DFFF, which are not scalar values and have
        // no UTF-8 form.
        if (cp == 0xD800) cp = 0xE000;
        char buffer[4];
        const std::size_t len = encode_utf8(cp, buffer);
        const Utf8Char back = decode_utf8(buffer, buffer + len);
        ASSERT_EQ(back.cp, cp);
        ASSERT_EQ(back.len, len);
    }
}

TEST(Utf8, IllFormedBytesDecodeAsOneReplacementEach) {
    const std::string bytes = "\xFF\xED\xA0\x80\xC2";
    std::u32string got;
    // The loop moves on by the decoded length, so it ends only if an ill-formed byte also reports
    // a length above zero. Five bad bytes must give five replacements, although ED A0 80 has the
    // shape of one three-byte character.
    for (const char *p = bytes.data(), *end = p + bytes.size(); p < end;) {
        const Utf8Char c = decode_utf8(p, end);
        got += c.cp;
        p += c.len;
    }
    EXPECT_EQ(got, std::u32string(5, REPLACEMENT_CHARACTER));
}

TEST(Utf8, WholeStringQuestions) {
    EXPECT_TRUE(is_valid_utf8(""));
    EXPECT_TRUE(is_valid_utf8("a\u00A7\u20AC\U0001F600"));
    EXPECT_FALSE(is_valid_utf8("abc\xC2"));
    EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));
    // The four characters take 1, 2, 3 and 4 bytes, and only the first byte of each counts.
    EXPECT_EQ(count_lead_bytes("a\u00A7\u20AC\U0001F600"), 4u);
    // The two continuation bytes are left out, but FF counts although it can start no valid
    // sequence.
    EXPECT_EQ(count_lead_bytes("\x80\x80\xFF"), 1u);

    // A high byte anywhere, across every block position, is seen.
    for (std::size_t size : {1u, 15u, 16u, 33u, 100u}) {
        std::string s(size, 'x');
        EXPECT_TRUE(is_ascii(s));
        for (std::size_t i = 0; i < size; ++i) {
            // One high byte is set at a time and put back after the check, so a position the scan
            // skips cannot hide behind another.
            s[i] = '\x80';
            EXPECT_FALSE(is_ascii(s)) << size << " " << i;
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
    // The first 128 bytes stay single and the other 128 become two bytes each, which makes 384.
    EXPECT_EQ(latin1_utf8_size(all), expected.size());
    EXPECT_EQ(latin1_to_utf8(all), expected);
    EXPECT_EQ(latin1_to_utf8(""), "");
}

TEST(Hex, DigitValues) {
    std::string digits;
    // Bytes are tried in ascending order, so the digits collect as numerals, capitals, small
    // letters. Where char is signed, the upper half arrives as negative values and must be refused
    // as well.
    for (int c = 0; c < 256; ++c) {
        if (hex_digit_value(static_cast<char>(c)) >= 0) digits.push_back(static_cast<char>(c));
    }
    EXPECT_EQ(digits, "0123456789ABCDEFabcdef");
    EXPECT_EQ(hex_digit_value('f'), 15);
    EXPECT_EQ(hex_digit_value('A'), 10);
    char out[2];
    write_hex_byte(out, 0xA7, LOWER_HEX_DIGITS);
    // Two characters are written without a terminator, hence the explicit length.
    EXPECT_EQ(std::string(out, 2), "a7");
    write_hex_byte(out, 0x0F, UPPER_HEX_DIGITS);
    EXPECT_EQ(std::string(out, 2), "0F");
}

// One hit placed at every position of inputs longer and shorter than a block, block edges included.
TEST(Scan, FindsTheFirstHitAtEveryPosition) {
    using Finder = const char* (*)(const char*, const char*);
    // The misses are bytes the finder must pass over, chosen close to the hit: a lone C2, or an A7
    // that follows C3 instead of C2.
    struct Case { const char* name; Finder find; std::string hit; std::string misses; };
    const Case cases[] = {
        {"section sign", find_section_sign, "\xC2\xA7", std::string("a\xC2\xC3\xA7\x7F", 5)},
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
            // Cut to the exact size, so the repeated misses may end in the middle of their
            // pattern.
            filler.resize(size);
            // A section sign's lead byte never pairs with a trail byte it does not precede.
            if (c.hit.size() == 2 && size > 0 && filler.back() == '\xC2') filler.back() = 'a';
            // Without a hit the finder returns the end pointer, also for empty input.
            EXPECT_EQ(c.find(filler.data(), filler.data() + size), filler.data() + size) << c.name << " " << size;
            // Adding on the left avoids an unsigned wrap: with size 1 and a two-byte hit, size
            // minus 2 would be huge, while this form simply runs no round.
            for (std::size_t at = 0; at + c.hit.size() <= size; ++at) {
                std::string s = filler;
                s.replace(at, c.hit.size(), c.hit);
                EXPECT_EQ(c.find(s.data(), s.data() + size), s.data() + at) << c.name << " " << size << " " << at;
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
    // Compiling the AVX2 path does not mean the processor has it, so it is asked at run time;
    // otherwise the test could die on an illegal instruction.
    if (blocks::has_avx2()) check(blocks::Avx2{}, "AVX2");
#endif
}

// Every instruction set reads a block into the same masks and keeps the same bytes.
TEST(Blocks, InstructionSetsAgree) {
    // The fixed seed gives the same blocks on each run, so a failing round can be repeated.
    std::mt19937 rng(3);
    for (int round = 0; round < 200; ++round) {
        char block[64];
        for (char& c : block) c = static_cast<char>(rng() % 4 == 0 ? "\xA7\xC2\x80\xBF\xC0\x7F\x00"[rng() % 7] : rng());
        // Every third round clears the low round % 64 bits of the mask: round 3 clears three,
        // round 63 leaves at most the top one. The remainder also keeps the shift below 64, where
        // it is defined.
        const std::uint64_t keep = (std::uint64_t{rng()} << 32 | rng()) & (round % 3 ? ~std::uint64_t{0} : ~std::uint64_t{0} << (round % 64));
        std::string expected(64 + blocks::COMPACT_SLACK, '\0');
        // compact returns the end of what it kept, and the string is cut there. Bytes written
        // beyond that point, into the slack, may differ between instruction sets and must not be
        // compared.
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
    // The last two entries equal a tested value in their low 16 bits only, so a 32-bit comparison
    // that ignored the upper half would be caught.
    static constexpr char32_t edges[] = {0xA7, 0x7F, 0x80, 0x7FF, 0x800, 0xD7FF, 0xD800, 0xDBFF, 0xDC00, 0xDFFF,
                                         0xE000, 0xFFFF, 0x10000, 0x10FFFF, 0xA7 + 0x10000, 0xD800 + 0x10000};
    std::mt19937 rng(5);
    for (int round = 0; round < 200; ++round) {
        char16_t u16[64];
        char32_t u32[64];
        for (int i = 0; i < 64; ++i) {
            u32[i] = rng() % 2 ? edges[rng() % std::size(edges)] : static_cast<char32_t>(rng() % 0x110000);
            // Narrowing drops the upper half on purpose: 0x100A7 becomes 0xA7, a match among the
            // 16-bit units but not among the 32-bit ones.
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
                // 0x10000 does not fit in 16 bits and would narrow to 0, so that limit is tried on
                // 32-bit units only.
                if (limit < 0x10000) {
                    EXPECT_EQ(Isa::at_least(u16, char16_t(limit)), P::at_least(u16, char16_t(limit))) << name;
                }
                EXPECT_EQ(Isa::at_least(u32, limit), P::at_least(u32, limit)) << name;
            }
        };
        on_every_isa(check);
    }
}
