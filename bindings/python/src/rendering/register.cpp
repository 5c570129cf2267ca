#include "rendering/rendering.hpp"

namespace runekit::py {

int register_rendering(PyObject*) { return 0; }

}  // namespace runekit::py
