#include "system/face.hpp"

#include <sys/mman.h>
#include <libdeflate.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <string>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

namespace runekit::detail {
namespace {

// FreeType's own table of error texts (FT_Error_String is empty unless FreeType was built with them).
#undef FTERRORS_H_
#define FT_ERRORDEF(e, v, s) {v, s},
#define FT_ERROR_START_LIST {
#define FT_ERROR_END_LIST };
constexpr struct {
    int code;
    const char* text;
} FREETYPE_ERRORS[] =
#include FT_ERRORS_H

std::string_view freetype_reason(FT_Error error) {
    for (const auto& e : FREETYPE_ERRORS)
        if (e.code == error) return e.text;
    return "unknown error";
}

[[noreturn]] void fail(std::string_view failure, std::string_view reason) {
    std::string message(failure);
    message += ": \"";
    message += reason;
    message += '"';
    throw FatalError(message);
}

// Collects FreeType's decomposition of an unscaled outline, scaled and rounded to 26.6 units.
struct OutlineSink {
    double units_to_26_6;
    std::vector<OutlineCommand>* out;

    OutlinePoint point(const FT_Vector* v) const {
        return {round_to_whole(static_cast<double>(v->x) * units_to_26_6),
                round_to_whole(static_cast<double>(v->y) * units_to_26_6)};
    }
    static OutlineSink& of(void* user) { return *static_cast<OutlineSink*>(user); }
};

constexpr FT_Outline_Funcs OUTLINE_FUNCS = {
    [](const FT_Vector* to, void* user) {
        OutlineSink& s = OutlineSink::of(user);
        s.out->push_back({OutlineCommand::Move, {}, s.point(to)});
        return 0;
    },
    [](const FT_Vector* to, void* user) {
        OutlineSink& s = OutlineSink::of(user);
        s.out->push_back({OutlineCommand::Line, {}, s.point(to)});
        return 0;
    },
    [](const FT_Vector* control, const FT_Vector* to, void* user) {
        OutlineSink& s = OutlineSink::of(user);
        s.out->push_back({OutlineCommand::Conic, s.point(control), s.point(to)});
        return 0;
    },
    // TrueType outlines have no cubic segments.
    [](const FT_Vector*, const FT_Vector*, const FT_Vector*, void*) { return 1; },
    // Coordinates arrive doubled, so the midpoints FreeType inserts between two conic controls are exact.
    1,
    0,
};

}  // namespace

FaceBytes::FaceBytes(std::span<const unsigned char> compressed, std::size_t length, std::string_view failure)
    : size_(length) {
    // Mapped directly so that the pages go back to the system as soon as the last parse lets go of them.
    void* memory = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) throw std::bad_alloc();
    madvise(memory, length, MADV_HUGEPAGE);
    data_ = static_cast<unsigned char*>(memory);
    // libdeflate inflates a whole buffer about three times faster than zlib, which decides first-use time.
    libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
    if (inflater == nullptr) {
        munmap(data_, size_);
        throw std::bad_alloc();
    }
    std::size_t inflated = 0;
    const libdeflate_result status =
        libdeflate_zlib_decompress(inflater, compressed.data(), compressed.size(), data_, length, &inflated);
    libdeflate_free_decompressor(inflater);
    const char* reason = status == LIBDEFLATE_SUCCESS && inflated == length ? nullptr
                         : status == LIBDEFLATE_INSUFFICIENT_SPACE                  ? "data longer than expected"
                         : status == LIBDEFLATE_SUCCESS || status == LIBDEFLATE_SHORT_OUTPUT ? "data shorter than expected"
                                                                                    : "invalid compressed data";
    if (reason != nullptr) {
        munmap(data_, size_);
        fail(failure, reason);
    }
    mprotect(data_, size_, PROT_READ);
}

FaceBytes::~FaceBytes() { munmap(data_, size_); }

struct FreeTypeFace {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    ~FreeTypeFace() {
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }
};

Face::Face(std::shared_ptr<const FaceBytes> bytes, std::string_view failure)
    : bytes_(std::move(bytes)), ft_(std::make_unique<FreeTypeFace>()) {
    auto check = [&](FT_Error error) {
        if (error) fail(failure, freetype_reason(error));
    };
    // A library of its own: FreeType does not let two threads open or close faces in one library.
    check(FT_Init_FreeType(&ft_->library));
    check(FT_New_Memory_Face(ft_->library, bytes_->data(), static_cast<FT_Long>(bytes_->size()), 0, &ft_->face));
    const FT_Face face = ft_->face;
    units_per_em_ = face->units_per_EM;
    if (const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA))) {
        has_ascender_ = true;
        ascender_ = hhea->Ascender;
    }

    const auto glyphs = static_cast<FT_UInt>(face->num_glyphs);
    std::vector<FT_Fixed> advances(glyphs);
    check(FT_Get_Advances(face, 0, glyphs, FT_LOAD_NO_SCALE, advances.data()));
    glyph_advances_.resize(glyphs);
    std::transform(advances.begin(), advances.end(), glyph_advances_.begin(),
                   [](FT_Fixed units) { return static_cast<std::uint16_t>(units); });

    missing_ = {0, glyphs ? glyph_advances_[0] : std::uint16_t{0}};
    bmp_ = std::make_unique<CharEntry[]>(0x10000);
    std::fill_n(bmp_.get(), 0x10000, missing_);
    FT_UInt glyph = 0;
    for (FT_ULong ch = FT_Get_First_Char(face, &glyph); glyph != 0; ch = FT_Get_Next_Char(face, ch, &glyph)) {
        if (glyph >= glyphs) continue;
        const CharEntry e{static_cast<std::uint16_t>(glyph), glyph_advances_[glyph]};
        if (ch < 0x10000)
            bmp_[ch] = e;
        else if (ch <= 0x10FFFF)
            supplementary_.push_back({static_cast<char32_t>(ch), e});
    }
}

Face::~Face() = default;

Face::CharEntry Face::supplementary_entry(char32_t ch) const {
    auto it = std::lower_bound(supplementary_.begin(), supplementary_.end(), ch,
                               [](const SupplementaryEntry& e, char32_t c) { return e.ch < c; });
    if (it != supplementary_.end() && it->ch == ch) return it->entry;
    return missing_;
}

bool Face::ascender(std::int16_t& out) const {
    if (has_ascender_) out = ascender_;
    return has_ascender_;
}

float Face::advance(std::uint32_t glyph, float size) const {
    if (glyph >= glyph_advances_.size()) return 0.0f;
    return scale(size) * static_cast<float>(glyph_advances_[glyph]);
}

const std::vector<OutlineCommand>& Face::scaled_outline(std::uint32_t glyph, float size) const {
    thread_local std::vector<OutlineCommand> outline;  // reused, so a glyph costs no allocation here
    outline.clear();
    // The division first, in double: fractional sizes scale exactly. Doubled units (see OUTLINE_FUNCS).
    OutlineSink sink{static_cast<double>(size) / units_per_em_ * 32.0, &outline};
    std::lock_guard lock(glyph_mutex_);
    const FT_Face face = ft_->face;
    if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE) != 0 || face->glyph->format != FT_GLYPH_FORMAT_OUTLINE ||
        FT_Outline_Decompose(&face->glyph->outline, &OUTLINE_FUNCS, &sink) != 0) {
        outline.clear();
    }
    return outline;
}

GlyphBitmap Face::rasterize_glyph(std::uint32_t glyph, float size, const GlyphRect* window) const {
    GlyphBitmap out;
    if (!(size > 0.0f) || !std::isfinite(size) || glyph >= glyph_advances_.size()) return out;
    out.advance = advance(glyph, size);
    rasterize_outline(scaled_outline(glyph, size), window, out);
    return out;
}

bool Face::glyph_box(std::uint32_t glyph, float size, GlyphRect& out) const {
    if (!(size > 0.0f) || !std::isfinite(size) || glyph >= glyph_advances_.size()) return false;
    return outline_box(scaled_outline(glyph, size), out);
}

}  // namespace runekit::detail
