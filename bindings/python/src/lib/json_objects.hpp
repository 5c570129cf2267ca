// JSON values the core keeps (event payloads, component data) as new Python objects.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <string_view>

#include "json/value.hpp"

namespace runekit::py {

// dicts, lists, strs, ints, floats, bools and None, as json.loads gives them.
PyObject* json_to_objects(const JsonValue& value);
// The same of JSON text the core wrote (so always valid).
PyObject* json_text_to_objects(std::string_view json);

}  // namespace runekit::py
