/*
 * Exercises the font system from lazy loading through measuring, rasterising and drawing to use
 * from many threads. Metrics are pinned as exact floats. Pixels are mostly checked by producing
 * the same glyph along two paths and comparing bytes: a windowed raster against a crop of the full
 * one, a clipped view against the whole bitmap, memo output against direct drawing, and threaded
 * results against a single-threaded run. The helpers near the top and between the sections supply
 * those reference results. Raster coordinates have y pointing up from the baseline, while image
 * coordinates have y pointing down, and coverage rows are stored top first in both.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <latch>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include "system/face.hpp"
#include "system/glyph_memo.hpp"
#include "system/raster.hpp"
#include "system/system.hpp"

namespace runekit {
namespace {

// The order matters to sample(), which indexes this array modulo 4 to give each thread a different
// starting style.
constexpr FontStyle STYLES[] = {FontStyle::Regular, FontStyle::Bold, FontStyle::Italic, FontStyle::BoldItalic};

// Lets a test loop over both sets with a bool and hold them to the same figures.
std::unique_ptr<FontSystem> make_set(bool legacy) { return legacy ? FontSystem::legacy() : FontSystem::modern(); }

// Counts the loaded style faces, from 0 to 4, by adding is_loaded's bool as 0 or 1. The alphabet
// faces are not counted, so loading one of those leaves the result unchanged.
int loaded_count(const FontSystem& fs) {
    int n = 0;
    for (FontStyle s : STYLES) n += fs.is_loaded(s);
    return n;
}

// Compares placement, advance and pixels exactly, with no tolerance, so a NaN advance would fail
// even against itself. The EXPECT forms let every differing field be reported in one run.
void expect_same(const GlyphBitmap& got, const GlyphBitmap& want) {
    EXPECT_EQ(got.width, want.width);
    EXPECT_EQ(got.height, want.height);
    EXPECT_EQ(got.xmin, want.xmin);
    EXPECT_EQ(got.ymin, want.ymin);
    EXPECT_EQ(got.advance, want.advance);
    // Compared as a bool so that a mismatch does not print the contents of both pixel buffers.
    EXPECT_TRUE(got.coverage == want.coverage);
}

// ---- loading ----------------------------------------------------------------------------------------

TEST(SystemLoading, SpacesAndEmptyTextLoadNoFace) {
    auto fs = FontSystem::legacy();
    EXPECT_EQ(loaded_count(*fs), 0);
    // A space is 0.4 of the size, 0.4 * 16 = 6.4, in each style, and that figure needs no face.
    for (FontStyle s : STYLES) EXPECT_EQ(fs->measure_char(U' ', 16.0f, s), 6.4f);
    // Widening to double pins the exact float nearest 6.4, which a shorter decimal literal would
    // hide from the reader.
    EXPECT_EQ(static_cast<double>(fs->measure_char(U' ', 16.0f, FontStyle::Bold)), 6.400000095367432);
    EXPECT_EQ(fs->measure_text("", 16.0f), 0.0f);
    // Just the three spaces count: the tab and newline are controls of zero width, and each
    // section sign is skipped together with the character after it.
    EXPECT_EQ(fs->measure_text("   \t\n\u00a7l\u00a7r", 16.0f), 3 * 6.4f);
    EXPECT_EQ(fs->measure_char_family(U' ', 16.0f, FontFamily::Minecraft), 6.4f);
    EXPECT_EQ(loaded_count(*fs), 0);
}

// Measuring, asking for the face and rasterising each trigger a load, and each loads the requested
// style alone.
TEST(SystemLoading, EachStyleLoadsOnFirstUse) {
    auto fs = FontSystem::modern();
    EXPECT_FALSE(fs->legacy_set());
    fs->measure_text("Hello", 16.0f);
    EXPECT_TRUE(fs->is_loaded(FontStyle::Regular));
    EXPECT_EQ(loaded_count(*fs), 1);
    // The address is kept to show that later uses reach the same face object instead of loading a
    // second one.
    const LoadedFace* bold = &fs->font_for_style(FontStyle::Bold);
    EXPECT_EQ(loaded_count(*fs), 2);
    fs->measure_char(U'x', 16.0f, FontStyle::Bold);
    EXPECT_EQ(&fs->font_for_style(FontStyle::Bold), bold);
    // BoldItalic has a cell of its own: filling it leaves Italic empty even though both are
    // slanted.
    fs->rasterize(U'x', 16.0f, FontStyle::BoldItalic);
    EXPECT_TRUE(fs->is_loaded(FontStyle::BoldItalic));
    EXPECT_FALSE(fs->is_loaded(FontStyle::Italic));
}

// Compares addresses, not contents, because what matters here is which objects are shared and
// which belong to one font system.
TEST(SystemLoading, FamilySelection) {
    auto a = FontSystem::legacy();
    auto b = FontSystem::legacy();
    EXPECT_TRUE(a->legacy_set());
    EXPECT_EQ(&a->font_for_family(FontFamily::Minecraft), &a->font_for_style(FontStyle::Regular));
    // Font systems never share their own faces, but the alphabets belong to the process.
    EXPECT_NE(&a->font_for_style(FontStyle::Regular), &b->font_for_style(FontStyle::Regular));
    EXPECT_EQ(&a->font_for_family(FontFamily::Enchanting), &b->font_for_family(FontFamily::Enchanting));
    // The modern font system here is a temporary that is gone after this statement. The comparison
    // works because it needs the address alone, and the alphabet is the same object for both sets.
    EXPECT_EQ(&a->font_for_family(FontFamily::Illager), &FontSystem::modern()->font_for_family(FontFamily::Illager));
    EXPECT_NE(&a->font_for_family(FontFamily::Enchanting), &a->font_for_family(FontFamily::Illager));
    // Any value other than 0 and 1 is the illager face.
    for (int v : {2, 3, 200, 255})
        EXPECT_EQ(&a->font_for_family(static_cast<FontFamily>(v)), &a->font_for_family(FontFamily::Illager));
}

TEST(SystemLoading, SpansPickTheirFaceByFont) {
    const auto fs = FontSystem::modern();
    // The first flag is bold and the second italic, so {false, true} in the table below is italic
    // alone.
    const Style bold{true}, bold_italic{true, true};
    const GlyphFace enchanting = GlyphFace::of_family(FontFamily::Enchanting);
    const GlyphFace illager = GlyphFace::of_family(FontFamily::Illager);
    // Each row gives a span's font name, which may be absent, its style, and the face that
    // face_for must choose. Matching is exact, so a trailing space or a change of case is enough
    // to miss an alphabet.
    const struct {
        std::optional<std::string_view> font;
        Style style;
        GlyphFace face;
    } cases[] = {
        {std::nullopt, {}, GlyphFace::of_style(FontStyle::Regular)},
        {std::nullopt, bold_italic, GlyphFace::of_style(FontStyle::BoldItalic)},
        {"minecraft:default", bold, GlyphFace::of_style(FontStyle::Bold)},
        {"minecraft:alt", bold_italic, enchanting},  // an alphabet has one face for every style
        {"alt", {}, enchanting},                     // the namespace is minecraft when none is written
        {"minecraft:illageralt", bold, illager},
        {"illageralt", {}, illager},
        {"minecraft:uniform", bold_italic, GlyphFace::uniform(FontStyle::BoldItalic)},
        {"uniform", {}, GlyphFace::uniform(FontStyle::Regular)},
        // Anything else is the set's face: other namespaces, other case, near misses.
        {"other:alt", {}, GlyphFace::of_style(FontStyle::Regular)},
        {"minecraft:ALT", {}, GlyphFace::of_style(FontStyle::Regular)},
        {"minecraft:alt ", {false, true}, GlyphFace::of_style(FontStyle::Italic)},
        {"", {}, GlyphFace::of_style(FontStyle::Regular)},
    };
    for (const auto& c : cases) {
        const GlyphFace got = fs->face_for(c.font, c.style);
        // GlyphFace is compared with == inside EXPECT_TRUE, so the font name is streamed to tell
        // which row failed.
        EXPECT_TRUE(got == c.face) << (c.font ? *c.font : "none");
    }
    // The faces so picked measure as the style and family operations do.
    EXPECT_EQ(fs->measure_char(U'a', 16.0f, fs->face_for("alt", {})),
              fs->measure_char_family(U'a', 16.0f, FontFamily::Enchanting));
    EXPECT_EQ(fs->measure_char(U'W', 16.0f, fs->face_for(std::nullopt, bold)), fs->measure_char(U'W', 16.0f, FontStyle::Bold));
}

// At 1200 pixels one font unit measures one pixel, so the expected widths can be read directly as
// units.
TEST(SystemMeasure, UniformFaceIsUnifontAloneInEveryStyleForEverySet) {
    const auto legacy = FontSystem::legacy();
    const auto modern = FontSystem::modern();
    const GlyphFace uniform = GlyphFace::uniform(FontStyle::Regular);
    const GlyphFace uniform_bold = GlyphFace::uniform(FontStyle::Bold);
    for (const FontSystem* fs : {legacy.get(), modern.get()}) {
        // Unifont's own ASCII (used columns x 50 + 100 units), not the sets' designs; bold adds a Unifont pixel.
        EXPECT_EQ(fs->measure_char(U'A', 1200.0f, uniform), 400.0f);
        // "A" uses 6 columns, 6 * 50 + 100 = 400, and "i" uses 5, giving 350. Bold then adds 50,
        // which makes the bold "A" 450.
        EXPECT_EQ(fs->measure_char(U'i', 1200.0f, uniform), 350.0f);
        EXPECT_EQ(fs->measure_char(U'A', 1200.0f, uniform_bold), 450.0f);
        EXPECT_EQ(fs->measure_char(U' ', 16.0f, uniform), 6.4f);
        // Beyond the designs it is the modern set's Unifont, plane 1 included, in either set's font system.
        for (char32_t ch : {U'\u4e00', U'\uac00', U'\U0001F600'}) {
            for (FontStyle style : STYLES) {
                EXPECT_EQ(fs->measure_char(ch, 16.0f, GlyphFace::uniform(style)), modern->measure_char(ch, 16.0f, style));
                // With the pen on whole pixels, whole_glyph must return the same bitmap that
                // rasterize does, not a copy cut down to the clip it is given.
                expect_same(*fs->whole_glyph(ch, 16.0f, GlyphFace::uniform(style), Pen{0, 16}, {0, 0, 64, 64}),
                            modern->rasterize(ch, 16.0f, style));
            }
        }
        // The regular box advances 600 units and the bold one 700. These advances are 100 more
        // than the widths of the boxes as drawn.
        EXPECT_EQ(fs->measure_char(U'\u0378', 1200.0f, uniform_bold), 700.0f);  // unassigned: the bold box
    }
    // Every measurement and bitmap above used the uniform face, so the legacy set's own four cells
    // must still be empty.
    EXPECT_EQ(loaded_count(*legacy), 0) << "the uniform face is not one of the set's";
}

TEST(SystemRasterize, ItalicIsTheUprightFaceSlanted) {
    // At 1200 pixels one font unit is one pixel: glyph 0's box, 500 by 800 units standing on the baseline
    // (600 wide in bold), leans a quarter of its height about y = 300, rounded down to whole units.
    for (const auto& fs : {FontSystem::legacy(), FontSystem::modern()}) {
        const Pen pen{0.0f, 0.0f};
        const auto box = [&](GlyphFace face) { return fs->glyph_box(U'\u0378', 1200.0f, face, pen); };
        // Takes just the x range, since slanting moves points sideways and leaves y at -800 to 0
        // in every case. ASSERT_TRUE returns from this lambda alone, so a missing box does not
        // stop the checks that follow.
        const auto expect_box = [](const std::optional<ImageRect>& r, std::int64_t x0, std::int64_t x1) {
            ASSERT_TRUE(r);
            EXPECT_EQ(std::make_tuple(r->x0, r->y0, r->x1, r->y1), std::make_tuple(x0, std::int64_t{-800}, x1, std::int64_t{0}));
        };
        expect_box(box(GlyphFace::of_style(FontStyle::Regular)), 0, 500);
        expect_box(box(GlyphFace::of_style(FontStyle::Italic)), -75, 625);  // floor(-298 / 4), floor((2000 + 800 - 298) / 4)
        // The bold box is 100 units wider, so its top right corner goes to floor((2400 + 800 -
        // 298) / 4) = floor(725.5) = 725. The bottom left corner still goes to -75.
        expect_box(box(GlyphFace::of_style(FontStyle::BoldItalic)), -75, 725);
        expect_box(box(GlyphFace::uniform(FontStyle::Italic)), -75, 625);
        // The slant changes the drawing but not the advance, so switching to italic does not
        // reflow text.
        EXPECT_EQ(fs->measure_char(U'W', 16.0f, FontStyle::Italic), fs->measure_char(U'W', 16.0f, FontStyle::Regular));
        // A slanted glyph is not the upright one moved: its rows lean by different amounts.
        const GlyphBitmap upright = fs->rasterize(U'H', 24.0f, FontStyle::Regular);
        // Same glyph and size as the upright one, so the two bitmaps differ by the slant alone.
        const GlyphBitmap italic = fs->rasterize(U'H', 24.0f, FontStyle::Italic);
        // Heights match because rows shift sideways only. The width grows because the top rows
        // move further right than the bottom ones.
        EXPECT_EQ(italic.height, upright.height);
        EXPECT_GT(italic.width, upright.width);
    }
}

TEST(SystemLoading, FacesLoadAgainAfterTheirLastUserIsGone) {
    // The inflated bytes go with the last font system using them and are inflated anew for the next.
    GlyphBitmap first;
    {
        // This scope ends the first font system before the next one is made. Without it the
        // inflated bytes would still have a user, and the second load would not be tested.
        auto fs = FontSystem::modern();
        // The bitmap is copied out and owns its coverage, so it remains valid for comparison after
        // the font system is destroyed.
        first = fs->rasterize(U'\u9F8D', 20.0f, FontStyle::Italic);
    }
    auto again = FontSystem::modern();
    expect_same(again->rasterize(U'\u9F8D', 20.0f, FontStyle::Italic), first);
    EXPECT_EQ(again->measure_text("Hello", 16.0f), 32.0f);
}

TEST(SystemLoading, EveryFaceHasTheSharedMetrics) {
    for (bool legacy : {true, false}) {
        auto fs = make_set(legacy);
        std::vector<const LoadedFace*> faces;
        for (FontStyle s : STYLES) faces.push_back(&fs->font_for_style(s));
        faces.push_back(&fs->font_for_family(FontFamily::Enchanting));
        faces.push_back(&fs->font_for_family(FontFamily::Illager));
        for (const LoadedFace* face : faces) {
            // ascender reports success through its return value and writes the figure here.
            // Starting from 0 means a call that wrote nothing cannot pass the check for 900.
            std::int16_t ascender = 0;
            EXPECT_EQ(face->units_per_em(), 1200);
            EXPECT_TRUE(face->ascender(ascender));
            EXPECT_EQ(ascender, 900);
        }
        // The ratio is ascender over units per em, 900 / 1200 = 0.75, so text in mixed styles
        // shares one baseline.
        for (FontStyle s : STYLES) EXPECT_EQ(fs->ascent_ratio(s), 0.75f) << legacy;
    }
}

// ---- measuring -------------------------------------------------------------------------------------

TEST(SystemMeasure, Figures) {
    // Both sets must give identical figures for these strings, even though they differ for a few
    // other characters.
    for (bool legacy : {true, false}) {
        SCOPED_TRACE(legacy ? "legacy" : "modern");
        auto fs = make_set(legacy);
        EXPECT_EQ(fs->measure_text("Hello", 16.0f), 32.0f);
        // At 16 pixels 75 units make one pixel. "Hello" is 8 + 8 + 4 + 4 + 8 = 32, the space 6.4
        // and "world" 8 + 8 + 8 + 4 + 8 = 36, together 74.4. The double literal is that sum as the
        // float accumulation leaves it.
        EXPECT_EQ(static_cast<double>(fs->measure_text("Hello world", 16.0f)), 74.4000015258789);
        // The code is skipped but does not turn on bold: the letters measure 8 + 8 + 4 + 8 = 28 in
        // the regular face.
        EXPECT_EQ(fs->measure_text("\u00a7lBold", 16.0f), 28.0f);
        EXPECT_EQ(fs->measure_char(U'A', 16.0f, FontStyle::Regular), 8.0f);
        // Bold adds 100 units to the advance: 700 / 1200 * 16 = 9.33, against 600 units and 8.0
        // for the regular face.
        EXPECT_EQ(fs->measure_char(U'A', 16.0f, FontStyle::Bold), 9.333334f);
        // The advance belongs to the glyph: "i" is 200 units, 200 / 1200 * 16 = 2.67, not a fixed
        // cell.
        EXPECT_EQ(fs->measure_char(U'i', 16.0f, FontStyle::Regular), 2.6666667f);
        // The scale is taken first, so 20 / 1200 * 600 is not exactly 10.
        EXPECT_EQ(fs->measure_char(U'A', 20.0f, FontStyle::Regular), 10.000001f);
        EXPECT_NE(fs->measure_char(U'A', 20.0f, FontStyle::Regular), 10.0f);
        EXPECT_EQ(fs->measure_text_family("abc", 16.0f, FontFamily::Minecraft), 24.0f);
        EXPECT_EQ(fs->measure_text_family("abc", 16.0f, FontFamily::Enchanting), 20.0f);
        EXPECT_EQ(fs->measure_text_family("abc", 16.0f, FontFamily::Illager), 24.0f);
        EXPECT_EQ(static_cast<double>(fs->measure_text_family("Hello", 16.0f, FontFamily::Enchanting)),
                  33.333335876464844);
        EXPECT_EQ(fs->measure_text_family("Hello", 16.0f, FontFamily::Illager), 40.0f);
        // Digits are not in the enchanting alphabet: each is its 600-unit box.
        EXPECT_EQ(fs->measure_text_family("123", 16.0f, FontFamily::Enchanting), 24.0f);
        // The alphabets' own space is narrower, but a space is always 0.4 em.
        EXPECT_EQ(fs->measure_text_family(" ", 16.0f, FontFamily::Enchanting), 6.4f);
    }
}

TEST(SystemMeasure, StringWalks) {
    auto fs = FontSystem::legacy();
    const float a = fs->measure_char(U'a', 16.0f, FontStyle::Regular);
    // The no-break space does not have to match an ordinary space, so its width is read from
    // measure_char and reused in the table.
    const float nbsp = fs->measure_char(U'\u00a0', 16.0f, FontStyle::Regular);
    // Pairs the two string walks on the same text. They agree on control characters and differ
    // where a section sign appears: one walk consumes it with the character after it, the other
    // measures it as a glyph of 8.
    struct Case {
        const char* text;
        float styled;  // measure_text: section-sign pairs skipped
        float family;  // measure_text_family (Minecraft): section signs measured
    } cases[] = {
        {"\u00a7lAB", 16.0f, 8.0f + 4.0f + 16.0f},  // the bold code switches nothing
        {"A\u00a7", 8.0f, 16.0f},
        {"\u00a7", 0.0f, 8.0f},
        {"\u00a7\u00a7a", a, 3 * 8.0f},  // the second sign is the code's character
        {"\u00a7a", 0.0f, 16.0f},
        {"\t\n\r\u0085\u007f\u009f", 0.0f, 0.0f},
        {"a\u00a0", a + nbsp, a + nbsp},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fs->measure_text(c.text, 16.0f), c.styled) << c.text;
        EXPECT_EQ(fs->measure_text_family(c.text, 16.0f, FontFamily::Minecraft), c.family) << c.text;
    }
    // Without this the no-break space row above would also pass if the character measured zero.
    EXPECT_GT(nbsp, 0.0f);
}

// A character with no mapping is measured as the box of glyph 0, so it takes up room instead of
// vanishing: 600 units are 8.0 at 16 pixels, and 700 in bold are 9.33.
TEST(SystemMeasure, UnmappedCharactersAreGlyphZero) {
    auto legacy = FontSystem::legacy();
    auto modern = FontSystem::modern();
    for (char32_t ch : {U'\uE000', U'\U0001F600', U'\U0010FFFF'}) {
        EXPECT_EQ(legacy->font_for_style(FontStyle::Regular).glyph_index(ch), 0u);
        EXPECT_EQ(legacy->measure_char(ch, 16.0f, FontStyle::Regular), 8.0f);
        EXPECT_EQ(legacy->measure_char(ch, 16.0f, FontStyle::Bold), 9.333334f);
    }
    // The modern set reaches beyond the Basic Multilingual Plane.
    const LoadedFace& face = modern->font_for_style(FontStyle::Regular);
    // Index 0 means unmapped, so a nonzero index shows that the character has a glyph of its own.
    const std::uint32_t grin = face.glyph_index(U'\U0001F600');
    EXPECT_NE(grin, 0u);
    // Ties the measured width to this glyph's advance, so a lookup that fell back to the box would
    // not go unnoticed unless both had the same width.
    EXPECT_EQ(modern->measure_char(U'\U0001F600', 16.0f, FontStyle::Regular), face.advance(grin, 16.0f));
    // The last code point has no glyph even in the larger set, which shows that the modern set
    // falls back to glyph 0 as well.
    EXPECT_EQ(face.glyph_index(U'\U0010FFFF'), 0u);
}

TEST(SystemMeasure, AlphabetCoverage) {
    auto fs = FontSystem::legacy();
    // Plain range checks keep the expected coverage independent of the locale and of the faces
    // under test.
    auto letter = [](char32_t c) { return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z'); };
    auto illager = [&](char32_t c) { return letter(c) || (c >= U'0' && c <= U'9') || std::u32string_view(U" !,-.?").find(c) != std::u32string_view::npos; };
    auto enchanting = [&](char32_t c) { return letter(c) || c == U' '; };
    const LoadedFace& ill = fs->font_for_family(FontFamily::Illager);
    const LoadedFace& ench = fs->font_for_family(FontFamily::Enchanting);
    // Runs over printable ASCII, 0x20 to 0x7E. Each comparison works both ways: a missing letter
    // fails, and so does a glyph mapped where none is expected.
    for (char32_t c = 0x20; c < 0x7F; ++c) {
        EXPECT_EQ(ill.glyph_index(c) != 0, illager(c)) << static_cast<char>(c);
        EXPECT_EQ(ench.glyph_index(c) != 0, enchanting(c)) << static_cast<char>(c);
    }
    // The zero-width non-joiner lies outside the ASCII loop, yet both alphabets map it.
    EXPECT_NE(ill.glyph_index(U'\u200C'), 0u);
    EXPECT_NE(ench.glyph_index(U'\u200C'), 0u);
}

TEST(SystemMeasure, SetsDifferInSevenAsciiCharacters) {
    auto legacy = FontSystem::legacy();
    auto modern = FontSystem::modern();
    // Characters are collected in code point order, so the expected string has to list them in
    // that order too. The loop starts after the space, which is 0.4 em in either set.
    std::u32string differ;
    for (char32_t c = 0x21; c < 0x7F; ++c)
        if (legacy->measure_char(c, 12.0f, FontStyle::Regular) != modern->measure_char(c, 12.0f, FontStyle::Regular))
            differ += c;
    EXPECT_EQ(differ, U"\"'()*{}");
    // At 12 pixels 100 units measure one pixel, so the apostrophe is 300 units in the legacy set
    // and 200 in the modern one.
    EXPECT_EQ(legacy->measure_char(U'\'', 12.0f, FontStyle::Regular), 3.0f);
    EXPECT_EQ(modern->measure_char(U'\'', 12.0f, FontStyle::Regular), 2.0f);
}

// Sizes go straight into the arithmetic: a negative size gives a negative width, and NaN and
// infinity carry through to the result. A caller that needs a usable width has to check the size
// itself.
TEST(SystemMeasure, SizesAreNotValidated) {
    auto fs = FontSystem::legacy();
    EXPECT_EQ(fs->measure_text("A A", 0.0f), 0.0f);
    EXPECT_EQ(fs->measure_text("A A", -16.0f), -(8.0f + 6.4f + 8.0f));
    EXPECT_TRUE(std::isnan(fs->measure_text("A", std::numeric_limits<float>::quiet_NaN())));
    // The space does not go through a face, so its own path is checked for NaN separately.
    EXPECT_TRUE(std::isnan(fs->measure_text(" ", std::numeric_limits<float>::quiet_NaN())));
    EXPECT_EQ(fs->measure_text("A", std::numeric_limits<float>::infinity()), std::numeric_limits<float>::infinity());
}

// ---- rasterising -----------------------------------------------------------------------------------

using detail::GlyphRect;

// The parsed face behind a style, with its windowed rasteriser.
const detail::Face& face_of(const FontSystem& fs, FontStyle style) {
    // The downcast is unchecked and holds only as long as font_for_style hands out detail::Face
    // objects. The result refers to a face reached through the font system, so that must outlive
    // it.
    return static_cast<const detail::Face&>(fs.font_for_style(style));
}

// Calls the face directly, not FontSystem::rasterize, because the window parameter is on the face.
// The window is half-open, in pixels, with y up from the baseline.
GlyphBitmap rasterize_in(const FontSystem& fs, char32_t ch, float size, FontStyle style, const GlyphRect& window) {
    const detail::Face& face = face_of(fs, style);
    return face.rasterize_glyph(face.glyph_index(ch), size, &window);
}

// Builds the expected result of a windowed raster by cutting it out of a full one. The advance is
// kept even when nothing overlaps, since a window limits the pixels and not the metrics.
GlyphBitmap crop(const GlyphBitmap& full, const GlyphRect& w) {
    GlyphBitmap out;
    out.advance = full.advance;
    // The overlap runs from the larger of the two lower edges to the smaller of the two upper
    // ones. Working in 64 bits lets windows reach as far as INT64_MIN and INT64_MAX.
    const std::int64_t x0 = std::max<std::int64_t>(full.xmin, w.x0), x1 = std::min<std::int64_t>(full.xmin + full.width, w.x1);
    const std::int64_t y0 = std::max<std::int64_t>(full.ymin, w.y0), y1 = std::min<std::int64_t>(full.ymin + full.height, w.y1);
    // Edges that merely touch count as no overlap, because upper bounds are exclusive.
    if (x0 >= x1 || y0 >= y1) return out;
    out.xmin = static_cast<std::int32_t>(x0);
    out.ymin = static_cast<std::int32_t>(y0);
    out.width = static_cast<std::uint32_t>(x1 - x0);
    out.height = static_cast<std::uint32_t>(y1 - y0);
    // Coverage starts at the highest y, so y runs downward here and is flipped to find the source
    // row. With ymin = -3 and height = 12, y = 8 reads row -3 + 12 - 1 - 8 = 0 and y = -3 reads
    // row 11.
    for (std::int64_t y = y1 - 1; y >= y0; --y)  // top row first
        for (std::int64_t x = x0; x < x1; ++x)
            out.coverage.push_back(full.coverage[(full.ymin + full.height - 1 - y) * full.width + (x - full.xmin)]);
    return out;
}


TEST(SystemRasterize, GlyphBox) {
    auto fs = FontSystem::legacy();
    const GlyphBitmap a = fs->rasterize(U'A', 16.0f, FontStyle::Regular);
    EXPECT_EQ(a.advance, 8.0f);
    EXPECT_EQ(a.xmin, 0);
    EXPECT_EQ(a.ymin, 0);
    // One byte per pixel and no padding at the end of a row, which is what lets crop() index by
    // width alone.
    EXPECT_EQ(a.coverage.size(), std::size_t{a.width} * a.height);
    EXPECT_GT(a.width, 5u);
    // Rows run top first: a "T" has its full bar in the top row and only the stem in the bottom one.
    const GlyphBitmap t = fs->rasterize(U'T', 24.0f, FontStyle::Regular);
    // Sums the coverage of one row, counted from the top, as a measure of how much of it is inked.
    auto row_ink = [&](std::uint32_t row) {
        int sum = 0;
        for (std::uint32_t x = 0; x < t.width; ++x) sum += t.coverage[row * t.width + x];
        return sum;
    };
    // If the rows were stored bottom first, the bar and the stem would change places and this
    // would fail.
    EXPECT_GT(row_ink(0), 3 * row_ink(t.height - 1));
    // Descenders go below the baseline; italics lean left of the pen at the bottom.
    EXPECT_LT(fs->rasterize(U'g', 16.0f, FontStyle::Regular).ymin, 0);
    // A point at the pen on the baseline slants to -75 units, which is one pixel to the left at 16
    // pixels.
    EXPECT_LT(fs->rasterize(U'A', 16.0f, FontStyle::Italic).xmin, 0);
    // The bold face draws wider than the regular one.
    EXPECT_GT(fs->rasterize(U'A', 16.0f, FontStyle::Bold).width, a.width);
}

// Bitmap advances come from the face, while measuring uses a fixed share of the size: at 16 pixels
// the regular space advances 5.33 here but measures 6.4. Code that lays out text must not mix the
// two.
TEST(SystemRasterize, SpaceHasItsOwnAdvance) {
    auto fs = FontSystem::legacy();
    const GlyphBitmap space = fs->rasterize(U' ', 16.0f, FontStyle::Regular);
    EXPECT_EQ(space.width, 0u);
    EXPECT_EQ(space.height, 0u);
    EXPECT_TRUE(space.coverage.empty());
    EXPECT_EQ(space.advance, 16.0f / 1200.0f * 400.0f);  // not the 0.4 em of measuring
    EXPECT_EQ(fs->rasterize(U' ', 16.0f, FontStyle::Bold).advance, 16.0f / 1200.0f * 500.0f);
}

TEST(SystemRasterize, SizesWithoutPixelsGiveAnEmptyBitmap) {
    auto fs = FontSystem::legacy();
    constexpr float inf = std::numeric_limits<float>::infinity();
    // Unlike measuring, which passes NaN and infinity on, rasterising turns each of these sizes
    // into an empty bitmap with an advance of 0.
    for (float size : {0.0f, -0.0f, -16.0f, -inf, inf, std::numeric_limits<float>::quiet_NaN()}) {
        const GlyphBitmap b = fs->rasterize(U'A', size, FontStyle::Regular);
        EXPECT_EQ(b.width + b.height, 0u) << size;
        EXPECT_EQ(b.xmin, 0);
        EXPECT_EQ(b.ymin, 0);
        EXPECT_EQ(b.advance, 0.0f);
        EXPECT_TRUE(b.coverage.empty());
        // The windowed path must reject these sizes in the same way, even though the window itself
        // has area.
        expect_same(rasterize_in(*fs, U'A', size, FontStyle::Regular, {-10, -10, 10, 10}), b);
    }
}

TEST(SystemRasterize, WindowIsACropOfTheWholeBitmap) {
    auto fs = FontSystem::modern();
    // 5000 px glyphs cross the edges of the tiles the rasteriser cuts outlines into.
    for (float size : {16.0f, 33.3f, 700.0f, 5000.0f}) {
        for (FontStyle style : {FontStyle::Regular, FontStyle::BoldItalic}) {
            for (char32_t ch : {U'A', U'g', U'\u9F8D'}) {
                const detail::Face& face = face_of(*fs, style);
                const std::uint32_t glyph = face.glyph_index(ch);
                // Passing no window draws the complete glyph, which then serves as the reference
                // for every window below.
                const GlyphBitmap full = face.rasterize_glyph(glyph, size, nullptr);
                // An empty glyph would match every window trivially, so the loop must not go on
                // with one.
                ASSERT_GT(full.width, 0u);
                const std::int64_t w = full.width, h = full.height, x = full.xmin, y = full.ymin;
                // Windows are half-open, so the one beginning at x + w shares no pixel with the
                // glyph. The last one checks that clipping copes with the extreme 64-bit values.
                const GlyphRect windows[] = {
                    {x, y, x + w, y + h},                                      // exactly the box
                    {x - 1000, y - 1000, x + w + 1000, y + h + 1000},          // around it
                    {x + w / 3, y + h / 4, x + w / 3 + 5, y + h / 4 + 7},      // a small piece
                    {x + w / 2, y - 5, x + w + 5, y + h / 2},                  // a corner
                    {x + w, y, x + w + 10, y + h},                             // beside it
                    {INT64_MIN, INT64_MIN, INT64_MAX, INT64_MAX},
                };
                for (const GlyphRect& win : windows) {
                    SCOPED_TRACE(testing::Message() << "size " << size << " U+" << std::hex << static_cast<int>(ch)
                                                    << " window " << std::dec << win.x0 << "," << win.y0);
                    const GlyphBitmap want = crop(full, win);
                    expect_same(face.rasterize_glyph(glyph, size, &win), want);
                }
            }
        }
    }
}

TEST(SystemRasterize, HugeSizesCostOnlyTheWindow) {
    auto fs = FontSystem::legacy();
    // "." is one font pixel, 100 units square, standing on the baseline at the pen.
    for (float size : {1.2e6f, 1e30f, FLT_MAX}) {
        SCOPED_TRACE(size);
        // The window straddles the pen, and the dot covers only its upper right quarter, so the 64
        // by 64 request comes back as 32 by 32 pixels of full coverage starting at (0, 0).
        const GlyphBitmap corner = rasterize_in(*fs, U'.', size, FontStyle::Regular, {-32, -32, 32, 32});
        EXPECT_EQ(corner.xmin, 0);
        EXPECT_EQ(corner.ymin, 0);
        EXPECT_EQ(corner.width, 32u);
        EXPECT_EQ(corner.height, 32u);
        EXPECT_EQ(corner.coverage, std::vector<std::uint8_t>(32 * 32, 255));
        // Dividing before multiplying keeps this finite at FLT_MAX. Multiplying by 200 first would
        // overflow to infinity.
        EXPECT_EQ(corner.advance, size / 1200.0f * 200.0f);
    }
    // At 1.2e6 px the square is 100,000 px wide: its right edge lies 24 tiles from the pen.
    const GlyphBitmap edge = rasterize_in(*fs, U'.', 1.2e6f, FontStyle::Regular, {99990, 500, 100010, 520});
    EXPECT_EQ(edge.xmin, 99990);
    EXPECT_EQ(edge.width, 10u);
    EXPECT_EQ(edge.coverage, std::vector<std::uint8_t>(10 * 20, 255));
    // The right edge is exclusive: column 99,999 is the last inked one, so a window starting at
    // 100,000 gets nothing.
    EXPECT_EQ(rasterize_in(*fs, U'.', 1.2e6f, FontStyle::Regular, {100000, 0, 100100, 10}).width, 0u);
}

TEST(SystemRasterize, HugeWindowsAgreeWhereTheyOverlap) {
    auto fs = FontSystem::legacy();
    // The italic "." is the parallelogram (-75,0) (-50,100) (50,100) (25,0): its sides lean a quarter
    // pixel per row, so windows placed on them see partial coverage at any size.
    for (float size : {3e5f, 1e9f}) {
        for (double units : {-75.0, 25.0}) {
            // The dot is 100 units high, which is size / 12 pixels, so the second row lies halfway
            // up. At 3e5 that is row 12,500 of 25,000.
            for (std::int64_t y : {std::int64_t{1000}, static_cast<std::int64_t>(size / 24)}) {
                SCOPED_TRACE(testing::Message() << "size " << size << " side " << units << " row " << y);
                // Where the side crosses this row: its x on the baseline plus a quarter pixel for
                // each row climbed. For size 3e5, side -75 and row 1000 that is 250 * -75 + 250 =
                // -18500.
                const auto x = static_cast<std::int64_t>(size / 1200.0 * units + y / 4.0);
                const GlyphRect small{x - 24, y - 24, x + 24, y + 24};
                const GlyphBitmap a = rasterize_in(*fs, U'.', size, FontStyle::Italic, small);
                // The full 48 by 48 shows that the window lies entirely inside the glyph's box, so
                // no edge of it was trimmed.
                ASSERT_EQ(a.coverage.size(), 48u * 48u);
                int partial = 0;
                for (std::uint8_t v : a.coverage) partial += v != 0 && v != 255;
                // Within each of the 48 rows the side moves a quarter pixel sideways, so it leaves
                // at least one partly covered pixel per row.
                EXPECT_GE(partial, 48);
                // Contains the small window with unequal margins. A pixel's coverage must not
                // depend on where the window that asked for it begins or ends.
                const GlyphRect large{x - 100, y - 70, x + 100, y + 80};
                expect_same(crop(rasterize_in(*fs, U'.', size, FontStyle::Italic, large), small), a);
                // This window only partly overlaps the small one, so both are cropped to their
                // common 31 by 25 pixels before they are compared.
                const GlyphRect shifted{x - 41, y - 1, x + 7, y + 47};
                const GlyphRect shared{x - 24, y - 1, x + 7, y + 24};
                expect_same(crop(rasterize_in(*fs, U'.', size, FontStyle::Italic, shifted), shared), crop(a, shared));
            }
        }
    }
}

TEST(SystemRasterize, CachedBitmapsAreTheUncachedBytes) {
    auto fs = FontSystem::legacy();
    const detail::Face& face = face_of(*fs, FontStyle::Italic);
    // The reference comes straight from the face, while the result goes through the font system,
    // so whatever the cache returns is held against a fresh drawing.
    auto check = [&](char32_t ch, float size) {
        const GlyphBitmap want = face.rasterize_glyph(face.glyph_index(ch), size, nullptr);
        expect_same(fs->rasterize(ch, size, FontStyle::Italic), want);
    };
    check(U'A', 16.0f);
    // Sizes that differ in the last bit are different glyphs.
    check(U'A', std::nextafter(16.0f, 17.0f));
    // Enough large glyphs to turn the cache's generations over several times, then the first ones again.
    for (char32_t ch = U'\u4e00'; ch < U'\u4e00' + 900; ++ch) fs->rasterize(ch, 100.0f, FontStyle::Italic);
    // Takes the earliest and the latest of the 900 glyphs, so both old entries and recent ones are
    // checked, along with a letter that the loop did not draw.
    for (char32_t ch : {U'A', U'\u4e00', U'\u4e01', char32_t{U'\u4e00' + 899}}) check(ch, 100.0f);
    check(U'A', 16.0f);
}

TEST(SystemRasterize, TilesDrawWhatOnePieceDraws) {
    // An outline small enough for one piece, drawn by the tiler too: pressing onto tile edges and joining
    // straight runs must not change a pixel. Units are 26.6; the shape has a curve, a slanted side and
    // a vertical side broken into collinear steps.
    using detail::OutlineCommand;
    // Coordinates are in 64ths of a pixel, so -70 is about -1.09 pixels and edges fall between
    // pixel borders. The repeated point (300, 300) is a line of no length. The second contour lies
    // inside the first and winds the other way, which cuts a hole.
    const std::vector<OutlineCommand> outline = {
        {OutlineCommand::Move, {}, {-70, -30}},   {OutlineCommand::Line, {}, {300, -30}},
        {OutlineCommand::Conic, {520, 200}, {300, 410}}, {OutlineCommand::Line, {}, {300, 300}},
        {OutlineCommand::Line, {}, {300, 300}},   {OutlineCommand::Line, {}, {40, 250}},
        {OutlineCommand::Line, {}, {-70, 250}},   {OutlineCommand::Line, {}, {-70, 100}},
        {OutlineCommand::Line, {}, {-70, -30}},
        {OutlineCommand::Move, {}, {0, 0}},       {OutlineCommand::Line, {}, {0, 130}},
        {OutlineCommand::Line, {}, {100, 60}},    {OutlineCommand::Line, {}, {0, 0}},
    };
    GlyphBitmap whole;
    detail::rasterize_outline(outline, nullptr, whole);
    // The buffer for the tiler is sized from this coverage but described by width and height, so
    // the two must agree before anything writes to it.
    ASSERT_EQ(whole.coverage.size(), std::size_t{whole.width} * whole.height);
    int partial = 0;
    for (std::uint8_t v : whole.coverage) partial += v != 0 && v != 255;
    // Edge pixels are where tiling could go wrong. Without a fair number of partly covered ones,
    // equal output would prove little.
    ASSERT_GT(partial, 10);

    const GlyphRect box{whole.xmin, whole.ymin, whole.xmin + whole.width, whole.ymin + std::int64_t{whole.height}};
    std::vector<std::uint8_t> tiled(whole.coverage.size(), 0);
    FT_Bitmap target{};
    target.rows = whole.height;
    target.width = whole.width;
    // A positive pitch makes FreeType store rows top first, and a pitch equal to the width leaves
    // no padding. That matches the layout of whole.coverage, so the two vectors can be compared
    // directly.
    target.pitch = static_cast<int>(whole.width);
    target.buffer = tiled.data();
    target.pixel_mode = FT_PIXEL_MODE_GRAY;
    target.num_grays = 256;
    detail::rasterize_tiled(detail::render_library(), outline, box, target);
    EXPECT_EQ(tiled, whole.coverage);
}

// ---- drawing ---------------------------------------------------------------------------------------

// The coverage a view gives image pixel (x, y), 0 outside it.
std::uint8_t coverage_at(const GlyphView& v, std::int64_t x, std::int64_t y) {
    // An empty view has no width or height, so it returns here before its pixel pointer is
    // touched.
    if (x < v.x || y < v.y || x >= v.x + v.width || y >= v.y + v.height) return 0;
    return v.pixels[static_cast<std::size_t>(y - v.y) * v.stride + static_cast<std::size_t>(x - v.x)];
}

// Copies a view into bytes that no longer depend on it, so views can be compared after the source
// has changed. Placement is reduced to one byte per value, which suits the small clips used with
// it, whose coordinates lie between 0 and 200.
std::vector<std::uint8_t> flatten(const GlyphView& v) {
    std::vector<std::uint8_t> out;
    for (std::int64_t n : {v.x, v.y, std::int64_t{v.width}, std::int64_t{v.height}}) out.push_back(static_cast<std::uint8_t>(n));
    // Rows are stride bytes apart but only width bytes belong to the view, so what lies between
    // them is left out of the comparison.
    for (std::uint32_t r = 0; r < v.height; ++r) out.insert(out.end(), v.pixels + r * v.stride, v.pixels + r * v.stride + v.width);
    return out;
}

TEST(SystemDraw, ViewIsTheWholeBitmapPlacedAndCut) {
    auto fs = FontSystem::modern();
    // 700 px glyphs are rasterised only where they land, 5000 px ones are cut into tiles as well.
    for (float size : {16.0f, 33.3f, 700.0f, 5000.0f}) {
        for (char32_t ch : {U'A', U'g', U'\u9F8D'}) {
            SCOPED_TRACE(testing::Message() << "size " << size << " U+" << std::hex << static_cast<int>(ch));
            const GlyphBitmap whole = fs->rasterize(ch, size, FontStyle::BoldItalic);
            ASSERT_GT(whole.width, 0u);
            // With a whole-pixel pen the bitmap's top-left lands at (pen x + xmin, pen y - top).
            const std::int64_t left = 7 + whole.xmin, top = 40 - (whole.ymin + std::int64_t{whole.height});
            const std::int64_t w = whole.width, h = whole.height;
            // The pen is on whole pixels, so both orders must place the glyph identically.
            for (Pen::Order order : {Pen::HeightFirst, Pen::BottomFirst}) {
                const Pen pen{7.0f, 40.0f, order};
                const std::optional<ImageRect> box = fs->glyph_box(ch, size, GlyphFace::of_style(FontStyle::BoldItalic), pen);
                ASSERT_TRUE(box);
                EXPECT_EQ(box->x0, left);
                EXPECT_EQ(box->y0, top);
                EXPECT_EQ(box->x1, left + w);
                EXPECT_EQ(box->y1, top + h);
                // The clip reaches about a million pixels each way, well beyond a glyph of 5000,
                // so the view must be the entire bitmap.
                const GlyphView all = fs->draw_glyph(ch, size, GlyphFace::of_style(FontStyle::BoldItalic), pen,
                                                     {-(1 << 20), -(1 << 20), 1 << 20, 1 << 20});
                EXPECT_EQ(all.x, box->x0);
                EXPECT_EQ(all.y, box->y0);
                EXPECT_EQ(all.width, whole.width);
                EXPECT_EQ(all.height, whole.height);
            }
            const ImageRect clips[] = {
                {left + w / 3, top + h / 4, left + w / 3 + 5, top + h / 4 + 7},  // a piece inside
                {left - 3, top - 2, left + 4, top + 6},                          // the top-left corner
                {left + w - 6, top + h - 4, left + w + 9, top + h + 2},          // the bottom-right corner
                {left + w, top, left + w + 10, top + h},                         // beside it
                {left, top, left, top + h},                                      // no area
            };
            for (const ImageRect& clip : clips) {
                const GlyphView v = fs->draw_glyph(ch, size, GlyphFace::of_style(FontStyle::BoldItalic), Pen{7.0f, 40.0f}, clip);
                EXPECT_TRUE(v.empty() || (v.x >= clip.x0 && v.y >= clip.y0 && v.x + v.width <= clip.x1 &&
                                          v.y + v.height <= clip.y1));
                // Goes one pixel past the clip on every side, so that a view reaching outside it
                // is caught as coverage where 0 is wanted.
                for (std::int64_t y = clip.y0 - 1; y <= clip.y1; ++y) {
                    for (std::int64_t x = clip.x0 - 1; x <= clip.x1; ++x) {
                        // A pixel may be inked only inside both the clip and the glyph's box. For
                        // the clip with no area this is false everywhere.
                        const bool inside = x >= clip.x0 && x < clip.x1 && y >= clip.y0 && y < clip.y1 && x >= left &&
                                            x < left + w && y >= top && y < top + h;
                        const std::uint8_t want = inside ? whole.coverage[(y - top) * w + (x - left)] : 0;
                        // ASSERT ends the test at the first wrong pixel, where EXPECT could report
                        // thousands.
                        ASSERT_EQ(coverage_at(v, x, y), want) << "pixel " << x << "," << y;
                    }
                }
            }
        }
    }
}

TEST(SystemDraw, NothingForEmptyGlyphsAndSizesWithoutPixels) {
    auto fs = FontSystem::legacy();
    const ImageRect clip{-100, -100, 100, 100};
    for (float size : {0.0f, -16.0f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
        EXPECT_TRUE(fs->draw_glyph(U'A', size, GlyphFace::of_style(FontStyle::Regular), Pen{0, 0}, clip).empty());
        EXPECT_FALSE(fs->glyph_box(U'A', size, GlyphFace::of_style(FontStyle::Regular), Pen{0, 0}));
    }
    // A space has an advance but no pixels, so it has neither a view nor a box even at an ordinary
    // size.
    EXPECT_TRUE(fs->draw_glyph(U' ', 16.0f, GlyphFace::of_style(FontStyle::Regular), Pen{0, 0}, clip).empty());
    EXPECT_FALSE(fs->glyph_box(U' ', 16.0f, GlyphFace::of_style(FontStyle::Regular), Pen{0, 0}));
    // A family's face, not the style's: the enchanting "a" is not the text font's.
    const auto text_a = fs->glyph_box(U'a', 16.0f, GlyphFace::of_style(FontStyle::Regular), Pen{0, 0});
    const auto enchanting_a = fs->glyph_box(U'a', 16.0f, GlyphFace::of_family(FontFamily::Enchanting), Pen{0, 0});
    // Both boxes are dereferenced below, so the test has to stop here if either is missing.
    ASSERT_TRUE(text_a && enchanting_a);
    EXPECT_NE(std::tie(text_a->x0, text_a->y0, text_a->x1, text_a->y1),
              std::tie(enchanting_a->x0, enchanting_a->y0, enchanting_a->x1, enchanting_a->y1));
}

TEST(SystemDraw, ViewOutlivesTheCacheTurningOver) {
    auto fs = FontSystem::legacy();
    const GlyphView v = fs->draw_glyph(U'A', 100.0f, GlyphFace::of_style(FontStyle::Italic), Pen{0, 100}, {0, 0, 200, 200});
    ASSERT_FALSE(v.empty());
    // Copied before the cache is put under pressure, because v still points at the original
    // pixels.
    const std::vector<std::uint8_t> before = flatten(v);
    for (char32_t ch = U'\u4e00'; ch < U'\u4e00' + 900; ++ch) fs->rasterize(ch, 100.0f, FontStyle::Italic);
    // Reads through the old view again. It must keep its pixels valid after 900 other large glyphs
    // have passed through the cache, although the font system is still alive here.
    EXPECT_EQ(flatten(v), before);
}

// ---- failures and cells ----------------------------------------------------------------------------

std::vector<unsigned char> deflate(const std::string& data) {
    // compressBound gives the largest size the output can reach. compress takes length as the room
    // available and overwrites it with the bytes used, so the vector is trimmed afterwards.
    uLongf length = compressBound(data.size());
    std::vector<unsigned char> out(length);
    compress(out.data(), &length, reinterpret_cast<const Bytef*>(data.data()), data.size());
    out.resize(length);
    return out;
}

// More glyphs than the memo has slots, met twice over, in faces and sizes that share characters: every
// view is draw_glyph's, whichever glyph held its slot before.
TEST(SystemDraw, MemoGivesDrawGlyphsViews) {
    auto fs = FontSystem::legacy();
    // The memo is built on *fs, so the font system is declared first and is destroyed after it.
    GlyphMemo memo(*fs);
    const ImageRect clip{0, 0, 60, 40};
    const GlyphFace faces[] = {GlyphFace::of_style(FontStyle::Regular), GlyphFace::of_style(FontStyle::BoldItalic),
                               GlyphFace::of_family(FontFamily::Enchanting), GlyphFace::of_family(FontFamily::Illager)};
    // 94 characters, 4 faces and 3 sizes make 1128 glyphs per pass. The second pass meets slots
    // that were filled and replaced during the first.
    for (int pass = 0; pass < 2; ++pass) {
        for (char32_t ch = U'!'; ch <= U'~'; ++ch) {
            for (const GlyphFace& face : faces) {
                for (float size : {16.0f, 24.0f, 2000.0f}) {
                    SCOPED_TRACE(testing::Message() << "U+" << std::hex << static_cast<int>(ch) << " size " << size);
                    // The half-pixel x makes placement involve rounding, which the memo has to do
                    // just as draw_glyph does.
                    const Pen pen{3.5f, 30.0f};
                    EXPECT_EQ(flatten(memo.draw_glyph(ch, size, face, pen, clip)),
                              flatten(fs->draw_glyph(ch, size, face, pen, clip)));
                }
            }
        }
    }
}

TEST(SystemFailure, MessagesCarryTheReason) {
    const std::vector<unsigned char> junk = {'n', 'o', 't', ' ', 'z', 'l', 'i', 'b'};
    // Inflates to exactly 100 bytes, so declaring 200 makes the data too short and declaring 50
    // makes it too long.
    const std::vector<unsigned char> hundred = deflate(std::string(100, 'x'));
    struct Case {
        const std::vector<unsigned char>* data;
        std::size_t length;
        const char* message;
    } cases[] = {
        {&junk, 100, "Failed to load font: \"invalid compressed data\""},
        {&hundred, 200, "Failed to load font: \"data shorter than expected\""},
        {&hundred, 50, "Failed to load font: \"data longer than expected\""},
    };
    for (const Case& c : cases) {
        try {
            detail::FaceBytes bytes(*c.data, c.length, "Failed to load font");
            // Reached only if the constructor did not throw, which would otherwise let the case
            // pass silently.
            ADD_FAILURE() << "inflated " << c.length;
        } catch (const FatalError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    const std::string text(4096, 'x');
    // A matching length must load and give back the same bytes. They are held by shared_ptr
    // because the face below is built from the same object.
    auto bytes = std::make_shared<const detail::FaceBytes>(deflate(text), text.size(), "Failed to load illager font");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes->data()), bytes->size()), text);
    try {
        // The bytes inflate correctly but are not a font, so this failure comes from parsing. The
        // message begins with the text given to this constructor, followed by the quoted reason.
        detail::Face face(bytes, "Failed to load illager font");
        ADD_FAILURE() << "parsed a face of text";
    } catch (const FatalError& e) {
        EXPECT_STREQ(e.what(), "Failed to load illager font: \"unknown file format\"");
    }
}

TEST(SystemCell, FailedLoadLeavesTheCellEmpty) {
    detail::OnceCell<int> cell;
    int attempts = 0;
    // Throws on the first call and succeeds from the second on, counting its calls so the test can
    // tell when the cell ran it.
    auto flaky = [&] {
        if (++attempts == 1) throw FatalError("Failed to load font: \"first\"");
        return std::make_unique<const int>(7);
    };
    EXPECT_THROW(cell.get(flaky), FatalError);
    // The exception reaches the caller and the cell remains usable, so a later get tries again
    // instead of repeating the failure.
    EXPECT_FALSE(cell.is_filled());
    EXPECT_EQ(cell.get(flaky), 7);
    EXPECT_TRUE(cell.is_filled());
    EXPECT_EQ(cell.get(flaky), 7);
    // One failed call and one successful one: the third get found the value in place and did not
    // run the maker.
    EXPECT_EQ(attempts, 2);
}

TEST(SystemCell, ConcurrentFirstUseMakesOnce) {
    detail::OnceCell<int> cell;
    // Atomic so that, if two threads did run the maker, the count would still be exact and not a
    // data race.
    std::atomic<int> made{0};
    std::latch start(8);
    std::vector<const int*> seen(8);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            // The latch holds all eight threads until the last arrives, so they reach the empty
            // cell together.
            start.arrive_and_wait();
            // Each thread writes its own element, and the vector is read only after the joins, so
            // no lock is needed.
            seen[i] = &cell.get([&] {
                ++made;
                // Keeps the maker busy long enough for the other threads to arrive while the cell
                // is still being filled.
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                return std::make_unique<const int>(1);
            });
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(made.load(), 1);
    // Equal addresses show that every thread received the one stored object, not a copy with the
    // same value.
    for (const int* p : seen) EXPECT_EQ(p, seen[0]);
}

// ---- threads ---------------------------------------------------------------------------------------

struct Sample {
    std::vector<float> widths;
    std::vector<GlyphBitmap> glyphs;
    std::vector<std::vector<std::uint8_t>> views;  // each view's placement, then its rows
};


// Runs a mix of measuring, rasterising and drawing. The offset rotates the order of styles and
// families, so threads begin on different faces. It also fixes the order of the results, so only
// samples taken with the same offset are comparable.
Sample sample(const FontSystem& fs, int offset) {
    Sample s;
    const char* texts[] = {"Hello world", "\u00a7lBold \u00e9t\u00e9", "\u4e00\u9f8d\U0001F600"};
    for (int i = 0; i < 4; ++i) {
        const FontStyle style = STYLES[(i + offset) % 4];
        for (const char* t : texts) s.widths.push_back(fs.measure_text_styled(t, 16.0f, style));
        // The modulo gives 0, 1 or 2, so the alphabets, which font systems share, are exercised as
        // well.
        s.widths.push_back(fs.measure_text_family(texts[0], 12.5f, static_cast<FontFamily>((i + offset) % 3)));
        for (char32_t ch : {U'A', U'g', U'\u9F8D'}) {
            s.glyphs.push_back(fs.rasterize(ch, 16.0f + i, style));
            // At 1e5 pixels a unit is about 83 pixels. This pen puts the small clip about 360
            // units above the baseline and just right of the glyph's origin, so a few pixels are
            // cut from an enormous glyph.
            s.views.push_back(flatten(fs.draw_glyph(ch, 1e5f, GlyphFace::of_style(style), Pen{-100.0f, 30000.0f},
                                                    {0, 0, 40, 30})));
        }
    }
    return s;
}

TEST(SystemThreads, OneFontSystemServesManyThreads) {
    constexpr int THREADS = 8;
    auto shared = FontSystem::modern();
    std::latch start(THREADS);
    std::vector<Sample> results(THREADS);
    std::vector<std::thread> threads;
    for (int i = 0; i < THREADS; ++i)
        threads.emplace_back([&, i] {
            start.arrive_and_wait();  // every thread meets the empty cells at once
            // The first round may load faces and later rounds reuse them. Only the last is kept,
            // in an element that no other thread touches.
            for (int round = 0; round < 3; ++round) results[i] = sample(*shared, i);
        });
    for (auto& t : threads) t.join();
    // Each sample goes through all four styles, so every style cell must be filled by now.
    EXPECT_EQ(loaded_count(*shared), 4);
    auto reference = FontSystem::modern();
    for (int i = 0; i < THREADS; ++i) {
        // A separate font system used by this thread alone gives the reference, taken with the
        // offset that thread i used.
        const Sample want = sample(*reference, i);
        EXPECT_EQ(results[i].widths, want.widths);
        // The loop below indexes both vectors by the reference's size, so unequal sizes must stop
        // the test first.
        ASSERT_EQ(results[i].glyphs.size(), want.glyphs.size());
        for (std::size_t g = 0; g < want.glyphs.size(); ++g) expect_same(results[i].glyphs[g], want.glyphs[g]);
        EXPECT_EQ(results[i].views, want.views);
    }
}

}  // namespace
}  // namespace runekit
