#include "system/embedded.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <mutex>
#include <span>
#include <string>

#include "embedded_faces.h"

// The compressed files, placed by faces.S.
#define RUNEKIT_DECLARE_FILE(name, file, length) \
    extern "C" const unsigned char runekit_face_##name[], runekit_face_##name##_end[];
RUNEKIT_EMBEDDED_FILES(RUNEKIT_DECLARE_FILE)
#undef RUNEKIT_DECLARE_FILE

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
    throw "fonts/faces.txt names a style that is not stored";
}

struct EmbeddedFile {
    const unsigned char* begin;
    const unsigned char* end;
    std::size_t length;  // uncompressed
    std::span<const std::uint32_t> starts;  // of the pieces, in [begin, end)
};

#define RUNEKIT_FILE_ENTRY(name, file, length) \
    {runekit_face_##name, runekit_face_##name##_end, length, runekit_face_##name##_starts},
const EmbeddedFile EMBEDDED_FILES[] = {RUNEKIT_EMBEDDED_FILES(RUNEKIT_FILE_ENTRY)};
#undef RUNEKIT_FILE_ENTRY
constexpr std::size_t FILE_COUNT = sizeof(EMBEDDED_FILES) / sizeof(EMBEDDED_FILES[0]);

struct RegisteredFace {
    std::size_t file;
    unsigned index;  // in the file
    const Role& role;
    FontStyle style;
};

#define RUNEKIT_FACE_ENTRY(file, index, role, style) {file, index, role_named(role), style_named(style)},
constexpr RegisteredFace FACES[] = {RUNEKIT_EMBEDDED_FACES(RUNEKIT_FACE_ENTRY)};
#undef RUNEKIT_FACE_ENTRY
constexpr std::size_t FACE_COUNT = sizeof(FACES) / sizeof(FACES[0]);

// The compressed data is read-only and backed by the module's file, so a piece's pages can leave the
// process once inflated and come back from the file if the face is inflated again.
void release_pages(const unsigned char* begin, const unsigned char* end) {
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(begin) + page - 1) / page * page;
    const std::uintptr_t last = reinterpret_cast<std::uintptr_t>(end) / page * page;
    if (first < last) madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

// A file's bytes are made once and shared by every parse of a face in it, each piece inflated when first
// read; they are freed with the last parse and inflated again if a face of the file is needed after that.
std::shared_ptr<const FaceBytes> embedded_bytes(std::size_t index, std::string_view failure) {
    struct Shared {
        std::mutex mutex;
        std::weak_ptr<const FaceBytes> bytes;
    };
    static Shared* const shared = new Shared[FILE_COUNT];  // never destroyed: faces may outlive statics
    std::lock_guard lock(shared[index].mutex);
    if (auto bytes = shared[index].bytes.lock()) return bytes;
    const EmbeddedFile& file = EMBEDDED_FILES[index];
    auto bytes = std::make_shared<const FaceBytes>(std::span(file.begin, static_cast<std::size_t>(file.end - file.begin)),
                                                   file.length, failure,
                                                   FacePieces{file.starts, RUNEKIT_FACE_PIECE_SIZE, release_pages});
    shared[index].bytes = bytes;
    return bytes;
}

}  // namespace

EmbeddedFace embedded_face(FaceRole role, FontStyle style) {
    const bool italic = static_cast<std::uint8_t>(style) & 2;
    const FontStyle upright = static_cast<FontStyle>(static_cast<std::uint8_t>(style) & 1);
    for (std::size_t i = 0; i < FACE_COUNT; ++i) {
        const RegisteredFace& face = FACES[i];
        if (face.role.role != role) continue;
        if (face.role.alphabet) return {i, {face.index, false}};
        if (face.style == upright) return {i, {face.index, italic}};
    }
    throw FatalError("no embedded face has the role asked for");
}

std::unique_ptr<const Face> load_embedded(const EmbeddedFace& face, std::string_view failure) {
    return std::make_unique<const Face>(embedded_bytes(FACES[face.face].file, failure), failure, face.form);
}

const Face& process_face(FaceRole role, FontStyle style) {
    // Never destroyed, so these faces outlive every font system and every thread; each registered face
    // has a cell for its upright and its slanted form.
    static OnceCell<Face>* const cells = new OnceCell<Face>[2 * FACE_COUNT];
    const EmbeddedFace face = embedded_face(role, style);
    return cells[2 * face.face + face.form.slanted].get([&] {
        const std::string failure = "Failed to load " + std::string(FACES[face.face].role.name) + " font";
        return load_embedded(face, failure);
    });
}

}  // namespace runekit::detail
