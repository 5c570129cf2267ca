// Components in the game's other forms, SNBT text and network NBT, read as from_component reads them.
#pragma once

#include "lib/conventions.hpp"
#include "text/text.hpp"

namespace runekit::py {

// Parameter kind of a buffer of bytes.
struct BytesLike {
    using type = BufferArg;
    static bool convert(PyObject* obj, const char* name, type& out) { return to_buffer(obj, name, out); }
};

// Runekit.parse_snbt(text, *, lang=None) and Runekit.from_nbt(data, *, lang=None): a new Runekit, or
// nullptr with ValueError for input that does not read (or the lookup's exception).
PyObject* runekit_parse_snbt(PyObject*, const StrArg& text, PyObject* lang);
PyObject* runekit_from_nbt(PyObject*, const BufferArg& data, PyObject* lang);
// The str of Runekit.to_snbt(), or nullptr when a stop arrived (the call's guard raises the handler's).
PyObject* snbt_of(const Runekit& text);

}  // namespace runekit::py
