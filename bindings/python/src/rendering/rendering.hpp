// The Python classes and functions of fonts and rendering.
#pragma once

#include "lib/conventions.hpp"

namespace runekit::py {

// Adds FontFamily, FontSystem, LayoutOptions, RenderResult, render and render_family, in this order.
int register_rendering(PyObject* module);

}  // namespace runekit::py
