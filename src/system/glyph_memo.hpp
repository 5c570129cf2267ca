// Glyph bitmaps looked up once per drawing call.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <memory>

#include "system/system.hpp"

namespace runekit {

// The whole bitmaps of the glyphs one drawing call meets: each distinct (character, face, size) is
// fetched from the font system's shared cache once, and after that a glyph costs no lock and no
// reference count. It keeps a bounded number of bitmaps, a slot going to whichever glyph last hashed to it.
class GlyphMemo {
public:
    explicit GlyphMemo(const FontSystem& fonts) : fonts_(fonts) {}

    // The view FontSystem::draw_glyph gives; it may borrow a bitmap of the memo, so it is valid until the
    // next call.
    GlyphView draw_glyph(char32_t ch, float size, GlyphFace face, Pen pen, const ImageRect& clip) {
        const std::uint32_t size_bits = std::bit_cast<std::uint32_t>(size);
        const std::uint8_t face_bits = face.index();
        const std::uint32_t hash = (ch ^ size_bits ^ std::uint32_t{face_bits} << 24) * 0x9E3779B1u;
        Slot& s = slots_[hash >> (32 - SLOT_BITS)];
        if (!s.bitmap || s.ch != ch || s.size_bits != size_bits || s.face_bits != face_bits) {
            // Nothing is kept for a glyph off the clip or too large to be drawn whole: draw_glyph is quick there.
            auto bitmap = fonts_.whole_glyph(ch, size, face, pen, clip);
            if (!bitmap) return fonts_.draw_glyph(ch, size, face, pen, clip);
            s.bitmap = std::move(bitmap);
            s.ch = ch, s.size_bits = size_bits, s.face_bits = face_bits;
        }
        return FontSystem::place_whole(*s.bitmap, pen, clip);
    }

private:
    static constexpr unsigned SLOT_BITS = 6;
    struct Slot {
        char32_t ch = 0;
        std::uint32_t size_bits = 0;
        std::uint8_t face_bits = 0;
        std::shared_ptr<const GlyphBitmap> bitmap;  // null while the slot is empty
    };

    const FontSystem& fonts_;
    std::array<Slot, std::size_t{1} << SLOT_BITS> slots_;
};

}  // namespace runekit
