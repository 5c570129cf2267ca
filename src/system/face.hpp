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

struct libdeflate_decompressor;

namespace runekit::detail {

// Where the independently inflatable pieces of a compressed face begin. Each piece but the last inflates
// to `size` bytes; without starts the data is one zlib stream, inflated whole.
struct FacePieces {
    std::span<const std::uint32_t> starts;  // offsets of each piece's deflate data in the compressed bytes
    std::size_t size = 0;
    // Given each piece's compressed bytes once they are inflated, for data that can be read again later.
    void (*release)(const unsigned char* begin, const unsigned char* end) = nullptr;
};

// One face's uncompressed bytes, shared by every parse of that face. A piece is inflated the first time a
// read covers it (the first at construction) and never changes after that.
class FaceBytes {
public:
    // Throws FatalError("<failure>: \"<reason>\"") when the pieces cannot make `length` bytes or the first
    // does not inflate.
    FaceBytes(std::span<const unsigned char> compressed, std::size_t length, std::string_view failure,
              FacePieces pieces = {});
    ~FaceBytes();
    FaceBytes(const FaceBytes&) = delete;
    FaceBytes& operator=(const FaceBytes&) = delete;

    // The uncompressed bytes; only the pieces read so far are there.
    const unsigned char* data() const { return data_; }
    std::size_t size() const { return size_; }
    // Copies [offset, offset + count) into `out`; false when that runs past the end or a piece it covers
    // does not inflate (see failure_reason).
    bool read(std::size_t offset, unsigned char* out, std::size_t count) const;
    // Why a piece failed to inflate, or null.
    const char* failure_reason() const { return failure_.load(std::memory_order_acquire); }

private:
    enum : std::uint8_t { Pending, Inflated, Failed };
    bool ensure(std::size_t piece) const {
        return states_[piece].load(std::memory_order_acquire) == Inflated || inflate(piece);
    }
    [[gnu::noinline]] bool inflate(std::size_t piece) const;
    const char* inflate_locked(std::size_t piece) const;

    std::span<const unsigned char> compressed_;
    std::uint32_t whole_start_[1] = {2};  // one zlib stream: deflate data after the two-byte header
    FacePieces pieces_;
    std::size_t piece_count_ = 0;
    unsigned char* data_;
    std::size_t size_;
    std::unique_ptr<std::atomic<std::uint8_t>[]> states_;
    mutable std::atomic<const char*> failure_{nullptr};
    mutable std::mutex inflate_mutex_;
    mutable std::vector<unsigned char> scratch_;  // a piece's deflate data with a final block after it
    libdeflate_decompressor* inflater_ = nullptr;
};

// Values made a block of BLOCK keys at a time, on first use of a key in it; reading a made block takes no
// lock. Blocks in which every value is the blank one share a single copy.
template <class Value>
class BlockTable {
public:
    static constexpr std::size_t BLOCK = 256;

    explicit BlockTable(std::size_t keys) : count_((keys + BLOCK - 1) / BLOCK), blocks_(new std::atomic<Value*>[count_]()) {}
    ~BlockTable() {
        for (std::size_t i = 0; i < count_; ++i)
            if (Value* block = blocks_[i].load(std::memory_order_relaxed); block != blank_) delete[] block;
        delete[] blank_;
    }
    BlockTable(const BlockTable&) = delete;
    BlockTable& operator=(const BlockTable&) = delete;

    // `fill(first_key, values)` writes the block's BLOCK values and returns false when all are blank; it
    // runs under `mutex`. `key` must be below the table's key count.
    template <class Fill>
    const Value& get(std::size_t key, std::mutex& mutex, Fill&& fill) const {
        const Value* block = blocks_[key / BLOCK].load(std::memory_order_acquire);
        if (block == nullptr) [[unlikely]]
            block = make(key / BLOCK, mutex, fill);
        return block[key % BLOCK];
    }

private:
    template <class Fill>
    [[gnu::cold, gnu::noinline]] const Value* make(std::size_t index, std::mutex& mutex, Fill& fill) const {
        std::lock_guard lock(mutex);
        if (Value* block = blocks_[index].load(std::memory_order_relaxed)) return block;
        std::unique_ptr<Value[]> made(new Value[BLOCK]());
        Value* block = nullptr;
        if (fill(index * BLOCK, made.get())) {
            block = made.release();
        } else {
            if (blank_ == nullptr) blank_ = made.release();
            block = blank_;
        }
        blocks_[index].store(block, std::memory_order_release);
        return block;
    }

    std::size_t count_;
    std::unique_ptr<std::atomic<Value*>[]> blocks_;
    mutable Value* blank_ = nullptr;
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
// Where an outline's points reach each side of its box, in the same pixels: the row of a point at the
// left and at the right side, the column of one at the bottom and at the top. Ink is likeliest there.
struct GlyphReach {
    std::int64_t left_y, right_y, bottom_x, top_x;
};
// The box of the outline's whole bitmap, and where it is reached when asked; false when it covers nothing.
bool outline_box(const std::vector<OutlineCommand>& outline, GlyphRect& out, GlyphReach* reach = nullptr);

struct FreeTypeFace;

// Which face of a file a Face reads, and whether it slants it: the italic styles are their upright faces
// with every outline point moved right by a quarter of its height above y = 300 units (the middle of the
// eight-pixel cell), rounded to whole units, and the upright advances.
struct FaceForm {
    unsigned index = 0;  // in a collection
    bool slanted = false;
};

class Face final : public LoadedFace {
public:
    // Throws FatalError("<failure>: \"<FreeType's reason>\"") when FreeType cannot parse the bytes.
    Face(std::shared_ptr<const FaceBytes> bytes, std::string_view failure, FaceForm form = {});
    ~Face() override;

    std::uint16_t units_per_em() const override { return units_per_em_; }
    bool ascender(std::int16_t& out) const override;
    std::uint32_t glyph_index(char32_t ch) const override { return entry(ch).glyph; }
    float advance(std::uint32_t glyph, float size) const override;
    GlyphBitmap rasterize_glyph(std::uint32_t glyph, float size) const override { return rasterize_glyph(glyph, size, nullptr); }
    // The part of the whole bitmap inside `window` (everything when null), same box rules, same bytes.
    GlyphBitmap rasterize_glyph(std::uint32_t glyph, float size, const GlyphRect* window) const;
    // The box of the whole bitmap at `size` without rasterising it; false when the bitmap would be empty.
    bool glyph_box(std::uint32_t glyph, float size, GlyphRect& out, GlyphReach* reach = nullptr) const;

    // The pixel size of one font unit, computed once per string; advance = scale * advance_units.
    float scale(float size) const { return size / static_cast<float>(units_per_em_); }
    std::uint16_t advance_units(char32_t ch) const { return entry(ch).advance; }

    struct CharEntry {
        std::uint16_t glyph;
        std::uint16_t advance;
    };
    // The entries of the code points below 256, in order, for walks that read many of them.
    const CharEntry* latin1_entries() const { return &chars_.get(0, glyph_mutex_, [this](std::size_t first, CharEntry* out) {
        return fill_chars(first, out);
    }); }

private:
    static constexpr char32_t CODE_POINTS = 0x110000;
    CharEntry entry(char32_t ch) const {
        if (ch >= CODE_POINTS) [[unlikely]]
            return missing_;
        return chars_.get(ch, glyph_mutex_, [this](std::size_t first, CharEntry* out) { return fill_chars(first, out); });
    }
    std::uint16_t glyph_advance(std::uint32_t glyph) const {
        return advances_.get(glyph, glyph_mutex_,
                             [this](std::size_t first, std::uint16_t* out) { return fill_advances(first, out); });
    }
    // Fill a block of the tables from FreeType's character map and metrics (under glyph_mutex_).
    bool fill_chars(std::size_t first, CharEntry* out) const;
    bool fill_advances(std::size_t first, std::uint16_t* out) const;

    std::shared_ptr<const FaceBytes> bytes_;
    bool slanted_;
    std::unique_ptr<FreeTypeFace> ft_;
    std::uint32_t glyph_count_;
    // The glyph's outline at `size` in 26.6 units (doubled), empty when it has none; valid on this thread
    // until the next call.
    const std::vector<OutlineCommand>& scaled_outline(std::uint32_t glyph, float size) const;

    // FreeType's glyph slot takes one glyph load at a time, and its stream one read.
    mutable std::mutex glyph_mutex_;
    std::uint16_t units_per_em_ = 0;
    bool has_ascender_ = false;
    std::int16_t ascender_ = 0;
    // Filled a block at a time on first use, so that loading reads only what it must and measuring a
    // filled block never calls FreeType: one entry per code point, and the advance of every glyph.
    CharEntry missing_{};  // glyph 0, for every code point the face does not map
    BlockTable<CharEntry> chars_{CODE_POINTS};
    BlockTable<std::uint16_t> advances_{glyph_count_};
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
