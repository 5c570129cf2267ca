#include "system/system.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>

#include "core/interrupt.hpp"
#include "system/embedded.hpp"
#include "system/face.hpp"
#include "system/glyph_cache.hpp"

namespace runekit {
namespace {
using detail::embedded_face;
using detail::Face;
using detail::FaceRole;
using detail::GlyphCache;
using detail::GlyphRect;
using detail::load_embedded;
using detail::OnceCell;
using detail::process_face;

constexpr float SPACE_WIDTH = 0.4f;

// Measures characters one by one in one face, which is taken only when a character other than a space
// first needs it; the scale is computed once, so a character costs a table lookup and a multiply.
template <class FaceOf>
class CharMeasure {
public:
    CharMeasure(float size, FaceOf face_of) : size_(size), face_of_(face_of) {}

    float operator()(char32_t ch) {
        if (ch == U' ') return SPACE_WIDTH * size_;
        if (!face_) take_face();
        const std::uint16_t units = ch < 0x100 ? latin1_[ch].advance : face_->advance_units(ch);
        return scale_ * static_cast<float>(units);
    }

private:
    // Out of line, so that the string walks keep their running total in a register.
    [[gnu::cold, gnu::noinline]] void take_face() {
        face_ = &face_of_();
        scale_ = face_->scale(size_);
        latin1_ = face_->latin1_entries();
    }

    float size_;
    FaceOf face_of_;
    const Face* face_ = nullptr;
    const Face::CharEntry* latin1_ = nullptr;  // read directly: most text is ASCII
    float scale_ = 0.0f;
};

// Sums the widths of a string's characters in order, passing over control characters and, when asked,
// over each section sign together with the code point after it.
// Long texts go in chunks, with a poll for a stop between them.
template <class Measure>
float sum_widths(std::string_view text, bool skip_codes, Measure measure) {
    constexpr std::size_t chunk = std::size_t{1} << 14;
    float total = 0.0f;
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        const char* const chunk_end = static_cast<std::size_t>(end - p) > chunk ? p + chunk : end;
        const std::size_t work = 4 * static_cast<std::size_t>(chunk_end - p);
        while (p < chunk_end) {
            // ASCII needs no decoding, and holds neither a section sign nor a control character that counts.
            const auto byte = static_cast<unsigned char>(*p);
            if (byte >= 0x20 && byte < 0x7F) {
                total += measure(byte);
                ++p;
                continue;
            }
            const Utf8Char c = decode_utf8(p, end);
            p += c.len;
            if (skip_codes && c.cp == SECTION_SIGN) {
                if (p < end) p += decode_utf8(p, end).len;
                continue;
            }
            if (!is_control(c.cp)) total += measure(c.cp);
        }
        // A unit is about a nanosecond of work; a character measured takes a few. A short text counts for
        // what it is, so that it seldom reads the clock.
        if (interrupt::poll(work)) break;
    }
    return total;
}

ImagePoint top_left(const Pen& pen, const GlyphRect& r) {
    return top_left(pen, static_cast<float>(r.x0), static_cast<float>(r.y0), static_cast<float>(r.y1 - r.y0));
}

// The glyph boxes of the embedded faces stay within one em of the pen and the baseline; twice that, in
// whole pixels, bounds them safely. A size without such a bound gets the widest box the fields can hold.
constexpr std::int64_t UNBOUNDED = std::int64_t{1} << 31;

std::int64_t em_bound(float size) {
    const double b = std::ceil(2.0 * static_cast<double>(size)) + 2.0;
    return b < static_cast<double>(UNBOUNDED) ? static_cast<std::int64_t>(b) : UNBOUNDED;
}

// Whether a glyph at `pen` can reach `clip` at all, judged by its em bound alone.
bool may_reach(const Pen& pen, std::int64_t e, const ImageRect& clip) {
    const float fe = static_cast<float>(e);
    const ImagePoint lo = top_left(pen, -fe, fe, 2.0f * fe);
    const ImagePoint hi = top_left(pen, fe, -fe, 0.0f);
    return lo.x < clip.x1 && hi.x + 2 * e > clip.x0 && lo.y < clip.y1 && hi.y + 2 * e > clip.y0;
}

// Glyphs whose em box is at most this many pixels across are rasterised whole (and cached); larger ones
// only in the part that lands in the clip.
constexpr std::int64_t WHOLE_GLYPH_LIMIT = 1024;

// The rows and columns of a glyph rectangle placed at `at` that lie inside `clip`, relative to its top-left.
struct Cut {
    std::int64_t c0, r0, c1, r1;
    bool empty() const { return c0 >= c1 || r0 >= r1; }
};

Cut cut_to(const ImagePoint& at, std::int64_t width, std::int64_t height, const ImageRect& clip) {
    return {std::max<std::int64_t>(0, clip.x0 - at.x), std::max<std::int64_t>(0, clip.y0 - at.y),
            std::min<std::int64_t>(width, clip.x1 - at.x), std::min<std::int64_t>(height, clip.y1 - at.y)};
}

// Finds the rows and columns that hold the bitmap's non-zero bytes.
void find_ink(GlyphBitmap& b) {
    std::uint32_t x0 = b.width, y0 = b.height, x1 = 0, y1 = 0;
    for (std::uint32_t r = 0; r < b.height; ++r) {
        const std::uint8_t* row = b.coverage.data() + std::size_t{r} * b.width;
        for (std::uint32_t c = 0; c < b.width; ++c) {
            if (row[c] == 0) continue;
            x0 = std::min(x0, c);
            x1 = std::max(x1, c + 1);
            y0 = std::min(y0, r);
            y1 = r + 1;
        }
    }
    if (x0 >= x1) x0 = y0 = x1 = y1 = 0;
    b.ink_x0 = x0, b.ink_y0 = y0, b.ink_x1 = x1, b.ink_y1 = y1;
}

bool any_ink(const GlyphView& v) {
    for (std::uint32_t r = 0; r < v.height; ++r) {
        const std::uint8_t* row = v.pixels + r * v.stride;
        for (std::uint32_t c = 0; c < v.width; ++c)
            if (row[c] != 0) return true;
    }
    return false;
}

// The printable ASCII and Latin-1 characters a face maps, ordered by advance, then code point.
struct AdvanceClasses {
    struct Entry {
        std::uint16_t advance;
        char32_t ch;
        auto operator<=>(const Entry&) const = default;
    };
    std::vector<Entry> entries;

    explicit AdvanceClasses(const Face& face) {
        for (char32_t ch = 0x21; ch <= 0xFF; ++ch) {
            if ((ch >= 0x7F && ch <= 0xA0) || ch == 0xAD || face.glyph_index(ch) == 0) continue;
            entries.push_back({face.advance_units(ch), ch});
        }
        std::sort(entries.begin(), entries.end());
    }
};

// splitmix64's output function: every bit of the input reaches every bit of the output.
std::uint64_t mix(std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
}

// The view of `bitmap`'s cut placed at `at`, holding `owner` (none for a borrowed view).
GlyphView view_of(const GlyphBitmap& bitmap, const ImagePoint& at, const Cut& cut,
                  std::shared_ptr<const GlyphBitmap> owner = nullptr) {
    const std::uint8_t* first = bitmap.coverage.data() + cut.r0 * bitmap.width + cut.c0;
    return GlyphView(at.x + cut.c0, at.y + cut.r0, static_cast<std::uint32_t>(cut.c1 - cut.c0),
                     static_cast<std::uint32_t>(cut.r1 - cut.r0), bitmap.width, std::move(owner), first);
}

// The view draw_glyph cuts from a whole bitmap.
GlyphView cut_whole(const GlyphBitmap& b, const Pen& pen, const ImageRect& clip,
                    std::shared_ptr<const GlyphBitmap> owner = nullptr) {
    const ImagePoint at = top_left(pen, static_cast<float>(b.xmin), static_cast<float>(b.ymin), static_cast<float>(b.height));
    const Cut cut = cut_to(at, b.width, b.height, clip);
    return cut.empty() ? GlyphView{} : view_of(b, at, cut, std::move(owner));
}

}  // namespace

struct FontSystem::Impl {
    bool legacy_set;
    std::array<OnceCell<Face>, 4> faces;
    std::array<OnceCell<AdvanceClasses>, GlyphFace::COUNT> advance_classes;
    GlyphCache glyphs;

    explicit Impl(bool legacy) : legacy_set(legacy) {}

    const Face& face(FontStyle style) {
        const std::size_t index = static_cast<std::size_t>(style) & 3;
        return faces[index].get([&] {
            const FaceRole set = legacy_set ? FaceRole::Legacy : FaceRole::Modern;
            return load_embedded(embedded_face(set, static_cast<FontStyle>(index)), "Failed to load font");
        });
    }

    const Face& face(GlyphFace f) {
        switch (f.source()) {
            case GlyphFace::Set: return face(f.style());
            case GlyphFace::Uniform: return process_face(FaceRole::Uniform, f.style());
            case GlyphFace::Enchanting: return process_face(FaceRole::Enchanting);
            case GlyphFace::Illager: break;
        }
        return process_face(FaceRole::Illager);
    }

    // The whole bitmap, from the cache when it has been made before.
    std::shared_ptr<const GlyphBitmap> whole_bitmap(char32_t ch, float size, GlyphFace f) {
        const Face& fc = face(f);
        const std::uint32_t glyph = fc.glyph_index(ch);
        const std::uint64_t key = GlyphCache::key(f.index(), glyph, size);
        if (auto cached = glyphs.find(key)) return cached;
        return make_whole(fc, glyph, size, key);
    }

    // Hands the whole bitmap to `use` without sharing it when it is cached (see GlyphCache::read).
    template <class Use>
    void read_whole_bitmap(char32_t ch, float size, GlyphFace f, Use&& use) {
        const Face& fc = face(f);
        const std::uint32_t glyph = fc.glyph_index(ch);
        const std::uint64_t key = GlyphCache::key(f.index(), glyph, size);
        if (glyphs.read(key, [&](const GlyphCache::Bitmap& cached) { use(*cached); })) return;
        use(*make_whole(fc, glyph, size, key));
    }

    std::shared_ptr<const GlyphBitmap> make_whole(const Face& fc, std::uint32_t glyph, float size, std::uint64_t key) {
        GlyphBitmap made = fc.rasterize_glyph(glyph, size, nullptr);
        find_ink(made);
        auto bitmap = std::make_shared<const GlyphBitmap>(std::move(made));
        glyphs.add(key, bitmap);
        return bitmap;
    }

    auto measure(float size, GlyphFace f) {
        return CharMeasure(size, [this, f]() -> const Face& { return face(f); });
    }
};

FontSystem::FontSystem(bool legacy_set) : impl_(std::make_unique<Impl>(legacy_set)) {}
FontSystem::~FontSystem() = default;

std::unique_ptr<FontSystem> FontSystem::legacy() { return std::unique_ptr<FontSystem>(new FontSystem(true)); }
std::unique_ptr<FontSystem> FontSystem::modern() { return std::unique_ptr<FontSystem>(new FontSystem(false)); }

bool FontSystem::legacy_set() const { return impl_->legacy_set; }

const LoadedFace& FontSystem::font_for_style(FontStyle style) const { return impl_->face(style); }
const LoadedFace& FontSystem::font_for_family(FontFamily family) const { return impl_->face(GlyphFace::of_family(family)); }

bool FontSystem::is_loaded(FontStyle style) const {
    return impl_->faces[static_cast<std::size_t>(style) & 3].is_filled();
}

GlyphFace FontSystem::face_for(std::optional<std::string_view> font, const Style& style) const {
    if (font) {
        std::string_view path = *font;
        if (path.starts_with("minecraft:")) path.remove_prefix(10);
        if (path == "alt") return GlyphFace::of_family(FontFamily::Enchanting);
        if (path == "illageralt") return GlyphFace::of_family(FontFamily::Illager);
        if (path == "uniform") return GlyphFace::uniform(font_style_of(style));
    }
    return GlyphFace::of_style(font_style_of(style));
}

float FontSystem::measure_char(char32_t ch, float size, GlyphFace face) const { return impl_->measure(size, face)(ch); }

float FontSystem::measure_char(char32_t ch, float size, FontStyle style) const {
    return measure_char(ch, size, GlyphFace::of_style(style));
}

float FontSystem::measure_text(std::string_view text, float size) const {
    return measure_text_styled(text, size, FontStyle::Regular);
}

float FontSystem::measure_text_styled(std::string_view text, float size, FontStyle style) const {
    return sum_widths(text, true, impl_->measure(size, GlyphFace::of_style(style)));
}

float FontSystem::measure_char_family(char32_t ch, float size, FontFamily family) const {
    return measure_char(ch, size, GlyphFace::of_family(family));
}

float FontSystem::measure_text_family(std::string_view text, float size, FontFamily family) const {
    return sum_widths(text, false, impl_->measure(size, GlyphFace::of_family(family)));
}

float FontSystem::ascent_ratio(FontStyle style) const {
    const Face& face = impl_->face(style);
    std::int16_t ascender = 0;
    if (!face.ascender(ascender)) return 0.8f;
    return ((16.0f / static_cast<float>(face.units_per_em())) * static_cast<float>(ascender)) * 0.0625f;
}

float FontSystem::first_baseline(float size, std::optional<GlyphFace> family_line) const {
    if (!family_line) return ascent_ratio(FontStyle::Regular) * size;
    const Face& face = impl_->face(*family_line);
    std::int16_t ascender = 0;
    if (!face.ascender(ascender)) return 0.8f * size;
    return (size / static_cast<float>(face.units_per_em())) * static_cast<float>(ascender);
}

GlyphBitmap FontSystem::rasterize(char32_t ch, float size, FontStyle style) const {
    return *impl_->whole_bitmap(ch, size, GlyphFace::of_style(style));
}

// A small glyph is cut from its whole bitmap. A large one is placed by its whole box, exactly as its
// whole bitmap would be, and then rasterised only in the rows and columns that land in the clip, so its
// cost is bounded by the clip whatever the size.
GlyphView FontSystem::draw_glyph(char32_t ch, float size, GlyphFace face, Pen pen, const ImageRect& clip) const {
    if (!(size > 0.0f) || std::isinf(size)) return {};
    const std::int64_t e = em_bound(size);
    if (!may_reach(pen, e, clip)) return {};
    if (e <= WHOLE_GLYPH_LIMIT) {
        auto bitmap = impl_->whole_bitmap(ch, size, face);
        const GlyphBitmap& whole = *bitmap;
        return cut_whole(whole, pen, clip, std::move(bitmap));
    }
    const Face& fc = impl_->face(face);
    const std::uint32_t glyph = fc.glyph_index(ch);
    GlyphRect whole;
    if (!fc.glyph_box(glyph, size, whole)) return {};
    const ImagePoint at = top_left(pen, whole);
    const Cut cut = cut_to(at, whole.x1 - whole.x0, whole.y1 - whole.y0, clip);
    if (cut.empty()) return {};
    // Columns of the whole box land at at.x + c, rows (top first) at at.y + r.
    const GlyphRect window{whole.x0 + cut.c0, whole.y1 - cut.r1, whole.x0 + cut.c1, whole.y1 - cut.r0};
    auto part = std::make_shared<const GlyphBitmap>(fc.rasterize_glyph(glyph, size, &window));
    if (part->width == 0 || part->height == 0) return {};
    const ImagePoint part_at{at.x + (part->xmin - whole.x0), at.y + (whole.y1 - (std::int64_t{part->ymin} + part->height))};
    const Cut all{0, 0, part->width, part->height};
    const GlyphBitmap& whole_part = *part;
    return view_of(whole_part, part_at, all, std::move(part));
}

std::shared_ptr<const GlyphBitmap> FontSystem::whole_glyph(char32_t ch, float size, GlyphFace face, Pen pen,
                                                       const ImageRect& clip) const {
    if (!(size > 0.0f) || std::isinf(size)) return nullptr;
    const std::int64_t e = em_bound(size);
    if (e > WHOLE_GLYPH_LIMIT || !may_reach(pen, e, clip)) return nullptr;
    return impl_->whole_bitmap(ch, size, face);
}

GlyphView FontSystem::place_whole(const GlyphBitmap& bitmap, Pen pen, const ImageRect& clip) {
    return cut_whole(bitmap, pen, clip);
}

std::optional<ImageRect> FontSystem::glyph_box(char32_t ch, float size, GlyphFace face, Pen pen) const {
    if (!(size > 0.0f) || std::isinf(size)) return std::nullopt;
    const Face& fc = impl_->face(face);
    GlyphRect whole;
    if (!fc.glyph_box(fc.glyph_index(ch), size, whole)) return std::nullopt;
    const ImagePoint at = top_left(pen, whole);
    return ImageRect{at.x, at.y, at.x + (whole.x1 - whole.x0), at.y + (whole.y1 - whole.y0)};
}

}  // namespace runekit

namespace runekit {

GlyphInk FontSystem::glyph_ink(char32_t ch, float size, GlyphFace face) const {
    GlyphInk ink;
    if (!(size > 0.0f) || std::isinf(size)) return ink;
    if (em_bound(size) <= WHOLE_GLYPH_LIMIT) {
        impl_->read_whole_bitmap(ch, size, face, [&](const GlyphBitmap& bitmap) {
            if (bitmap.ink_x0 >= bitmap.ink_x1) return;
            ink.empty_ = false;
            ink.xmin_ = static_cast<float>(bitmap.xmin);
            ink.ymin_ = static_cast<float>(bitmap.ymin);
            ink.height_ = static_cast<float>(bitmap.height);
            ink.x0_ = bitmap.ink_x0, ink.y0_ = bitmap.ink_y0, ink.x1_ = bitmap.ink_x1, ink.y1_ = bitmap.ink_y1;
        });
        return ink;
    }
    const Face& fc = impl_->face(face);
    GlyphRect whole;
    if (!fc.glyph_box(fc.glyph_index(ch), size, whole)) return ink;
    const Pen pen{0.0f, 0.0f};
    const ImagePoint at = top_left(pen, whole);
    constexpr std::int64_t FAR = std::int64_t{1} << 62;
    const auto box = ink_box(ch, size, face, pen, ImageRect{-FAR, -FAR, FAR, FAR});
    if (!box) return ink;
    ink.empty_ = false;
    ink.xmin_ = static_cast<float>(whole.x0);
    ink.ymin_ = static_cast<float>(whole.y0);
    ink.height_ = static_cast<float>(whole.y1 - whole.y0);
    ink.x0_ = box->x0 - at.x, ink.y0_ = box->y0 - at.y, ink.x1_ = box->x1 - at.x, ink.y1_ = box->y1 - at.y;
    return ink;
}

// The box shrinks from each side past rows and columns without ink. A row or column is looked at a piece
// at a time, from where the outline reaches that side, until one piece has ink: a huge glyph's side is
// seldom blank for long. Past a budget of pixels the sides left stay put (loose, never too small).
std::optional<ImageRect> FontSystem::ink_box(char32_t ch, float size, GlyphFace face, Pen pen,
                                             const ImageRect& within) const {
    constexpr std::int64_t BUDGET = std::int64_t{1} << 22;  // pixels
    constexpr std::int64_t PIECE = 4096;  // one of the rasteriser's tiles
    // The first piece is short: a column costs the rasteriser by its rows, and the ink is mostly right there.
    constexpr std::int64_t FIRST = 64;
    const Face& fc = impl_->face(face);
    GlyphRect whole;
    detail::GlyphReach reach{};
    if (!(size > 0.0f) || std::isinf(size) || !fc.glyph_box(fc.glyph_index(ch), size, whole, &reach)) return std::nullopt;
    const ImagePoint at = top_left(pen, whole);
    // Glyph column gx lands at image column at.x + (gx - whole.x0); glyph row gy at image row at.y + (whole.y1 - 1 - gy).
    const std::int64_t left_row = at.y + (whole.y1 - 1 - reach.left_y), right_row = at.y + (whole.y1 - 1 - reach.right_y);
    const std::int64_t top_column = at.x + (reach.top_x - whole.x0), bottom_column = at.x + (reach.bottom_x - whole.x0);
    ImageRect r{std::max(at.x, within.x0), std::max(at.y, within.y0),
                std::min(at.x + (whole.x1 - whole.x0), within.x1), std::min(at.y + (whole.y1 - whole.y0), within.y1)};
    std::int64_t spent = 0;
    auto piece_inked = [&](const ImageRect& piece) {
        const std::int64_t area = (piece.x1 - piece.x0) * (piece.y1 - piece.y0);
        if ((spent += area) > BUDGET) return true;
        interrupt::poll(static_cast<std::size_t>(area));
        return interrupt::stopped() || any_ink(draw_glyph(ch, size, face, pen, piece));
    };
    // One row (from x0 to x1, first the piece holding column `from`) or one column (y0 to y1, from row `from`).
    auto inked = [&](bool row, std::int64_t line, std::int64_t lo, std::int64_t hi, std::int64_t from) {
        auto piece = [&](std::int64_t a, std::int64_t b) {
            return row ? ImageRect{a, line, b, line + 1} : ImageRect{line, a, line + 1, b};
        };
        const std::int64_t start = std::clamp(from - FIRST / 2, lo, std::max(lo, hi - FIRST));
        const std::int64_t end = std::min(hi, start + FIRST);
        if (piece_inked(piece(start, end))) return true;
        for (std::int64_t a = lo; a < start; a += PIECE)
            if (piece_inked(piece(a, std::min(start, a + PIECE)))) return true;
        for (std::int64_t a = end; a < hi; a += PIECE)
            if (piece_inked(piece(a, std::min(hi, a + PIECE)))) return true;
        return false;
    };
    while (r.y0 < r.y1 && r.x0 < r.x1 && !inked(true, r.y0, r.x0, r.x1, top_column)) ++r.y0;
    if (r.y0 >= r.y1 || r.x0 >= r.x1) return std::nullopt;
    while (!inked(true, r.y1 - 1, r.x0, r.x1, bottom_column)) --r.y1;
    while (!inked(false, r.x0, r.y0, r.y1, left_row)) ++r.x0;
    while (!inked(false, r.x1 - 1, r.y0, r.y1, right_row)) --r.x1;
    return r;
}

char32_t FontSystem::obfuscated(char32_t ch, GlyphFace glyph_face, std::uint64_t seed, std::uint64_t place) const {
    const Face& face = impl_->face(glyph_face);
    const auto& classes = impl_->advance_classes[glyph_face.index()].get(
        [&] { return std::make_unique<const AdvanceClasses>(face); });
    const std::uint16_t advance = face.advance_units(ch);
    const auto first = std::lower_bound(classes.entries.begin(), classes.entries.end(), AdvanceClasses::Entry{advance, 0});
    const auto last = std::upper_bound(first, classes.entries.end(), AdvanceClasses::Entry{advance, 0x10FFFF});
    if (first == last) return ch;
    const std::uint64_t pick = mix(seed + (place + 1) * 0x9E3779B97F4A7C15u) % static_cast<std::uint64_t>(last - first);
    return first[static_cast<std::ptrdiff_t>(pick)].ch;
}

}  // namespace runekit
