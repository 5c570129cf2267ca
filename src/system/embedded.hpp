// The faces compiled into the module (fonts/faces.txt lists them), each inflated a piece at a time as it is read.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "system/face.hpp"

namespace runekit::detail {

// What an embedded face is for: a style of one of the text sets or of the uniform face, or an alphabet (one
// face for every style).
enum class FaceRole : std::uint8_t { Legacy, Modern, Uniform, Enchanting, Illager };

// The registry's index of the face with this role and style; an alphabet's one face answers every style.
std::size_t embedded_face(FaceRole role, FontStyle style = FontStyle::Regular);

// A new parse of face `index`; throws FatalError("<failure>: ...") when it cannot be parsed.
std::unique_ptr<const Face> load_embedded(std::size_t index, std::string_view failure);

// A face that belongs to the whole process rather than to a font system (an alphabet, a style of the
// uniform face), parsed on first use and kept for the life of the process.
const Face& process_face(FaceRole role, FontStyle style = FontStyle::Regular);

}  // namespace runekit::detail
