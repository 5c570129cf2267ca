/*
 * Turns the arguments of Python calls into C++ values and holds the shared plumbing of the
 * extension: object claims, type creation, signal handling and module registration. A call's
 * arguments are first laid out by bind into one slot per parameter, and the to_ converters then
 * read the slots. A converter returns false with a Python exception set, and a TypeError is
 * normally reworded to name the argument. Claims count the users of an object in its header, so
 * exclusive and shared use cannot overlap. SignalWatch takes a signal handler's exception out of
 * the interpreter while C++ work winds down, and finish puts it back.
 */
#include "lib/conventions.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace runekit::py {

namespace {

// One keyword argument as passed. Both references are borrowed from the caller's tuple, dict or
// argument array, which must outlive the binding.
struct Keyword {
    PyObject* name;
    PyObject* value;
};

// Joins names the way Python's own messages do: 'a' alone, 'a' and 'b' for two, 'a', 'b', and 'c'
// for three, with the comma before "and" only from three up.
std::string quoted_list(const std::vector<const char*>& names) {
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += names.size() == 2 ? " and " : (i + 1 == names.size() ? ", and " : ", ");
        out += '\'';
        out += names[i];
        out += '\'';
    }
    return out;
}

// Fills out, which needs room for sig.count entries, with borrowed references in the order of
// sig.names. The first sig.positional parameters are required and may come by position or keyword;
// the rest come by keyword only, and stay nullptr when not given so that the caller can apply a
// default.
bool bind(const Signature& sig, PyObject* const* args, Py_ssize_t nargs, const std::vector<Keyword>& keywords,
          PyObject** out) {
    if (nargs > sig.positional) {
        PyErr_Format(PyExc_TypeError, "%s takes %zd positional arguments but %zd %s given", sig.display,
                     sig.positional, nargs, nargs == 1 ? "was" : "were");
        return false;
    }
    // Every slot is set before the keywords are read, because the duplicate test below takes a
    // slot that is not nullptr as already given.
    for (Py_ssize_t i = 0; i < sig.count; ++i) out[i] = i < nargs ? args[i] : nullptr;
    for (const Keyword& kw : keywords) {
        Py_ssize_t index = 0;
        while (index < sig.count && PyUnicode_CompareWithASCIIString(kw.name, sig.names[index]) != 0) ++index;
        // The search stops at sig.count when no name matches, so this index must be refused before
        // it is used on out.
        if (index == sig.count) {
            PyErr_Format(PyExc_TypeError, "%s got an unexpected keyword argument '%U'", sig.display, kw.name);
            return false;
        }
        // Catches a parameter given both by position and by keyword, as in f(1, a=2) where a is
        // the first name.
        if (out[index] != nullptr) {
            PyErr_Format(PyExc_TypeError, "%s got multiple values for argument '%U'", sig.display, kw.name);
            return false;
        }
        out[index] = kw.value;
    }
    // All missing names are gathered before raising, so one message lists them together.
    std::vector<const char*> missing;
    for (Py_ssize_t i = 0; i < sig.positional; ++i) {
        if (out[i] == nullptr) missing.push_back(sig.names[i]);
    }
    if (!missing.empty()) {
        PyErr_Format(PyExc_TypeError, "%s missing %zu required positional %s: %s", sig.display, missing.size(),
                     missing.size() == 1 ? "argument" : "arguments", quoted_list(missing).c_str());
        return false;
    }
    return true;
}

// The returned text lies inside holder, so the caller must keep holder until the name has been
// used and then release it, also when nullptr is returned.
const char* type_name_of(PyObject* obj, PyObject*& holder) {
    holder = PyType_GetQualName(Py_TYPE(obj));
    if (holder == nullptr) return nullptr;
    return PyUnicode_AsUTF8AndSize(holder, nullptr);
}

// "'X' object cannot be converted to 'TARGET'", the message of every refused argument type.
void conversion_error(PyObject* obj, const char* target) {
    PyObject* holder = nullptr;
    if (const char* name = type_name_of(obj, holder)) {
        PyErr_Format(PyExc_TypeError, "'%s' object cannot be converted to '%s'", name, target);
    }
    Py_XDECREF(holder);
}

// A TypeError raised for an argument is replaced by one naming the argument, keeping the original's cause.
bool prefix_argument_error(const char* name) {
    // Only a TypeError is reworded. Any other exception, such as an OverflowError, stays set as it
    // was, and the result is false either way, so converters can return this call directly as
    // their failure.
    if (!PyErr_ExceptionMatches(PyExc_TypeError)) return false;
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    // A fetched exception may still be a bare type and message; normalizing makes value a real
    // instance, which the str and cause calls below need.
    PyErr_NormalizeException(&type, &value, &traceback);
    PyObject* message = value ? PyObject_Str(value) : nullptr;
    PyObject* replacement = message ? PyUnicode_FromFormat("argument '%s': %U", name, message) : nullptr;
    PyObject* exception = replacement ? PyObject_CallFunctionObjArgs(PyExc_TypeError, replacement, nullptr) : nullptr;
    if (exception != nullptr) {
        // PyException_SetCause takes over the reference that PyException_GetCause returns, so
        // nothing is released here. A nullptr clears the cause.
        PyException_SetCause(exception, value ? PyException_GetCause(value) : nullptr);
        PyErr_SetObject(PyExc_TypeError, exception);
    }
    Py_XDECREF(exception);
    Py_XDECREF(replacement);
    Py_XDECREF(message);
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(traceback);
    return false;
}

// Recognises NumPy's boolean scalar by type name and module, so NumPy need not be imported. Failed
// lookups are cleared and count as no, leaving no exception behind.
bool is_numpy_bool(PyObject* obj) {
    PyTypeObject* type = Py_TYPE(obj);
    PyObject* name = PyType_GetName(type);
    if (name == nullptr) return (PyErr_Clear(), false);
    // NumPy releases differ in which of the two names they use. The second is also the name of
    // Python's own bool, which the module test below rules out.
    bool named = PyUnicode_CompareWithASCIIString(name, "bool_") == 0 || PyUnicode_CompareWithASCIIString(name, "bool") == 0;
    Py_DECREF(name);
    if (!named) return false;
    PyObject* module = PyObject_GetAttrString(reinterpret_cast<PyObject*>(type), "__module__");
    if (module == nullptr) return (PyErr_Clear(), false);
    bool numpy = PyUnicode_Check(module) && PyUnicode_CompareWithASCIIString(module, "numpy") == 0;
    Py_DECREF(module);
    return numpy;
}

}  // namespace

// For the vectorcall layout: kwnames holds only the names, and their values follow the positional
// ones in args. With nargs 2, the first keyword's value is args[2].
bool bind_keywords(const Signature& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, PyObject** out) {
    std::vector<Keyword> keywords;
    if (kwnames != nullptr) {
        const Py_ssize_t n = PyTuple_Size(kwnames);
        keywords.reserve(static_cast<std::size_t>(n));
        for (Py_ssize_t i = 0; i < n; ++i) keywords.push_back({PyTuple_GetItem(kwnames, i), args[nargs + i]});
    }
    return bind(sig, args, nargs, keywords, out);
}

// For the tuple and dict layout of constructors. Either may be nullptr, which counts as empty.
bool bind_args(const Signature& sig, PyObject* args, PyObject* kwargs, PyObject** out) {
    const Py_ssize_t nargs = args ? PyTuple_Size(args) : 0;
    std::vector<PyObject*> positional(static_cast<std::size_t>(nargs));
    for (Py_ssize_t i = 0; i < nargs; ++i) positional[static_cast<std::size_t>(i)] = PyTuple_GetItem(args, i);
    std::vector<Keyword> keywords;
    if (kwargs != nullptr) {
        Py_ssize_t pos = 0;
        PyObject *key, *value;
        while (PyDict_Next(kwargs, &pos, &key, &value)) keywords.push_back({key, value});
    }
    return bind(sig, positional.data(), nargs, keywords, out);
}

bool refuse_argument(PyObject* obj, const char* target, const char* name) {
    conversion_error(obj, target);
    return prefix_argument_error(name);
}

// A str that read_str cannot read fails with that function's exception, which is prefixed only if
// it is a TypeError.
bool to_str(PyObject* obj, const char* name, StrArg& out) {
    if (!PyUnicode_Check(obj)) {
        conversion_error(obj, "PyString");
        return prefix_argument_error(name);
    }
    return read_str(obj, out) || prefix_argument_error(name);
}

bool to_str_units(PyObject* obj, const char* name, StrUnits& out) {
    if (!PyUnicode_Check(obj)) {
        conversion_error(obj, "PyString");
        return prefix_argument_error(name);
    }
    return read_units(obj, out);
}

bool to_buffer(PyObject* obj, const char* name, BufferArg& out) {
    // PyBUF_SIMPLE asks for one contiguous run of plain bytes. On success the view is stored in
    // out and remains acquired after the return.
    if (PyObject_CheckBuffer(obj) && PyObject_GetBuffer(obj, &out.view_, PyBUF_SIMPLE) == 0) return true;
    // A buffer that is not contiguous is refused like an object without one.
    PyErr_Clear();
    return refuse_argument(obj, "PyBuffer", name);
}

bool to_f32(PyObject* obj, const char* name, float& out) {
    // Exact floats and ints are read without the float object PyFloat_AsDouble makes of an int.
    double value = PyFloat_CheckExact(obj) ? PyFloat_AsDouble(obj) : PyLong_CheckExact(obj) ? PyLong_AsDouble(obj) : PyFloat_AsDouble(obj);
    // -1.0 is both the error marker and an ordinary value, so only a pending exception tells them
    // apart.
    if (value == -1.0 && PyErr_Occurred()) return prefix_argument_error(name);
    out = static_cast<float>(value);
    return true;
}

// The test follows the narrowing to float, so a finite Python float too large for one, such as
// 1e39, is refused along with infinities and NaN.
bool to_finite_f32(PyObject* obj, const char* name, float& out) {
    if (!to_f32(obj, name, out)) return false;
    if (std::isfinite(out)) return true;
    PyErr_Format(PyExc_ValueError, "argument '%s': expected a finite number", name);
    return false;
}

bool to_u32(PyObject* obj, const char* name, std::uint32_t& out) {
    long value = PyLong_AsLong(obj);
    if (value == -1 && PyErr_Occurred()) return prefix_argument_error(name);
    if (value < 0 || static_cast<unsigned long>(value) > 0xFFFFFFFFul) {
        PyErr_SetString(PyExc_OverflowError, "out of range integral type conversion attempted");
        return false;
    }
    out = static_cast<std::uint32_t>(value);
    return true;
}

// Accepts ints and objects with __index__ whose value lies from low to high, both included. A
// wrong type gives a TypeError, a value out of range a ValueError that states the bounds.
bool to_index(PyObject* obj, const char* name, unsigned long long low, unsigned long long high,
              unsigned long long& out) {
    // A bool is a flag, never a number, even where the language would take it as one.
    if (PyBool_Check(obj) || !PyIndex_Check(obj) || is_numpy_bool(obj)) {
        conversion_error(obj, "PyInt");
        return prefix_argument_error(name);
    }
    PyObject* index = PyNumber_Index(obj);
    if (index == nullptr) return prefix_argument_error(name);
    const unsigned long long value = PyLong_AsUnsignedLongLong(index);
    Py_DECREF(index);
    // The marker equals the largest 64-bit value. That number itself comes without an exception,
    // so it goes on to the range test and passes when high allows it.
    if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
        if (!PyErr_ExceptionMatches(PyExc_OverflowError)) return false;
        // Negative ints and those above 64 bits arrive here as an OverflowError. It is dropped so
        // that they get the same range message as any other value outside the bounds.
        PyErr_Clear();
    } else if (value >= low && value <= high) {
        out = value;
        return true;
    }
    PyErr_Format(PyExc_ValueError, "argument '%s': expected an int from %llu to %llu", name, low, high);
    return false;
}

bool to_optional_u64(PyObject* obj, const char* name, std::optional<std::uint64_t>& out) {
    if (obj == Py_None) {
        out.reset();
        return true;
    }
    unsigned long long value = 0;
    if (!to_index(obj, name, 0, std::numeric_limits<std::uint64_t>::max(), value)) return false;
    out = value;
    return true;
}

// None empties out. Otherwise only a tuple or list of exactly two ints is taken: another type is a
// TypeError, another length a ValueError. Zero is accepted for either side.
bool to_optional_image_size(PyObject* obj, const char* name, std::optional<std::pair<std::uint32_t, std::uint32_t>>& out) {
    if (obj == Py_None) {
        out.reset();
        return true;
    }
    if (!PyTuple_Check(obj) && !PyList_Check(obj)) return refuse_argument(obj, "PyTuple", name);
    if (PyObject_Length(obj) != 2) {
        PyErr_Format(PyExc_ValueError, "argument '%s': expected (width, height)", name);
        return false;
    }
    // Borrowed items, read through functions so that the stable-ABI build reads them the same way.
    auto item = [obj](Py_ssize_t i) { return PyList_Check(obj) ? PyList_GetItem(obj, i) : PyTuple_GetItem(obj, i); };
    constexpr unsigned long long MAX = std::numeric_limits<std::uint32_t>::max();
    unsigned long long width = 0, height = 0;
    if (!to_index(item(0), name, 0, MAX, width) || !to_index(item(1), name, 0, MAX, height)) {
        return false;
    }
    out.emplace(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
    return true;
}

// On success out owns a strong reference to each item, which the caller must release. On failure
// everything in out is released and it is left empty, so it should be empty when passed in.
bool to_instances(PyObject* iterable, PyTypeObject* type, const char* name, std::vector<PyObject*>& out) {
    PyObject* iterator = PyObject_GetIter(iterable);
    if (iterator == nullptr) {
        // Only a TypeError means the object is not iterable; an exception of another type raised
        // by its __iter__ is passed on unchanged.
        if (!PyErr_ExceptionMatches(PyExc_TypeError)) return false;
        PyErr_Clear();
        return refuse_argument(iterable, "Iterable", name);
    }
    bool ok = true;
    while (PyObject* item = PyIter_Next(iterator)) {
        // The item is stored before it is checked, so that a refused one is released by the
        // cleanup loop with the others.
        out.push_back(item);
        if (!check_instance(item, type, name)) {
            ok = false;
            break;
        }
    }
    Py_DECREF(iterator);
    // PyIter_Next returns nullptr both at the end and when the iterator raised, so the loop's end
    // alone does not prove success.
    if (ok && !PyErr_Occurred()) return true;
    for (PyObject* item : out) Py_DECREF(item);
    out.clear();
    return false;
}

bool to_optional_argb(PyObject* obj, const char* name, std::optional<std::uint32_t>& out) {
    if (obj == Py_None) {
        out.reset();
        return true;
    }
    if (!PyLong_Check(obj)) {
        conversion_error(obj, "PyInt");
        return prefix_argument_error(name);
    }
    int overflow = 0;
    const long long value = PyLong_AsLongLongAndOverflow(obj, &overflow);
    if (value == -1 && PyErr_Occurred()) return prefix_argument_error(name);
    // An int beyond 64 bits sets overflow without raising, so it gets the same ValueError as a
    // negative one or 0x100000000.
    if (overflow != 0 || value < 0 || value > 0xFFFFFFFFll) {
        PyErr_Format(PyExc_ValueError, "argument '%s': expected None or an int from 0 to 0xFFFFFFFF", name);
        return false;
    }
    out = static_cast<std::uint32_t>(value);
    return true;
}

bool to_extent(PyObject* obj, const char* name, float& out) {
    if (!to_f32(obj, name, out)) return false;
    // Written as a negated comparison so that NaN, which compares false with everything, is
    // refused too. -0.0 passes, being equal to 0.
    if (!(out >= 0.0f) || std::isinf(out)) {
        PyErr_Format(PyExc_ValueError, "argument '%s': expected a finite number of at least 0", name);
        return false;
    }
    out += 0.0f;  // -0.0 becomes 0.0
    return true;
}

bool to_bool(PyObject* obj, const char* name, bool& out) {
    // True and False are single objects and bool cannot be subclassed, so comparing identity finds
    // every Python bool. Ints such as 1 are refused further down.
    if (obj == Py_True || obj == Py_False) {
        out = obj == Py_True;
        return true;
    }
    if (!is_numpy_bool(obj)) {
        conversion_error(obj, "PyBool");
        return prefix_argument_error(name);
    }
    auto nb_bool = reinterpret_cast<inquiry>(PyType_GetSlot(Py_TYPE(obj), Py_nb_bool));
    if (nb_bool == nullptr) {
        PyObject* holder = nullptr;
        if (const char* type = type_name_of(obj, holder)) {
            PyErr_Format(PyExc_TypeError, "object of type '%s' does not define a '__bool__' conversion", type);
        }
        Py_XDECREF(holder);
        return prefix_argument_error(name);
    }
    // The slot returns 1, 0, or -1 with an exception set.
    int truth = nb_bool(obj);
    if (truth < 0) return prefix_argument_error(name);
    out = truth != 0;
    return true;
}

bool to_char(PyObject* obj, const char* name, char32_t& out) {
    StrArg text;
    if (!to_str(obj, name, text)) return false;
    // The length counts code points, so an emoji outside the 16-bit range is one character, while
    // a letter followed by a combining accent is two and refused.
    if (PyUnicode_GetLength(obj) != 1) {
        PyErr_Format(PyExc_ValueError, "argument '%s': expected one character", name);
        return false;
    }
    out = static_cast<char32_t>(PyUnicode_ReadChar(obj, 0));
    return true;
}

// Gives the index of the matching word, compared exactly and with case. out doubles as the loop
// counter, so after a failed match it equals count and must not be used as an index.
bool to_choice(PyObject* obj, const char* name, const char* const* words, std::size_t count, std::size_t& out) {
    StrArg text;
    if (!to_str(obj, name, text)) return false;
    for (out = 0; out < count; ++out) {
        if (text.view() == words[out]) return true;
    }
    std::string expected;
    for (std::size_t i = 0; i < count; ++i) {
        // Builds 'a', 'b' or 'c', with no comma before "or".
        if (i > 0) expected += i + 1 == count ? " or " : ", ";
        expected += '\'';
        expected += words[i];
        expected += '\'';
    }
    PyErr_Format(PyExc_ValueError, "argument '%s': expected %s", name, expected.c_str());
    return false;
}

// Names a value's type for messages: bytes for a builtin, module.name for other static types, and
// the bare name for heap types, which include classes written in Python. If the name cannot be
// read the result is empty.
std::string type_name(PyObject* v) {
    PyTypeObject* type = Py_TYPE(v);
    PyObject* name = PyType_GetName(type);
    const bool qualified = !(PyType_GetFlags(type) & Py_TPFLAGS_HEAPTYPE);
    PyObject* module = name && qualified ? PyObject_GetAttrString(reinterpret_cast<PyObject*>(type), "__module__") : nullptr;
    StrArg name_text, module_text;
    std::string out;
    if (module != nullptr && PyUnicode_Check(module) && read_str(module, module_text) && module_text.view() != "builtins") {
        out.append(module_text.view()).append(".");
    }
    if (name != nullptr && read_str(name, name_text)) out.append(name_text.view());
    Py_XDECREF(module);
    Py_XDECREF(name);
    // Failed lookups only shorten the name. This also wipes an exception pending from before the
    // call, so callers must set theirs afterwards.
    PyErr_Clear();
    return out;
}

// Requires the exact type, so a subclass is refused. Types built by make_type lose nothing by
// this, as they cannot be subclassed.
bool check_instance(PyObject* obj, PyTypeObject* type, const char* name) {
    if (Py_TYPE(obj) == type) return true;
    PyObject* target = PyType_GetName(type);
    if (target != nullptr) {
        conversion_error(obj, PyUnicode_AsUTF8AndSize(target, nullptr));
        Py_DECREF(target);
    }
    return prefix_argument_error(name);
}

// obj must begin with a BoxHeader. Its claims field is 0 when free, -1 under an exclusive claim
// and otherwise the number of shared ones. A claim that conflicts sets a RuntimeError and leaves
// the count as it was.
Claim::Claim(PyObject* obj, Kind kind) : kind_(kind) {
    Py_ssize_t& claims = reinterpret_cast<BoxHeader*>(obj)->claims;
    if (kind == Exclusive) {
        if (claims != 0) {
            PyErr_SetString(PyExc_RuntimeError, "Already borrowed");
            return;
        }
        claims = -1;
    } else {
        if (claims < 0) {
            PyErr_SetString(PyExc_RuntimeError, "Already mutably borrowed");
            return;
        }
        ++claims;
    }
    // Set only once the claim is counted, since the destructor takes back nothing when counter_ is
    // nullptr.
    counter_ = &claims;
}

Claim::~Claim() {
    if (counter_ == nullptr) return;
    if (kind_ == Exclusive) *counter_ = 0;
    else --*counter_;
}

// Without Py_TPFLAGS_BASETYPE Python code cannot subclass the type, and the immutable flag stops
// it from changing the type's attributes. Returns a new reference, or nullptr with an exception
// set.
PyTypeObject* make_type(const char* qualified_name, int basicsize, PyType_Slot* slots) {
    PyType_Spec type_spec{};
    type_spec.name = qualified_name;
    type_spec.basicsize = basicsize;
    type_spec.flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE;
    type_spec.slots = slots;
    return reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&type_spec));
}

PyObject* no_constructor(PyTypeObject* type, PyObject*, PyObject*) {
    PyObject* name = PyType_GetName(type);
    if (name == nullptr) return nullptr;
    PyErr_Format(PyExc_TypeError, "No constructor defined for %U", name);
    Py_DECREF(name);
    return nullptr;
}

// Created on the first call and kept from then on. It derives from BaseException, so an ordinary
// "except Exception" does not swallow it.
PyObject* internal_failure_type() {
    static PyObject* type = PyErr_NewException("runekit.InternalFailure", PyExc_BaseException, nullptr);
    return type;
}

SignalWatch::SignalWatch() : scope_(&SignalWatch::check, this) {}

// These are still set only when a handler raised and finish did not hand the exception back.
SignalWatch::~SignalWatch() {
    Py_XDECREF(type_);
    Py_XDECREF(value_);
    Py_XDECREF(traceback_);
}

// PyErr_CheckSignals runs the pending Python signal handlers and is nonzero when one raised. The
// exception is then moved into the watch, so that the work can wind down without one set, and true
// asks for the stop.
bool SignalWatch::check(void* self) {
    if (PyErr_CheckSignals() == 0) return false;
    auto* watch = static_cast<SignalWatch*>(self);
    PyErr_Fetch(&watch->type_, &watch->value_, &watch->traceback_);
    return true;
}

// Call this last, with the call's result. If the work was stopped, the partial result and whatever
// exception the work left are discarded, and the handler's exception is raised instead.
PyObject* SignalWatch::finish(PyObject* result) {
    if (!scope_.stopped()) return result;
    Py_XDECREF(result);
    PyErr_Clear();
    PyErr_Restore(type_, value_, traceback_);
    // PyErr_Restore took over these references, so they are forgotten here or the destructor would
    // release them a second time.
    type_ = value_ = traceback_ = nullptr;
    return nullptr;
}

// Runs on a thread that has given up the interpreter lock. It takes the lock back because signal
// handlers are Python code, then gives it up again before returning, and stores the new state for
// the next time the lock is needed.
bool Unlocked::signalled(void* self) {
    auto* unlocked = static_cast<Unlocked*>(self);
    PyEval_RestoreThread(unlocked->state_);
    // Counted as more work than an interval holds, so the watch is asked whenever an interval has passed.
    const bool stop = interrupt::poll(std::size_t{1} << 24);
    unlocked->state_ = PyEval_SaveThread();
    return stop;
}

namespace {

// Adds name to the module's __all__, creating the list when the module has none. PyList_Append
// takes its own reference, so entry is released whether or not it succeeded.
int append_to_all(PyObject* module, const char* name) {
    PyObject* all = PyObject_GetAttrString(module, "__all__");
    if (all == nullptr) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return -1;
        PyErr_Clear();
        all = PyList_New(0);
        if (all == nullptr || PyObject_SetAttrString(module, "__all__", all) < 0) {
            Py_XDECREF(all);
            return -1;
        }
    }
    PyObject* entry = PyUnicode_FromString(name);
    int status = entry ? PyList_Append(all, entry) : -1;
    Py_XDECREF(entry);
    Py_DECREF(all);
    return status;
}

}  // namespace

int add_type(PyObject* module, const char* name, PyTypeObject* type) {
    // Accepting nullptr lets a failed make_type be passed straight in, with its exception still
    // set.
    if (type == nullptr || append_to_all(module, name) < 0) return -1;
    PyObject* object = reinterpret_cast<PyObject*>(type);
    // PyModule_AddObject takes over a reference only on success. This extra one leaves the
    // caller's own untouched, and is dropped below if adding fails.
    Py_INCREF(object);
    return PyModule_AddObject(module, name, object) < 0 ? (Py_DECREF(object), -1) : 0;
}

// The function keeps a pointer to def rather than a copy, so def must live as long as the function
// does.
int add_function(PyObject* module, PyMethodDef* def) {
    if (append_to_all(module, def->ml_name) < 0) return -1;
    PyObject* module_name = PyModule_GetNameObject(module);
    if (module_name == nullptr) return -1;
    // The module becomes the self argument of the C function, and its name the function's
    // __module__.
    PyObject* function = PyCFunction_NewEx(def, module, module_name);
    Py_DECREF(module_name);
    if (function == nullptr) return -1;
    return PyModule_AddObject(module, def->ml_name, function) < 0 ? (Py_DECREF(function), -1) : 0;
}

}  // namespace runekit::py
