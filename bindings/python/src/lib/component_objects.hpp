// Components given as Python values, the way json.loads gives them, read into spans.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/conventions.hpp"
#include "json/json.hpp"
#include "text/text.hpp"

namespace runekit::py {

// Reads `component` (str, int, float, bool, None, list or tuple, dict, nested) as the game shows it;
// `lang`, a mapping of str to str or nullptr, supplies translations. Empty with an exception set on
// failure: TypeError for a value of another type or a dict key that is not a str, naming where it is;
// ValueError for nesting deeper than the JSON reader allows.
std::optional<Runekit> read_component_objects(PyObject* component, PyObject* lang);

// Reads a document built from the component's values (or from another form of it) the same way, with
// lang as there; empty with an exception set when a lookup fails or the result grows too large.
std::optional<Runekit> read_document(const JsonDocument& document, PyObject* lang);

// Looks translations up in a Python mapping, keeping each found text alive until the reading ends.
class MappingTranslations final : public Translations {
public:
    explicit MappingTranslations(PyObject* lang) : lang_(lang) {}
    ~MappingTranslations();
    MappingTranslations(const MappingTranslations&) = delete;
    MappingTranslations& operator=(const MappingTranslations&) = delete;

    Lookup find(std::string_view key) override;

private:
    PyObject* lang_;
    std::vector<PyObject*> held_;
    std::deque<std::string> copies_;  // a deque never moves what it holds
};

// Parameter kinds of Runekit.from_component.
struct AnyObject {
    using type = PyObject*;
    static bool convert(PyObject* obj, const char*, type& out) {
        out = obj;
        return true;
    }
};

// Whether `obj` is a collections.abc.Mapping; -1 with an exception set when the check fails.
// PyMapping_Check would also pass every sequence, a str or a list, which no lookup by key suits.
int is_mapping(PyObject* obj);

// A mapping, or None (nullptr).
struct OptionalMapping {
    using type = PyObject*;
    static bool convert(PyObject* obj, const char* name, type& out) {
        out = obj == Py_None ? nullptr : obj;
        if (out == nullptr) return true;
        const int mapping = is_mapping(obj);
        return mapping > 0 || (mapping == 0 && refuse_argument(obj, "Mapping", name));
    }
    static constexpr void show(auto& b, std::nullptr_t) { b << "None"; }
    static void set(type& out, std::nullptr_t) { out = nullptr; }
};

}  // namespace runekit::py
