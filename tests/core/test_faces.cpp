/*
 * Checks font data held as separately compressed pieces that are inflated on demand. pack builds
 * such a stream, FaceBytes reads it, and Face parses a font on top of FaceBytes. Results are
 * compared with references made another way: the original bytes, a face read from a single stream,
 * or FreeType's own walk of the character map. The release callback appends to one namespace-level
 * vector, so a test that uses it clears it first. The last tests ask complete font systems for
 * glyphs and widths, first from one thread, then from eight at once.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <latch>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "system/face.hpp"
#include "system/system.hpp"

namespace runekit {
namespace {

std::vector<unsigned char> file_bytes(const std::string& name) {
    std::ifstream in(std::string(RUNEKIT_SOURCE_DIR) + "/fonts/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The whole uncompressed file, inflated in one go by zlib: the reference the pieces are checked against.
std::vector<unsigned char> inflate_file(const std::string& file) {
    const std::vector<unsigned char> packed = file_bytes(file + ".z");
    // uncompress needs its room up front, here 16 MiB, and then sets length to the bytes written.
    // A file that inflates to more fails the check below.
    std::vector<unsigned char> out(16 << 20);
    uLongf length = out.size();
    EXPECT_EQ(uncompress(out.data(), &length, packed.data(), packed.size()), Z_OK) << file;
    out.resize(length);
    return out;
}

// One zlib stream flushed fully after every `piece` bytes, and where each piece's deflate data starts.
struct Packed {
    std::vector<unsigned char> data;
    std::vector<std::uint32_t> starts;
};
Packed pack(const std::vector<unsigned char>& bytes, std::size_t piece) {
    Packed out;
    z_stream z{};
    deflateInit(&z, 9);
    // deflateBound does not count flushes, so there are 16 extra bytes per full piece and 64 on
    // top. For 15384 bytes in pieces of 4096 that adds 3 * 16 + 64 = 112. piece must not be zero.
    out.data.resize(deflateBound(&z, bytes.size()) + bytes.size() / piece * 16 + 64);
    z.next_out = out.data.data();
    z.avail_out = static_cast<uInt>(out.data.size());
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        // total_out is still 0 before the first call, but the two-byte zlib header will come ahead
        // of the first deflate data, hence the fixed 2. Afterwards the full flush has ended the
        // output on a byte boundary, so total_out is exactly where the next piece starts.
        out.starts.push_back(at == 0 ? 2 : static_cast<std::uint32_t>(z.total_out));
        z.next_in = const_cast<unsigned char*>(bytes.data() + at);
        z.avail_in = static_cast<uInt>(std::min(piece, bytes.size() - at));
        // A full flush also drops the compressor's history, so no piece refers back to bytes of an
        // earlier one and each can be inflated alone. When piece is the whole size, the only call
        // is the finishing one and the result is an ordinary stream.
        deflate(&z, at + piece < bytes.size() ? Z_FULL_FLUSH : Z_FINISH);
    }
    out.data.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

std::vector<unsigned char> pattern(std::size_t length) {
    std::vector<unsigned char> out(length);
    // Values lie in 1 to 255, never 0, so a zero in the inflated buffer marks a piece not yet
    // inflated. The i / 251 term keeps the sequence from repeating every 255 bytes: index 0 gives
    // 1, index 255 gives 1 + 1786 % 255 = 2.
    for (std::size_t i = 0; i < length; ++i) out[i] = static_cast<unsigned char>(1 + (i * 7 + i / 251) % 255);
    return out;
}

std::string failure_of(const std::vector<unsigned char>& data, std::size_t length, detail::FacePieces pieces) {
    try {
        detail::FaceBytes bytes(data, length, "Failed to load font", pieces);
    } catch (const FatalError& e) {
        return e.what();
    }
    return "";
}

// ---- pieces ----------------------------------------------------------------------------------------

std::vector<std::pair<const unsigned char*, const unsigned char*>> released;
void record_release(const unsigned char* begin, const unsigned char* end) { released.emplace_back(begin, end); }

TEST(FacePieces, ReadInflatesOnlyThePiecesItCovers) {
    constexpr std::size_t PIECE = 4096;
    const std::vector<unsigned char> want = pattern(4 * PIECE - 1000);
    const Packed packed = pack(want, PIECE);
    ASSERT_EQ(packed.starts.size(), 4u);
    released.clear();
    detail::FaceBytes bytes(packed.data, want.size(), "Failed to load font", {packed.starts, PIECE, record_release});
    const auto piece_data = [&](std::size_t i) {
        const std::size_t end = i + 1 < packed.starts.size() ? packed.starts[i + 1] : packed.data.size();
        return std::make_pair(packed.data.data() + packed.starts[i], packed.data.data() + end);
    };
    // The first piece at once, then the third and fourth for a read across their boundary.
    ASSERT_EQ(released, (decltype(released){piece_data(0)}));
    std::vector<unsigned char> got(100);
    // The read starts at 12238, 50 bytes before the fourth piece begins at 12288, so it takes 50
    // bytes from each of two pieces.
    ASSERT_TRUE(bytes.read(3 * PIECE - 50, got.data(), got.size()));
    EXPECT_TRUE(std::equal(got.begin(), got.end(), want.begin() + 3 * PIECE - 50));
    EXPECT_EQ(released, (decltype(released){piece_data(0), piece_data(2), piece_data(3)}));
    EXPECT_EQ(bytes.data()[PIECE], 0) << "the second piece was inflated unasked";
    ASSERT_TRUE(bytes.read(0, got.data(), 0));
    // Only 10 bytes remain, so 11 are refused. The null failure_reason at the end shows that a
    // read out of range does not count as an inflation failure.
    EXPECT_FALSE(bytes.read(want.size() - 10, got.data(), 11));
    got.resize(want.size());
    ASSERT_TRUE(bytes.read(0, got.data(), got.size()));
    EXPECT_EQ(got, want);
    EXPECT_EQ(released.size(), 4u);  // each piece once
    EXPECT_EQ(bytes.failure_reason(), nullptr);
}

TEST(FacePieces, FailuresCarryTheReason) {
    constexpr std::size_t PIECE = 4096;
    const std::vector<unsigned char> want = pattern(4 * PIECE - 1000);
    const Packed packed = pack(want, PIECE);
    const std::vector<std::uint32_t> three(packed.starts.begin(), packed.starts.end() - 1);
    std::vector<std::uint32_t> five = packed.starts;
    five.push_back(packed.starts.back() + 1);
    std::vector<std::uint32_t> unordered = packed.starts;
    std::swap(unordered[1], unordered[2]);
    std::vector<unsigned char> bad_first = packed.data;
    bad_first[2] = 0xFF;  // block type 3 does not exist
    // The 15384 bytes need four pieces of 4096, so three or five starts disagree with the length.
    // Piece sizes 5000 and 4000 also give four pieces when rounded up, so there the count fits and
    // the mismatch shows only in how many bytes a piece inflates to.
    struct Case {
        const std::vector<unsigned char>* data;
        std::vector<std::uint32_t> starts;
        std::size_t piece;
        const char* reason;
    } cases[] = {
        {&packed.data, three, PIECE, "data shorter than expected"},
        {&packed.data, five, PIECE, "data longer than expected"},
        {&packed.data, unordered, PIECE, "invalid compressed data"},
        {&packed.data, {2, 1, 2, static_cast<std::uint32_t>(packed.data.size())}, PIECE, "invalid compressed data"},
        {&bad_first, packed.starts, PIECE, "invalid compressed data"},
        // The pieces hold 4096 bytes each, not what the layout says.
        {&packed.data, packed.starts, 5000, "data shorter than expected"},
        {&packed.data, packed.starts, 4000, "data longer than expected"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(failure_of(*c.data, want.size(), {c.starts, c.piece}),
                  std::string("Failed to load font: \"") + c.reason + '"')
            << c.reason;

    // A later piece fails when it is read, and says why; the others still read.
    std::vector<unsigned char> bad_third = packed.data;
    bad_third[packed.starts[2]] = 0xFF;
    // Construction succeeds because it inflates the first piece alone; the broken third one is not
    // touched until the read below.
    detail::FaceBytes bytes(bad_third, want.size(), "Failed to load font", {packed.starts, PIECE});
    unsigned char byte = 0;
    EXPECT_FALSE(bytes.read(2 * PIECE + 5, &byte, 1));
    EXPECT_STREQ(bytes.failure_reason(), "invalid compressed data");
    EXPECT_FALSE(bytes.read(2 * PIECE + 5, &byte, 1));
    ASSERT_TRUE(bytes.read(3 * PIECE + 5, &byte, 1));
    EXPECT_EQ(byte, want[3 * PIECE + 5]);
}

// ---- faces read through pieces -----------------------------------------------------------------------

// Offset of a table in a TrueType file, from its table directory.
std::size_t table_offset(const std::vector<unsigned char>& ttf, const char* tag) {
    // Numbers in the file are big-endian. The table count is at byte 4, and 16-byte records follow
    // from byte 12, so record 1 is at 28. Each holds its tag first and its 32-bit offset at byte
    // 8, joined here from two 16-bit halves.
    const auto u16 = [&](std::size_t at) { return std::size_t{ttf[at]} << 8 | ttf[at + 1]; };
    for (std::size_t i = 0, n = u16(4); i < n; ++i) {
        const std::size_t record = 12 + 16 * i;
        if (std::memcmp(&ttf[record], tag, 4) == 0) return u16(record + 8) << 16 | u16(record + 10);
    }
    ADD_FAILURE() << "no " << tag;
    return 0;
}

TEST(FaceThroughPieces, ParsesAsTheWholeFaceDoes) {
    constexpr std::size_t PIECE = 256;
    const std::vector<unsigned char> ttf = inflate_file("illager.ttf");
    const Packed packed = pack(ttf, PIECE);
    const std::vector<unsigned char> whole_stream = pack(ttf, ttf.size()).data;
    const detail::Face whole(std::make_shared<const detail::FaceBytes>(whole_stream, ttf.size(), "x"), "x");
    const detail::Face pieced(std::make_shared<const detail::FaceBytes>(packed.data, ttf.size(), "x",
                                                                        detail::FacePieces{packed.starts, PIECE}),
                              "x");
    EXPECT_EQ(pieced.units_per_em(), 1200);
    for (char32_t ch = 0; ch < 0x300; ++ch) {
        const std::uint32_t glyph = whole.glyph_index(ch);
        ASSERT_EQ(pieced.glyph_index(ch), glyph);
        ASSERT_EQ(pieced.advance(glyph, 16.0f), whole.advance(glyph, 16.0f));
        const GlyphBitmap a = pieced.rasterize_glyph(glyph, 16.0f, nullptr), b = whole.rasterize_glyph(glyph, 16.0f, nullptr);
        ASSERT_EQ(a.coverage, b.coverage) << static_cast<std::uint32_t>(ch);
        ASSERT_EQ(std::make_pair(a.width, a.xmin), std::make_pair(b.width, b.xmin));
    }

    // A piece that FreeType needs to parse the face names the inflation failure, not the stream's.
    std::vector<unsigned char> bad_cmap = packed.data;
    // Dividing by the piece size finds the piece holding the table's first byte: offset 1000 would
    // be in piece 1000 / 256 = 3. The bytes are built outside the try block, so the table must
    // start beyond the first piece, which the constructor inflates itself.
    bad_cmap[packed.starts[table_offset(ttf, "cmap") / PIECE]] = 0xFF;
    auto bytes = std::make_shared<const detail::FaceBytes>(bad_cmap, ttf.size(), "Failed to load illager font",
                                                           detail::FacePieces{packed.starts, PIECE});
    try {
        detail::Face face(bytes, "Failed to load illager font");
        ADD_FAILURE() << "parsed a face with a broken piece";
    } catch (const FatalError& e) {
        EXPECT_STREQ(e.what(), "Failed to load illager font: \"invalid compressed data\"");
    }
}

// Every code point's glyph and advance in a face of a file, by walking FreeType's whole character map.
struct CharMap {
    std::unordered_map<char32_t, std::uint32_t> glyphs;
    std::vector<FT_Fixed> advances;
};
CharMap walk_char_map(const std::string& file, int index) {
    // FreeType reads the font from this buffer without copying it, so ttf must outlive the face.
    const std::vector<unsigned char> ttf = inflate_file(file);
    FT_Library library;
    FT_Face face;
    CharMap out;
    EXPECT_EQ(FT_Init_FreeType(&library), 0);
    EXPECT_EQ(FT_New_Memory_Face(library, ttf.data(), static_cast<FT_Long>(ttf.size()), index, &face), 0);
    out.advances.resize(face->num_glyphs);
    FT_Get_Advances(face, 0, static_cast<FT_UInt>(face->num_glyphs), FT_LOAD_NO_SCALE, out.advances.data());
    FT_UInt glyph = 0;
    // FreeType sets glyph to 0 when the map is exhausted, which ends the loop. Glyphs beyond the
    // face's count are left out, so each stored index is valid in advances.
    for (FT_ULong ch = FT_Get_First_Char(face, &glyph); glyph != 0; ch = FT_Get_Next_Char(face, ch, &glyph))
        if (glyph < out.advances.size()) out.glyphs.emplace(static_cast<char32_t>(ch), glyph);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return out;
}

TEST(FaceTables, EveryCodePointAsTheWholeMapSays) {
    // The legacy face is the first of its collection, the modern one the second; italic reads the upright.
    struct Case {
        const char* file;
        int index;
        bool legacy;
        FontStyle style;
    } cases[] = {{"text-regular.ttc", 0, true, FontStyle::Regular}, {"text-bold.ttc", 1, false, FontStyle::BoldItalic}};
    for (const Case& c : cases) {
        const CharMap want = walk_char_map(c.file, c.index);
        auto fs = c.legacy ? FontSystem::legacy() : FontSystem::modern();
        const LoadedFace& face = fs->font_for_style(c.style);
        std::size_t mismatches = 0;
        for (char32_t ch = 0; ch < 0x110000; ++ch) {
            const auto it = want.glyphs.find(ch);
            // An unmapped code point is expected to give glyph 0 and, through advances[0], that
            // glyph's width. Mismatches are counted rather than asserted one by one, so a broken
            // face gives one report, not up to a million.
            const std::uint32_t glyph = it == want.glyphs.end() ? 0 : it->second;
            // At the face's own units per em a width is the advance in font units.
            const float units = ch == U' ' ? 480.0f : static_cast<float>(want.advances[glyph]);
            mismatches += face.glyph_index(ch) != glyph || fs->measure_char(ch, 1200.0f, c.style) != units;
        }
        EXPECT_EQ(mismatches, 0u) << c.file;
        EXPECT_EQ(face.glyph_index(0x110000), 0u);
        EXPECT_EQ(face.glyph_index(0xFFFFFFFF), 0u);
    }
}

TEST(FaceTables, ThreadsFillBlocksAndPiecesAtOnce) {
    constexpr int THREADS = 8;
    // Code points from many blocks and pieces, each thread walking them from a different place.
    std::vector<char32_t> chars;
    // This gives 615 code points. The threads start at i * 615 / 8, so at 0, 76, 153 and so on up
    // to 538.
    for (char32_t ch = 0x20; ch < 0x1FB00; ch += 211) chars.push_back(ch);
    auto run = [&](const FontSystem& fs, std::size_t from) {
        std::vector<float> widths(chars.size());
        std::vector<std::vector<std::uint8_t>> glyphs;
        for (std::size_t k = 0; k < chars.size(); ++k) {
            const std::size_t i = (from + k) % chars.size();
            // Widths are stored by code point index, so the starting place does not affect them.
            // The coverage list below does depend on it, which is why the reference is run again
            // with each thread's own start.
            widths[i] = fs.measure_char(chars[i], 16.0f, FontStyle::Italic);
        }
        for (std::size_t k = 0; k < 24; ++k) glyphs.push_back(fs.rasterize(chars[(from + k * 37) % chars.size()], 16.0f, FontStyle::Italic).coverage);
        return std::make_pair(widths, glyphs);
    };
    auto shared = FontSystem::modern();
    std::latch start(THREADS);
    std::vector<decltype(run(*shared, 0))> results(THREADS);
    std::vector<std::thread> threads;
    for (int i = 0; i < THREADS; ++i)
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            results[i] = run(*shared, i * chars.size() / THREADS);
        });
    // Each thread writes only its own element of results, sized beforehand, so no lock is needed;
    // joining makes the results ready to read and must come before shared is released.
    for (auto& t : threads) t.join();
    shared.reset();  // the reference inflates the face anew, alone
    auto reference = FontSystem::modern();
    for (int i = 0; i < THREADS; ++i) EXPECT_EQ(results[i], run(*reference, i * chars.size() / THREADS)) << i;
}

}  // namespace
}  // namespace runekit
