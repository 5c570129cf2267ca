// LayoutOptions, RenderResult and the two rendering functions.
#include <optional>
#include <string>

#include "lib/text_classes.hpp"
#include "render/render.hpp"
#include "rendering/rendering.hpp"

namespace runekit::py {
namespace {

// The state behind a Python LayoutOptions. The align string is kept as given and only interpreted
// when rendering, so any string is accepted.
struct LayoutOptions {
    std::string align = "left";
    std::optional<float> max_width;
    float size = 0.0f;
    float line_spacing = -1.0f;
    bool shadow = false;
};

LayoutSettings settings_of(const LayoutOptions& options) {
    LayoutSettings settings;
    settings.max_width = options.max_width;
    settings.size = options.size;
    settings.line_spacing = options.line_spacing;
    settings.shadow = options.shadow;
    settings.align = options.align == "right"    ? TextAlign::Right
                     : options.align == "center" ? TextAlign::Center
                                                 : TextAlign::Left;
    return settings;
}

// ---- LayoutOptions ----

PyObject* layout_options_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    PyObject* arg[1];
    float size;
    if (!bind_args({"LayoutOptions.__new__()", {"size"}}, args, kwargs, arg) || !to_f32(arg[0], "size", size)) {
        return nullptr;
    }
    return guarded([&] {
        LayoutOptions options;
        options.size = size;
        return box(type, std::move(options));
    });
}

// A with_ method: converts its one argument, then returns a changed copy of the receiver.
template <class Value, class Apply>
PyObject* with_option(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, const char* display,
                      const char* name, bool (*convert)(PyObject*, const char*, Value&), Apply&& apply) {
    PyObject* arg[1];
    Value value{};
    if (!bind_args({display, {name}}, args, nargs, kwnames, arg) || !convert(arg[0], name, value)) return nullptr;
    Claim held(self, Claim::Shared);
    if (!held) return nullptr;
    return guarded([&] {
        LayoutOptions next = core_of<LayoutOptions>(self);
        apply(next, value);
        return box(layout_options_type(), std::move(next));
    });
}

PyObject* with_align(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return with_option<std::string_view>(self, args, nargs, kwnames, "LayoutOptions.with_align()", "align", to_str,
                                         [](LayoutOptions& o, std::string_view align) { o.align = align; });
}

PyObject* with_shadow(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return with_option<bool>(self, args, nargs, kwnames, "LayoutOptions.with_shadow()", "shadow", to_bool,
                             [](LayoutOptions& o, bool shadow) { o.shadow = shadow; });
}

PyObject* with_max_width(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return with_option<float>(self, args, nargs, kwnames, "LayoutOptions.with_max_width()", "width", to_f32,
                              [](LayoutOptions& o, float width) { o.max_width = width; });
}

PyObject* with_line_spacing(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return with_option<float>(self, args, nargs, kwnames, "LayoutOptions.with_line_spacing()", "spacing", to_f32,
                              [](LayoutOptions& o, float spacing) { o.line_spacing = spacing; });
}

PyMethodDef LAYOUT_OPTIONS_METHODS[] = {
    {"with_align", fast_kw(with_align), METH_FASTCALL | METH_KEYWORDS, "with_align($self, align)\n--\n\n"},
    {"with_shadow", fast_kw(with_shadow), METH_FASTCALL | METH_KEYWORDS, "with_shadow($self, shadow)\n--\n\n"},
    {"with_max_width", fast_kw(with_max_width), METH_FASTCALL | METH_KEYWORDS, "with_max_width($self, width)\n--\n\n"},
    {"with_line_spacing", fast_kw(with_line_spacing), METH_FASTCALL | METH_KEYWORDS,
     "with_line_spacing($self, spacing)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

// ---- RenderResult ----

// data() and to_bytes(): a new bytes object with a copy of the image.
PyObject* image_bytes(PyObject* self, PyObject*) {
    Claim held(self, Claim::Shared);
    if (!held) return nullptr;
    const auto& data = core_of<RenderResult>(self).data;
    return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(data.data()), static_cast<Py_ssize_t>(data.size()));
}

template <std::uint32_t RenderResult::*Dimension>
PyObject* image_dimension(PyObject* self, void*) {
    Claim held(self, Claim::Shared);
    if (!held) return nullptr;
    return PyLong_FromUnsignedLong(core_of<RenderResult>(self).*Dimension);
}

PyMethodDef RENDER_RESULT_METHODS[] = {
    {"data", image_bytes, METH_NOARGS, "data($self)\n--\n\n"},
    {"to_bytes", image_bytes, METH_NOARGS, "to_bytes($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef RENDER_RESULT_GETSET[] = {
    {"width", image_dimension<&RenderResult::width>, nullptr, "", nullptr},
    {"height", image_dimension<&RenderResult::height>, nullptr, "", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The pixels as a read-only height x width x 4 array of unsigned bytes, without a copy, so that numpy
// and Pillow can view them directly. Shape and strides live with each export.
int render_result_getbuffer(PyObject* self, Py_buffer* view, int flags) {
    if ((flags & PyBUF_WRITABLE) == PyBUF_WRITABLE) {
        PyErr_SetString(PyExc_BufferError, "RenderResult pixels are read-only");
        return -1;
    }
    const RenderResult& image = core_of<RenderResult>(self);
    auto* dims = static_cast<Py_ssize_t*>(PyMem_Malloc(6 * sizeof(Py_ssize_t)));
    if (dims == nullptr) {
        PyErr_NoMemory();
        return -1;
    }
    static unsigned char no_pixels = 0;
    dims[0] = image.height;
    dims[1] = image.width;
    dims[2] = 4;
    dims[3] = static_cast<Py_ssize_t>(image.width) * 4;
    dims[4] = 4;
    dims[5] = 1;
    view->buf = image.data.empty() ? &no_pixels : const_cast<std::uint8_t*>(image.data.data());
    view->obj = Py_NewRef(self);
    view->len = static_cast<Py_ssize_t>(image.data.size());
    view->readonly = 1;
    view->itemsize = 1;
    view->format = (flags & PyBUF_FORMAT) ? const_cast<char*>("B") : nullptr;
    view->ndim = (flags & PyBUF_ND) == PyBUF_ND ? 3 : 1;
    view->shape = view->ndim == 3 ? dims : nullptr;
    view->strides = (flags & PyBUF_STRIDES) == PyBUF_STRIDES ? dims + 3 : nullptr;
    view->suboffsets = nullptr;
    view->internal = dims;
    return 0;
}

void render_result_releasebuffer(PyObject*, Py_buffer* view) { PyMem_Free(view->internal); }

// ---- render, render_family ----

PyObject* render_fn(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    PyObject* arg[5];
    std::uint32_t width, height;
    if (!bind_args({"render()", {"font_system", "text", "width", "height", "options"}}, args, nargs, kwnames, arg) ||
        !check_instance(arg[0], font_system_type(), "font_system") ||
        !check_instance(arg[1], runekit_type(), "text") || !to_u32(arg[2], "width", width) ||
        !to_u32(arg[3], "height", height) || !check_instance(arg[4], layout_options_type(), "options")) {
        return nullptr;
    }
    Claim fonts_held(arg[0], Claim::Shared), text_held(arg[1], Claim::Shared), options_held(arg[4], Claim::Shared);
    if (!fonts_held || !text_held || !options_held) return nullptr;
    return guarded([&] {
        const LayoutSettings settings = settings_of(core_of<LayoutOptions>(arg[4]));
        return box(render_result_type(),
                   render(font_system_of(arg[0]), core_of<Runekit>(arg[1]), width, height, settings));
    });
}

PyObject* render_family_fn(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    PyObject* arg[6];
    std::string_view text;
    std::uint32_t width, height;
    float size;
    if (!bind_args({"render_family()", {"font_system", "text", "width", "height", "size", "family"}}, args, nargs,
                   kwnames, arg) ||
        !check_instance(arg[0], font_system_type(), "font_system") || !to_str(arg[1], "text", text) ||
        !to_u32(arg[2], "width", width) || !to_u32(arg[3], "height", height) || !to_f32(arg[4], "size", size) ||
        !check_instance(arg[5], font_family_type(), "family")) {
        return nullptr;
    }
    const FontFamily family = core_of<FontFamily>(arg[5]);
    Claim fonts_held(arg[0], Claim::Shared);
    if (!fonts_held) return nullptr;
    return guarded([&] {
        return box(render_result_type(), render_family(font_system_of(arg[0]), text, width, height, size, family));
    });
}

}  // namespace

PyMethodDef RENDER_FUNCTION{"render", fast_kw(render_fn), METH_FASTCALL | METH_KEYWORDS,
                            "render(font_system, text, width, height, options)\n--\n\n"};
PyMethodDef RENDER_FAMILY_FUNCTION{"render_family", fast_kw(render_family_fn), METH_FASTCALL | METH_KEYWORDS,
                                   "render_family(font_system, text, width, height, size, family)\n--\n\n"};

PyTypeObject* layout_options_type() {
    static PyTypeObject* type = nullptr;
    static PyType_Slot slots[] = {
        {Py_tp_new, reinterpret_cast<void*>(layout_options_new)},
        {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_boxed<LayoutOptions>)},
        {Py_tp_methods, LAYOUT_OPTIONS_METHODS},
        {Py_tp_doc, const_cast<char*>("LayoutOptions(size)\n--\n\n")},
        {0, nullptr},
    };
    return boxed_type<LayoutOptions>(type, "builtins.LayoutOptions", slots);
}

PyTypeObject* render_result_type() {
    static PyTypeObject* type = nullptr;
    static PyType_Slot slots[] = {
        {Py_tp_new, reinterpret_cast<void*>(no_constructor)},
        {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_boxed<RenderResult>)},
        {Py_tp_methods, RENDER_RESULT_METHODS},
        {Py_tp_getset, RENDER_RESULT_GETSET},
        {Py_bf_getbuffer, reinterpret_cast<void*>(render_result_getbuffer)},
        {Py_bf_releasebuffer, reinterpret_cast<void*>(render_result_releasebuffer)},
        {0, nullptr},
    };
    return boxed_type<RenderResult>(type, "builtins.RenderResult", slots);
}

}  // namespace runekit::py
