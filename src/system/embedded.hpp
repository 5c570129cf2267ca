// The faces compiled into the module (fonts/faces.txt lists them), each file inflated a piece at a time as
// it is read.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "system/face.hpp"

namespace runekit::detail {

// What an embedded face is for: a style of one of the text sets or of the uniform face, or an alphabet (one
// face for every style).
enum class FaceRole : std::uint8_t { Legacy, Modern, Uniform, Enchanting, Illager };

// Where a face of some role and style is found: the registry's face that holds its glyphs, and how it is read.
struct EmbeddedFace {
    std::size_t face;  // in the registry's order
    FaceForm form;
};

// An alphabet's one face answers every style; an italic style is the upright face of its role, slanted.
EmbeddedFace embedded_face(FaceRole role, FontStyle style = FontStyle::Regular);

// A new parse of the face; throws FatalError("<failure>: ...") when it cannot be parsed.
std::unique_ptr<const Face> load_embedded(const EmbeddedFace& face, std::string_view failure);

// A face that belongs to the whole process rather than to a font system (an alphabet, a style of the
// uniform face), parsed on first use and kept for the life of the process.
const Face& process_face(FaceRole role, FontStyle style = FontStyle::Regular);

}  // namespace runekit::detail
