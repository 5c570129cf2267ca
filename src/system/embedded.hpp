// The ten faces compiled into the module, each inflated a piece at a time as it is read.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "system/face.hpp"

namespace runekit::detail {

// Indexes of the embedded faces: the legacy set (0 to 3), the modern set (4 to 7), each in FontStyle
// order, then the two alphabets.
inline constexpr std::size_t ENCHANTING = 8;
inline constexpr std::size_t ILLAGER = 9;

// A new parse of face `index`; throws FatalError("<failure>: ...") when it cannot be parsed.
std::unique_ptr<const Face> load_embedded(std::size_t index, std::string_view failure);

// The enchanting or illager alphabet, parsed on first use and kept for the life of the process.
const Face& alphabet(std::size_t index);

}  // namespace runekit::detail
