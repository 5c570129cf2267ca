// The conventions every function and method of the module follows: argument binding and its messages,
// argument conversions, instance claims, heap types, registration and the internal-failure exception.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/interrupt.hpp"
#include "lib/strings.hpp"

namespace runekit::py {

// METH_FASTCALL | METH_KEYWORDS entry points, cast for a PyMethodDef.
using FastKw = PyObject* (*)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);
inline PyCFunction fast_kw(FastKw f) { return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f)); }

// A callable's parameters: its display name ("strip_codes()", "Runekit.concat()") and parameter names,
// the first `positional` of them required and by position or keyword, the rest keyword-only options.
struct Signature {
    const char* display;
    const char* const* names;
    Py_ssize_t count;
    Py_ssize_t positional;
};

// Binds keyword arguments, or positional ones that are not the required ones alone, for bind_args.
bool bind_keywords(const Signature& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, PyObject** out);
// Binds positional and keyword arguments to the parameters; out receives borrowed references in
// parameter order, nullptr for an option not given. Raises TypeError with the module's messages and
// returns false. Inline for the call with only the required arguments, most calls.
inline bool bind_args(const Signature& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                      PyObject** out) {
    if (kwnames != nullptr || nargs != sig.positional) return bind_keywords(sig, args, nargs, kwnames, out);
    for (Py_ssize_t i = 0; i < sig.count; ++i) out[i] = i < nargs ? args[i] : nullptr;
    return true;
}
// The same for tuple/dict calls (constructors).
bool bind_args(const Signature& sig, PyObject* args, PyObject* kwargs, PyObject** out);

// The bytes of an object with the buffer protocol, held for one call.
class BufferArg {
public:
    BufferArg() = default;
    BufferArg(const BufferArg&) = delete;
    BufferArg& operator=(const BufferArg&) = delete;
    ~BufferArg() {
        if (view_.obj != nullptr) PyBuffer_Release(&view_);
    }
    std::string_view bytes() const { return {static_cast<const char*>(view_.buf), static_cast<std::size_t>(view_.len)}; }

private:
    friend bool to_buffer(PyObject* obj, const char* name, BufferArg& out);
    Py_buffer view_{};
};

// Conversions: each returns false with an exception set; a TypeError carries the "argument 'NAME': " prefix.
// Any contiguous buffer (bytes, bytearray, memoryview, array); another object raises TypeError.
bool to_buffer(PyObject* obj, const char* name, BufferArg& out);
bool to_str(PyObject* obj, const char* name, StrArg& out);
bool to_str_units(PyObject* obj, const char* name, StrUnits& out);
bool to_f32(PyObject* obj, const char* name, float& out);
// The same, refusing a value that is not finite as a float with ValueError
// "argument 'NAME': expected a finite number".
bool to_finite_f32(PyObject* obj, const char* name, float& out);
bool to_u32(PyObject* obj, const char* name, std::uint32_t& out);
bool to_bool(PyObject* obj, const char* name, bool& out);
// An integer-like (__index__) other than a bool, from low to high; out of range raises ValueError
// "argument 'NAME': expected an int from LOW to HIGH".
bool to_index(PyObject* obj, const char* name, unsigned long long low, unsigned long long high,
              unsigned long long& out);
// None, or such an int from 0 to 2**64 - 1.
bool to_optional_u64(PyObject* obj, const char* name, std::optional<std::uint64_t>& out);
// None, or a (width, height) tuple or list of two such ints from 0 to 2**32 - 1; another length raises
// ValueError "argument 'NAME': expected (width, height)".
bool to_optional_image_size(PyObject* obj, const char* name, std::optional<std::pair<std::uint32_t, std::uint32_t>>& out);
// Every item of an iterable, each an instance of `type`, as new references appended to an empty `out`;
// on failure `out` is left empty. Items are checked as check_instance does.
bool to_instances(PyObject* iterable, PyTypeObject* type, const char* name, std::vector<PyObject*>& out);
// None, or an int from 0 to 0xFFFFFFFF read as a colour 0xAARRGGBB; another int raises ValueError
// "argument 'NAME': expected None or an int from 0 to 0xFFFFFFFF".
bool to_optional_argb(PyObject* obj, const char* name, std::optional<std::uint32_t>& out);
// A real number of at least zero (-0.0 read as 0.0); a negative, NaN or infinite one raises ValueError
// "argument 'NAME': expected a finite number of at least 0".
bool to_extent(PyObject* obj, const char* name, float& out);
// A str of exactly one character; any other length raises ValueError "argument 'NAME': expected one character".
bool to_char(PyObject* obj, const char* name, char32_t& out);
// The index of the str among words (count of them); any other str raises ValueError
// "argument 'NAME': expected 'a', 'b' or 'c'".
bool to_choice(PyObject* obj, const char* name, const char* const* words, std::size_t count, std::size_t& out);
// Raises the argument error for a value that is not a TARGET; returns false.
bool refuse_argument(PyObject* obj, const char* target, const char* name);
// Instances of one of the module's classes (which cannot be subclassed).
bool check_instance(PyObject* obj, PyTypeObject* type, const char* name);
// The name of a value's type as the interpreter's own messages give it: a class's name, a built-in
// type's name with its module unless that is builtins. Never sets an exception.
std::string type_name(PyObject* v);

// Every Python instance of the module: the object header with the claim counter, then one core value.
struct BoxHeader {
    PyObject_HEAD
    Py_ssize_t claims;  // > 0 shared claims, -1 an exclusive claim
};

template <class Core>
struct Boxed {
    BoxHeader head;
    Core value;
};

template <class Core>
Core& core_of(PyObject* obj) { return reinterpret_cast<Boxed<Core>*>(obj)->value; }

// Instances are not garbage-collected containers, so plain object memory serves them.
template <class Core>
PyObject* box(PyTypeObject* type, Core&& value) {
    auto* obj = static_cast<Boxed<Core>*>(PyObject_Malloc(sizeof(Boxed<Core>)));
    if (obj == nullptr) return PyErr_NoMemory();
    PyObject_Init(reinterpret_cast<PyObject*>(obj), type);
    obj->head.claims = 0;
    new (&obj->value) Core(std::forward<Core>(value));
    return reinterpret_cast<PyObject*>(obj);
}

template <class Core>
void dealloc_boxed(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    reinterpret_cast<Boxed<Core>*>(self)->value.~Core();
    PyObject_Free(self);
    Py_DECREF(reinterpret_cast<PyObject*>(type));
}

// A claim held for one call: shared for methods that only read, exclusive for methods that change.
class Claim {
public:
    enum Kind { Shared, Exclusive };
    // Raises RuntimeError and tests false when the claim conflicts with one already held.
    Claim(PyObject* obj, Kind kind);
    ~Claim();
    Claim(const Claim&) = delete;
    Claim& operator=(const Claim&) = delete;
    explicit operator bool() const { return counter_ != nullptr; }

private:
    Py_ssize_t* counter_ = nullptr;
    Kind kind_;
};

// Heap type from a PyType_Spec, with the flags every class of the module shares. Immutable, not
// subclassable, no dict, no weak references; "builtins." in the qualified name gives __module__ 'builtins'.
PyTypeObject* make_type(const char* qualified_name, int basicsize, PyType_Slot* slots);
// tp_new of the classes without a constructor.
PyObject* no_constructor(PyTypeObject* type, PyObject* args, PyObject* kwargs);

// The exception type for internal failures; derives directly from BaseException.
PyObject* internal_failure_type();

// For one call, lets the core's long loops ask whether a signal handler has raised (Ctrl-C gives
// KeyboardInterrupt). The handler's exception is held aside while the core unwinds, then set again.
class SignalWatch {
public:
    SignalWatch();
    ~SignalWatch();
    SignalWatch(const SignalWatch&) = delete;
    SignalWatch& operator=(const SignalWatch&) = delete;
    // The call's result, or nullptr with the handler's exception when the core stopped early; a partial
    // result and any exception raised while unwinding are dropped.
    PyObject* finish(PyObject* result);

private:
    static bool check(void* self);
    interrupt::Scope scope_;
    PyObject* type_ = nullptr;
    PyObject* value_ = nullptr;
    PyObject* traceback_ = nullptr;
};

// The interpreter lock released for the object's life, for core work that touches no Python object.
// signalled(), given to a core wait as its checker, takes the lock back for a moment to ask the call's
// SignalWatch, so that Ctrl-C still stops the call.
class Unlocked {
public:
    Unlocked() : state_(PyEval_SaveThread()) {}
    ~Unlocked() { PyEval_RestoreThread(state_); }
    Unlocked(const Unlocked&) = delete;
    Unlocked& operator=(const Unlocked&) = delete;
    static bool signalled(void* self);

private:
    PyThreadState* state_;
};

// Runs a core call, turning FatalError into the internal-failure exception and bad_alloc into MemoryError,
// and stopping it when a signal handler raises.
template <class F>
PyObject* guarded(F&& f) {
    SignalWatch watch;
    PyObject* result;
    try {
        result = f();
    } catch (const std::bad_alloc&) {
        result = PyErr_NoMemory();
    } catch (const std::exception& e) {
        PyErr_SetString(internal_failure_type(), e.what());
        result = nullptr;
    }
    return watch.finish(result);
}

// Registration: appends the name to the module's __all__, then sets the attribute. Returns -1 on failure.
int add_type(PyObject* module, const char* name, PyTypeObject* type);
int add_function(PyObject* module, PyMethodDef* def);

}  // namespace runekit::py
