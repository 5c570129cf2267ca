// str objects to UTF-8 and back, reading and writing a str's own storage where it can.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <string>
#include <string_view>

namespace runekit::py {

// The UTF-8 text of a str argument. An ASCII str lends its own bytes; any other str is transcoded into
// a per-thread scratch buffer that this value holds until it is destroyed, so several string arguments
// of one call each keep their own. The caller's str is never given a cached UTF-8 copy.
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
    std::string_view view_;
    Scratch* lease_ = nullptr;
};

// Reads an exact or derived str into out; false with the interpreter's UnicodeEncodeError set when the
// str holds a surrogate.
bool read_str(PyObject* str, StrArg& out);

// A str argument read where it lies: one-byte strs (ASCII or Latin-1) lend their bytes, wider ones are
// read as code units or transcoded by read_str.
struct StrUnits {
    PyObject* str = nullptr;

    int kind() const { return PyUnicode_KIND(str); }
    bool is_ascii() const { return PyUnicode_IS_ASCII(str); }
    std::size_t length() const { return static_cast<std::size_t>(PyUnicode_GET_LENGTH(str)); }
    // The characters of a one-byte str, each a byte.
    std::string_view bytes() const { return {static_cast<const char*>(PyUnicode_DATA(str)), length()}; }
    std::u16string_view ucs2() const { return {reinterpret_cast<const char16_t*>(PyUnicode_DATA(str)), length()}; }
    std::u32string_view ucs4() const { return {reinterpret_cast<const char32_t*>(PyUnicode_DATA(str)), length()}; }
};

// Sets the interpreter's UnicodeEncodeError for a str that holds a surrogate; returns nullptr.
PyObject* raise_unencodable(PyObject* str);

// The characters of UTF-8 text and the smallest PyUnicode_New maximum that holds them (127 for ASCII).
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

}  // namespace runekit::py
