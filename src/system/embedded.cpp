#include "system/embedded.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <mutex>
#include <span>
#include <string>

#include "embedded_faces.h"

// The compressed faces, placed by faces.S.
#define RUNEKIT_DECLARE_FACE(name, file, ...) \
    extern "C" const unsigned char runekit_face_##name[], runekit_face_##name##_end[];
RUNEKIT_EMBEDDED_FACES(RUNEKIT_DECLARE_FACE)
#undef RUNEKIT_DECLARE_FACE

namespace runekit::detail {
namespace {

struct Role {
    std::string_view name;
    FaceRole role;
    bool alphabet;
};
constexpr Role ROLES[] = {{"legacy", FaceRole::Legacy, false},
                          {"modern", FaceRole::Modern, false},
                          {"uniform", FaceRole::Uniform, false},
                          {"enchanting", FaceRole::Enchanting, true},
                          {"illager", FaceRole::Illager, true}};

// Throwing makes an unknown name in the registry a compile error, as the table below is constant.
constexpr const Role& role_named(std::string_view name) {
    for (const Role& r : ROLES)
        if (r.name == name) return r;
    throw "fonts/faces.txt names an unknown role";
}

constexpr FontStyle style_named(std::string_view name) {
    if (name == "regular") return FontStyle::Regular;
    if (name == "bold") return FontStyle::Bold;
    if (name == "italic") return FontStyle::Italic;
    if (name == "bolditalic") return FontStyle::BoldItalic;
    throw "fonts/faces.txt names an unknown style";
}

struct EmbeddedFace {
    const unsigned char* begin;
    const unsigned char* end;
    std::size_t length;  // uncompressed
    std::span<const std::uint32_t> starts;  // of the pieces, in [begin, end)
    const Role& role;
    FontStyle style;
};

#define RUNEKIT_FACE_ENTRY(name, file, length, role, style)                                                      \
    {runekit_face_##name, runekit_face_##name##_end, length, runekit_face_##name##_starts, role_named(role), \
     style_named(style)},
const EmbeddedFace EMBEDDED_FACES[] = {RUNEKIT_EMBEDDED_FACES(RUNEKIT_FACE_ENTRY)};
#undef RUNEKIT_FACE_ENTRY
constexpr std::size_t FACE_COUNT = sizeof(EMBEDDED_FACES) / sizeof(EMBEDDED_FACES[0]);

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
                                                   FacePieces{face.starts, RUNEKIT_FACE_PIECE_SIZE, release_pages});
    shared[index].bytes = bytes;
    return bytes;
}

}  // namespace

std::size_t embedded_face(FaceRole role, FontStyle style) {
    for (std::size_t i = 0; i < FACE_COUNT; ++i) {
        const EmbeddedFace& face = EMBEDDED_FACES[i];
        if (face.role.role == role && (face.role.alphabet || face.style == style)) return i;
    }
    throw FatalError("no embedded face has the role asked for");
}

std::unique_ptr<const Face> load_embedded(std::size_t index, std::string_view failure) {
    return std::make_unique<const Face>(embedded_bytes(index, failure), failure);
}

const Face& process_face(FaceRole role, FontStyle style) {
    // Never destroyed, so these faces outlive every font system and every thread.
    static OnceCell<Face>* const cells = new OnceCell<Face>[FACE_COUNT];
    const std::size_t index = embedded_face(role, style);
    return cells[index].get([&] {
        const std::string failure = "Failed to load " + std::string(EMBEDDED_FACES[index].role.name) + " font";
        return load_embedded(index, failure);
    });
}

}  // namespace runekit::detail
