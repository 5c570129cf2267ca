// The import entry point, the registration of every name and the module-level functions.
#include <atomic>
#include <memory>
#include <optional>

#include "core/interrupt.hpp"
#include "lib/tables.hpp"
#include "lib/text_classes.hpp"
#include "rendering/rendering.hpp"
#include "text/text.hpp"

namespace runekit::py {
namespace {

// Works in two passes: the count sizes the new str, then the second pass writes straight into it,
// so both must agree on which units are kept. An empty count means the str cannot be encoded and
// raises.
template <class Unit>
PyObject* strip_units(PyObject* str, std::basic_string_view<Unit> units) {
    const std::optional<std::size_t> kept = count_visible_chars_units(units);
    if (!kept) return raise_unencodable(str);
    return new_str_of_units<Unit>(*kept, [&](Unit* out) { return strip_codes_units(units, out); });
}

// The longest Latin-1 text stripped without a heap buffer: 1024 characters still use the stack,
// 1025 do not.
constexpr std::size_t STRIPPED_ON_STACK = 1024;

// Dispatches on how the str is stored, so each form is stripped by a routine for its own unit
// width.
PyObject* strip_codes_fn(PyObject*, const StrUnits& text) {
    return guarded([&]() -> PyObject* {
        switch (text.form()) {
            case StrUnits::Form::Ascii: return new_str_latin1(text.bytes());  // no section sign in it
            case StrUnits::Form::Utf8: return new_str(strip_codes(text.bytes()));
            case StrUnits::Form::Latin1: {
                // A chat line is stripped on the stack, with no allocation beside the result's.
                char line[STRIPPED_ON_STACK + STRIP_SLACK];
                std::unique_ptr<char[]> long_text;
                char* room = line;
                if (text.length() > STRIPPED_ON_STACK) {
                    // Both buffers carry STRIP_SLACK bytes beyond the text's length. long_text
                    // frees this one on every way out, and a failed allocation reaches guarded()
                    // as bad_alloc and becomes MemoryError.
                    long_text.reset(new char[text.length() + STRIP_SLACK]);
                    room = long_text.get();
                }
                const char* end = strip_codes_latin1(text.bytes(), room);
                if (interrupt::stopped()) return nullptr;  // the call's guard raises the handler's exception
                return new_str_latin1({room, static_cast<std::size_t>(end - room)});
            }
            case StrUnits::Form::Ucs2: return strip_units(text.str, text.ucs2());
            default: return strip_units(text.str, text.ucs4());
        }
    });
}

PyObject* count_visible_chars_fn(PyObject*, const StrUnits& text) {
    // ASCII holds no section sign.
    if (text.form() == StrUnits::Form::Ascii) return PyLong_FromSize_t(text.length());
    return guarded([&]() -> PyObject* {
        std::optional<std::size_t> n;
        switch (text.form()) {
            case StrUnits::Form::Utf8: n = count_visible_chars(text.bytes()); break;
            case StrUnits::Form::Latin1: n = count_visible_chars_latin1(text.bytes()); break;
            case StrUnits::Form::Ucs2: n = count_visible_chars_units(text.ucs2()); break;
            // Only UCS-4 gets here, since ASCII has returned above.
            default: n = count_visible_chars_units(text.ucs4()); break;
        }
        return n ? PyLong_FromSize_t(*n) : raise_unencodable(text.str);
    });
}

PyObject* named_colors_fn(PyObject*) {
    PyObject* list = PyList_New(0);
    if (list == nullptr) return nullptr;
    for (const NamedColorRow& row : NAMED_COLOR_TABLE) {
        const char code = static_cast<char>(row.code);
        // Each row becomes (name, code, (r, g, b)). Every "s#" reads a pointer and a Py_ssize_t
        // length, so the lengths must have exactly that type, and the single code character needs
        // no terminator.
        PyObject* entry = Py_BuildValue("(s#s#(iii))", row.name.data(), static_cast<Py_ssize_t>(row.name.size()),
                                        &code, Py_ssize_t{1}, row.r, row.g, row.b);
        // Entry is null if building it failed and still owned if the append failed; Py_XDECREF
        // covers both.
        if (entry == nullptr || PyList_Append(list, entry) < 0) {
            Py_XDECREF(entry);
            Py_DECREF(list);
            return nullptr;
        }
        // PyList_Append took its own reference, so this one has to go.
        Py_DECREF(entry);
    }
    return list;
}

using StripCodes = Function<"strip_codes", strip_codes_fn, Arg<"text", StrInPlace>>;
using CountVisibleChars = Function<"count_visible_chars", count_visible_chars_fn, Arg<"text", StrInPlace>>;
using NamedColors = Function<"named_colors", named_colors_fn>;

// Stops at the first failure, leaving its exception set. The order here is also the order of the
// names in __all__.
int register_all(PyObject* module) {
    if (add_type(module, "Runekit", runekit_type()) < 0 || add_type(module, "SpanBuilder", span_builder_type()) < 0 ||
        add_type(module, "Span", span_type()) < 0 || add_type(module, "Color", color_type()) < 0 ||
        add_type(module, "Style", style_type()) < 0 || add_function(module, function_def<StripCodes>()) < 0 ||
        add_function(module, function_def<CountVisibleChars>()) < 0 ||
        add_function(module, function_def<NamedColors>()) < 0) {
        return -1;
    }
    return register_rendering(module);
}

// No method table and no per-module state: functions are added by register_all().
PyModuleDef MODULE_DEF = {PyModuleDef_HEAD_INIT, "runekit", "", 0, nullptr, nullptr, nullptr, nullptr, nullptr};

// Holds its own reference for the rest of the process, set only once registration has fully
// succeeded.
PyObject* cached_module = nullptr;
// -1 means no interpreter has imported the module yet.
std::atomic<std::int64_t> first_interpreter{-1};

}  // namespace
}  // namespace runekit::py

extern "C" __attribute__((visibility("default"))) PyObject* PyInit_runekit() {
    using namespace runekit::py;
    const std::int64_t id = PyInterpreterState_GetID(PyInterpreterState_Get());
    if (id == -1) return nullptr;
    std::int64_t expected = -1;
    // The first import swaps -1 for its id. On a later one the exchange fails and loads the stored
    // id into expected: with 0 stored, interpreter 0 passes and interpreter 1 gets ImportError.
    if (!first_interpreter.compare_exchange_strong(expected, id) && expected != id) {
        PyErr_SetString(PyExc_ImportError,
                        "runekit does not support subinterpreters: it can only be imported once per process, "
                        "in the interpreter that imported it first");
        return nullptr;
    }
    // A repeated import in the same interpreter gets the same module object with a new reference,
    // so the types are not registered twice.
    if (cached_module != nullptr) {
        Py_INCREF(cached_module);
        return cached_module;
    }
    PyObject* module = PyModule_Create(&MODULE_DEF);
    if (module == nullptr) return nullptr;
    if (register_all(module) < 0) {
        // The cache is still null here, so a later import in this interpreter starts registration
        // again.
        Py_DECREF(module);
        return nullptr;
    }
    // One reference is for the cache, the other goes to the importer.
    Py_INCREF(module);
    cached_module = module;
    return module;
}
