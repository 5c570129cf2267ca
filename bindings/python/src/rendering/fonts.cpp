// FontFamily, the enumeration of typefaces, and FontSystem, a handle on one version of the text font.
#include "rendering/rendering.hpp"

namespace runekit::py {
namespace {

using FontSystemPtr = std::unique_ptr<FontSystem>;

// ---- FontFamily ----

// Indexed by the family's value; the order is also the order of the class attributes.
constexpr const char* FAMILY_NAMES[] = {"Minecraft", "Enchanting", "Illager"};

FontFamily family_of(PyObject* obj) { return core_of<FontFamily>(obj); }

PyObject* family_repr(PyObject* self) {
    return PyUnicode_FromFormat("FontFamily.%s", FAMILY_NAMES[static_cast<int>(family_of(self))]);
}

PyObject* family_int(PyObject* self) { return PyLong_FromLong(static_cast<long>(family_of(self))); }

PyObject* family_richcompare(PyObject* self, PyObject* other, int op) {
    PyTypeObject* type = font_family_type();
    if (type == nullptr) {
        PyErr_Clear();
        Py_RETURN_NOTIMPLEMENTED;
    }
    if (!PyObject_TypeCheck(self, type) || op < Py_LT || op > Py_GE) Py_RETURN_NOTIMPLEMENTED;
    long long value;
    if (PyObject_TypeCheck(other, type)) {
        value = static_cast<long long>(family_of(other));
    } else {
        value = PyLong_AsLongLong(other);
        // Floats, strings and integers beyond 64 bits are left to the interpreter's own rules.
        if (value == -1 && PyErr_Occurred()) {
            PyErr_Clear();
            Py_RETURN_NOTIMPLEMENTED;
        }
    }
    const bool equal = value == static_cast<long long>(family_of(self));
    if (op == Py_EQ) return PyBool_FromLong(equal);
    if (op == Py_NE) return PyBool_FromLong(!equal);
    Py_RETURN_NOTIMPLEMENTED;
}

// ---- FontSystem ----

template <FontSystemPtr (*Make)()>
PyObject* font_system_make(PyObject*, PyObject*) {
    return guarded([] { return box(font_system_type(), Make()); });
}

// Runs one measurement on the receiver's core font system under a shared claim.
template <class Measure>
PyObject* measured(PyObject* self, Measure&& measure) {
    Claim held(self, Claim::Shared);
    if (!held) return nullptr;
    return guarded([&] { return PyFloat_FromDouble(static_cast<double>(measure(font_system_of(self)))); });
}

PyObject* font_system_measure(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    PyObject* arg[2];
    std::string_view text;
    float size;
    if (!bind_args({"FontSystem.measure()", {"text", "size"}}, args, nargs, kwnames, arg) ||
        !to_str(arg[0], "text", text) || !to_f32(arg[1], "size", size)) {
        return nullptr;
    }
    return measured(self, [&](const FontSystem& fonts) { return fonts.measure_text(text, size); });
}

PyObject* font_system_measure_family(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    PyObject* arg[3];
    std::string_view text;
    float size;
    if (!bind_args({"FontSystem.measure_family()", {"text", "size", "family"}}, args, nargs, kwnames, arg) ||
        !to_str(arg[0], "text", text) || !to_f32(arg[1], "size", size) ||
        !check_instance(arg[2], font_family_type(), "family")) {
        return nullptr;
    }
    const FontFamily family = family_of(arg[2]);
    return measured(self, [&](const FontSystem& fonts) { return fonts.measure_text_family(text, size, family); });
}

PyObject* font_system_ascent_ratio(PyObject* self, PyObject*) {
    return measured(self, [](const FontSystem& fonts) { return fonts.ascent_ratio(FontStyle::Regular); });
}

PyMethodDef FONT_SYSTEM_METHODS[] = {
    {"modern", font_system_make<FontSystem::modern>, METH_NOARGS | METH_STATIC, "modern()\n--\n\n"},
    {"legacy", font_system_make<FontSystem::legacy>, METH_NOARGS | METH_STATIC, "legacy()\n--\n\n"},
    {"measure", fast_kw(font_system_measure), METH_FASTCALL | METH_KEYWORDS, "measure($self, text, size)\n--\n\n"},
    {"measure_family", fast_kw(font_system_measure_family), METH_FASTCALL | METH_KEYWORDS,
     "measure_family($self, text, size, family)\n--\n\n"},
    {"ascent_ratio", font_system_ascent_ratio, METH_NOARGS, "ascent_ratio($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

// The class attributes are set after the type exists, so the type stays mutable; its three instances are
// the only ones there will ever be.
PyTypeObject* make_font_family_type() {
    static PyType_Slot slots[] = {
        {Py_tp_new, reinterpret_cast<void*>(no_constructor)},
        {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_boxed<FontFamily>)},
        {Py_tp_repr, reinterpret_cast<void*>(family_repr)},
        {Py_nb_int, reinterpret_cast<void*>(family_int)},
        {Py_tp_richcompare, reinterpret_cast<void*>(family_richcompare)},
        {Py_tp_hash, reinterpret_cast<void*>(PyObject_HashNotImplemented)},
        {0, nullptr},
    };
    PyTypeObject* type = make_type("builtins.FontFamily", sizeof(Boxed<FontFamily>), slots, false);
    if (type == nullptr) return nullptr;
    int value = 0;
    for (const char* name : FAMILY_NAMES) {
        PyObject* member = box(type, static_cast<FontFamily>(value++));
        const int status = member ? PyObject_SetAttrString(reinterpret_cast<PyObject*>(type), name, member) : -1;
        Py_XDECREF(member);
        if (status < 0) {
            Py_DECREF(type);
            return nullptr;
        }
    }
    return type;
}

}  // namespace

PyTypeObject* font_family_type() {
    static PyTypeObject* type = nullptr;
    if (type == nullptr) type = make_font_family_type();
    return type;
}

PyTypeObject* font_system_type() {
    static PyTypeObject* type = nullptr;
    static PyType_Slot slots[] = {
        {Py_tp_new, reinterpret_cast<void*>(no_constructor)},
        {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_boxed<FontSystemPtr>)},
        {Py_tp_methods, FONT_SYSTEM_METHODS},
        {0, nullptr},
    };
    return boxed_type<FontSystemPtr>(type, "builtins.FontSystem", slots);
}

}  // namespace runekit::py
