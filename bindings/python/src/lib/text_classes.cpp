#include "lib/text_classes.hpp"

#include "lib/component_objects.hpp"
#include "lib/tables.hpp"

#include <optional>
#include <string>

#include "json/json.hpp"
#include "text/text.hpp"

namespace runekit::py {
namespace {

using BuilderSlot = std::optional<SpanBuilder>;

PyObject* new_runekit(Runekit value) { return box(runekit_type(), std::move(value)); }
PyObject* new_builder(BuilderSlot value) { return box(span_builder_type(), std::move(value)); }

PyObject* py_bool(bool value) { return PyBool_FromLong(value ? 1 : 0); }

const char* flag_word(bool flag) { return flag ? "true" : "false"; }

std::string style_repr(const Style& s) {
    return std::string("Style(bold=") + flag_word(s.bold) + ", italic=" + flag_word(s.italic) +
           ", underlined=" + flag_word(s.underlined) + ", strikethrough=" + flag_word(s.strikethrough) +
           ", obfuscated=" + flag_word(s.obfuscated) + ")";
}

std::string color_repr(const TextColor& c) {
    if (c.is_named()) return "Color(name='" + std::string(c.named_color().name()) + "')";
    Rgb v = c.rgb();
    return "Color(r=" + std::to_string(v.r) + ", g=" + std::to_string(v.g) + ", b=" + std::to_string(v.b) + ")";
}

std::string span_repr(const Span& s) {
    std::string color = s.color ? "Some(\"" + color_repr(*s.color) + "\")" : "None";
    return "Span(text='" + s.text + "', color=" + color + ", style=\"" + style_repr(s.style) + "\")";
}

// ---- Runekit ----

PyObject* runekit_new(PyTypeObject*) { return new_runekit(Runekit{}); }

PyObject* runekit_parse(PyObject*, std::string_view text) {
    return guarded([&] { return new_runekit(Runekit::parse(text)); });
}

PyObject* runekit_parse_json(PyObject*, std::string_view json) {
    return guarded([&]() -> PyObject* {
        auto result = try_parse_json_component(json);
        if (auto* error = std::get_if<ParseError>(&result)) {
            PyErr_SetString(PyExc_ValueError, error->display().c_str());
            return nullptr;
        }
        return new_runekit(std::move(std::get<Runekit>(result)));
    });
}

PyObject* runekit_from_component(PyObject*, PyObject* component, PyObject* lang) {
    return guarded([&]() -> PyObject* {
        std::optional<Runekit> read = read_component_objects(component, lang);
        return read ? new_runekit(std::move(*read)) : nullptr;
    });
}

// Read-only methods of Runekit: a shared claim, then one core call turned into a Python value.
template <PyObject* (*Convert)(const Runekit&)>
PyObject* runekit_reader(PyObject* self) {
    Claim held(self, Claim::Shared);
    if (!held) return nullptr;
    return guarded([&] { return Convert(core_of<Runekit>(self)); });
}

PyObject* plain_text_of(const Runekit& t) { return new_str(t.plain_text()); }
PyObject* legacy_of(const Runekit& t) { return new_str(t.to_legacy()); }
PyObject* json_of(const Runekit& t) { return new_str(to_json(t)); }
PyObject* is_empty_of(const Runekit& t) { return py_bool(t.is_empty()); }

PyObject* spans_of(const Runekit& t) {
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(t.spans.size()));
    if (list == nullptr) return nullptr;
    Py_ssize_t i = 0;
    for (const Span& span : t.spans) {
        PyObject* item = box(span_type(), Span(span));
        if (item == nullptr) {
            Py_DECREF(list);
            return nullptr;
        }
        PyList_SetItem(list, i++, item);
    }
    return list;
}

PyObject* runekit_concat(PyObject* self, PyObject* other) {
    Claim held(self, Claim::Shared), held_other(other, Claim::Shared);
    if (!held || !held_other) return nullptr;
    return guarded([&] {
        Runekit receiver = core_of<Runekit>(self);
        return new_runekit(std::move(receiver).concat(core_of<Runekit>(other)));
    });
}

PyObject* runekit_span(PyObject* self, std::string_view text) {
    Claim held(self, Claim::Shared);
    if (!held) return nullptr;
    return guarded([&] { return new_builder(SpanBuilder::start(core_of<Runekit>(self), std::string(text))); });
}



PyObject* runekit_repr_of(const Runekit& t) { return new_str("Runekit('" + t.plain_text() + "')"); }


Py_ssize_t runekit_len(PyObject* self) {
    Claim held(self, Claim::Shared);
    if (!held) return -1;
    std::size_t n = 0;
    for (const Span& span : core_of<Runekit>(self).spans) n += count_lead_bytes(span.text);
    return static_cast<Py_ssize_t>(n);
}

// ---- SpanBuilder ----

// Takes the builder out of the receiver (which stays empty for good) and applies one step to it.
template <class Step>
PyObject* builder_step(PyObject* self, Step&& step) {
    Claim held(self, Claim::Exclusive);
    if (!held) return nullptr;
    return guarded([&] {
        BuilderSlot& slot = core_of<BuilderSlot>(self);
        BuilderSlot taken = std::move(slot);
        slot.reset();
        if (!taken) return new_builder(std::nullopt);
        return new_builder(step(std::move(*taken)));
    });
}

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

PyObject* builder_build(PyObject* self) {
    Claim held(self, Claim::Exclusive);
    if (!held) return nullptr;
    return guarded([&] {
        BuilderSlot& slot = core_of<BuilderSlot>(self);
        BuilderSlot taken = std::move(slot);
        slot.reset();
        return new_runekit(taken ? std::move(*taken).build() : Runekit{});
    });
}

// ---- Span, Style, Color: read-only views ----

// A property getter: a shared claim on the instance, then a fresh Python value from its core value.
template <class Core, PyObject* (*Get)(const Core&)>
PyObject* getter(PyObject* self, void*) {
    Claim held(self, Claim::Shared);
    if (!held) return nullptr;
    return guarded([&] { return Get(core_of<Core>(self)); });
}

template <class Core, std::string (*Repr)(const Core&)>
PyObject* repr_slot(PyObject* self) {
    Claim held(self, Claim::Shared);
    if (!held) return nullptr;
    return guarded([&] { return new_str(Repr(core_of<Core>(self))); });
}

PyObject* span_text(const Span& s) { return new_str(s.text); }
PyObject* span_color(const Span& s) {
    if (!s.color) Py_RETURN_NONE;
    return box(color_type(), TextColor(*s.color));
}
PyObject* span_style(const Span& s) { return box(style_type(), Style(s.style)); }

PyGetSetDef SPAN_GETSET[] = {
    {"text", getter<Span, span_text>, nullptr, "", nullptr},
    {"color", getter<Span, span_color>, nullptr, "", nullptr},
    {"style", getter<Span, span_style>, nullptr, "", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

template <bool Style::*Flag>
PyObject* style_flag(const Style& s) { return py_bool(s.*Flag); }

PyGetSetDef STYLE_GETSET[] = {
    {"bold", getter<Style, style_flag<&Style::bold>>, nullptr, "", nullptr},
    {"italic", getter<Style, style_flag<&Style::italic>>, nullptr, "", nullptr},
    {"underlined", getter<Style, style_flag<&Style::underlined>>, nullptr, "", nullptr},
    {"strikethrough", getter<Style, style_flag<&Style::strikethrough>>, nullptr, "", nullptr},
    {"obfuscated", getter<Style, style_flag<&Style::obfuscated>>, nullptr, "", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

template <std::uint8_t Rgb::*Channel>
PyObject* color_channel(const TextColor& c) { return PyLong_FromLong(c.rgb().*Channel); }
PyObject* color_rgb(const TextColor& c) {
    Rgb v = c.rgb();
    return Py_BuildValue("(iii)", v.r, v.g, v.b);
}
PyObject* color_name(const TextColor& c) {
    if (!c.is_named()) Py_RETURN_NONE;
    return new_str(c.named_color().name());
}
PyObject* color_code(const TextColor& c) {
    if (!c.is_named()) Py_RETURN_NONE;
    const char code = static_cast<char>(c.named_color().code());
    return new_str(std::string_view(&code, 1));
}
PyObject* color_is_named(const TextColor& c) { return py_bool(c.is_named()); }
PyObject* color_to_hex_of(const TextColor& c) { return new_str(c.to_hex()); }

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

using RunekitClass = Class<"Runekit", Runekit, Constructor<runekit_new>,
                           StaticMethod<"parse", runekit_parse, Arg<"text", Str>>,
                           StaticMethod<"parse_json", runekit_parse_json, Arg<"json", Str>>,
                           Method<"plain_text", runekit_reader<plain_text_of>>,
                           Method<"to_legacy", runekit_reader<legacy_of>>,
                           Method<"to_json", runekit_reader<json_of>>,
                           Method<"spans", runekit_reader<spans_of>>,
                           Method<"is_empty", runekit_reader<is_empty_of>>,
                           Method<"concat", runekit_concat, Arg<"other", Instance<runekit_type>>>,
                           Method<"span", runekit_span, Arg<"text", Str>>,
                           StaticMethod<"from_component", runekit_from_component, Arg<"component", AnyObject>,
                                        Option<"lang", OptionalMapping, nullptr>>>;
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

using SpanClass = Class<"Span", Span, NoConstructor>;
PyType_Slot SPAN_SLOTS[] = {
    {Py_tp_getset, SPAN_GETSET},
    {Py_tp_repr, reinterpret_cast<void*>(repr_slot<Span, span_repr>)},
    {0, nullptr},
};

using ColorClass = Class<"Color", TextColor, NoConstructor, Method<"to_hex", color_to_hex>>;
PyType_Slot COLOR_SLOTS[] = {
    {Py_tp_getset, COLOR_GETSET},
    {Py_tp_repr, reinterpret_cast<void*>(repr_slot<TextColor, color_repr>)},
    {0, nullptr},
};

using StyleClass = Class<"Style", Style, NoConstructor>;
PyType_Slot STYLE_SLOTS[] = {
    {Py_tp_getset, STYLE_GETSET},
    {Py_tp_repr, reinterpret_cast<void*>(repr_slot<Style, style_repr>)},
    {0, nullptr},
};

}  // namespace

PyTypeObject* runekit_type() { return RunekitClass::type(RUNEKIT_SLOTS); }
PyTypeObject* span_builder_type() { return SpanBuilderClass::type(); }
PyTypeObject* span_type() { return SpanClass::type(SPAN_SLOTS); }
PyTypeObject* color_type() { return ColorClass::type(COLOR_SLOTS); }
PyTypeObject* style_type() { return StyleClass::type(STYLE_SLOTS); }

}  // namespace runekit::py
