// FontFamily, the enumeration of typefaces, and FontSystem, a handle on one version of the text font.
#include "rendering/rendering.hpp"

#include "lib/component_objects.hpp"
#include "lib/tables.hpp"
#include "lib/text_classes.hpp"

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
PyObject* font_system_make(PyObject*) {
    return guarded([] { return box(font_system_type(), Make()); });
}

// Runs one measurement on the receiver's core font system under a shared claim.
template <class Measure>
PyObject* measured(PyObject* self, Measure&& measure) {
    Claim held(self, Claim::Shared);
    if (!held) return nullptr;
    return guarded([&] { return PyFloat_FromDouble(static_cast<double>(measure(font_system_of(self)))); });
}

PyObject* font_system_measure(PyObject* self, std::string_view text, float size) {
    return measured(self, [&](const FontSystem& fonts) { return fonts.measure_text(text, size); });
}

PyObject* font_system_measure_family(PyObject* self, std::string_view text, float size, PyObject* family) {
    const FontFamily value = family_of(family);
    return measured(self, [&](const FontSystem& fonts) { return fonts.measure_text_family(text, size, value); });
}

PyObject* font_system_ascent_ratio(PyObject* self) {
    return measured(self, [](const FontSystem& fonts) { return fonts.ascent_ratio(FontStyle::Regular); });
}

PyObject* font_system_text_size(PyObject* self, PyObject* text, PyObject* options) {
    Claim held(self, Claim::Shared);
    if (!held) return nullptr;
    return text_size_of(self, text, options);
}

PyObject* font_system_render_many(PyObject* self, PyObject* texts, PyObject* options,
                                  std::optional<std::pair<std::uint32_t, std::uint32_t>> size,
                                  std::optional<unsigned long long> threads) {
    Claim held(self, Claim::Shared);
    if (!held) return nullptr;
    return render_many_of(self, texts, options, size, threads);
}

using FontSystemClass =
    Class<"FontSystem", FontSystemPtr, NoConstructor, StaticMethod<"modern", font_system_make<FontSystem::modern>>,
          StaticMethod<"legacy", font_system_make<FontSystem::legacy>>,
          Method<"measure", font_system_measure, Arg<"text", Str>, Arg<"size", F32>>,
          Method<"measure_family", font_system_measure_family, Arg<"text", Str>, Arg<"size", F32>,
                 Arg<"family", Instance<font_family_type>>>,
          Method<"ascent_ratio", font_system_ascent_ratio>,
          Method<"text_size", font_system_text_size, Arg<"text", Instance<runekit_type>>,
                 Arg<"options", Instance<layout_options_type>>>,
          Method<"render_many", font_system_render_many, Arg<"texts", AnyObject>,
                 Arg<"options", Instance<layout_options_type>>, Option<"size", OptionalImageSize, nullptr>,
                 Option<"threads", OptionalIndex<1, 1024>, nullptr>>>;

using FontFamilyClass = Class<"FontFamily", FontFamily, NoConstructor>;
PyType_Slot FONT_FAMILY_SLOTS[] = {
    {Py_tp_repr, reinterpret_cast<void*>(family_repr)},
    {Py_nb_int, reinterpret_cast<void*>(family_int)},
    {Py_tp_richcompare, reinterpret_cast<void*>(family_richcompare)},
    {Py_tp_hash, reinterpret_cast<void*>(PyObject_HashNotImplemented)},
    {0, nullptr},
};

// The three members go straight into the type's dictionary: the type is immutable from the start, so
// Python code can neither add, replace nor delete them, and these are the only instances there will be.
// The generic setter writes the dictionary without the check of type.__setattr__ for immutable types.
int add_family_members(PyTypeObject* type) {
    int value = 0;
    for (const char* name : FAMILY_NAMES) {
        PyObject* member = box(type, static_cast<FontFamily>(value++));
        PyObject* key = member ? PyUnicode_FromString(name) : nullptr;
        const int status = key ? PyObject_GenericSetAttr(reinterpret_cast<PyObject*>(type), key, member) : -1;
        Py_XDECREF(key);
        Py_XDECREF(member);
        if (status < 0) return -1;
    }
    PyType_Modified(type);
    return 0;
}

}  // namespace

PyTypeObject* font_family_type() { return FontFamilyClass::type(FONT_FAMILY_SLOTS, add_family_members); }
PyTypeObject* font_system_type() { return FontSystemClass::type(); }

}  // namespace runekit::py
