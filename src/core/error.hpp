// The one failure that stops a core operation.
#pragma once

#include <stdexcept>

namespace runekit {

// A face that cannot be parsed, an image that cannot exist; the Python layer turns it into the module's
// internal-failure exception.
struct FatalError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace runekit
