#include "lib/component_objects.hpp"

#include <charconv>
#include <cmath>
#include <algorithm>
#include <bit>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "json/component_walk.hpp"
#include "core/utf8.hpp"
#include "core/utf8_units.hpp"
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

// A list's or tuple's item, borrowed; the index is always in range. Read in place where the API allows.
Py_ssize_t item_count(PyObject* seq) {
#ifdef Py_LIMITED_API
    return PyList_Check(seq) ? PyList_Size(seq) : PyTuple_Size(seq);
#else
    return PyList_Check(seq) ? PyList_GET_SIZE(seq) : PyTuple_GET_SIZE(seq);
#endif
}
PyObject* item(PyObject* seq, Py_ssize_t i) {
#ifdef Py_LIMITED_API
    return PyList_Check(seq) ? PyList_GetItem(seq, i) : PyTuple_GetItem(seq, i);
#else
    return PyList_Check(seq) ? PyList_GET_ITEM(seq, i) : PyTuple_GET_ITEM(seq, i);
#endif
}

// A dict's members, one at a time. Nothing done between the steps runs Python code, so the dict holds
// still: once its last member is given, no search is made for another.
class DictMembers {
public:
    explicit DictMembers(PyObject* dict) : dict_(dict), left_(member_count(dict)) {}
    bool next(PyObject*& key, PyObject*& value) { return left_-- > 0 && PyDict_Next(dict_, &pos_, &key, &value); }

private:
    static Py_ssize_t member_count(PyObject* dict) {
#ifdef Py_LIMITED_API
        return PyDict_Size(dict);
#else
        return PyDict_GET_SIZE(dict);
#endif
    }

    PyObject* dict_;
    Py_ssize_t pos_ = 0;
    Py_ssize_t left_;
};

// Gives `use` an int or float as json.dumps writes it: decimal digits, float.__repr__, or the names of
// the values JSON lacks. False with an exception set when the conversion fails.
template <class Use>
bool number_text(PyObject* v, Use&& use) {
    // Given only ints and floats: an int is told by a flag, where asking for a float walks the type's bases.
    if (!PyLong_Check(v)) {
        const double d = PyFloat_AsDouble(v);
        if (std::isnan(d)) return use("NaN"), true;
        if (std::isinf(d)) return use(d > 0 ? "Infinity" : "-Infinity"), true;
        char* repr = PyOS_double_to_string(d, 'r', 0, Py_DTSF_ADD_DOT_0, nullptr);
        if (repr == nullptr) return false;
        use(std::string_view(repr));
        PyMem_Free(repr);
        return true;
    }
    int overflow = 0;
    const long long small = PyLong_AsLongLongAndOverflow(v, &overflow);
    if (overflow == 0) {
        char digits[24];
        const auto written = std::to_chars(digits, digits + sizeof digits, small);
        use(std::string_view(digits, static_cast<std::size_t>(written.ptr - digits)));
        return true;
    }
    PyObject* decimal = PyNumber_ToBase(v, 10);
    if (decimal == nullptr) return false;
    StrArg digits;
    read_ascii(decimal, digits);
    use(digits.view());
    Py_DECREF(decimal);
    return true;
}

// Whether a value is one a component may hold.
bool supported_type(PyObject* v) {
    // PyFloat_Check, which walks the type's bases, is asked last: the others read a flag.
    return PyUnicode_Check(v) || PyLong_Check(v) || PyDict_Check(v) || PyList_Check(v) || PyTuple_Check(v) ||
           v == Py_None || PyFloat_Check(v);
}

// Whether the value under a key of this kind is read; any other counts as absent. Inlined: it runs for
// every key of every object.
[[gnu::always_inline]] inline bool wanted_field(FieldKind kind, PyObject* value) {
    switch (kind) {
        case FieldKind::String: return Py_IS_TYPE(value, &PyUnicode_Type) || PyUnicode_Check(value);
        case FieldKind::Boolean: return PyLong_Check(value);  // a bool, or the int 0 or 1
        case FieldKind::Components: return PyList_Check(value) || PyTuple_Check(value);
        case FieldKind::Score: return PyDict_Check(value);
        case FieldKind::Shown:
            return PyUnicode_Check(value) || PyFloat_Check(value) || (PyLong_Check(value) && !PyBool_Check(value));
        case FieldKind::ShadowColor:
            return (PyLong_Check(value) && !PyBool_Check(value)) || PyList_Check(value) || PyTuple_Check(value);
        case FieldKind::Component:
        case FieldKind::Data: return supported_type(value);
        case FieldKind::Ignored: break;
    }
    return false;
}

// The empty key stands for the value only as a dict's one member; beside others it is ignored.
inline bool ignored_wrapper(std::string_view name, PyObject* dict) { return name.empty() && PyDict_Size(dict) != 1; }

// Checks the values the component reader reads, in one walk bounded by the nesting limit, and with a
// builder converts them into a document too. No Python code runs during the walk, so the borrowed
// references it holds stay valid. The first value refused raises, naming where it is.
class Walker {
public:
    explicit Walker(JsonBuilder* builder) : builder_(builder) {}

    bool component(PyObject* v, int depth) {
        // The exact types json.loads gives first, then their subclasses.
        PyTypeObject* type = Py_TYPE(v);
        if (type == &PyUnicode_Type) return string(v);
        if (type == &PyDict_Type) return members(v, depth + 1, component_field);
        if (type == &PyList_Type) return components(v, depth + 1);
        if (PyUnicode_Check(v)) return string(v);
        if (PyBool_Check(v)) {
            if (builder_) builder_->boolean(v == Py_True);
            return true;
        }
        if (PyLong_Check(v) || PyFloat_Check(v)) return number(v);
        if (v == Py_None) {
            if (builder_) builder_->null();
            return true;
        }
        if (PyList_Check(v) || PyTuple_Check(v)) return components(v, depth + 1);
        if (PyDict_Check(v)) return members(v, depth + 1, component_field);
        return unsupported(v, "type");
    }

    // A "score" object under an object at `depth`.
    bool score(PyObject* dict, int depth) { return members(dict, depth + 1, score_field); }

    // A value read whole, every key kept (an event's payload).
    bool data(PyObject* v, int depth) {
        if (PyDict_Check(v)) {
            if (!enter(depth + 1)) return false;
            if (builder_) builder_->begin_object();
            DictMembers items(v);
            PyObject *key, *value;
            while (items.next(key, value)) {
                if (!PyUnicode_Check(key)) return unsupported(key, "key type");
                StrArg name;
                if (!read_str(key, name)) return false;
                if (builder_) builder_->key(name.view());
                path_[steps_++] = Step{name.view().data(), name.view().size(), 0};
                if (!data(value, depth + 1)) return false;
                --steps_;
            }
            if (builder_) builder_->end();
            return true;
        }
        if (PyList_Check(v) || PyTuple_Check(v)) {
            if (!enter(depth + 1)) return false;
            if (builder_) builder_->begin_array();
            const Py_ssize_t n = item_count(v);
            for (Py_ssize_t i = 0; i < n; ++i) {
                path_[steps_++] = Step{nullptr, 0, i};
                if (!data(item(v, i), depth + 1)) return false;
                --steps_;
            }
            if (builder_) builder_->end();
            return true;
        }
        return component(v, depth);
    }

    // Whether the finished document is small enough to keep for the next reading.
    bool worth_keeping() const { return values_ <= KEPT_VALUES && bytes_ <= KEPT_BYTES; }

private:
    bool string(PyObject* str) {
        if (!counted()) return false;
        StrArg ascii;
        if (read_ascii(str, ascii)) return text(ascii.view()), true;
        if (builder_ == nullptr && utf8_encodable(str)) return true;
        StrArg utf8;
        if (!read_str(str, utf8)) return false;
        text(utf8.view());
        return true;
    }

    void text(std::string_view bytes) {
        bytes_ += bytes.size();
        if (builder_) builder_->string(bytes);
    }

    // Every value converted counts beside the texts' bytes: shared parts are converted each time they
    // appear, so the budget bounds both the document and the time.
    bool counted() {
        if (++values_ * VALUE_COST + bytes_ <= EXPANSION_LIMIT) return true;
        PyErr_SetString(PyExc_ValueError, expansion_message().c_str());
        return false;
    }

    bool number(PyObject* v) {
        if (!counted()) return false;
        return number_text(v, [&](std::string_view digits) {
            if (builder_) builder_->number(digits);
        });
    }

    bool enter(int depth) {
        if (depth <= JSON_MAX_DEPTH) return true;
        PyErr_Format(PyExc_ValueError, "component nested deeper than %d levels", JSON_MAX_DEPTH);
        return false;
    }

    bool components(PyObject* seq, int depth) {
        if (!enter(depth) || !counted()) return false;
        if (builder_) builder_->begin_array();
        const Py_ssize_t n = item_count(seq);
        for (Py_ssize_t i = 0; i < n; ++i) {
            path_[steps_++] = Step{nullptr, 0, i};
            if (!component(item(seq, i), depth)) return false;
            --steps_;
        }
        if (builder_) builder_->end();
        return true;
    }

    // The members of a dict whose keys `kind_of` says are read.
    bool members(PyObject* dict, int depth, FieldKind (*kind_of)(std::string_view)) {
        if (!enter(depth) || !counted()) return false;
        if (builder_) builder_->begin_object();
        DictMembers items(dict);
        PyObject *key, *value;
        while (items.next(key, value)) {
            if (!PyUnicode_Check(key)) return unsupported(key, "key type");
            // Every key the reader reads is ASCII.
            StrArg key_text;
            if (!read_ascii(key, key_text)) continue;
            const std::string_view name = key_text.view();
            const FieldKind kind = kind_of(name);
            if (kind == FieldKind::Ignored || ignored_wrapper(name, dict)) continue;
            path_[steps_++] = Step{name.data(), name.size(), 0};
            if (!field(name, kind, value, depth)) return false;
            --steps_;
        }
        if (builder_) builder_->end();
        return true;
    }

    // A value of the kind the key needs is converted; any other counts as absent, once its type is checked.
    bool field(std::string_view name, FieldKind kind, PyObject* value, int depth) {
        if (!wanted_field(kind, value)) return supported_type(value) || unsupported(value, "type");
        if (builder_) builder_->key(name);
        if (kind == FieldKind::Score) return score(value, depth);
        if (kind == FieldKind::Data) return data(value, depth);
        return component(value, depth);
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
        PyErr_Format(PyExc_TypeError, "unsupported %s '%s' at %s", what, type_name(v).c_str(), where.c_str());
        return false;
    }

    static constexpr std::size_t KEPT_VALUES = std::size_t{1} << 16;
    static constexpr std::size_t KEPT_BYTES = std::size_t{1} << 20;

    JsonBuilder* builder_;
    // At most one step per nesting level, which enter() bounds.
    Step path_[JSON_MAX_DEPTH + 1];
    std::size_t steps_ = 0;
    std::size_t values_ = 0;
    std::size_t bytes_ = 0;
};

// A strong reference, so a value stays alive while a signal handler's Python code runs mid-walk.
class Ref {
public:
    Ref() = default;
    explicit Ref(PyObject* o) : o_(o) { Py_XINCREF(o_); }
    Ref(const Ref& r) : Ref(r.o_) {}
    Ref& operator=(Ref r) {
        std::swap(o_, r.o_);
        return *this;
    }
    ~Ref() { Py_XDECREF(o_); }
    PyObject* get() const { return o_; }
    operator PyObject*() const { return o_; }

private:
    PyObject* o_ = nullptr;
};

// Texts copied for one walk, in blocks that never move; the first lies inline.
class TextStore {
public:
    // Room for `size` bytes that stay where they are until the store goes.
    char* room(std::size_t size) {
        if (free_ < size) {
            free_ = std::max(size, BLOCK);
            blocks_.emplace_back(new char[free_]);
            at_ = blocks_.back().get();
        }
        char* given = at_;
        at_ += size;
        free_ -= size;
        return given;
    }

private:
    static constexpr std::size_t BLOCK = 4096;
    char first_[1024];
    char* at_ = first_;
    std::size_t free_ = sizeof first_;
    std::vector<std::unique_ptr<char[]>> blocks_;
};

// Whether the object walk reads, and so checks, every value under a key, or checks what it leaves unread.
// What it may leave unread is checked up front instead, as the tree route checks everything. The
// arguments of a translation are checked as they are read, or after it if never named; an event's
// parts as they are read or once it is done. The type, font and insertion are always read.
constexpr bool read_later(ComponentKey k) {
    return COMPONENT_KEYS[k].parse_json || key_kind(k) == FieldKind::Data || k == KEY_WITH || k == KEY_WRAPPED ||
           k == KEY_TYPE || k == KEY_FONT || k == KEY_INSERTION;
}
// The same for every key, one bit each, as fields() asks it of every key it reads.
constexpr std::uint64_t READ_LATER = [] {
    std::uint64_t bits = 0;
    for (std::size_t k = 0; k < KEY_COUNT; ++k) bits |= std::uint64_t{read_later(static_cast<ComponentKey>(k))} << k;
    return bits;
}();

// The component's own Python objects as the reader's source. A value it cannot read makes it fail, with
// no exception set: the tree route then raises the error where the old check finds it first.
class ObjectSource {
public:
    // Values are borrowed while what holds them is held: the object's Fields, an element's Ref.
    using Value = PyObject*;
    using Held = Ref;

    // Strong references to the values found, only those set touched.
    class Fields {
    public:
        Fields() = default;
        Fields(const Fields&) = delete;
        Fields& operator=(const Fields&) = delete;
        ~Fields() {
            for (unsigned rest = set_; rest != 0; rest &= rest - 1) Py_DECREF(values_[std::countr_zero(rest)]);
        }
        void set(ComponentKey k, PyObject* v) {
            Py_INCREF(v);
            if (set_ >> k & 1) Py_DECREF(values_[k]);
            values_[k] = v;
            set_ |= 1u << k;
        }
        PyObject* const* operator[](ComponentKey k) const { return set_ >> k & 1 ? &values_[k] : nullptr; }
        bool any(std::uint64_t keys) const { return (set_ & keys) != 0; }

    private:
        PyObject* values_[KEY_COUNT];
        unsigned set_ = 0;
    };

    // The exact types json.loads gives are told inline, the walk asking for a kind at every step.
    [[gnu::always_inline]] JsonKind kind(PyObject* v) {
        PyTypeObject* type = Py_TYPE(v);
        if (type == &PyUnicode_Type) return JsonKind::String;
        if (type == &PyDict_Type) return JsonKind::Object;
        if (type == &PyList_Type) return JsonKind::Array;
        if (type == &PyBool_Type) return JsonKind::Bool;
        return other_kind(v);
    }

    JsonKind other_kind(PyObject* v) {
        if (PyUnicode_Check(v)) return JsonKind::String;
        if (PyBool_Check(v)) return JsonKind::Bool;
        if (PyLong_Check(v) || PyFloat_Check(v)) return JsonKind::Number;
        if (v == Py_None) return JsonKind::Null;
        if (PyList_Check(v) || PyTuple_Check(v)) return JsonKind::Array;
        if (PyDict_Check(v)) return JsonKind::Object;
        failed_ = true;
        return JsonKind::Null;
    }

    bool failed() const { return failed_; }

    bool enter(int depth) {
        if (depth > JSON_MAX_DEPTH) failed_ = true;
        return !failed_;
    }

    static bool as_bool(PyObject* v) { return v == Py_True; }

    [[gnu::always_inline]] std::string_view text(PyObject* str) {
        std::string_view ascii;
        if (ascii_in_place(str, ascii)) return ascii;
        return copied_text(str);
    }

    std::string_view copied_text(PyObject* str) {
        StrUnits units;
        if (!read_units(str, units)) return refuse(), std::string_view();
        return text(units);
    }

    // The text of a str not lent in place, kept in the store.
    std::string_view text(const StrUnits& units) {
        switch (units.form()) {
            case StrUnits::Form::Latin1: {
                char* at = store_.room(latin1_utf8_size(units.bytes()));
                return {at, static_cast<std::size_t>(latin1_to_utf8(units.bytes(), at) - at)};
            }
            case StrUnits::Form::Ucs2: return wide_text(units.ucs2());
            case StrUnits::Form::Ucs4: return wide_text(units.ucs4());
            default: {
                char* at = store_.room(units.length());
                std::copy(units.bytes().begin(), units.bytes().end(), at);
                return {at, units.length()};
            }
        }
    }

    // One-byte strs are read where they lie: an ASCII one holds no section sign, so needs no reading.
    void push_string(PyObject* str, const Format& format, Runekit& out, bool whole_if_uncoloured) {
        StrUnits units;
        if (!read_units(str, units)) return refuse();
        switch (units.form()) {
            case StrUnits::Form::Ascii:
                if (!units.bytes().empty()) out.append(units.bytes(), format);
                return;
            case StrUnits::Form::Latin1:
                if (!units.bytes().empty()) push_text_latin1(units.bytes(), format, out, whole_if_uncoloured);
                return;
            case StrUnits::Form::Utf8: return push_text(units.bytes(), format, out, whole_if_uncoloured);
            default: return push_text(text(units), format, out, whole_if_uncoloured);
        }
    }

    std::string_view number_text(PyObject* v) {
        if (!runekit::py::number_text(v, [&](std::string_view digits) { number_.assign(digits); })) refuse();
        return number_;
    }

    // An int's value read without its digits; a float's text is never an integer's.
    static std::optional<std::int64_t> integer(PyObject* v) {
        if (!PyLong_Check(v)) return std::nullopt;
        int overflow = 0;
        const long long n = PyLong_AsLongLongAndOverflow(v, &overflow);
        if (overflow != 0) return std::nullopt;
        return n;
    }

    template <class F>
    static void each_element(PyObject* seq, F&& f) {
        // A list is read afresh at every step: a signal handler may have changed it meanwhile.
        for (Py_ssize_t i = 0; i < item_count(seq); ++i) {
            const Ref element(item(seq, i));
            if (!f(element.get())) return;
        }
    }

    template <class F>
    void each_member(PyObject* dict, F&& f) {
        DictMembers items(dict);
        PyObject *key, *value;
        while (items.next(key, value)) {
            if (!PyUnicode_Check(key)) return refuse();
            const std::string_view name = text(key);
            if (failed_ || !f(name, value)) return;
        }
    }

    void fields(PyObject* object, int depth, Fields& found) {
        DictMembers items(object);
        PyObject *key, *value;
        // One for every key, each read only while its own turn lasts.
        StrArg key_text;
        while (items.next(key, value)) {
            // The exact type first: json.loads keys are plain strs, and it saves reading the type's flags.
            if (!Py_IS_TYPE(key, &PyUnicode_Type) && !PyUnicode_Check(key)) return refuse();
            std::string_view name;
            if (!ascii_in_place(key, name)) {
                if (!read_ascii(key, key_text)) continue;
                name = key_text.view();
            }
            const ComponentKey k = component_key(name);
            const FieldKind kind = key_kind(k);
            if (kind == FieldKind::Ignored || ignored_wrapper(name, object)) continue;
            if (!wanted_field(kind, value)) {
                if (!supported_type(value)) return refuse();
                continue;
            }
            if (!(READ_LATER >> k & 1) && !unread_checked(kind, value, depth)) return refuse();
            found.set(k, value);
        }
        if (found[KEY_WITH] && !found[KEY_TRANSLATE] && !unread_checked(FieldKind::Components, *found[KEY_WITH], depth)) {
            refuse();
        }
    }

    void check_unread(PyObject* argument, int depth) {
        Walker check(nullptr);
        if (!check.component(argument, depth)) refuse();
    }

    void check_data(PyObject* v, int depth) {
        Walker check(nullptr);
        if (!check.data(v, depth)) refuse();
    }

    // Borrowed from the score object, which its Fields hold.
    static std::optional<PyObject*> score_value(PyObject* score) {
        std::optional<PyObject*> shown;
        DictMembers items(score);
        PyObject *key, *value;
        while (items.next(key, value)) {
            StrArg key_text;
            if (read_ascii(key, key_text) && key_text.view() == SCORE_VALUE && wanted_field(FieldKind::Shown, value)) {
                shown = value;
            }
        }
        return shown;
    }

private:
    // Transcoded straight into the store, measured once; a surrogate refuses the value.
    template <class Unit>
    std::string_view wide_text(std::basic_string_view<Unit> units) {
        char* at = store_.room(units_utf8_size(units.data(), units.size()));
        const std::size_t written = units_to_utf8(units.data(), units.size(), at);
        if (written == std::string_view::npos) return refuse(), std::string_view();
        return {at, written};
    }

    void refuse() {
        failed_ = true;
        PyErr_Clear();
    }

    // Values under the keys the walk reads only in some objects, or only in part.
    static bool unread_checked(FieldKind kind, PyObject* value, int depth) {
        // An int of 64 bits passes unconverted: only a longer one's digits can fail.
        if (integer(value)) return true;
        Walker check(nullptr);
        if (kind == FieldKind::Score) return check.score(value, depth);
        return check.component(value, depth);
    }

    bool failed_ = false;
    TextStore store_;
    std::string number_;
};

// The last small document read on this thread, whose storage the next reading builds into. Held by
// pointer: the module's thread-locals stay small enough for the loader to place them where they are
// reached without a call.
thread_local std::unique_ptr<JsonDocument> spare_document;

// The tree route: the whole component checked and built into a document first, then read. Every value
// is converted before any lookup runs Python code.
std::optional<Runekit> read_through_tree(PyObject* component, PyObject* lang) {
    JsonBuilder builder(spare_document ? std::move(*spare_document) : JsonDocument());
    Walker walker(&builder);
    if (!walker.component(component, 0)) return std::nullopt;
    JsonDocument document = builder.finish();
    // Kept however the reading ends; a lookup that reads another component meanwhile leaves its own.
    struct Keep {
        JsonDocument& document;
        bool worth;
        ~Keep() {
            if (!worth) return;
            if (spare_document) *spare_document = std::move(document);
            else spare_document = std::make_unique<JsonDocument>(std::move(document));
        }
    } keep{document, walker.worth_keeping()};
    return read_document(document, lang);
}

}  // namespace

std::optional<Runekit> read_document(const JsonDocument& document, PyObject* lang) {
    MappingTranslations translations(lang);
    ComponentResult result = from_component(document.root(), lang != nullptr ? &translations : nullptr);
    if (auto* error = std::get_if<ComponentError>(&result)) {
        if (error->kind == ComponentError::Kind::TooLarge) PyErr_SetString(PyExc_ValueError, error->message.c_str());
        return std::nullopt;
    }
    return std::move(std::get<Runekit>(result));
}

MappingTranslations::~MappingTranslations() {
    for (PyObject* held : held_) Py_DECREF(held);
}

Translations::Lookup MappingTranslations::find(std::string_view key) {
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
        PyErr_Format(PyExc_TypeError, "unsupported type '%s' at lang[%R]", type_name(found).c_str(), name);
        Py_DECREF(name);
        return {Status::Failed, {}};
    }
    Py_DECREF(name);
    std::string_view ascii;
    if (ascii_in_place(found, ascii)) return {Status::Found, ascii};
    StrArg text;
    if (!read_str(found, text)) return {Status::Failed, {}};
    return {Status::Found, copies_.emplace_back(text.view())};
}

int is_mapping(PyObject* obj) {
    if (PyDict_Check(obj)) return 1;
    PyObject* abc = PyImport_ImportModule("collections.abc");
    if (abc == nullptr) return -1;
    PyObject* mapping = PyObject_GetAttrString(abc, "Mapping");
    Py_DECREF(abc);
    if (mapping == nullptr) return -1;
    const int found = PyObject_IsInstance(obj, mapping);
    Py_DECREF(mapping);
    return found;
}

std::optional<Runekit> read_component_objects(PyObject* component, PyObject* lang) {
    // One result, so the spans are read where they are returned from.
    std::optional<Runekit> out;
    if (lang == nullptr) {
        // Without lookups no Python code runs but a signal handler's, so the objects are read directly.
        ObjectSource source;
        Runekit& spans = out.emplace();
        // Room for a typical chat line, so the spans grow without copying.
        spans.reserve(8, 256);
        ComponentWalk<ObjectSource> walk(source, spans, true, nullptr);
        walk.value(component, Format{}, 0);
        if (!source.failed() && !walk.error()) return out;
        // A refused value or an error: the tree route raises the one the full check meets first.
    }
    out = read_through_tree(component, lang);
    return out;
}

}  // namespace runekit::py
