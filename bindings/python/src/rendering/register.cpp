/*
 * Adds the font and rendering classes and functions to a Python module in a fixed sequence; the
 * first failing call ends the chain and gives -1.
 */
#include "rendering/rendering.hpp"

namespace runekit::py {

int register_rendering(PyObject* module) {
    if (add_type(module, "FontFamily", font_family_type()) < 0 || add_type(module, "FontSystem", font_system_type()) < 0 ||
        add_type(module, "LayoutOptions", layout_options_type()) < 0 ||
        add_type(module, "RenderResult", render_result_type()) < 0 || add_function(module, render_function()) < 0 ||
        add_function(module, render_family_function()) < 0) {
        return -1;
    }
    return 0;
}

}  // namespace runekit::py
