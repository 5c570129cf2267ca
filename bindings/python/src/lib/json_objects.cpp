/*
 * Turns a parsed JSON value into new Python objects by walking the tree recursively and building
 * each container from its converted children. Text input is parsed first, and its root then takes
 * the same walk. A null return means a Python exception is set, and a container under construction
 * is released before the failure is passed up.
 */
#include "lib/json_objects.hpp"

#include <string>
#include <variant>

#include "core/error.hpp"
#include "lib/strings.hpp"

namespace runekit::py {

namespace {

// A '.', 'e' or 'E' makes a float, anything else an int of unlimited size: "12" gives 12, "1e3"
// gives 1000.0. The copy supplies the terminating NUL that both C parsers need.
PyObject* number(std::string_view text) {
    const std::string digits(text);
    if (digits.find_first_of(".eE") == std::string::npos) return PyLong_FromString(digits.c_str(), nullptr, 10);
    return PyFloat_FromDouble(PyOS_string_to_double(digits.c_str(), nullptr, nullptr));
}

}  // namespace

PyObject* json_to_objects(const JsonValue& value) {
    switch (value.kind()) {
        case JsonKind::Null: Py_RETURN_NONE;
        case JsonKind::Bool: return PyBool_FromLong(value.as_bool() ? 1 : 0);
        case JsonKind::Number: return number(value.number_text());
        case JsonKind::String: return new_str(value.as_string());
        case JsonKind::Array: {
            PyObject* list = PyList_New(static_cast<Py_ssize_t>(value.size()));
            if (list == nullptr) return nullptr;
            Py_ssize_t i = 0;
            for (const JsonValue e : value.elements()) {
                PyObject* item = json_to_objects(e);
                if (item == nullptr) {
                    Py_DECREF(list);
                    return nullptr;
                }
                // PyList_SetItem takes over the reference to item, so there is no decref here,
                // unlike the dict case below.
                PyList_SetItem(list, i++, item);
            }
            return list;
        }
        case JsonKind::Object: {
            PyObject* dict = PyDict_New();
            if (dict == nullptr) return nullptr;
            for (const JsonValue::Member m : value.members()) {
                PyObject* key = new_str(m.key);
                // A failed key skips the value's conversion, so no further Python calls run with
                // an exception pending.
                PyObject* item = key != nullptr ? json_to_objects(m.value) : nullptr;
                const bool stored = item != nullptr && PyDict_SetItem(dict, key, item) == 0;
                Py_XDECREF(key);
                Py_XDECREF(item);
                if (!stored) {
                    Py_DECREF(dict);
                    return nullptr;
                }
            }
            return dict;
        }
    }
    Py_RETURN_NONE;
}

PyObject* json_text_to_objects(std::string_view json) {
    auto parsed = JsonDocument::parse(json);
    // Thrown as a C++ exception, so callers must be inside guarded(), which turns it into the
    // internal-failure exception.
    if (auto* error = std::get_if<JsonError>(&parsed)) throw FatalError("stored JSON unreadable: " + error->message);
    return json_to_objects(std::get<JsonDocument>(parsed).root());
}

}  // namespace runekit::py
