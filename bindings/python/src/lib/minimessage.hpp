// Runekit.parse_minimessage and Runekit.to_minimessage.
#pragma once

#include <string_view>

#include "lib/conventions.hpp"

namespace runekit::py {

// A null lang or placeholders leaves that option out; a parse error raises ValueError with the
// error's display text.
PyObject* runekit_parse_minimessage(PyObject*, std::string_view text, bool strict, PyObject* lang,
                                    PyObject* placeholders);
PyObject* runekit_to_minimessage(PyObject* self);

}  // namespace runekit::py
