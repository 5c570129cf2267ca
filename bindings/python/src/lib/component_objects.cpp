#include "lib/component_objects.hpp"

#include <charconv>
#include <cmath>
#include <deque>
#include <string>
#include <vector>

#include "json/json.hpp"

namespace runekit::py {
namespace {

// One step of the way from the component to the value being read: a key or a list index. Plain
// fields, so the walker's array of them costs nothing until used.
struct Step {
    const char* key;  // nullptr for an index
    std::size_t key_size;
    Py_ssize_t index;
};

std::string_view ascii_of(PyObject* str) {
    return {static_cast<const char*>(PyUnicode_DATA(str)), static_cast<std::size_t>(PyUnicode_GET_LENGTH(str))};
}

// Converts the values the component reader reads into a document, in one walk bounded by the nesting
// limit. No Python code runs during the walk, so the borrowed references it holds stay valid.
class Walker {
public:
    explicit Walker(JsonDocument&& spare) : builder_(std::move(spare)) {}

    bool component(PyObject* v, int depth) {
        // The exact types json.loads gives first, then their subclasses.
        PyTypeObject* type = Py_TYPE(v);
        if (type == &PyUnicode_Type) return string(v);
        if (type == &PyDict_Type) return object(v, depth + 1);
        if (type == &PyList_Type) return components(v, depth + 1);
        if (PyUnicode_Check(v)) return string(v);
        if (PyBool_Check(v)) return builder_.boolean(v == Py_True), true;
        if (PyLong_Check(v)) return integer(v);
        if (PyFloat_Check(v)) return real(v);
        if (v == Py_None) return builder_.null(), true;
        if (PyList_Check(v) || PyTuple_Check(v)) return components(v, depth + 1);
        if (PyDict_Check(v)) return object(v, depth + 1);
        return unsupported(v, "type");
    }

    JsonDocument finish() { return builder_.finish(); }
    // Whether the finished document is small enough to keep for the next reading.
    bool worth_keeping() const { return values_ <= KEPT_VALUES && bytes_ <= KEPT_BYTES; }

private:
    bool string(PyObject* str) {
        ++values_;
        if (PyUnicode_IS_ASCII(str)) return text(ascii_of(str)), true;
        StrArg utf8;
        if (!read_str(str, utf8)) return false;
        text(utf8.view());
        return true;
    }

    void text(std::string_view bytes) {
        bytes_ += bytes.size();
        builder_.string(bytes);
    }

    bool integer(PyObject* v) {
        int overflow = 0;
        const long long small = PyLong_AsLongLongAndOverflow(v, &overflow);
        if (overflow == 0) {
            char digits[24];
            const auto written = std::to_chars(digits, digits + sizeof digits, small);
            builder_.number(std::string_view(digits, static_cast<std::size_t>(written.ptr - digits)));
            return true;
        }
        PyObject* decimal = PyNumber_ToBase(v, 10);
        if (decimal == nullptr) return false;
        builder_.number(ascii_of(decimal));
        Py_DECREF(decimal);
        return true;
    }

    // As json.dumps writes a float: float.__repr__, or its names for the values JSON lacks.
    bool real(PyObject* v) {
        const double d = PyFloat_AS_DOUBLE(v);
        if (std::isnan(d)) return builder_.number("NaN"), true;
        if (std::isinf(d)) return builder_.number(d > 0 ? "Infinity" : "-Infinity"), true;
        char* repr = PyOS_double_to_string(d, 'r', 0, Py_DTSF_ADD_DOT_0, nullptr);
        if (repr == nullptr) return false;
        builder_.number(repr);
        PyMem_Free(repr);
        return true;
    }

    bool enter(int depth) {
        if (depth <= JSON_MAX_DEPTH) return true;
        PyErr_Format(PyExc_ValueError, "component nested deeper than %d levels", JSON_MAX_DEPTH);
        return false;
    }

    bool components(PyObject* seq, int depth) {
        if (!enter(depth)) return false;
        builder_.begin_array();
        const Py_ssize_t n = PySequence_Fast_GET_SIZE(seq);
        PyObject** items = PySequence_Fast_ITEMS(seq);
        for (Py_ssize_t i = 0; i < n; ++i) {
            path_[steps_++] = Step{nullptr, 0, i};
            if (!component(items[i], depth)) return false;
            --steps_;
        }
        builder_.end();
        return true;
    }

    bool object(PyObject* dict, int depth) { return members(dict, depth, component_field); }

    // The members of a dict whose keys `kind_of` says are read.
    bool members(PyObject* dict, int depth, FieldKind (*kind_of)(std::string_view)) {
        if (!enter(depth)) return false;
        builder_.begin_object();
        Py_ssize_t pos = 0;
        PyObject *key, *value;
        while (PyDict_Next(dict, &pos, &key, &value)) {
            if (!PyUnicode_Check(key)) return unsupported(key, "key type");
            // Every key the reader reads is ASCII.
            if (!PyUnicode_IS_ASCII(key)) continue;
            const std::string_view name = ascii_of(key);
            const FieldKind kind = kind_of(name);
            if (kind == FieldKind::Ignored) continue;
            path_[steps_++] = Step{name.data(), name.size(), 0};
            if (!field(name, kind, value, depth)) return false;
            --steps_;
        }
        builder_.end();
        return true;
    }

    // A value of the kind the key needs is converted; any other counts as absent, once its type is checked.
    bool field(std::string_view name, FieldKind kind, PyObject* value, int depth) {
        bool wanted = false;
        switch (kind) {
            case FieldKind::String: wanted = PyUnicode_Check(value); break;
            case FieldKind::Boolean: wanted = PyBool_Check(value); break;
            case FieldKind::Components: wanted = PyList_Check(value) || PyTuple_Check(value); break;
            case FieldKind::Score: wanted = PyDict_Check(value); break;
            case FieldKind::Shown:
                wanted = PyUnicode_Check(value) || PyFloat_Check(value) || (PyLong_Check(value) && !PyBool_Check(value));
                break;
            case FieldKind::Ignored: break;
        }
        if (!wanted) return supported(value);
        builder_.key(name);
        if (kind == FieldKind::Score) return members(value, depth + 1, score_field);
        return component(value, depth);
    }

    bool supported(PyObject* v) {
        const bool known = PyUnicode_Check(v) || PyLong_Check(v) || PyFloat_Check(v) || v == Py_None ||
                           PyList_Check(v) || PyTuple_Check(v) || PyDict_Check(v);
        return known || unsupported(v, "type");
    }

    // "unsupported type 'bytes' at component['extra'][2]"; returns false.
    bool unsupported(PyObject* v, const char* what) {
        std::string where = "component";
        for (std::size_t k = 0; k < steps_; ++k) {
            const Step& s = path_[k];
            if (s.key == nullptr) {
                where += '[';
                where += std::to_string(s.index);
                where += ']';
            } else {
                where += "['";
                where.append(s.key, s.key_size);
                where += "']";
            }
        }
        PyErr_Format(PyExc_TypeError, "unsupported %s '%s' at %s", what, Py_TYPE(v)->tp_name, where.c_str());
        return false;
    }

    static constexpr std::size_t KEPT_VALUES = std::size_t{1} << 16;
    static constexpr std::size_t KEPT_BYTES = std::size_t{1} << 20;

    JsonBuilder builder_;
    // At most one step per nesting level, which enter() bounds.
    Step path_[JSON_MAX_DEPTH + 1];
    std::size_t steps_ = 0;
    std::size_t values_ = 0;
    std::size_t bytes_ = 0;
};

// Looks translations up in a Python mapping, keeping each found text alive until the reading ends.
class MappingTranslations final : public Translations {
public:
    explicit MappingTranslations(PyObject* lang) : lang_(lang) {}
    ~MappingTranslations() {
        for (PyObject* held : held_) Py_DECREF(held);
    }
    MappingTranslations(const MappingTranslations&) = delete;
    MappingTranslations& operator=(const MappingTranslations&) = delete;

    Lookup find(std::string_view key) override {
        PyObject* name = new_str(key);
        if (name == nullptr) return {Status::Failed, {}};
        PyObject* found = nullptr;
        if (PyDict_CheckExact(lang_)) {
            found = PyDict_GetItemWithError(lang_, name);
            Py_XINCREF(found);
        } else {
            found = PyObject_GetItem(lang_, name);
            if (found == nullptr && PyErr_ExceptionMatches(PyExc_KeyError)) PyErr_Clear();
        }
        if (found == nullptr) {
            Py_DECREF(name);
            return {PyErr_Occurred() ? Status::Failed : Status::Missing, {}};
        }
        held_.push_back(found);
        if (!PyUnicode_Check(found)) {
            PyErr_Format(PyExc_TypeError, "unsupported type '%s' at lang[%R]", Py_TYPE(found)->tp_name, name);
            Py_DECREF(name);
            return {Status::Failed, {}};
        }
        Py_DECREF(name);
        if (PyUnicode_IS_ASCII(found)) return {Status::Found, ascii_of(found)};
        StrArg text;
        if (!read_str(found, text)) return {Status::Failed, {}};
        return {Status::Found, copies_.emplace_back(text.view())};
    }

private:
    PyObject* lang_;
    std::vector<PyObject*> held_;
    std::deque<std::string> copies_;  // a deque never moves what it holds
};

// The last small document read on this thread, whose storage the next reading builds into.
thread_local JsonDocument spare_document;

}  // namespace

std::optional<Runekit> read_component_objects(PyObject* component, PyObject* lang) {
    Walker walker(std::move(spare_document));
    if (!walker.component(component, 0)) return std::nullopt;
    JsonDocument document = walker.finish();
    // Kept however the reading ends; a lookup that reads another component meanwhile leaves its own.
    struct Keep {
        JsonDocument& document;
        bool worth;
        ~Keep() {
            if (worth) spare_document = std::move(document);
        }
    } keep{document, walker.worth_keeping()};
    MappingTranslations translations(lang);
    ComponentResult result = from_component(document.root(), lang != nullptr ? &translations : nullptr);
    if (auto* error = std::get_if<ComponentError>(&result)) {
        if (error->kind == ComponentError::Kind::TooLarge) PyErr_SetString(PyExc_ValueError, error->message.c_str());
        return std::nullopt;
    }
    return std::move(std::get<Runekit>(result));
}

}  // namespace runekit::py
