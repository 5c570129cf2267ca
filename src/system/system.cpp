#include "system/system.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <unordered_map>
#include <span>

#include "core/interrupt.hpp"
#include "embedded_faces.h"
#include "system/face.hpp"

// The compressed faces, placed by faces.S.
#define RUNEKIT_DECLARE_FACE(name, file, length) \
    extern "C" const unsigned char runekit_face_##name[], runekit_face_##name##_end[];
RUNEKIT_EMBEDDED_FACES(RUNEKIT_DECLARE_FACE)
#undef RUNEKIT_DECLARE_FACE

namespace runekit {
namespace {

using detail::Face;
using detail::FaceBytes;
using detail::OnceCell;

struct EmbeddedFace {
    const unsigned char* begin;
    const unsigned char* end;
    std::size_t length;  // uncompressed
    std::span<const std::uint32_t> starts;  // of the pieces, in [begin, end)
};

// In the order of RUNEKIT_EMBEDDED_FACES: the legacy set, the modern set (each in FontStyle order), then
// the enchanting and the illager alphabets.
#define RUNEKIT_FACE_ENTRY(name, file, length) \
    {runekit_face_##name, runekit_face_##name##_end, length, runekit_face_##name##_starts},
const EmbeddedFace EMBEDDED_FACES[] = {RUNEKIT_EMBEDDED_FACES(RUNEKIT_FACE_ENTRY)};
#undef RUNEKIT_FACE_ENTRY
constexpr std::size_t FACE_COUNT = sizeof(EMBEDDED_FACES) / sizeof(EMBEDDED_FACES[0]);
static_assert(FACE_COUNT == 10);
constexpr std::size_t ENCHANTING = 8;
constexpr std::size_t ILLAGER = 9;

// The compressed data is read-only and backed by the module's file, so a piece's pages can leave the
// process once inflated and come back from the file if the face is inflated again.
void release_pages(const unsigned char* begin, const unsigned char* end) {
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(begin) + page - 1) / page * page;
    const std::uintptr_t last = reinterpret_cast<std::uintptr_t>(end) / page * page;
    if (first < last) madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

// A face's bytes are made once and shared by every parse of it, each piece inflated when first read; they
// are freed with the last parse and inflated again if the face is needed after that.
std::shared_ptr<const FaceBytes> embedded_bytes(std::size_t index, std::string_view failure) {
    struct Shared {
        std::mutex mutex;
        std::weak_ptr<const FaceBytes> bytes;
    };
    static Shared* const shared = new Shared[FACE_COUNT];  // never destroyed: faces may outlive statics
    std::lock_guard lock(shared[index].mutex);
    if (auto bytes = shared[index].bytes.lock()) return bytes;
    const EmbeddedFace& face = EMBEDDED_FACES[index];
    auto bytes = std::make_shared<const FaceBytes>(std::span(face.begin, static_cast<std::size_t>(face.end - face.begin)),
                                                   face.length, failure,
                                                   detail::FacePieces{face.starts, RUNEKIT_FACE_PIECE_SIZE, release_pages});
    shared[index].bytes = bytes;
    return bytes;
}

std::unique_ptr<const Face> load_embedded(std::size_t index, std::string_view failure) {
    return std::make_unique<const Face>(embedded_bytes(index, failure), failure);
}

const Face& alphabet(std::size_t index) {
    // Never destroyed, so the alphabets outlive every font system and every thread.
    static OnceCell<Face>* const ENCHANTING_FONT = new OnceCell<Face>;
    static OnceCell<Face>* const ILLAGER_FONT = new OnceCell<Face>;
    if (index == ENCHANTING)
        return ENCHANTING_FONT->get([] { return load_embedded(ENCHANTING, "Failed to load enchanting font"); });
    return ILLAGER_FONT->get([] { return load_embedded(ILLAGER, "Failed to load illager font"); });
}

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
        return scale_ * static_cast<float>(face_->advance_units(ch));
    }

private:
    // Out of line, so that the string walks keep their running total in a register.
    [[gnu::cold, gnu::noinline]] void take_face() {
        face_ = &face_of_();
        scale_ = face_->scale(size_);
    }

    float size_;
    FaceOf face_of_;
    const Face* face_ = nullptr;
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
        while (p < chunk_end) {
            const Utf8Char c = decode_utf8(p, end);
            p += c.len;
            if (skip_codes && c.cp == SECTION_SIGN) {
                if (p < end) p += decode_utf8(p, end).len;
                continue;
            }
            if (!is_control(c.cp)) total += measure(c.cp);
        }
        // A unit is about a nanosecond of work; a character measured takes a few.
        if (interrupt::poll(4 * chunk)) break;
    }
    return total;
}

// Whole glyph bitmaps of one font system, shared between threads and bounded in memory. Two
// generations: a hit in the older one moves the entry to the newer, and a full newer generation
// replaces the older one.
class GlyphCache {
public:
    using Bitmap = std::shared_ptr<const GlyphBitmap>;

    // Bitmaps larger than this are not kept: they are rare, and copying them costs about what making does.
    static constexpr std::size_t MAX_ENTRY_BYTES = 64 << 10;

    static std::uint64_t key(FontStyle style, std::uint32_t glyph, float size) {
        return std::uint64_t{std::bit_cast<std::uint32_t>(size)} << 32 | std::uint64_t{static_cast<std::uint8_t>(style)} << 16 |
               glyph;
    }

    Bitmap find(std::uint64_t key) {
        std::lock_guard lock(mutex_);
        if (auto it = current_.find(key); it != current_.end()) return it->second;
        auto it = previous_.find(key);
        if (it == previous_.end()) return nullptr;
        Bitmap bitmap = std::move(it->second);
        previous_.erase(it);
        keep(key, bitmap);
        return bitmap;
    }

    void add(std::uint64_t key, const Bitmap& bitmap) {
        if (bitmap->coverage.size() > MAX_ENTRY_BYTES) return;
        std::lock_guard lock(mutex_);
        keep(key, bitmap);
    }

private:
    static constexpr std::size_t GENERATION_BYTES = 2 << 20;
    static constexpr std::size_t ENTRY_OVERHEAD = 160;  // map node, control block, vector header

    void keep(std::uint64_t key, const Bitmap& bitmap) {
        if (!current_.emplace(key, bitmap).second) return;
        current_bytes_ += bitmap->coverage.size() + ENTRY_OVERHEAD;
        if (current_bytes_ > GENERATION_BYTES) {
            previous_ = std::move(current_);
            current_.clear();
            current_bytes_ = 0;
        }
    }

    std::mutex mutex_;
    std::unordered_map<std::uint64_t, Bitmap> current_, previous_;
    std::size_t current_bytes_ = 0;
};

// The part of a whole bitmap inside a window, as rasterising in that window gives it.
GlyphBitmap crop(const GlyphBitmap& whole, const PixelWindow& window) {
    GlyphBitmap out;
    out.advance = whole.advance;
    const std::int64_t x0 = std::max<std::int64_t>(whole.xmin, window.x0);
    const std::int64_t x1 = std::min<std::int64_t>(std::int64_t{whole.xmin} + whole.width, window.x1);
    const std::int64_t y0 = std::max<std::int64_t>(whole.ymin, window.y0);
    const std::int64_t y1 = std::min<std::int64_t>(std::int64_t{whole.ymin} + whole.height, window.y1);
    if (x0 >= x1 || y0 >= y1) return out;
    out.xmin = static_cast<std::int32_t>(x0);
    out.ymin = static_cast<std::int32_t>(y0);
    out.width = static_cast<std::uint32_t>(x1 - x0);
    out.height = static_cast<std::uint32_t>(y1 - y0);
    out.coverage.resize(std::size_t{out.width} * out.height);
    const std::int64_t top = std::int64_t{whole.ymin} + whole.height;
    for (std::int64_t y = y1 - 1, row = 0; y >= y0; --y, ++row) {
        const std::uint8_t* from = whole.coverage.data() + (top - 1 - y) * whole.width + (x0 - whole.xmin);
        std::copy_n(from, out.width, out.coverage.data() + row * out.width);
    }
    return out;
}

// Sizes up to this are rasterised whole for a window too, so that the cache serves them.
constexpr float CACHED_WINDOW_SIZE = 128.0f;

}  // namespace

struct FontSystem::Impl {
    bool legacy_set;
    std::array<OnceCell<Face>, 4> faces;
    GlyphCache glyphs;

    explicit Impl(bool legacy) : legacy_set(legacy) {}

    const Face& face(FontStyle style) {
        const std::size_t index = static_cast<std::size_t>(style) & 3;
        return faces[index].get([&] { return load_embedded((legacy_set ? 0 : 4) + index, "Failed to load font"); });
    }

    const Face& family_face(FontFamily family) {
        switch (static_cast<std::uint8_t>(family)) {
            case 0: return face(FontStyle::Regular);
            case 1: return alphabet(ENCHANTING);
            default: return alphabet(ILLAGER);
        }
    }

    auto style_measure(float size, FontStyle style) {
        return CharMeasure(size, [this, style]() -> const Face& { return face(style); });
    }
    auto family_measure(float size, FontFamily family) {
        return CharMeasure(size, [this, family]() -> const Face& { return family_face(family); });
    }
};

FontSystem::FontSystem(bool legacy_set) : impl_(std::make_unique<Impl>(legacy_set)) {}
FontSystem::~FontSystem() = default;

std::unique_ptr<FontSystem> FontSystem::legacy() { return std::unique_ptr<FontSystem>(new FontSystem(true)); }
std::unique_ptr<FontSystem> FontSystem::modern() { return std::unique_ptr<FontSystem>(new FontSystem(false)); }

bool FontSystem::legacy_set() const { return impl_->legacy_set; }

const LoadedFace& FontSystem::font_for_style(FontStyle style) const { return impl_->face(style); }
const LoadedFace& FontSystem::font_for_family(FontFamily family) const { return impl_->family_face(family); }

bool FontSystem::is_loaded(FontStyle style) const {
    return impl_->faces[static_cast<std::size_t>(style) & 3].is_filled();
}

float FontSystem::measure_char(char32_t ch, float size, FontStyle style) const {
    return impl_->style_measure(size, style)(ch);
}

float FontSystem::measure_text(std::string_view text, float size) const {
    return measure_text_styled(text, size, FontStyle::Regular);
}

float FontSystem::measure_text_styled(std::string_view text, float size, FontStyle style) const {
    return sum_widths(text, true, impl_->style_measure(size, style));
}

float FontSystem::measure_char_family(char32_t ch, float size, FontFamily family) const {
    return impl_->family_measure(size, family)(ch);
}

float FontSystem::measure_text_family(std::string_view text, float size, FontFamily family) const {
    return sum_widths(text, false, impl_->family_measure(size, family));
}

float FontSystem::ascent_ratio(FontStyle style) const {
    const Face& face = impl_->face(style);
    std::int16_t ascender = 0;
    if (!face.ascender(ascender)) return 0.8f;
    return ((16.0f / static_cast<float>(face.units_per_em())) * static_cast<float>(ascender)) * 0.0625f;
}

std::shared_ptr<const GlyphBitmap> FontSystem::rasterize_shared(char32_t ch, float size, FontStyle style) const {
    const Face& face = impl_->face(style);
    const std::uint32_t glyph = face.glyph_index(ch);
    const std::uint64_t key = GlyphCache::key(style, glyph, size);
    if (auto cached = impl_->glyphs.find(key)) return cached;
    auto bitmap = std::make_shared<const GlyphBitmap>(face.rasterize_glyph(glyph, size, nullptr));
    impl_->glyphs.add(key, bitmap);
    return bitmap;
}

GlyphBitmap FontSystem::rasterize(char32_t ch, float size, FontStyle style) const {
    return *rasterize_shared(ch, size, style);
}

bool FontSystem::glyph_box(char32_t ch, float size, FontStyle style, PixelWindow& out) const {
    const Face& face = impl_->face(style);
    return face.glyph_box(face.glyph_index(ch), size, out);
}

GlyphBitmap FontSystem::rasterize_in(char32_t ch, float size, FontStyle style, const PixelWindow& window) const {
    if (size <= CACHED_WINDOW_SIZE) return crop(*rasterize_shared(ch, size, style), window);
    const Face& face = impl_->face(style);
    return face.rasterize_glyph(face.glyph_index(ch), size, &window);
}

}  // namespace runekit
