#include "system/face.hpp"

#include <sys/mman.h>
#include <libdeflate.h>

#include <algorithm>
#include <cstring>
#include <cmath>
#include <new>
#include <span>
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

// Inflation status as the reason a face fails to load with; null when the piece came out whole.
const char* inflate_reason(libdeflate_result status, std::size_t inflated, std::size_t expected) {
    if (status == LIBDEFLATE_SUCCESS && inflated == expected) return nullptr;
    if (status == LIBDEFLATE_INSUFFICIENT_SPACE) return "data longer than expected";
    if (status == LIBDEFLATE_SUCCESS || status == LIBDEFLATE_SHORT_OUTPUT) return "data shorter than expected";
    return "invalid compressed data";
}

// A zlib header for deflate data without a preset dictionary.
bool is_zlib_header(std::span<const unsigned char> data) {
    return data.size() >= 2 && (data[0] & 0x0F) == 8 && (data[0] >> 4) <= 7 && (data[1] & 0x20) == 0 &&
           (data[0] << 8 | data[1]) % 31 == 0;
}

// Why the piece starts cannot be those of `length` bytes in `compressed`, or null.
const char* layout_reason(std::span<const std::uint32_t> starts, std::size_t piece, std::size_t length,
                          std::size_t compressed) {
    const std::size_t expected = length == 0 ? 1 : (length + piece - 1) / piece;
    if (starts.size() < expected) return "data shorter than expected";
    if (starts.size() > expected) return "data longer than expected";
    if (starts.front() < 2 || starts.back() >= compressed) return "invalid compressed data";
    for (std::size_t i = 1; i < starts.size(); ++i)
        if (starts[i] <= starts[i - 1]) return "invalid compressed data";
    return nullptr;
}

}  // namespace

FaceBytes::FaceBytes(std::span<const unsigned char> compressed, std::size_t length, std::string_view failure,
                     FacePieces pieces)
    : compressed_(compressed), pieces_(pieces), size_(length) {
    if (pieces_.starts.empty()) pieces_ = {whole_start_, std::max<std::size_t>(length, 1), pieces.release};
    const char* reason = is_zlib_header(compressed) ? layout_reason(pieces_.starts, pieces_.size, length, compressed.size())
                                                    : "invalid compressed data";
    if (reason != nullptr) fail(failure, reason);
    piece_count_ = pieces_.starts.size();
    states_.reset(new std::atomic<std::uint8_t>[piece_count_]());
    // Anonymous pages: a piece costs memory only once inflated, and all go back to the system together.
    void* memory = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) throw std::bad_alloc();
    data_ = static_cast<unsigned char*>(memory);
    inflater_ = libdeflate_alloc_decompressor();
    if (inflater_ == nullptr) {
        munmap(data_, size_);
        throw std::bad_alloc();
    }
    // The first piece holds the table directory, which every parse reads at once.
    if (!ensure(0)) {
        libdeflate_free_decompressor(inflater_);
        munmap(data_, size_);
        fail(failure, failure_reason());
    }
}

FaceBytes::~FaceBytes() {
    libdeflate_free_decompressor(inflater_);
    munmap(data_, size_);
}

bool FaceBytes::read(std::size_t offset, unsigned char* out, std::size_t count) const {
    if (offset > size_ || count > size_ - offset) return false;
    if (count == 0) return true;
    const std::size_t first = offset / pieces_.size, last = (offset + count - 1) / pieces_.size;
    for (std::size_t piece = first; piece <= last; ++piece)
        if (!ensure(piece)) return false;
    std::memcpy(out, data_ + offset, count);
    return true;
}

bool FaceBytes::inflate(std::size_t piece) const {
    std::lock_guard lock(inflate_mutex_);
    const std::uint8_t state = states_[piece].load(std::memory_order_relaxed);
    if (state != Pending) return state == Inflated;
    const char* reason = inflate_locked(piece);
    if (reason != nullptr) {
        const char* none = nullptr;
        failure_.compare_exchange_strong(none, reason, std::memory_order_release);
    }
    states_[piece].store(reason == nullptr ? Inflated : Failed, std::memory_order_release);
    return reason == nullptr;
}

const char* FaceBytes::inflate_locked(std::size_t piece) const {
    const std::size_t begin = pieces_.starts[piece];
    const std::size_t end = piece + 1 < piece_count_ ? pieces_.starts[piece + 1] : compressed_.size();
    const std::size_t at = piece * pieces_.size;
    const std::size_t expected = std::min(pieces_.size, size_ - at);
    // A piece other than the last stops at a flush point, not at a final block; libdeflate wants one, and
    // an empty final block (fixed codes, end of block) is two bytes. After the last piece it is ignored.
    scratch_.assign(compressed_.begin() + begin, compressed_.begin() + end);
    scratch_.insert(scratch_.end(), {0x03, 0x00});
    std::size_t inflated = 0;
    const libdeflate_result status =
        libdeflate_deflate_decompress(inflater_, scratch_.data(), scratch_.size(), data_ + at, expected, &inflated);
    if (pieces_.release != nullptr) pieces_.release(compressed_.data() + begin, compressed_.data() + end);
    return inflate_reason(status, inflated, expected);
}

struct FreeTypeFace {
    FT_StreamRec stream{};
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    ~FreeTypeFace() {
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }
};

namespace {

// FreeType's stream reader: a read of no bytes is a seek, which answers 0 when it may go there.
unsigned long read_face(FT_Stream stream, unsigned long offset, unsigned char* buffer, unsigned long count) {
    const auto& bytes = *static_cast<const FaceBytes*>(stream->descriptor.pointer);
    if (count == 0) return offset > bytes.size() ? 1 : 0;
    if (offset >= bytes.size()) return 0;
    count = std::min<unsigned long>(count, bytes.size() - offset);
    return bytes.read(offset, buffer, count) ? count : 0;
}

// Parses the face through a stream, so that FreeType reads (and inflates) only the tables it needs.
std::unique_ptr<FreeTypeFace> open_face(const FaceBytes& bytes, std::string_view failure, unsigned index) {
    auto ft = std::make_unique<FreeTypeFace>();
    auto check = [&](FT_Error error) {
        if (error == 0) return;
        // A piece that would not inflate explains FreeType's complaint about the stream.
        const char* reason = bytes.failure_reason();
        fail(failure, reason != nullptr ? std::string_view(reason) : freetype_reason(error));
    };
    // A library of its own: FreeType does not let two threads open or close faces in one library.
    check(FT_Init_FreeType(&ft->library));
    ft->stream.descriptor.pointer = const_cast<FaceBytes*>(&bytes);
    ft->stream.size = bytes.size();
    ft->stream.read = read_face;
    FT_Open_Args args{};
    args.flags = FT_OPEN_STREAM;
    args.stream = &ft->stream;
    check(FT_Open_Face(ft->library, &args, static_cast<FT_Long>(index), &ft->face));
    return ft;
}

}  // namespace

Face::Face(std::shared_ptr<const FaceBytes> bytes, std::string_view failure, FaceForm form)
    : bytes_(std::move(bytes)), slanted_(form.slanted), ft_(open_face(*bytes_, failure, form.index)), glyph_count_(static_cast<std::uint32_t>(ft_->face->num_glyphs)) {
    const FT_Face face = ft_->face;
    units_per_em_ = face->units_per_EM;
    if (const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA))) {
        has_ascender_ = true;
        ascender_ = hhea->Ascender;
    }
    missing_ = {0, glyph_count_ ? glyph_advance(0) : std::uint16_t{0}};
}

Face::~Face() = default;

bool Face::fill_advances(std::size_t first, std::uint16_t* out) const {
    const auto count = static_cast<FT_UInt>(std::min<std::size_t>(BlockTable<std::uint16_t>::BLOCK, glyph_count_ - first));
    FT_Fixed units[BlockTable<std::uint16_t>::BLOCK];
    // A failed read leaves the block's advances at 0, as for a glyph that is not there.
    if (FT_Get_Advances(ft_->face, static_cast<FT_UInt>(first), count, FT_LOAD_NO_SCALE, units) != 0) return true;
    std::transform(units, units + count, out, [](FT_Fixed u) { return static_cast<std::uint16_t>(u); });
    return true;
}

bool Face::fill_chars(std::size_t first, CharEntry* out) const {
    bool mapped = false;
    for (std::size_t i = 0; i < BlockTable<CharEntry>::BLOCK; ++i) {
        const FT_UInt glyph = FT_Get_Char_Index(ft_->face, static_cast<FT_ULong>(first + i));
        out[i] = missing_;
        // Entries past the glyph count are the face's fault; they show glyph 0.
        if (glyph == 0 || glyph >= glyph_count_) continue;
        FT_Fixed units = 0;
        FT_Get_Advance(ft_->face, glyph, FT_LOAD_NO_SCALE, &units);
        out[i] = {static_cast<std::uint16_t>(glyph), static_cast<std::uint16_t>(units)};
        mapped = true;
    }
    return mapped;
}

bool Face::ascender(std::int16_t& out) const {
    if (has_ascender_) out = ascender_;
    return has_ascender_;
}

float Face::advance(std::uint32_t glyph, float size) const {
    if (glyph >= glyph_count_) return 0.0f;
    return scale(size) * static_cast<float>(glyph_advance(glyph));
}

const std::vector<OutlineCommand>& Face::scaled_outline(std::uint32_t glyph, float size) const {
    thread_local std::vector<OutlineCommand> outline;  // reused, so a glyph costs no allocation here
    outline.clear();
    // The division first, in double: fractional sizes scale exactly. Doubled units (see OUTLINE_FUNCS).
    OutlineSink sink{static_cast<double>(size) / units_per_em_ * 32.0, &outline};
    std::lock_guard lock(glyph_mutex_);
    const FT_Face face = ft_->face;
    if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE) != 0 || face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) {
        outline.clear();
        return outline;
    }
    FT_Outline& points = face->glyph->outline;
    if (slanted_) {
        // Floor division by 4 (an arithmetic shift), as the slant rounds in whole font units.
        for (FT_Vector& p : std::span(points.points, static_cast<std::size_t>(points.n_points)))
            p.x = (4 * p.x + p.y - 298) >> 2;
    }
    if (FT_Outline_Decompose(&points, &OUTLINE_FUNCS, &sink) != 0) outline.clear();
    return outline;
}

GlyphBitmap Face::rasterize_glyph(std::uint32_t glyph, float size, const GlyphRect* window) const {
    GlyphBitmap out;
    if (!(size > 0.0f) || !std::isfinite(size) || glyph >= glyph_count_) return out;
    out.advance = advance(glyph, size);
    rasterize_outline(scaled_outline(glyph, size), window, out);
    return out;
}

bool Face::glyph_box(std::uint32_t glyph, float size, GlyphRect& out, GlyphReach* reach) const {
    if (!(size > 0.0f) || !std::isfinite(size) || glyph >= glyph_count_) return false;
    return outline_box(scaled_outline(glyph, size), out, reach);
}

}  // namespace runekit::detail
