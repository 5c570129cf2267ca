/*
 * Connects the core's MiniMessage reader and writer to Python objects. For reading, the
 * placeholders are first copied into a C++ table, then the core parses the text, asking that table
 * and the lang mapping for values, and the result is boxed as a new Python instance. Writing takes
 * a shared claim on the instance and returns a new str. Both core calls run inside guarded(), so a
 * signal handler's exception can stop them.
 */
#include "lib/minimessage.hpp"

#include <string>
#include <unordered_map>
#include <utility>

#include "lib/component_objects.hpp"
#include "lib/text_classes.hpp"
#include "text/minimessage.hpp"

namespace runekit::py {
namespace {

// The placeholders mapping, checked and copied whole before the reading starts, so no Python code runs
// in the middle of it but the lang lookups.
class PlaceholderTable final : public Placeholders {
public:
    // False with ValueError for a name no tag can call up, TypeError for a key or value of another type.
    bool read(PyObject* mapping) {
        // The list keeps every key and value alive while the loop uses borrowed references to
        // them, so it is released only after the last add().
        PyObject* items = PyMapping_Items(mapping);
        if (items == nullptr) return false;
        bool good = true;
        for (Py_ssize_t i = 0; good && i < PyList_Size(items); ++i) {
            PyObject* item = PyList_GetItem(items, i);
            good = PyTuple_Check(item) && PyTuple_Size(item) == 2 &&
                   add(PyTuple_GetItem(item, 0), PyTuple_GetItem(item, 1));
        }
        Py_DECREF(items);
        return good;
    }

    // Spans are handed out as a pointer into the entry, so the table must outlive the reading and
    // stay unchanged during it. An unknown name gives a default Value.
    Value find(std::string_view name) const override {
        const auto it = entries_.find(std::string(name));
        if (it == entries_.end()) return {};
        if (it->second.is_text) return {Value::Kind::Text, it->second.text, nullptr};
        return {Value::Kind::Spans, {}, &it->second.spans};
    }

private:
    // is_text says which of the two members counts; the other stays empty.
    struct Entry {
        bool is_text;
        std::string text;
        Runekit spans;
    };

    bool add(PyObject* key, PyObject* value) {
        if (!PyUnicode_Check(key)) {
            PyErr_Format(PyExc_TypeError, "argument 'placeholders': keys must be str, not '%s'", type_name(key).c_str());
            return false;
        }
        StrArg name;
        if (!read_str(key, name)) return false;
        if (!is_placeholder_name(name.view())) {
            PyErr_Format(PyExc_ValueError,
                         "argument 'placeholders': %R is not a tag name (lower-case letters, digits, '_' and '-', "
                         "after an optional '!', '?' or '#')",
                         key);
            return false;
        }
        Entry entry{true, {}, {}};
        if (PyUnicode_Check(value)) {
            StrArg text;
            if (!read_str(value, text)) return false;
            entry.text = std::string(text.view());
        } else if (Py_IS_TYPE(value, runekit_type())) {
            // Copying under a shared claim refuses an instance that is being changed at that
            // moment. The claim ends with this block, since the table keeps its own copy. The
            // exact type test above is enough because the class cannot be subclassed, and it must
            // come before the core_of cast.
            Claim held(value, Claim::Shared);
            if (!held) return false;
            entry.is_text = false;
            entry.spans = core_of<Runekit>(value);
        } else {
            PyErr_Format(PyExc_TypeError, "argument 'placeholders': value of %R must be str or Runekit, not '%s'", key,
                         type_name(value).c_str());
            return false;
        }
        // If a mapping's items give the same name twice, the later value wins.
        entries_.insert_or_assign(std::string(name.view()), std::move(entry));
        return true;
    }

    std::unordered_map<std::string, Entry> entries_;
};

}  // namespace

PyObject* runekit_parse_minimessage(PyObject*, std::string_view text, bool strict, PyObject* lang,
                                    PyObject* placeholders) {
    // Declared outside the guarded call so that it outlives the parse, which holds a pointer to
    // it.
    PlaceholderTable table;
    if (placeholders != nullptr && !table.read(placeholders)) return nullptr;
    return guarded([&]() -> PyObject* {
        MappingTranslations translations(lang);
        const MiniMessageOptions options{strict, lang != nullptr ? &translations : nullptr,
                                         placeholders != nullptr ? &table : nullptr};
        MiniMessageResult result = parse_minimessage(text, options);
        if (auto* error = std::get_if<MiniMessageError>(&result)) {
            // A failed lookup already has its Python exception set, and raising ValueError here
            // would replace it.
            if (error->kind != MiniMessageError::Kind::LookupFailed) {
                PyErr_SetString(PyExc_ValueError, error->display().c_str());
            }
            return nullptr;
        }
        return box(runekit_type(), std::move(std::get<Runekit>(result)));
    });
}

PyObject* runekit_to_minimessage(PyObject* self) {
    // Held until the result is built, so a signal handler that runs in the middle and tries to
    // change this instance gets RuntimeError.
    Claim held(self, Claim::Shared);
    if (!held) return nullptr;
    return guarded([&] { return new_str(to_minimessage(core_of<Runekit>(self))); });
}

}  // namespace runekit::py
