// LayoutOptions, RenderResult and the two rendering functions.
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "lib/tables.hpp"
#include "lib/text_classes.hpp"
#include "render/batch.hpp"
#include "render/render.hpp"
#include "rendering/rendering.hpp"

namespace runekit::py {
namespace {

// The state behind a Python LayoutOptions. The align string is kept as given and only interpreted
// when rendering, so any string is accepted.
struct LayoutOptions {
    std::string align = "left";
    // Empty until with_max_width gives a number; none of the with_ methods empties it again.
    std::optional<float> max_width;
    float size = 0.0f;
    float line_spacing = -1.0f;
    bool shadow = false;
    bool tooltip = false;
    // The origin, marks and backdrop are not part of LayoutSettings; the callers hand them to the
    // renderer beside the result of settings_of.
    Origin origin;
    MarkOptions marks;
    Backdrop backdrop;
};

// Copies the layout fields and turns the align string into a TextAlign. The comparison is exact,
// so "right" and "center" are recognised while "Right", "middle" or an empty string all end up as
// Left.
LayoutSettings settings_of(const LayoutOptions& options) {
    LayoutSettings settings;
    settings.max_width = options.max_width;
    settings.size = options.size;
    settings.line_spacing = options.line_spacing;
    settings.shadow = options.shadow;
    settings.tooltip = options.tooltip;
    settings.align = options.align == "right"    ? TextAlign::Right
                     : options.align == "center" ? TextAlign::Center
                                                 : TextAlign::Left;
    return settings;
}

// ---- LayoutOptions ----

PyObject* layout_options_new(PyTypeObject* type, float size) {
    return guarded([&] {
        LayoutOptions options;
        options.size = size;
        return box(type, std::move(options));
    });
}

// A with_ method: a changed copy of the receiver.
template <class Change>
PyObject* changed_options(PyObject* self, Change&& change) {
    // Held until the function returns, so it covers the copy made from the receiver below.
    Claim held(self, Claim::Shared);
    if (!held) return nullptr;
    return guarded([&] {
        // A full copy, which change then edits in place. The receiver keeps its values, so one
        // LayoutOptions can be the base of several variants and the with_ calls can be chained.
        LayoutOptions next = core_of<LayoutOptions>(self);
        change(next);
        return box(layout_options_type(), std::move(next));
    });
}

PyObject* with_align(PyObject* self, std::string_view align) {
    // The assignment copies the characters into the string, so the options do not depend on the
    // argument's memory after the call.
    return changed_options(self, [&](LayoutOptions& o) { o.align = align; });
}

PyObject* with_shadow(PyObject* self, bool shadow) {
    return changed_options(self, [&](LayoutOptions& o) { o.shadow = shadow; });
}

PyObject* with_max_width(PyObject* self, float width) {
    return changed_options(self, [&](LayoutOptions& o) { o.max_width = width; });
}

PyObject* with_line_spacing(PyObject* self, float spacing) {
    return changed_options(self, [&](LayoutOptions& o) { o.line_spacing = spacing; });
}

PyObject* with_origin(PyObject* self, float x, float y) {
    return changed_options(self, [&](LayoutOptions& o) { o.origin = {x, y}; });
}

PyObject* with_decorations(PyObject* self, bool enabled) {
    return changed_options(self, [&](LayoutOptions& o) { o.marks.decorations = enabled; });
}

PyObject* with_obfuscation(PyObject* self, std::optional<std::uint64_t> seed) {
    // None is stored as well, so it clears a seed given by an earlier call.
    return changed_options(self, [&](LayoutOptions& o) { o.marks.obfuscation_seed = seed; });
}

PyObject* with_tooltip(PyObject* self, bool enabled) {
    return changed_options(self, [&](LayoutOptions& o) { o.tooltip = enabled; });
}

PyObject* with_background(PyObject* self, std::optional<std::uint32_t> color, float padding) {
    // Replaces colour and padding together: a later call that leaves padding out falls back to the
    // declared default of 0 rather than keeping the earlier padding.
    return changed_options(self, [&](LayoutOptions& o) { o.backdrop = {color, padding}; });
}

// ---- RenderResult ----

// data() and to_bytes(): a new bytes object with a copy of the image.
PyObject* image_bytes(PyObject* self) {
    // The claim lasts until the bytes object has its own copy of the pixels.
    Claim held(self, Claim::Shared);
    if (!held) return nullptr;
    const auto& data = core_of<RenderResult>(self).data;
    return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(data.data()), static_cast<Py_ssize_t>(data.size()));
}

// One getter for both sizes: the member pointer is a template argument, so each instance is a
// plain function that fits the PyGetSetDef table. The second parameter is the table's closure,
// which is not used.
template <std::uint32_t RenderResult::*Dimension>
PyObject* image_dimension(PyObject* self, void*) {
    Claim held(self, Claim::Shared);
    if (!held) return nullptr;
    return PyLong_FromUnsignedLong(core_of<RenderResult>(self).*Dimension);
}

// The first pixel; an empty image still gets an address, as buffer consumers want one.
std::uint8_t* pixels_of(const RenderResult& image) {
    // Static, so the address handed out for an empty image stays valid after the call. The
    // const_cast below is there because Py_buffer takes a non-const pointer; both exports mark the
    // memory as read-only.
    static std::uint8_t no_pixels = 0;
    return image.data.empty() ? &no_pixels : const_cast<std::uint8_t*>(image.data.data());
}

// The same read-only height x width x 4 view as the buffer, for consumers that read this protocol; they
// keep a reference to the RenderResult itself, which keeps the address valid.
PyObject* array_interface(PyObject* self, void*) {
    Claim held(self, Claim::Shared);
    if (!held) return nullptr;
    const RenderResult& image = core_of<RenderResult>(self);
    // N hands the new address object over to the tuple, while O takes its own reference to True
    // and None; using O for the address would leak it. True marks the data as read-only, and
    // strides of None mean C-contiguous. An image 100 wide and 20 high gives the shape (20, 100,
    // 4).
    return Py_BuildValue("{s:(kki),s:s,s:(NO),s:O,s:i}", "shape", static_cast<unsigned long>(image.height),
                         static_cast<unsigned long>(image.width), 4, "typestr", "|u1", "data",
                         PyLong_FromVoidPtr(pixels_of(image)), Py_True, "strides", Py_None, "version", 3);
}

PyGetSetDef RENDER_RESULT_GETSET[] = {
    {"width", image_dimension<&RenderResult::width>, nullptr, "", nullptr},
    {"height", image_dimension<&RenderResult::height>, nullptr, "", nullptr},
    {"__array_interface__", array_interface, nullptr, "", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The pixels as a read-only height x width x 4 array of unsigned bytes, without a copy, so that numpy
// and Pillow can view them directly. Shape and strides live with each export. The layout is C-contiguous;
// a writable view or a Fortran-ordered one (unless the shape makes both orders the same) is refused.
int render_result_getbuffer(PyObject* self, Py_buffer* view, int flags) {
    if ((flags & PyBUF_WRITABLE) == PyBUF_WRITABLE) {
        PyErr_SetString(PyExc_BufferError, "RenderResult pixels are read-only");
        return -1;
    }
    const RenderResult& image = core_of<RenderResult>(self);
    // One block for two arrays: the shape in entries 0 to 2 and the strides in 3 to 5. The
    // consumer reads them after this function has returned, so they cannot be locals; the block
    // belongs to the view and is freed when the view is released.
    auto* dims = static_cast<Py_ssize_t*>(PyMem_Malloc(6 * sizeof(Py_ssize_t)));
    if (dims == nullptr) {
        PyErr_NoMemory();
        return -1;
    }
    // For an image 100 wide and 20 high the shape is 20, 100, 4 and the strides are 400, 4, 1: one
    // row is 100 * 4 bytes, one pixel 4 and one channel 1.
    dims[0] = image.height;
    dims[1] = image.width;
    dims[2] = 4;
    // Widened before multiplying, so that the row length is not computed in 32 bits.
    dims[3] = static_cast<Py_ssize_t>(image.width) * 4;
    dims[4] = 4;
    dims[5] = 1;
    view->buf = pixels_of(image);
    view->len = static_cast<Py_ssize_t>(image.data.size());
    view->readonly = 1;
    view->itemsize = 1;
    // A consumer that did not ask for a format gets null, which the buffer protocol reads as
    // unsigned bytes, the same as "B".
    view->format = (flags & PyBUF_FORMAT) ? const_cast<char*>("B") : nullptr;
    // Without PyBUF_ND the consumer sees a flat run of len bytes, with one dimension and no shape.
    view->ndim = (flags & PyBUF_ND) == PyBUF_ND ? 3 : 1;
    view->shape = view->ndim == 3 ? dims : nullptr;
    // PyBUF_STRIDES includes the PyBUF_ND bit, so whenever strides are given the view also has
    // three dimensions and a shape.
    view->strides = (flags & PyBUF_STRIDES) == PyBUF_STRIDES ? dims + 3 : nullptr;
    view->suboffsets = nullptr;
    view->internal = dims;
    // Has to come after the fields above, as PyBuffer_IsContiguous reads them from the view. A 1 x
    // 1 image passes, since only its channel dimension is longer than 1; one that is 1 wide and 2
    // high fails, because its row stride is 4 where Fortran order needs 1.
    if ((flags & PyBUF_F_CONTIGUOUS) == PyBUF_F_CONTIGUOUS && !PyBuffer_IsContiguous(view, 'F')) {
        PyMem_Free(dims);
        // A null obj tells the caller that there is no export. The release function will not run
        // for this view, which is why the block is freed here.
        view->obj = nullptr;
        PyErr_SetString(PyExc_BufferError, "RenderResult pixels are not Fortran contiguous");
        return -1;
    }
    // The view's own reference keeps the RenderResult, and with it the pixels, alive until the
    // consumer releases the view.
    view->obj = Py_NewRef(self);
    return 0;
}

// Frees the shape and stride block only. PyBuffer_Release drops the reference in view->obj itself,
// so a decref here would be one too many.
void render_result_releasebuffer(PyObject*, Py_buffer* view) { PyMem_Free(view->internal); }

// ---- render, render_family ----

PyObject* render_fn(PyObject*, PyObject* fonts, PyObject* text, std::uint32_t width, std::uint32_t height,
                    PyObject* options) {
    // All three claims are taken before any core value is read, and they last until the result is
    // boxed. The interpreter lock is not given up here, unlike in render_many_of.
    Claim fonts_held(fonts, Claim::Shared), text_held(text, Claim::Shared), options_held(options, Claim::Shared);
    if (!fonts_held || !text_held || !options_held) return nullptr;
    return guarded([&] {
        const LayoutOptions& o = core_of<LayoutOptions>(options);
        return box(render_result_type(),
                   render(font_system_of(fonts), core_of<Runekit>(text), width, height, settings_of(o), o.origin, o.marks,
                          o.backdrop));
    });
}

}  // namespace

// Shared by text_size_of, which raises it as it stands, and render_many_of, which puts the index
// of the text in front.
constexpr const char* UNSIZED = "text extent is not finite or does not fit in 2147483647 pixels";

// Takes no claim on fonts, since the caller already holds it, and measures with the same settings,
// origin, marks and backdrop that render_fn passes to render.
PyObject* text_size_of(PyObject* fonts, PyObject* text, PyObject* options) {
    Claim text_held(text, Claim::Shared), options_held(options, Claim::Shared);
    if (!text_held || !options_held) return nullptr;
    return guarded([&] {
        const LayoutOptions& o = core_of<LayoutOptions>(options);
        const std::optional<TextSize> size = text_size(font_system_of(fonts), core_of<Runekit>(text), settings_of(o),
                                                       o.origin, o.marks, o.backdrop);
        if (!size) {
            PyErr_SetString(PyExc_ValueError, UNSIZED);
            // The cast gives each return of the lambda the same type, which its deduced return
            // type requires.
            return static_cast<PyObject*>(nullptr);
        }
        // Built directly: Py_BuildValue parses its format on every call, which shows on a short line.
        PyObject* width = PyLong_FromUnsignedLong(size->width);
        // Each step runs only if the one before it succeeded, so a null pair covers all three
        // failures. Py_XDECREF accepts the null left by a step that failed or was skipped.
        PyObject* height = width ? PyLong_FromUnsignedLong(size->height) : nullptr;
        PyObject* pair = height ? PyTuple_New(2) : nullptr;
        if (!pair) {
            Py_XDECREF(width);
            Py_XDECREF(height);
            return static_cast<PyObject*>(nullptr);
        }
        // PyTuple_SetItem takes over the references to width and height, so they are not dropped
        // afterwards.
        PyTuple_SetItem(pair, 0, width);
        PyTuple_SetItem(pair, 1, height);
        return pair;
    });
}

PyObject* render_many_of(PyObject* fonts, PyObject* texts, PyObject* options,
                         std::optional<std::pair<std::uint32_t, std::uint32_t>> size,
                         std::optional<unsigned long long> threads) {
    Claim options_held(options, Claim::Shared);
    if (!options_held) return nullptr;
    PyTypeObject* text_type = runekit_type();
    PyTypeObject* image_type = render_result_type();
    std::vector<PyObject*> items;
    if (text_type == nullptr || image_type == nullptr || !to_instances(texts, text_type, "texts", items)) return nullptr;
    // Drops the references in items on each return path from here on. It is declared before
    // claims, and locals are destroyed in reverse order, so the claims end while the objects they
    // refer to are still alive. Swapping the two declarations would break that.
    struct References {
        std::vector<PyObject*>& items;
        ~References() {
            for (PyObject* item : items) Py_DECREF(item);
        }
    } references{items};
    std::deque<Claim> claims;  // a deque, as a claim cannot move
    std::vector<const Runekit*> cores;
    cores.reserve(items.size());
    for (PyObject* item : items) {
        // An early return here unwinds the claims taken so far and then the references.
        if (!claims.emplace_back(item, Claim::Shared)) return nullptr;
        cores.push_back(&core_of<Runekit>(item));
    }
    const LayoutOptions& o = core_of<LayoutOptions>(options);
    // Without a given size the job keeps nullopt, and a text that cannot be measured is then
    // reported through done.unsized.
    BatchJob job{cores, settings_of(o), o.origin, o.marks, std::nullopt};
    if (size) job.size = TextSize{size->first, size->second};
    const auto workers = static_cast<unsigned>(threads.value_or(usable_cores()));
    return guarded([&]() -> PyObject* {
        // Declared outside the inner block, so that the images outlive the stretch without the
        // interpreter lock.
        BatchResult done;
        {
            // The block ends before any Python object is made or any exception set, as both need
            // the lock. Until then the claims and references above protect the texts the workers
            // read.
            Unlocked unlocked;
            done = render_batch(font_system_of(fonts), job, workers, &Unlocked::signalled, &unlocked);
        }
        // Checked first. No exception is set here, so one has to be pending already when a stopped
        // batch comes back.
        if (done.stopped) return nullptr;
        if (done.unsized) {
            // One such text fails the whole call and no list is returned. For the third text the
            // message starts with "texts[2]: ".
            PyErr_Format(PyExc_ValueError, "texts[%zu]: %s", *done.unsized, UNSIZED);
            return nullptr;
        }
        PyObject* list = PyList_New(static_cast<Py_ssize_t>(done.images.size()));
        for (std::size_t i = 0; list != nullptr && i < done.images.size(); ++i) {
            PyObject* image = box(image_type, std::move(done.images[i]));
            // Clearing the list frees the images already stored in it and, being null, also ends
            // the loop; null is then returned. In the other branch PyList_SetItem takes over the
            // reference to image.
            if (image == nullptr) Py_CLEAR(list);
            else PyList_SetItem(list, static_cast<Py_ssize_t>(i), image);
        }
        return list;
    });
}

namespace {

PyObject* render_family_fn(PyObject*, PyObject* fonts, std::string_view text, std::uint32_t width,
                           std::uint32_t height, float size, PyObject* family) {
    // Copied out of the Python object, so rendering does not read family again and only fonts is
    // claimed.
    const FontFamily value = core_of<FontFamily>(family);
    Claim fonts_held(fonts, Claim::Shared);
    if (!fonts_held) return nullptr;
    return guarded([&] {
        return box(render_result_type(), render_family(font_system_of(fonts), text, width, height, size, value));
    });
}

using LayoutOptionsClass =
    Class<"LayoutOptions", LayoutOptions, Constructor<layout_options_new, Arg<"size", F32>>,
          Method<"with_align", with_align, Arg<"align", Str>>, Method<"with_shadow", with_shadow, Arg<"shadow", Bool>>,
          Method<"with_max_width", with_max_width, Arg<"width", F32>>,
          Method<"with_line_spacing", with_line_spacing, Arg<"spacing", F32>>,
          Method<"with_origin", with_origin, Arg<"x", FiniteF32>, Arg<"y", FiniteF32>>,
          Method<"with_decorations", with_decorations, Arg<"enabled", Bool>>,
          Method<"with_obfuscation", with_obfuscation, Arg<"seed", OptionalU64>>,
          Method<"with_tooltip", with_tooltip, Arg<"enabled", Bool>>,
          Method<"with_background", with_background, Arg<"color", OptionalArgb>, Option<"padding", Extent, 0u>>>;

using RenderResultClass =
    Class<"RenderResult", RenderResult, NoConstructor, Method<"data", image_bytes>, Method<"to_bytes", image_bytes>>;
// What the Class declaration does not list: the attributes and the two halves of the buffer
// protocol. The release function must stay paired with getbuffer, which allocates for each export.
// The zero entry ends the table.
PyType_Slot RENDER_RESULT_SLOTS[] = {
    {Py_tp_getset, RENDER_RESULT_GETSET},
    {Py_bf_getbuffer, reinterpret_cast<void*>(render_result_getbuffer)},
    {Py_bf_releasebuffer, reinterpret_cast<void*>(render_result_releasebuffer)},
    {0, nullptr},
};

using FontSystemArg = Arg<"font_system", Instance<font_system_type>>;
using Render = Function<"render", render_fn, FontSystemArg, Arg<"text", Instance<runekit_type>>, Arg<"width", U32>,
                        Arg<"height", U32>, Arg<"options", Instance<layout_options_type>>>;
using RenderFamily = Function<"render_family", render_family_fn, FontSystemArg, Arg<"text", Str>, Arg<"width", U32>,
                              Arg<"height", U32>, Arg<"size", F32>, Arg<"family", Instance<font_family_type>>>;

}  // namespace

PyTypeObject* layout_options_type() { return LayoutOptionsClass::type(); }
PyTypeObject* render_result_type() { return RenderResultClass::type(RENDER_RESULT_SLOTS); }
PyMethodDef* render_function() { return function_def<Render>(); }
PyMethodDef* render_family_function() { return function_def<RenderFamily>(); }

}  // namespace runekit::py
