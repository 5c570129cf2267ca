// Each class and function is described once (name, parameters and their kinds, implementation); the
// method tables, text signatures, argument binding and the boxed type are generated from that.
#pragma once

#include <cstddef>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "lib/conventions.hpp"
#include "lib/stub_docs.hpp"

namespace runekit::py {

// A string fixed at compile time, usable as a template argument.
template <std::size_t N>
struct Text {
    char chars[N]{};
    constexpr Text(const char (&s)[N]) {
        for (std::size_t i = 0; i < N; ++i) chars[i] = s[i];
    }
    constexpr operator std::string_view() const { return {chars, N - 1}; }
};

// A compile-time string builder; Capacity counts the terminating zero.
template <std::size_t Capacity>
struct Buffer {
    char chars[Capacity]{};
    std::size_t size = 0;
    constexpr Buffer& operator<<(std::string_view s) {
        for (char c : s) chars[size++] = c;
        return *this;
    }
};

// ---- Parameter kinds: the converted type and the conversion ----

struct Str {
    using type = StrArg;
    static bool convert(PyObject* obj, const char* name, type& out) { return to_str(obj, name, out); }
    template <std::size_t N>
    static constexpr void show(auto& b, const Text<N>& value) { b << "'" << value << "'"; }
    template <std::size_t N>
    static void set(type& out, const Text<N>& value) { out.borrow(value); }
};

// A str read where it lies, for functions that read one-byte strs directly.
struct StrInPlace {
    using type = StrUnits;
    static bool convert(PyObject* obj, const char* name, type& out) { return to_str_units(obj, name, out); }
};

struct F32 {
    using type = float;
    static bool convert(PyObject* obj, const char* name, type& out) { return to_f32(obj, name, out); }
};

struct FiniteF32 {
    using type = float;
    static bool convert(PyObject* obj, const char* name, type& out) { return to_finite_f32(obj, name, out); }
};

struct U32 {
    using type = std::uint32_t;
    static bool convert(PyObject* obj, const char* name, type& out) { return to_u32(obj, name, out); }
};

struct OptionalU64 {
    using type = std::optional<std::uint64_t>;
    static bool convert(PyObject* obj, const char* name, type& out) { return to_optional_u64(obj, name, out); }
};

// None, or an int from Low to High.
template <unsigned long long Low, unsigned long long High>
struct OptionalIndex {
    using type = std::optional<unsigned long long>;
    static bool convert(PyObject* obj, const char* name, type& out) {
        if (obj == Py_None) return out.reset(), true;
        return to_index(obj, name, Low, High, out.emplace());
    }
    static constexpr void show(auto& b, std::nullptr_t) { b << "None"; }
    static void set(type& out, std::nullptr_t) { out.reset(); }
};

struct OptionalImageSize {
    using type = std::optional<std::pair<std::uint32_t, std::uint32_t>>;
    static bool convert(PyObject* obj, const char* name, type& out) { return to_optional_image_size(obj, name, out); }
    static constexpr void show(auto& b, std::nullptr_t) { b << "None"; }
    static void set(type& out, std::nullptr_t) { out.reset(); }
};

struct OptionalArgb {
    using type = std::optional<std::uint32_t>;
    static bool convert(PyObject* obj, const char* name, type& out) { return to_optional_argb(obj, name, out); }
};

// A length of at least zero. Its default is a whole number, shown as a float literal.
struct Extent {
    using type = float;
    static bool convert(PyObject* obj, const char* name, type& out) { return to_extent(obj, name, out); }
    static constexpr void show(auto& b, unsigned value) {
        char digits[12];
        std::size_t n = 0;
        do digits[n++] = static_cast<char>('0' + value % 10); while (value /= 10);
        while (n > 0) b << std::string_view(&digits[--n], 1);
        b << ".0";
    }
    static void set(type& out, unsigned value) { out = static_cast<float>(value); }
};

struct Bool {
    using type = bool;
    static bool convert(PyObject* obj, const char* name, type& out) { return to_bool(obj, name, out); }
    static constexpr void show(auto& b, bool value) { b << (value ? "True" : "False"); }
    static void set(type& out, bool value) { out = value; }
};

// One character, given as a one-character str. Its default is shown as a Python literal in ASCII
// ('\xa7' for the section sign), since inspect.signature refuses any other text signature.
struct Char {
    using type = char32_t;
    static bool convert(PyObject* obj, const char* name, type& out) { return to_char(obj, name, out); }
    static constexpr void show(auto& b, char32_t value) {
        b << "'";
        if (value >= 0x20 && value < 0x7F && value != '\'' && value != '\\') {
            const char c = static_cast<char>(value);
            b << std::string_view(&c, 1);
        } else {
            const int digits = value < 0x100 ? 2 : value < 0x10000 ? 4 : 8;
            b << (digits == 2 ? "\\x" : digits == 4 ? "\\u" : "\\U");
            for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) {
                const char digit = "0123456789abcdef"[(value >> shift) & 0xF];
                b << std::string_view(&digit, 1);
            }
        }
        b << "'";
    }
    static void set(type& out, char32_t value) { out = value; }
};

// One of a fixed list of words, read as the enumerator at the same position; the default is an enumerator.
template <class Enum, Text... Words>
struct Choice {
    using type = Enum;
    static constexpr const char* words[sizeof...(Words)] = {Words.chars...};
    static bool convert(PyObject* obj, const char* name, type& out) {
        std::size_t index = 0;
        if (!to_choice(obj, name, words, sizeof...(Words), index)) return false;
        out = static_cast<Enum>(index);
        return true;
    }
    static constexpr void show(auto& b, Enum value) { b << "'" << words[static_cast<std::size_t>(value)] << "'"; }
    static void set(type& out, Enum value) { out = value; }
};

// An instance of one of the module's classes, passed on as the object itself.
template <PyTypeObject* (*Type)()>
struct Instance {
    using type = PyObject*;
    static bool convert(PyObject* obj, const char* name, type& out) {
        PyTypeObject* type = Type();
        if (type == nullptr || !check_instance(obj, type, name)) return false;
        out = obj;
        return true;
    }
};

// ---- Parameters ----

// Required, by position or keyword.
template <Text Name, class Kind>
struct Arg {
    static constexpr auto name = Name;
    static constexpr bool keyword_only = false;
    using type = typename Kind::type;
    static constexpr void show(auto& b) { b << Name; }
    static bool take(PyObject* obj, type& out) { return Kind::convert(obj, Name.chars, out); }
};

// Keyword-only with a default, shown as NAME=DEFAULT; a bad value is the kind's error, which names it.
template <Text Name, class Kind, auto Default>
struct Option {
    static constexpr auto name = Name;
    static constexpr bool keyword_only = true;
    using type = typename Kind::type;
    static constexpr void show(auto& b) {
        b << Name << "=";
        Kind::show(b, Default);
    }
    static bool take(PyObject* obj, type& out) {
        if (obj != nullptr) return Kind::convert(obj, Name.chars, out);
        Kind::set(out, Default);
        return true;
    }
};

// ---- Callables ----

// Generous room for a text signature: names, separators and defaults of every parameter.
template <std::size_t Extra, class... P>
constexpr std::size_t signature_room = Extra + (std::string_view(P::name).size() + ... + 0) + 48 * (sizeof...(P) + 1);

// "NAME($self, a, b, *, c=DEFAULT)\n--\n\n" and then the documentation, if any.
template <std::size_t Room, class... P>
constexpr auto text_signature(std::string_view name, bool self, std::string_view documentation = {}) {
    Buffer<Room> b;
    b << name << "(";
    bool first = true, options = false;
    auto item = [&](auto show, bool keyword_only) {
        if (!first) b << ", ";
        first = false;
        if (keyword_only && !options) b << "*, ";
        options = options || keyword_only;
        show(b);
    };
    if (self) item([](auto& out) { out << "$self"; }, false);
    (item([](auto& out) { P::show(out); }, P::keyword_only), ...);
    b << ")\n--\n\n" << documentation;
    return b;
}

template <class... P>
constexpr std::size_t positional_count() {
    constexpr bool flags[] = {P::keyword_only..., true};
    std::size_t n = 0;
    while (n < sizeof...(P) && !flags[n]) ++n;
    for (std::size_t i = n; i < sizeof...(P); ++i) {
        if (!flags[i]) throw "positional parameters come before keyword-only ones";
    }
    return n;
}

// The bound parameters converted in order, stopping at the first failure, then the implementation.
template <auto Impl, class... P, class Self, std::size_t... I>
PyObject* convert_and_call(Self self, PyObject* const* raw, std::index_sequence<I...>) {
    std::tuple<typename P::type...> values;
    if (!(P::take(raw[I], std::get<I>(values)) && ...)) return nullptr;
    return Impl(self, std::get<I>(values)...);
}

template <class... P>
struct Parameters {
    static constexpr Py_ssize_t count = sizeof...(P);
    static constexpr Py_ssize_t positional = positional_count<P...>();
    static constexpr const char* names[sizeof...(P) + 1] = {P::name.chars..., nullptr};
    static constexpr Signature signature(const char* display) { return {display, names, count, positional}; }
};

enum class Receiver { Module, Self, Static };

// One function or method. Impl takes the receiver (the module, the instance, or nullptr for a static
// method) and the converted parameters, and returns a new reference or nullptr with an exception set.
template <Receiver R, Text Name, auto Impl, class... P>
struct Callable {
    template <Text Owner>
    struct Bound {
        static constexpr auto display = [] {
            Buffer<std::string_view(Owner).size() + std::string_view(Name).size() + 4> b;
            if (!std::string_view(Owner).empty()) b << Owner << ".";
            b << Name << "()";
            return b;
        }();
        // The stub's text follows the signature, so help() shows what an editor shows.
        static constexpr std::string_view documentation = stub_docs::find(Owner, Name);
        static constexpr auto doc = text_signature<signature_room<sizeof(Name.chars) + documentation.size(), P...>, P...>(
            Name, R == Receiver::Self, documentation);

        static PyObject* fast(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
            PyObject* raw[sizeof...(P) + 1];
            if (!bind_args(Parameters<P...>::signature(display.chars), args, nargs, kwnames, raw)) return nullptr;
            return convert_and_call<Impl, P...>(self, raw, std::index_sequence_for<P...>{});
        }
        static PyObject* no_args(PyObject* self, PyObject*) { return Impl(self); }
    };

    template <Text Owner>
    static constexpr PyMethodDef def() {
        using B = Bound<Owner>;
        const int receiver = R == Receiver::Static ? METH_STATIC : 0;
        if constexpr (sizeof...(P) == 0) return {Name.chars, B::no_args, METH_NOARGS | receiver, B::doc.chars};
        else return {Name.chars, fast_kw(B::fast), METH_FASTCALL | METH_KEYWORDS | receiver, B::doc.chars};
    }
};

template <Text Name, auto Impl, class... P>
using Function = Callable<Receiver::Module, Name, Impl, P...>;
template <Text Name, auto Impl, class... P>
using Method = Callable<Receiver::Self, Name, Impl, P...>;
template <Text Name, auto Impl, class... P>
using StaticMethod = Callable<Receiver::Static, Name, Impl, P...>;

// The method definition of a module function, kept for the life of the process.
template <class F>
PyMethodDef* function_def() {
    static PyMethodDef def = F::template def<"">();
    return &def;
}

// ---- Classes ----

// Calling the class raises "No constructor defined for NAME".
struct NoConstructor {};

// Impl takes the type and the converted parameters; the class docstring is its text signature.
template <auto Impl, class... P>
struct Constructor {
    template <Text Owner>
    struct Bound {
        static constexpr auto display = [] {
            Buffer<std::string_view(Owner).size() + 12> b;
            b << Owner << ".__new__()";
            return b;
        }();
        static constexpr auto doc = text_signature<signature_room<sizeof(Owner.chars), P...>, P...>(Owner, false);

        static PyObject* call(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
            PyObject* raw[sizeof...(P) + 1];
            if (!bind_args(Parameters<P...>::signature(display.chars), args, kwargs, raw)) return nullptr;
            return convert_and_call<Impl, P...>(type, raw, std::index_sequence_for<P...>{});
        }
    };
};

// A class whose instances box one Core value. Its type is made on first use and kept; a failed creation
// is tried again on the next use. Extra holds the class's other slots (ending with a zero slot);
// populate, when given, fills the class's own attributes before anyone can see the type.
template <Text Name, class Core, class Ctor, class... Members>
struct Class {
    static PyTypeObject* type(const PyType_Slot* extra = nullptr, int (*populate)(PyTypeObject*) = nullptr) {
        static PyTypeObject* cell = nullptr;
        if (cell != nullptr) return cell;
        static PyMethodDef methods[] = {Members::template def<Name>()..., {nullptr, nullptr, 0, nullptr}};
        static constexpr auto qualified = [] {
            Buffer<std::string_view(Name).size() + 10> b;
            b << "builtins." << Name;
            return b;
        }();
        std::vector<PyType_Slot> slots{{Py_tp_dealloc, reinterpret_cast<void*>(dealloc_boxed<Core>)}};
        if constexpr (sizeof...(Members) > 0) slots.push_back({Py_tp_methods, methods});
        if constexpr (std::is_same_v<Ctor, NoConstructor>) {
            slots.push_back({Py_tp_new, reinterpret_cast<void*>(no_constructor)});
        } else {
            using B = typename Ctor::template Bound<Name>;
            slots.push_back({Py_tp_new, reinterpret_cast<void*>(B::call)});
            slots.push_back({Py_tp_doc, const_cast<char*>(B::doc.chars)});
        }
        for (; extra != nullptr && extra->slot != 0; ++extra) slots.push_back(*extra);
        slots.push_back({0, nullptr});
        PyTypeObject* made = make_type(qualified.chars, sizeof(Boxed<Core>), slots.data());
        if (made != nullptr && populate != nullptr && populate(made) < 0) Py_CLEAR(made);
        cell = made;
        return cell;
    }
};

}  // namespace runekit::py
