/*
 * Gives Python its view of formatted text: five classes that box core values, with the functions
 * behind their methods, attributes and slots. Parsers turn a str or a Python object into a core
 * text and box it; readers take a shared claim, make a core call under the exception guard and
 * turn its result into a Python value. Spans hold a reference to the text they came from and read
 * through it, and the colours and styles they hand out are copies. A builder's value is moved out
 * under an exclusive claim at each step and boxed into a new object, so one builder object serves
 * one step. The type functions at the end join each class description to its slot table, making
 * the type on first use.
 */
#include "lib/text_classes.hpp"

#include "lib/component_formats.hpp"
#include "lib/component_objects.hpp"
#include "lib/json_objects.hpp"
#include "lib/minimessage.hpp"
#include "lib/tables.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <structmember.h>

#include "core/hex.hpp"
#include "json/json.hpp"
#include "text/ansi.hpp"
#include "text/compact.hpp"
#include "text/html.hpp"
#include "text/legacy_dialect.hpp"
#include "text/text.hpp"

namespace runekit::py {
namespace {

using BuilderSlot = std::optional<SpanBuilder>;

PyObject* new_runekit(Runekit&& value) { return box(runekit_type(), std::move(value)); }
// An empty slot is a valid value here: it stands for a builder that has already been used.
PyObject* new_builder(BuilderSlot value) { return box(span_builder_type(), std::move(value)); }

PyObject* py_bool(bool value) noexcept { return PyBool_FromLong(value ? 1 : 0); }

const char* flag_word(bool flag) { return flag ? "true" : "false"; }

std::string style_repr(const Style& s) {
    std::string out = "Style(";
    for (const StyleFlag& flag : STYLE_FLAGS) {
        // "Style(" is 6 characters long, so the separator is left out only before the first flag.
        if (out.size() > 6) out += ", ";
        out.append(flag.key).append("=").append(flag_word(s.*flag.field));
    }
    return out + ")";
}

// A named colour shows its name alone; any other shows its channels in decimal, so 255, 128, 0
// gives Color(r=255, g=128, b=0).
std::string color_repr(const TextColor& c) {
    if (c.is_named()) return "Color(name='" + std::string(c.named_color().name()) + "')";
    Rgb v = c.rgb();
    return "Color(r=" + std::to_string(v.r) + ", g=" + std::to_string(v.g) + ", b=" + std::to_string(v.b) + ")";
}

// A Span instance reads span `index` of the Runekit instance it holds a reference to, which never changes.
struct SpanRef {
    // A strong reference, null only once this value has been moved from.
    PyObject* owner;
    // Must be below the owner's span count; runekit_spans, which makes these, counts up to it.
    std::size_t index;

    SpanRef(PyObject* text, std::size_t i) : owner(Py_NewRef(text)), index(i) {}
    // Hands the reference over without touching its count; the source is nulled so that its
    // destructor does not release it a second time.
    SpanRef(SpanRef&& other) noexcept : owner(other.owner), index(other.index) { other.owner = nullptr; }
    // Assignment is barred because a reference already held here would have to be released first.
    SpanRef& operator=(SpanRef&&) = delete;
    ~SpanRef() { Py_XDECREF(owner); }

    // Reads through owner, so it must not be called on a value that has been moved from.
    SpanView view() const { return core_of<Runekit>(owner).span(index); }
};

// The colour is nested as a quoted repr inside Some(...), as in color=Some("Color(r=1, g=2,
// b=3)"), and a span without a colour shows color=None.
std::string span_repr(const SpanRef& ref) {
    const SpanView s = ref.view();
    const Format& f = s.format;
    std::string color = f.color ? "Some(\"" + color_repr(*f.color) + "\")" : "None";
    return "Span(text='" + std::string(s.text) + "', color=" + color + ", style=\"" + style_repr(f.style) + "\")";
}

// ---- Runekit ----

PyObject* runekit_new(PyTypeObject*) { return new_runekit(Runekit{}); }

// For parsers that report a surrogate by an empty optional. The str must be the one the value was
// read from, since the error is raised about it; raise_unencodable returns null, which is what the
// method has to return then.
PyObject* new_runekit_or_unencodable(PyObject* str, std::optional<Runekit> value) {
    return value ? new_runekit(std::move(*value)) : raise_unencodable(str);
}

// The str's form picks the core parser, so text is not transcoded just to be parsed. The units may
// be lent by the str itself, which the caller keeps alive during the call.
PyObject* runekit_parse(PyObject*, const StrUnits& text) {
    return guarded([&]() -> PyObject* {
        switch (text.form()) {
            case StrUnits::Form::Ascii:
            // ASCII is already valid UTF-8, so both forms share one parser.
            case StrUnits::Form::Utf8: return new_runekit(Runekit::parse(text.bytes()));
            // Latin-1 bytes from 0x80 up are not UTF-8: 0xE9 is a whole character here but would
            // open a three-byte sequence there.
            case StrUnits::Form::Latin1: return new_runekit(Runekit::parse_latin1(text.bytes()));
            // The two wide forms can hold surrogates, which UTF-8 cannot express, so their parser
            // may return nothing.
            case StrUnits::Form::Ucs2: return new_runekit_or_unencodable(text.str, Runekit::parse_units(text.ucs2()));
            default: return new_runekit_or_unencodable(text.str, Runekit::parse_units(text.ucs4()));
        }
    });
}

PyObject* runekit_parse_json(PyObject*, const StrUnits& json) {
    return guarded([&]() -> PyObject* {
        // A str's UTF-8 form is valid by construction. Latin-1 text is encoded first too: read as
        // Latin-1, each string holding a character from U+0080 up was decoded on its own.
        using Form = StrUnits::Form;
        // Only these two forms may be read through bytes() as UTF-8. For a wide form, bytes()
        // would take a count of two- or four-byte units for a count of bytes.
        const bool utf8_already = json.form() == Form::Ascii || json.form() == Form::Utf8;
        // Declared outside the parse call because the view passed to it may lie in storage this
        // value holds.
        StrArg utf8;
        // A surrogate ends the call here, with UnicodeEncodeError already set by read_str.
        if (!utf8_already && !read_str(json.str, utf8)) return nullptr;
        auto result = try_parse_json_component_valid_utf8(utf8_already ? json.bytes() : utf8.view());
        if (auto* error = std::get_if<ParseError>(&result)) {
            PyErr_SetString(PyExc_ValueError, error->display().c_str());
            return nullptr;
        }
        return new_runekit(std::move(std::get<Runekit>(result)));
    });
}

// The text view points into the converted argument held by convert_and_call, which outlives this
// call; it must not be kept beyond it.
PyObject* runekit_parse_legacy(PyObject*, std::string_view text, char32_t code_char, bool hex, bool bedrock) {
    return guarded([&] { return new_runekit(parse_legacy(text, code_char, hex, bedrock)); });
}

// An empty result becomes a plain null with no error set at this point, so the exception has to
// come from the reader or from the guard.
PyObject* runekit_from_component(PyObject*, PyObject* component, PyObject* lang) {
    return guarded([&]() -> PyObject* {
        std::optional<Runekit> read = read_component_objects(component, lang);
        return read ? new_runekit(std::move(*read)) : nullptr;
    });
}

// Read-only methods of Runekit: a shared claim, then one core call turned into a Python value.
template <class Convert>
PyObject* read_runekit(PyObject* self, Convert&& convert) {
    // Held as a local so that the claim covers the whole conversion, which works on the boxed
    // value itself and not on a copy, and is dropped on every return path.
    Claim held(self, Claim::Shared);
    if (!held) return nullptr;
    return guarded([&] { return convert(core_of<Runekit>(self)); });
}

// Taking the conversion as a template argument leaves a plain function of self, the shape both the
// method table and the type slots need; plain_text_of serves plain_text() and str() alike.
template <PyObject* (*Convert)(const Runekit&)>
PyObject* runekit_reader(PyObject* self) { return read_runekit(self, Convert); }

PyObject* plain_text_of(const Runekit& t) { return new_str(t.plain_text()); }
PyObject* legacy_of(const Runekit& t) { return new_str(t.to_legacy()); }
// Outputs up to this many units are written once into a buffer of the thread's and copied into a str
// made to their length, which costs less than measuring every span first.
constexpr std::size_t JSON_SCRATCH_UNITS = std::size_t{1} << 14;

// A signal handler that runs while the buffer is written to, and itself writes JSON, finds it busy.
struct JsonScratch {
    // Allocated at the thread's first short output and then kept for the next ones.
    std::unique_ptr<std::byte[]> bytes;
    bool busy = false;
};

// The caller must have checked that bound is at most JSON_SCRATCH_UNITS and that the buffer is not
// busy; neither is checked again here. The bound counts units, not bytes.
PyObject* json_through_scratch(const Runekit& t, std::size_t bound, Py_UCS4 max_char, JsonScratch& scratch) {
    // Sized for the widest unit, 16384 units of 4 bytes or 65536 bytes, so that any permitted
    // bound fits whichever unit is chosen.
    if (!scratch.bytes) scratch.bytes.reset(new std::byte[JSON_SCRATCH_UNITS * sizeof(char32_t)]);
    // The unit new_str_written writes for this max_char.
    auto copy = [&]<class Unit>(Unit*) {
        Unit* const units = reinterpret_cast<Unit*>(scratch.bytes.get());
        // The bound is only an upper limit; the end pointer write_json returns gives the true
        // length, and the str is made to that.
        const auto length = static_cast<std::size_t>(write_json(t, units, units + bound) - units);
        // The copy is by bytes, so Unit has to be as wide as the unit of the str being filled.
        return new_str_written(length, max_char,
                               [&](auto* out) { std::memcpy(out, units, length * sizeof(Unit)); });
    };
    // From here a nested to_json on the same thread takes the measured path and leaves these bytes
    // alone.
    scratch.busy = true;
    // These limits must stay equal to those in new_str_written. With a maximum of 0xE9 both sides
    // pick std::uint8_t; if one side picked a wider unit, the copy would be of the wrong size.
    PyObject* const str = max_char <= 127      ? copy(static_cast<char*>(nullptr))
                          : max_char <= 0xFF   ? copy(static_cast<std::uint8_t*>(nullptr))
                          : max_char <= 0xFFFF ? copy(static_cast<char16_t*>(nullptr))
                                               : copy(static_cast<char32_t*>(nullptr));
    // Cleared only after the str is made, because filling it still reads the buffer.
    scratch.busy = false;
    return str;
}

// Everything the writer adds to the span texts is ASCII, so their characters decide the str's kind; a
// long output is measured and written straight into the new str.
PyObject* json_of(const Runekit& t) {
    // One buffer for each thread, so threads need no lock between them; the busy flag covers
    // re-entry on the same thread.
    thread_local JsonScratch scratch;
    // Null when stopped: the call's guard raises the handler's exception.
    if (const std::size_t bound = json_length_bound(t); bound <= JSON_SCRATCH_UNITS && !scratch.busy) {
        // The largest character is needed before writing starts, since it fixes the unit the
        // buffer is written in.
        const std::optional<char32_t> max_char = json_max_char(t);
        return max_char ? json_through_scratch(t, bound, *max_char, scratch) : nullptr;
    }
    // The path for an output over the limit or a busy buffer: one pass measures and a second
    // writes. The length must be exact here, as the str is created with it and is not shortened
    // afterwards.
    const std::optional<JsonSize> size = json_size(t);
    if (!size) return nullptr;
    return new_str_written(size->length, size->max_char, [&](auto* out) { write_json(t, out, out + size->length); });
}
PyObject* is_empty_of(const Runekit& t) { return py_bool(t.is_empty()); }
PyObject* html_of(const Runekit& t) { return new_str(to_html(t)); }
PyObject* compact_of(const Runekit& t) { return new_runekit(compact(t)); }

// The options are captured by the lambda, which a conversion passed to runekit_reader has no room
// for; capturing by reference is fine because it runs before this function returns.
PyObject* runekit_to_legacy_with(PyObject* self, char32_t code_char, bool hex) {
    return read_runekit(self, [&](const Runekit& t) { return new_str(to_legacy_with(t, code_char, hex)); });
}

PyObject* runekit_to_ansi(PyObject* self, AnsiColors colors) {
    return read_runekit(self, [&](const Runekit& t) { return new_str(to_ansi(t, colors)); });
}

PyObject* runekit_to_component(PyObject* self, bool legacy_events) {
    return read_runekit(self, [&](const Runekit& t) -> PyObject* {
        const std::string json = to_component_json(t, legacy_events);
        if (json.empty()) return nullptr;  // stopped: the call's guard raises the handler's exception
        // The component goes through JSON text, so the caller receives freshly built Python
        // objects that share nothing with the boxed text.
        return json_text_to_objects(json);
    });
}

PyObject* runekit_spans(PyObject* self) {
    Claim held(self, Claim::Shared);
    if (!held) return nullptr;
    // The count stays right throughout the loop because a boxed text is not changed after it is
    // made.
    const std::size_t n = core_of<Runekit>(self).span_count();
    PyTypeObject* type = span_type();
    if (type == nullptr) return nullptr;
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(n));
    if (list == nullptr) return nullptr;
    for (std::size_t i = 0; i < n; ++i) {
        // Each item takes its own reference to self, so one Span kept by the caller keeps the
        // whole text alive even after the list is gone.
        PyObject* item = box(type, SpanRef(self, i));
        if (item == nullptr) {
            // The list may be only partly filled: its remaining places are still null, which its
            // deallocation skips.
            Py_DECREF(list);
            return nullptr;
        }
        // PyList_SetItem takes over the reference to the item, so it is not released here.
        PyList_SetItem(list, static_cast<Py_ssize_t>(i), item);
    }
    return list;
}

// The Instance parameter kind has already checked that other is a Runekit, which reading its core
// value depends on.
PyObject* runekit_concat(PyObject* self, PyObject* other) {
    Claim held(self, Claim::Shared), held_other(other, Claim::Shared);
    if (!held || !held_other) return nullptr;
    return guarded([&] {
        // Concat consumes its receiver, so it is given a copy; self must stay as it is, since
        // existing Span objects read it by index.
        Runekit receiver = core_of<Runekit>(self);
        return new_runekit(std::move(receiver).concat(core_of<Runekit>(other)));
    });
}

PyObject* runekit_span(PyObject* self, std::string_view text) {
    Claim held(self, Claim::Shared);
    if (!held) return nullptr;
    // The text is copied into a string because the argument's view ends with this call while the
    // builder lives on.
    return guarded([&] { return new_builder(SpanBuilder::start(core_of<Runekit>(self), std::string(text))); });
}



// Shows the characters only; colours and styles do not appear in it.
PyObject* runekit_repr_of(const Runekit& t) { return new_str("Runekit('" + t.plain_text() + "')"); }


// The length is in characters, not bytes: "aé" takes three bytes in UTF-8 but has two lead bytes,
// so its length is 2. A refused claim returns -1, the value by which a length slot reports an
// exception.
Py_ssize_t runekit_len(PyObject* self) {
    Claim held(self, Claim::Shared);
    if (!held) return -1;
    return static_cast<Py_ssize_t>(count_lead_bytes(core_of<Runekit>(self).text()));
}

// ---- SpanBuilder ----

// Takes the builder out of the receiver (which stays empty for good) and hands it to use.
template <class Use>
PyObject* take_builder(PyObject* self, Use&& use) {
    // Exclusive because the slot is about to be emptied, unlike in the Runekit methods, which only
    // read.
    Claim held(self, Claim::Exclusive);
    if (!held) return nullptr;
    return guarded([&] {
        BuilderSlot& slot = core_of<BuilderSlot>(self);
        BuilderSlot taken = std::move(slot);
        // Moving from an optional leaves it engaged with a moved-from builder, so it needs the
        // reset to read as empty afterwards.
        slot.reset();
        // The slot is already empty at this point, so a step that fails does not give the builder
        // back.
        return use(std::move(taken));
    });
}

// One step applied to the taken builder; a builder already used stays used.
template <class Step>
PyObject* builder_step(PyObject* self, Step&& step) {
    return take_builder(self, [&](BuilderSlot taken) {
        // Using a spent builder raises nothing. After b.bold(), a call of b.italic() returns
        // another empty builder, and building that gives an empty text.
        return taken ? new_builder(step(std::move(*taken))) : new_builder(std::nullopt);
    });
}

// The core's flag methods can be called only on an rvalue, hence the move from the lambda's own
// parameter.
template <SpanBuilder (SpanBuilder::*Flag)() &&>
PyObject* builder_flag(PyObject* self) {
    return builder_step(self, [](SpanBuilder b) { return (std::move(b).*Flag)(); });
}

PyObject* builder_color(PyObject* self, std::string_view color) {
    return builder_step(self, [&](SpanBuilder b) { return std::move(b).color(color); });
}

PyObject* builder_then(PyObject* self, std::string_view text) {
    return builder_step(self, [&](SpanBuilder b) { return std::move(b).then(std::string(text)); });
}

// Building spends the builder as any other step does, so a second build() on the same object
// returns an empty text instead of the first result.
PyObject* builder_build(PyObject* self) {
    return take_builder(self, [](BuilderSlot taken) {
        return new_runekit(taken ? std::move(*taken).build() : Runekit{});
    });
}

// ---- Span, Style, Color: read-only views ----

// A property getter: a fresh Python value from the instance's core value. Span, Style and Color are
// never claimed exclusively, so a shared claim on them could never be refused and is not taken; the
// getters allocate only Python objects and cannot throw.
template <class Core, PyObject* (*Get)(const Core&) noexcept>
PyObject* getter(PyObject* self, void*) { return Get(core_of<Core>(self)); }

// Guarded, unlike the plain getters, because the repr is assembled in a std::string, whose
// allocation can throw.
template <class Core, std::string (*Repr)(const Core&)>
PyObject* repr_slot(PyObject* self) {
    return guarded([&] { return new_str(Repr(core_of<Core>(self))); });
}

PyObject* span_text(const SpanRef& s) noexcept { return new_str(s.view().text); }
PyObject* span_color(const SpanRef& s) noexcept {
    const std::optional<TextColor> color = s.view().format.color;
    if (!color) Py_RETURN_NONE;
    // The Color gets its own copy and does not depend on the Span afterwards.
    return box(color_type(), TextColor(*color));
}

// The field is a template argument so that font and insertion each become a function of the exact
// type getter expects.
template <std::optional<std::string> FormatExtras::*Field>
PyObject* span_extra_text(const SpanRef& s) noexcept {
    const std::optional<std::string>& text = s.view().format.extra().*Field;
    if (!text) Py_RETURN_NONE;
    return new_str(*text);
}
PyObject* span_shadow_color(const SpanRef& s) noexcept {
    const std::optional<std::uint32_t> argb = s.view().format.extra().shadow_color;
    // Tests for presence, not for the value, so a stored colour of 0 comes back as the int 0 and
    // not as None.
    if (!argb) Py_RETURN_NONE;
    // Converted as unsigned so that a high alpha byte does not make it negative: 0xFF000000 gives
    // 4278190080.
    return PyLong_FromUnsignedLong(*argb);
}
// The event is kept as JSON text and read anew at each access, so a caller may change the dict
// without affecting the span. The guard has to be inside: an exception leaving a noexcept function
// would end the process.
template <std::optional<std::string> FormatExtras::*Field>
PyObject* span_event(const SpanRef& s) noexcept {
    const std::optional<std::string>& event = s.view().format.extra().*Field;
    if (!event) Py_RETURN_NONE;
    return guarded([&] { return json_text_to_objects(*event); });
}
// A Style instance keeps its flags as bools too: read-only object slots are attributes the interpreter
// reads without calling into the module.
struct StyleFlags {
    // Kept beside the objects for the repr, which works from the core's flags.
    Style style;
    // Owned references, none of them null in a value that has not been moved from.
    PyObject* flags[5];

    explicit StyleFlags(const Style& s) : style(s) {
        // The order here fixes the positions that STYLE_MEMBERS names by number; the two must
        // change together.
        const bool values[5] = {s.bold, s.italic, s.underlined, s.strikethrough, s.obfuscated};
        for (int i = 0; i < 5; ++i) flags[i] = Py_NewRef(values[i] ? Py_True : Py_False);
    }
    StyleFlags(StyleFlags&& other) noexcept : style(other.style) {
        // Nulling the source lets the references change hands without being counted again or
        // released twice.
        for (int i = 0; i < 5; ++i) flags[i] = std::exchange(other.flags[i], nullptr);
    }
    StyleFlags& operator=(StyleFlags&&) = delete;
    ~StyleFlags() {
        for (PyObject* flag : flags) Py_XDECREF(flag);
    }
};

PyObject* span_style(const SpanRef& s) noexcept { return box(style_type(), StyleFlags(s.view().format.style)); }

// The type keeps using this table after it is made, so it must have static storage. Null setters
// make the attributes read-only, and the all-null row ends the table.
PyGetSetDef SPAN_GETSET[] = {
    {"text", getter<SpanRef, span_text>, nullptr, "", nullptr},
    {"color", getter<SpanRef, span_color>, nullptr, "", nullptr},
    {"style", getter<SpanRef, span_style>, nullptr, "", nullptr},
    {"font", getter<SpanRef, span_extra_text<&FormatExtras::font>>, nullptr,
     "The font's resource location as the component wrote it, or None.", nullptr},
    {"shadow_color", getter<SpanRef, span_shadow_color>, nullptr,
     "The shadow colour as an int 0xAARRGGBB, or None for the colour derived from the text's.", nullptr},
    {"insertion", getter<SpanRef, span_extra_text<&FormatExtras::insertion>>, nullptr,
     "The text a shift-click inserts into the chat box, or None.", nullptr},
    {"click_event", getter<SpanRef, span_event<&FormatExtras::click_event>>, nullptr,
     "The click event as a new dict in the shape the game writes since 1.21.5, or None.", nullptr},
    {"hover_event", getter<SpanRef, span_event<&FormatExtras::hover_event>>, nullptr,
     "The hover event as a new dict in the shape the game writes since 1.21.5, or None.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Adds up three distances: the value within the box, the array within the value, and i pointers.
// With 8-byte pointers, flag 2 lies 16 bytes after flag 0.
constexpr Py_ssize_t style_flag_offset(int i) {
    return static_cast<Py_ssize_t>(offsetof(Boxed<StyleFlags>, value) + offsetof(StyleFlags, flags) + sizeof(PyObject*) * i);
}

// T_OBJECT_EX raises AttributeError for a null slot, which cannot come up here because the
// constructor fills all five and READONLY keeps them from being deleted.
PyMemberDef STYLE_MEMBERS[] = {
    {"bold", T_OBJECT_EX, style_flag_offset(0), READONLY, ""},
    {"italic", T_OBJECT_EX, style_flag_offset(1), READONLY, ""},
    {"underlined", T_OBJECT_EX, style_flag_offset(2), READONLY, ""},
    {"strikethrough", T_OBJECT_EX, style_flag_offset(3), READONLY, ""},
    {"obfuscated", T_OBJECT_EX, style_flag_offset(4), READONLY, ""},
    {nullptr, 0, 0, 0, nullptr},
};

template <std::uint8_t Rgb::*Channel>
PyObject* color_channel(const TextColor& c) noexcept { return PyLong_FromLong(c.rgb().*Channel); }
PyObject* color_rgb(const TextColor& c) noexcept {
    Rgb v = c.rgb();
    // The byte-wide channels are promoted to int when passed as variable arguments, which is what
    // the format's "i" reads.
    return Py_BuildValue("(iii)", v.r, v.g, v.b);
}
PyObject* color_name(const TextColor& c) noexcept {
    if (!c.is_named()) Py_RETURN_NONE;
    return new_str_ascii(c.named_color().name());
}
PyObject* color_code(const TextColor& c) noexcept {
    if (!c.is_named()) Py_RETURN_NONE;
    const char code = static_cast<char>(c.named_color().code());
    // The view covers a single local character, so the str has to be made before this function
    // returns.
    return new_str_ascii(std::string_view(&code, 1));
}
PyObject* color_is_named(const TextColor& c) noexcept { return py_bool(c.is_named()); }
PyObject* color_to_hex_of(const TextColor& c) noexcept {
    // Exactly "#RRGGBB" with no terminating zero, so the length is taken from the array's size.
    // Channels 255, 128, 0 are written at offsets 1, 3 and 5 and give #FF8000.
    char out[7];
    const Rgb v = c.rgb();
    out[0] = '#';
    write_hex_byte(out + 1, v.r, UPPER_HEX_DIGITS);
    write_hex_byte(out + 3, v.g, UPPER_HEX_DIGITS);
    write_hex_byte(out + 5, v.b, UPPER_HEX_DIGITS);
    return new_str_ascii(std::string_view(out, sizeof out));
}

// Fits a getter to the method table, whose functions take only self; the getter ignores the null
// closure.
PyObject* color_to_hex(PyObject* self) { return getter<TextColor, color_to_hex_of>(self, nullptr); }

PyGetSetDef COLOR_GETSET[] = {
    {"r", getter<TextColor, color_channel<&Rgb::r>>, nullptr, "", nullptr},
    {"g", getter<TextColor, color_channel<&Rgb::g>>, nullptr, "", nullptr},
    {"b", getter<TextColor, color_channel<&Rgb::b>>, nullptr, "", nullptr},
    {"rgb", getter<TextColor, color_rgb>, nullptr, "", nullptr},
    {"name", getter<TextColor, color_name>, nullptr, "", nullptr},
    {"code", getter<TextColor, color_code>, nullptr, "", nullptr},
    {"is_named", getter<TextColor, color_is_named>, nullptr, "", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// ---- The classes ----

// The options of the legacy dialects and of the ANSI writer.
using CodeChar = Option<"char", Char, U'\u00A7'>;
using Hex = Option<"hex", Bool, true>;
using AnsiColorsKind = Choice<AnsiColors, "truecolor", "256", "16", "none">;

using RunekitClass = Class<"Runekit", Runekit, Constructor<runekit_new>,
                           StaticMethod<"parse", runekit_parse, Arg<"text", StrInPlace>>,
                           StaticMethod<"parse_json", runekit_parse_json, Arg<"json", StrInPlace>>,
                           Method<"plain_text", runekit_reader<plain_text_of>>,
                           Method<"to_legacy", runekit_reader<legacy_of>>,
                           Method<"to_json", runekit_reader<json_of>>,
                           Method<"spans", runekit_spans>,
                           Method<"is_empty", runekit_reader<is_empty_of>>,
                           Method<"concat", runekit_concat, Arg<"other", Instance<runekit_type>>>,
                           Method<"span", runekit_span, Arg<"text", Str>>,
                           StaticMethod<"parse_legacy", runekit_parse_legacy, Arg<"text", Str>, CodeChar, Hex,
                                        Option<"bedrock", Bool, false>>,
                           Method<"to_legacy_with", runekit_to_legacy_with, CodeChar, Hex>,
                           Method<"to_ansi", runekit_to_ansi, Option<"colors", AnsiColorsKind, AnsiColors::Truecolor>>,
                           Method<"to_html", runekit_reader<html_of>>,
                           Method<"compact", runekit_reader<compact_of>>,
                           StaticMethod<"from_component", runekit_from_component, Arg<"component", AnyObject>,
                                        Option<"lang", OptionalMapping, nullptr>>,
                           Method<"to_component", runekit_to_component, Option<"legacy_events", Bool, false>>,
                           StaticMethod<"parse_snbt", runekit_parse_snbt, Arg<"text", Str>,
                                        Option<"lang", OptionalMapping, nullptr>>,
                           StaticMethod<"from_nbt", runekit_from_nbt, Arg<"data", BytesLike>,
                                        Option<"lang", OptionalMapping, nullptr>>,
                           Method<"to_snbt", runekit_reader<snbt_of>>,
                           StaticMethod<"parse_minimessage", runekit_parse_minimessage, Arg<"text", Str>,
                                        Option<"strict", Bool, false>, Option<"lang", OptionalMapping, nullptr>,
                                        Option<"placeholders", OptionalMapping, nullptr>>,
                           Method<"to_minimessage", runekit_to_minimessage>>;
// Class::type copies entries until it meets the zero slot. Python falls back on the length for
// truth when a type has no bool slot, so a text of length 0 is false.
PyType_Slot RUNEKIT_SLOTS[] = {
    {Py_tp_str, reinterpret_cast<void*>(runekit_reader<plain_text_of>)},
    {Py_tp_repr, reinterpret_cast<void*>(runekit_reader<runekit_repr_of>)},
    {Py_sq_length, reinterpret_cast<void*>(runekit_len)},
    {0, nullptr},
};

using SpanBuilderClass = Class<"SpanBuilder", BuilderSlot, NoConstructor,
                               Method<"color", builder_color, Arg<"color", Str>>,
                               Method<"bold", builder_flag<&SpanBuilder::bold>>,
                               Method<"italic", builder_flag<&SpanBuilder::italic>>,
                               Method<"underlined", builder_flag<&SpanBuilder::underlined>>,
                               Method<"strikethrough", builder_flag<&SpanBuilder::strikethrough>>,
                               Method<"obfuscated", builder_flag<&SpanBuilder::obfuscated>>,
                               Method<"then", builder_then, Arg<"text", Str>>,
                               Method<"build", builder_build>>;

using SpanClass = Class<"Span", SpanRef, NoConstructor>;
// Span has no methods in its class description; its attributes all come from the getter table.
PyType_Slot SPAN_SLOTS[] = {
    {Py_tp_getset, SPAN_GETSET},
    {Py_tp_repr, reinterpret_cast<void*>(repr_slot<SpanRef, span_repr>)},
    {0, nullptr},
};

using ColorClass = Class<"Color", TextColor, NoConstructor, Method<"to_hex", color_to_hex>>;
PyType_Slot COLOR_SLOTS[] = {
    {Py_tp_getset, COLOR_GETSET},
    {Py_tp_repr, reinterpret_cast<void*>(repr_slot<TextColor, color_repr>)},
    {0, nullptr},
};

// The repr slot needs a function of the boxed type, which is StyleFlags and not Style.
std::string style_flags_repr(const StyleFlags& s) { return style_repr(s.style); }

using StyleClass = Class<"Style", StyleFlags, NoConstructor>;
// Attributes are given as members, not getters, so that reading a flag just returns the object
// stored in the instance.
PyType_Slot STYLE_SLOTS[] = {
    {Py_tp_members, STYLE_MEMBERS},
    {Py_tp_repr, reinterpret_cast<void*>(repr_slot<StyleFlags, style_flags_repr>)},
    {0, nullptr},
};

}  // namespace

// The slots count only in the call that creates the type; later calls return the kept type and
// ignore them. Other code should therefore get a type through these functions: a first call to
// Class::type without the slots would fix a type lacking them. Each returns null when the type
// cannot be made.
PyTypeObject* runekit_type() { return RunekitClass::type(RUNEKIT_SLOTS); }
// No extra slots are passed, so a builder has the interpreter's default repr.
PyTypeObject* span_builder_type() { return SpanBuilderClass::type(); }
PyTypeObject* span_type() { return SpanClass::type(SPAN_SLOTS); }
PyTypeObject* color_type() { return ColorClass::type(COLOR_SLOTS); }
PyTypeObject* style_type() { return StyleClass::type(STYLE_SLOTS); }

}  // namespace runekit::py
