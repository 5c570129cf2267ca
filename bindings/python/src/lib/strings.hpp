// str objects to UTF-8 and back. The full build reads and writes a str's own storage where it can; under
// the stable ABI (Py_LIMITED_API), which hides that storage, the same interface copies through the
// interpreter's codecs. No other unit depends on how a str is stored.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

namespace runekit::py {

// The UTF-8 text of a str argument. An ASCII str lends its own bytes where the build can; any other
// text is held by this value until it is destroyed, so several string arguments of one call each keep
// their own. The caller's str is never given a cached UTF-8 copy.
class StrArg {
public:
    StrArg() = default;
    StrArg(const StrArg&) = delete;
    StrArg& operator=(const StrArg&) = delete;
    ~StrArg();

    std::string_view view() const { return view_; }
    // Text that outlives this value, such as a parameter's default.
    void borrow(std::string_view text) { view_ = text; }
    operator std::string_view() const { return view_; }

    // A per-thread buffer a transcoded str is written to.
    struct Scratch;

private:
    friend bool read_str(PyObject* str, StrArg& out);
    friend bool read_ascii(PyObject* str, StrArg& out);
    std::string_view view_;
#ifdef Py_LIMITED_API
    PyObject* encoded_ = nullptr;  // the bytes object view_ lies in
#else
    Scratch* lease_ = nullptr;
#endif
};

// Reads an exact or derived str into out; false with the interpreter's UnicodeEncodeError set when the
// str holds a surrogate.
bool read_str(PyObject* str, StrArg& out);
// Reads an ASCII str into out; false, with no exception set, for any other str.
bool read_ascii(PyObject* str, StrArg& out);
// An ASCII str's own bytes, which live as long as it: false where the str is not ASCII or the build
// cannot lend them. Inline: the component walk asks it of every key and string it reads.
inline bool ascii_in_place(PyObject* str, std::string_view& out) {
#ifdef Py_LIMITED_API
    static_cast<void>(str);
    static_cast<void>(out);
    return false;
#else
    if (!PyUnicode_IS_ASCII(str)) return false;
    out = {static_cast<const char*>(PyUnicode_DATA(str)), static_cast<std::size_t>(PyUnicode_GET_LENGTH(str))};
    return true;
#endif
}
// Whether the str can be encoded as UTF-8, that is holds no surrogate; never sets an exception.
bool utf8_encodable(PyObject* str);

// A str argument read in the form that costs least: where the build reads storage in place, one-byte
// strs (ASCII or Latin-1) lend their bytes and wider ones their code units; otherwise the str is
// encoded as UTF-8 (or, holding a surrogate, copied as code points).
class StrUnits {
public:
    enum class Form { Ascii, Latin1, Utf8, Ucs2, Ucs4 };

    StrUnits() = default;
    StrUnits(const StrUnits&) = delete;
    StrUnits& operator=(const StrUnits&) = delete;
#ifdef Py_LIMITED_API
    ~StrUnits();
#else
    ~StrUnits() = default;
#endif

    PyObject* str = nullptr;

    Form form() const { return form_; }
    std::size_t length() const { return length_; }
    // The text of the Ascii, Latin1 and Utf8 forms, one byte per unit.
    std::string_view bytes() const { return {static_cast<const char*>(data_), length_}; }
    std::u16string_view ucs2() const { return {static_cast<const char16_t*>(data_), length_}; }
    std::u32string_view ucs4() const { return {static_cast<const char32_t*>(data_), length_}; }

private:
    friend bool read_units(PyObject* str, StrUnits& out);
    Form form_ = Form::Ascii;
    const void* data_ = nullptr;
    std::size_t length_ = 0;  // in units of the form
#ifdef Py_LIMITED_API
    PyObject* encoded_ = nullptr;
    std::unique_ptr<char32_t[], void (*)(void*)> code_points_{nullptr, PyMem_Free};
#endif
};

// Reads an exact or derived str into out; false only with MemoryError set. Inline where the storage
// is read in place: the component walk reads every string so.
#ifdef Py_LIMITED_API
bool read_units(PyObject* str, StrUnits& out);
#else
inline bool read_units(PyObject* str, StrUnits& out) {
    out.str = str;
    out.data_ = PyUnicode_DATA(str);
    out.length_ = static_cast<std::size_t>(PyUnicode_GET_LENGTH(str));
    switch (PyUnicode_KIND(str)) {
        case PyUnicode_1BYTE_KIND:
            out.form_ = PyUnicode_IS_ASCII(str) ? StrUnits::Form::Ascii : StrUnits::Form::Latin1;
            break;
        case PyUnicode_2BYTE_KIND: out.form_ = StrUnits::Form::Ucs2; break;
        default: out.form_ = StrUnits::Form::Ucs4; break;
    }
    return true;
}
#endif

// Sets the interpreter's UnicodeEncodeError for a str that holds a surrogate; returns nullptr.
PyObject* raise_unencodable(PyObject* str);

// The characters of UTF-8 text and the smallest maximum character that holds them (127 for ASCII).
struct Utf8Shape {
    std::size_t length;
    Py_UCS4 max_char;
};
Utf8Shape utf8_shape(std::string_view utf8);

// A new str of the smallest kind that holds the UTF-8 text's characters, made in pieces that let a
// long call stop: null then, with no exception set (the call's guard raises the handler's).
PyObject* new_str(std::string_view utf8);
// A new str of the Latin-1 bytes' characters, ASCII when no byte is above 0x7F; made in pieces, as
// new_str.
PyObject* new_str_latin1(std::string_view bytes);
// A new str of short ASCII text, made at once.
PyObject* new_str_ascii(std::string_view ascii) noexcept;

namespace detail {
// A str of `length` units of the given width made from a buffer the caller wrote.
PyObject* str_of_ascii(const char* units, std::size_t length);
PyObject* str_of_latin1(const std::uint8_t* units, std::size_t length);
PyObject* str_of_units(const char16_t* units, std::size_t length);
PyObject* str_of_units(const char32_t* units, std::size_t length);

template <class Unit>
struct UnitBuffer {
    std::unique_ptr<Unit[]> units;
    explicit UnitBuffer(std::size_t length) : units(new Unit[length + 1]) {}
};
}  // namespace detail

// A new str of `length` characters, none above max_char (as utf8_shape gives), which write(Unit*) puts
// down in the unit of the str's kind: char for ASCII, std::uint8_t for Latin-1, then char16_t and
// char32_t. Null with an exception set when the str cannot be made.
template <class Write>
PyObject* new_str_written(std::size_t length, Py_UCS4 max_char, Write&& write) {
#ifdef Py_LIMITED_API
    auto made = [&]<class Unit>(Unit*) -> PyObject* {
        detail::UnitBuffer<Unit> buffer(length);
        write(buffer.units.get());
        if constexpr (std::is_same_v<Unit, char>) return detail::str_of_ascii(buffer.units.get(), length);
        else if constexpr (std::is_same_v<Unit, std::uint8_t>) return detail::str_of_latin1(buffer.units.get(), length);
        else return detail::str_of_units(buffer.units.get(), length);
    };
    if (max_char <= 127) return made(static_cast<char*>(nullptr));
    if (max_char <= 0xFF) return made(static_cast<std::uint8_t*>(nullptr));
    if (max_char <= 0xFFFF) return made(static_cast<char16_t*>(nullptr));
    return made(static_cast<char32_t*>(nullptr));
#else
    PyObject* str = PyUnicode_New(static_cast<Py_ssize_t>(length), max_char);
    if (str == nullptr) return nullptr;
    void* data = PyUnicode_DATA(str);
    switch (PyUnicode_KIND(str)) {
        case PyUnicode_1BYTE_KIND:
            if (max_char <= 127) write(static_cast<char*>(data));
            else write(static_cast<std::uint8_t*>(data));
            break;
        case PyUnicode_2BYTE_KIND: write(static_cast<char16_t*>(data)); break;
        default: write(static_cast<char32_t*>(data)); break;
    }
    return str;
#endif
}

// A new str of the smallest kind for `length` units that write(Unit*) puts down (with room for one
// more), returning the bitwise or of the units it wrote.
template <class Unit, class Write>
PyObject* new_str_of_units(std::size_t length, Write&& write) {
#ifdef Py_LIMITED_API
    detail::UnitBuffer<Unit> buffer(length);
    write(buffer.units.get());
    return detail::str_of_units(buffer.units.get(), length);
#else
    constexpr bool two_bytes = sizeof(Unit) == 2;
    PyObject* out = PyUnicode_New(static_cast<Py_ssize_t>(length), two_bytes ? 0xFFFF : 0x10FFFF);
    if (out == nullptr) return nullptr;
    Unit* data = static_cast<Unit*>(PyUnicode_DATA(out));
    const std::uint32_t bits = write(data);
    data[length] = 0;
    // Rarely did only dropped characters need the width; the str is then remade narrower.
    if (bits >= (two_bytes ? 0x100u : 0x10000u)) return out;
    PyObject* narrow = PyUnicode_FromKindAndData(PyUnicode_KIND(out), data, static_cast<Py_ssize_t>(length));
    Py_DECREF(out);
    return narrow;
#endif
}

}  // namespace runekit::py
