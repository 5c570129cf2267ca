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

// A new str of the smallest kind that holds the UTF-8 text's characters.
PyObject* new_str(std::string_view utf8);

}  // namespace runekit::py
