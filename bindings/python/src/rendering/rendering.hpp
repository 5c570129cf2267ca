// The Python classes and functions of fonts and rendering.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "lib/conventions.hpp"
#include "system/system.hpp"

namespace runekit::py {

// Adds FontFamily, FontSystem, LayoutOptions, RenderResult, render and render_family, in this order.
int register_rendering(PyObject* module);

// Each type is created on first use and kept for the life of the process; nullptr with an exception set
// if creation failed.
PyTypeObject* font_family_type();
PyTypeObject* font_system_type();
PyTypeObject* layout_options_type();
PyTypeObject* render_result_type();

// The core value inside a Python FontSystem (an instance of font_system_type()).
inline const FontSystem& font_system_of(PyObject* obj) { return *core_of<std::unique_ptr<FontSystem>>(obj); }

// FontSystem.text_size's work, for a receiver already claimed: (width, height) of what render draws.
PyObject* text_size_of(PyObject* fonts, PyObject* text, PyObject* options);

// FontSystem.render_many's work, for a receiver already claimed: a list of one RenderResult per text,
// rendered on `threads` worker threads without the interpreter lock (None: the usable cores).
PyObject* render_many_of(PyObject* fonts, PyObject* texts, PyObject* options,
                         std::optional<std::pair<std::uint32_t, std::uint32_t>> size,
                         std::optional<unsigned long long> threads);

PyMethodDef* render_function();
PyMethodDef* render_family_function();

}  // namespace runekit::py
