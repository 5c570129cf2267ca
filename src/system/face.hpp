// Inside the font system: inflated face bytes, parsed faces with their advance tables, the once-only
// cells that hold them, and the outline rasteriser.
#pragma once

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <vector>

#include "system/system.hpp"

namespace runekit::detail {

// One face's uncompressed bytes, read-only once inflated and shared by every parse of that face.
class FaceBytes {
public:
    // Throws FatalError("<failure>: \"<reason>\"") when the data does not inflate to `length` bytes.
    FaceBytes(std::span<const unsigned char> compressed, std::size_t length, std::string_view failure);
    ~FaceBytes();
    FaceBytes(const FaceBytes&) = delete;
    FaceBytes& operator=(const FaceBytes&) = delete;

    const unsigned char* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    unsigned char* data_;
    std::size_t size_;
};

// A glyph outline scaled to 26.6 pixel units. The coordinates are whole numbers held in doubles, so a
// huge size stays finite instead of overflowing FreeType's integers.
struct OutlinePoint {
    double x, y;
};
// Nearest whole number, ties to even, without a call into libm (a glyph rounds dozens of coordinates).
inline double round_to_whole(double v) {
    constexpr double SHIFT = 0x1.8p52;  // adding it leaves no fraction bits for |v| < 2^51
    return (v < 0x1p51 && v > -0x1p51) ? (v + SHIFT) - SHIFT : std::nearbyint(v);
}

struct OutlineCommand {
    enum Kind : std::uint8_t { Move, Line, Conic } kind;
    OutlinePoint control;  // Conic only
    OutlinePoint to;
};

// Pixels of a glyph's bitmap in the glyph's own coordinates (x right of the pen, y up from the baseline),
// half-open: [x0, x1) x [y0, y1).
struct GlyphRect {
    std::int64_t x0, y0, x1, y1;
    bool empty() const { return x0 >= x1 || y0 >= y1; }
};

// Fills width, height, xmin, ymin and coverage with the part of the outline's bitmap inside `window`
// (everything when null). Any two windows give the same bytes for the pixels they share, and no pixel
// more than 2^30 - 1 from the pen or the baseline is ever covered.
void rasterize_outline(const std::vector<OutlineCommand>& outline, const GlyphRect* window, GlyphBitmap& out);
// The box of the outline's whole bitmap; false when it covers nothing.
bool outline_box(const std::vector<OutlineCommand>& outline, GlyphRect& out);

struct FreeTypeFace;

class Face final : public LoadedFace {
public:
    // Throws FatalError("<failure>: \"<FreeType's reason>\"") when FreeType cannot parse the bytes.
    Face(std::shared_ptr<const FaceBytes> bytes, std::string_view failure);
    ~Face() override;

    std::uint16_t units_per_em() const override { return units_per_em_; }
    bool ascender(std::int16_t& out) const override;
    std::uint32_t glyph_index(char32_t ch) const override { return entry(ch).glyph; }
    float advance(std::uint32_t glyph, float size) const override;
    GlyphBitmap rasterize_glyph(std::uint32_t glyph, float size) const override { return rasterize_glyph(glyph, size, nullptr); }
    // The part of the whole bitmap inside `window` (everything when null), same box rules, same bytes.
    GlyphBitmap rasterize_glyph(std::uint32_t glyph, float size, const GlyphRect* window) const;
    // The box of the whole bitmap at `size` without rasterising it; false when the bitmap would be empty.
    bool glyph_box(std::uint32_t glyph, float size, GlyphRect& out) const;

    // The pixel size of one font unit, computed once per string; advance = scale * advance_units.
    float scale(float size) const { return size / static_cast<float>(units_per_em_); }
    std::uint16_t advance_units(char32_t ch) const { return entry(ch).advance; }

private:
    struct CharEntry {
        std::uint16_t glyph;
        std::uint16_t advance;
    };
    struct SupplementaryEntry {
        char32_t ch;
        CharEntry entry;
    };
    CharEntry entry(char32_t ch) const { return ch < 0x10000 ? bmp_[ch] : supplementary_entry(ch); }
    [[gnu::cold]] CharEntry supplementary_entry(char32_t ch) const;

    std::shared_ptr<const FaceBytes> bytes_;
    std::unique_ptr<FreeTypeFace> ft_;
    // The glyph's outline at `size` in 26.6 units (doubled), empty when it has none; valid on this thread
    // until the next call.
    const std::vector<OutlineCommand>& scaled_outline(std::uint32_t glyph, float size) const;

    mutable std::mutex glyph_mutex_;  // FreeType's glyph slot takes one glyph load at a time
    std::uint16_t units_per_em_ = 0;
    bool has_ascender_ = false;
    std::int16_t ascender_ = 0;
    // Built at load so that measuring never calls FreeType: one entry per BMP code point, a sorted list
    // for the other planes, and the advance of every glyph.
    CharEntry missing_{};  // glyph 0, for every code point the face does not map
    std::unique_ptr<CharEntry[]> bmp_;
    std::vector<SupplementaryEntry> supplementary_;
    std::vector<std::uint16_t> glyph_advances_;
};

// A value made at most once, on first use. A load that throws leaves the cell empty, so the next use
// tries again (std::call_once does not promise that everywhere). Reading a filled cell takes no lock.
template <class T>
class OnceCell {
public:
    OnceCell() = default;
    OnceCell(const OnceCell&) = delete;
    OnceCell& operator=(const OnceCell&) = delete;
    ~OnceCell() { delete value_.load(std::memory_order_acquire); }

    template <class Make>
    const T& get(Make&& make) {
        if (const T* value = value_.load(std::memory_order_acquire)) return *value;
        std::lock_guard lock(mutex_);
        if (const T* value = value_.load(std::memory_order_relaxed)) return *value;
        std::unique_ptr<const T> made = make();
        value_.store(made.get(), std::memory_order_release);
        return *made.release();
    }
    bool is_filled() const { return value_.load(std::memory_order_acquire) != nullptr; }

private:
    std::mutex mutex_;
    std::atomic<const T*> value_{nullptr};
};

}  // namespace runekit::detail
