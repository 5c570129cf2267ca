#include "lib/text_classes.hpp"

#include <optional>
#include <string>

#include "json/json.hpp"
#include "text/text.hpp"

namespace runekit::py {
namespace {

constexpr int METHOD = METH_FASTCALL | METH_KEYWORDS;
constexpr int STATIC_METHOD = METH_FASTCALL | METH_KEYWORDS | METH_STATIC;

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

PyObject* runekit_new(PyTypeObject*, PyObject* args, PyObject* kwargs) {
    if (!bind_args({"Runekit.__new__()", {}}, args, kwargs, nullptr)) return nullptr;
    return new_runekit(Runekit{});
}

PyObject* runekit_parse(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    PyObject* arg[1];
    std::string_view text;
    if (!bind_args({"Runekit.parse()", {"text"}}, args, nargs, kwnames, arg) || !to_str(arg[0], "text", text)) {
        return nullptr;
    }
    return guarded([&] { return new_runekit(Runekit::parse(text)); });
}

PyObject* runekit_parse_json(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    PyObject* arg[1];
    std::string_view json;
    if (!bind_args({"Runekit.parse_json()", {"json"}}, args, nargs, kwnames, arg) || !to_str(arg[0], "json", json)) {
        return nullptr;
    }
    return guarded([&]() -> PyObject* {
        auto result = try_parse_json_component(json);
        if (auto* error = std::get_if<ParseError>(&result)) {
            PyErr_SetString(PyExc_ValueError, error->display().c_str());
            return nullptr;
        }
        return new_runekit(std::move(std::get<Runekit>(result)));
    });
}

// Read-only methods of Runekit: a shared claim, then one core call turned into a Python value.
template <PyObject* (*Convert)(const Runekit&)>
PyObject* runekit_reader(PyObject* self, PyObject*) {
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

PyObject* runekit_concat(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    PyObject* arg[1];
    if (!bind_args({"Runekit.concat()", {"other"}}, args, nargs, kwnames, arg) ||
        !check_instance(arg[0], runekit_type(), "other")) {
        return nullptr;
    }
    Claim held(self, Claim::Shared), held_other(arg[0], Claim::Shared);
    if (!held || !held_other) return nullptr;
    return guarded([&] {
        Runekit receiver = core_of<Runekit>(self);
        return new_runekit(std::move(receiver).concat(core_of<Runekit>(arg[0])));
    });
}

PyObject* runekit_span(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    PyObject* arg[1];
    std::string_view text;
    if (!bind_args({"Runekit.span()", {"text"}}, args, nargs, kwnames, arg) || !to_str(arg[0], "text", text)) {
        return nullptr;
    }
    Claim held(self, Claim::Shared);
    if (!held) return nullptr;
    return guarded([&] { return new_builder(SpanBuilder::start(core_of<Runekit>(self), std::string(text))); });
}

PyObject* runekit_str(PyObject* self) { return runekit_reader<plain_text_of>(self, nullptr); }

PyObject* runekit_repr_of(const Runekit& t) { return new_str("Runekit('" + t.plain_text() + "')"); }
PyObject* runekit_repr(PyObject* self) { return runekit_reader<runekit_repr_of>(self, nullptr); }

Py_ssize_t runekit_len(PyObject* self) {
    Claim held(self, Claim::Shared);
    if (!held) return -1;
    std::size_t n = 0;
    for (const Span& span : core_of<Runekit>(self).spans) n += count_lead_bytes(span.text);
    return static_cast<Py_ssize_t>(n);
}

PyMethodDef RUNEKIT_METHODS[] = {
    {"parse", fast_kw(runekit_parse), STATIC_METHOD, "parse(text)\n--\n\n"},
    {"parse_json", fast_kw(runekit_parse_json), STATIC_METHOD, "parse_json(json)\n--\n\n"},
    {"plain_text", runekit_reader<plain_text_of>, METH_NOARGS, "plain_text($self)\n--\n\n"},
    {"to_legacy", runekit_reader<legacy_of>, METH_NOARGS, "to_legacy($self)\n--\n\n"},
    {"to_json", runekit_reader<json_of>, METH_NOARGS, "to_json($self)\n--\n\n"},
    {"spans", runekit_reader<spans_of>, METH_NOARGS, "spans($self)\n--\n\n"},
    {"is_empty", runekit_reader<is_empty_of>, METH_NOARGS, "is_empty($self)\n--\n\n"},
    {"concat", fast_kw(runekit_concat), METHOD, "concat($self, other)\n--\n\n"},
    {"span", fast_kw(runekit_span), METHOD, "span($self, text)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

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
PyObject* builder_flag(PyObject* self, PyObject*) {
    return builder_step(self, [](SpanBuilder b) { return (std::move(b).*Flag)(); });
}

PyObject* builder_color(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    PyObject* arg[1];
    std::string_view color;
    if (!bind_args({"SpanBuilder.color()", {"color"}}, args, nargs, kwnames, arg) ||
        !to_str(arg[0], "color", color)) {
        return nullptr;
    }
    return builder_step(self, [&](SpanBuilder b) { return std::move(b).color(color); });
}

PyObject* builder_then(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    PyObject* arg[1];
    std::string_view text;
    if (!bind_args({"SpanBuilder.then()", {"text"}}, args, nargs, kwnames, arg) || !to_str(arg[0], "text", text)) {
        return nullptr;
    }
    return builder_step(self, [&](SpanBuilder b) { return std::move(b).then(std::string(text)); });
}

PyObject* builder_build(PyObject* self, PyObject*) {
    Claim held(self, Claim::Exclusive);
    if (!held) return nullptr;
    return guarded([&] {
        BuilderSlot& slot = core_of<BuilderSlot>(self);
        BuilderSlot taken = std::move(slot);
        slot.reset();
        return new_runekit(taken ? std::move(*taken).build() : Runekit{});
    });
}

PyMethodDef BUILDER_METHODS[] = {
    {"color", fast_kw(builder_color), METHOD, "color($self, color)\n--\n\n"},
    {"bold", builder_flag<&SpanBuilder::bold>, METH_NOARGS, "bold($self)\n--\n\n"},
    {"italic", builder_flag<&SpanBuilder::italic>, METH_NOARGS, "italic($self)\n--\n\n"},
    {"underlined", builder_flag<&SpanBuilder::underlined>, METH_NOARGS, "underlined($self)\n--\n\n"},
    {"strikethrough", builder_flag<&SpanBuilder::strikethrough>, METH_NOARGS, "strikethrough($self)\n--\n\n"},
    {"obfuscated", builder_flag<&SpanBuilder::obfuscated>, METH_NOARGS, "obfuscated($self)\n--\n\n"},
    {"then", fast_kw(builder_then), METHOD, "then($self, text)\n--\n\n"},
    {"build", builder_build, METH_NOARGS, "build($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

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

PyObject* color_to_hex(PyObject* self, PyObject*) { return getter<TextColor, color_to_hex_of>(self, nullptr); }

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

PyMethodDef COLOR_METHODS[] = {
    {"to_hex", color_to_hex, METH_NOARGS, "to_hex($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

PyTypeObject* runekit_type() {
    static PyTypeObject* type = nullptr;
    static PyType_Slot slots[] = {
        {Py_tp_new, reinterpret_cast<void*>(runekit_new)},
        {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_boxed<Runekit>)},
        {Py_tp_methods, RUNEKIT_METHODS},
        {Py_tp_str, reinterpret_cast<void*>(runekit_str)},
        {Py_tp_repr, reinterpret_cast<void*>(runekit_repr)},
        {Py_sq_length, reinterpret_cast<void*>(runekit_len)},
        {Py_tp_doc, const_cast<char*>("Runekit()\n--\n\n")},
        {0, nullptr},
    };
    return boxed_type<Runekit>(type, "builtins.Runekit", slots);
}

PyTypeObject* span_builder_type() {
    static PyTypeObject* type = nullptr;
    static PyType_Slot slots[] = {
        {Py_tp_new, reinterpret_cast<void*>(no_constructor)},
        {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_boxed<BuilderSlot>)},
        {Py_tp_methods, BUILDER_METHODS},
        {0, nullptr},
    };
    return boxed_type<BuilderSlot>(type, "builtins.SpanBuilder", slots);
}

PyTypeObject* span_type() {
    static PyTypeObject* type = nullptr;
    static PyType_Slot slots[] = {
        {Py_tp_new, reinterpret_cast<void*>(no_constructor)},
        {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_boxed<Span>)},
        {Py_tp_getset, SPAN_GETSET},
        {Py_tp_repr, reinterpret_cast<void*>(repr_slot<Span, span_repr>)},
        {0, nullptr},
    };
    return boxed_type<Span>(type, "builtins.Span", slots);
}

PyTypeObject* color_type() {
    static PyTypeObject* type = nullptr;
    static PyType_Slot slots[] = {
        {Py_tp_new, reinterpret_cast<void*>(no_constructor)},
        {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_boxed<TextColor>)},
        {Py_tp_getset, COLOR_GETSET},
        {Py_tp_methods, COLOR_METHODS},
        {Py_tp_repr, reinterpret_cast<void*>(repr_slot<TextColor, color_repr>)},
        {0, nullptr},
    };
    return boxed_type<TextColor>(type, "builtins.Color", slots);
}

PyTypeObject* style_type() {
    static PyTypeObject* type = nullptr;
    static PyType_Slot slots[] = {
        {Py_tp_new, reinterpret_cast<void*>(no_constructor)},
        {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_boxed<Style>)},
        {Py_tp_getset, STYLE_GETSET},
        {Py_tp_repr, reinterpret_cast<void*>(repr_slot<Style, style_repr>)},
        {0, nullptr},
    };
    return boxed_type<Style>(type, "builtins.Style", slots);
}

}  // namespace runekit::py
