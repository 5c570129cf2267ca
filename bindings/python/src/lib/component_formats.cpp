/*
 * Reads SNBT text and NBT bytes into the same JsonDocument, so that both forms then go through
 * read_document, the reader that components given as Python values also use, and come back as one
 * boxed Runekit. The way back, from a Runekit to SNBT, needs no document.
 */
#include "lib/component_formats.hpp"

#include <string>
#include <utility>
#include <variant>

#include "json/nbt.hpp"
#include "json/snbt.hpp"
#include "lib/component_objects.hpp"
#include "lib/text_classes.hpp"

namespace runekit::py {
namespace {

// The document read, then its component; a reader's failure raises ValueError "PREFIX: MESSAGE".
template <class Error>
PyObject* read_form(std::variant<JsonDocument, Error> read, const char* prefix, PyObject* lang) {
    if (auto* error = std::get_if<Error>(&read)) {
        PyErr_Format(PyExc_ValueError, "%s: %s", prefix, error->message.c_str());
        return nullptr;
    }
    // Empty means read_document left its exception set, so nullptr goes back without raising
    // another.
    std::optional<Runekit> text = read_document(std::get<JsonDocument>(read), lang);
    return text ? box(runekit_type(), std::move(*text)) : nullptr;
}

}  // namespace

PyObject* runekit_parse_snbt(PyObject*, const StrArg& text, PyObject* lang) {
    return guarded([&] { return read_form(read_snbt(text), "invalid SNBT", lang); });
}

PyObject* runekit_from_nbt(PyObject*, const BufferArg& data, PyObject* lang) {
    return guarded([&] { return read_form(read_nbt(data.bytes()), "invalid NBT", lang); });
}

PyObject* snbt_of(const Runekit& text) {
    const std::optional<std::string> snbt = to_snbt(text);
    return snbt ? new_str(*snbt) : nullptr;
}

}  // namespace runekit::py
