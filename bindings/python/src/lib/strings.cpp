#include "lib/strings.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <deque>

#include "core/interrupt.hpp"
#include "core/units_scan.hpp"
#include "core/utf8.hpp"
#include "core/utf8_units.hpp"

namespace runekit::py {

PyObject* raise_unencodable(PyObject* str) {
    // The codec raises the very error it would raise for any UTF-8 encoding of this str.
    PyObject* encoded = PyUnicode_AsUTF8String(str);
    // Null in the expected case, where the codec has failed. For a str without a surrogate this
    // returns nullptr with no exception set, so callers must know there is one.
    Py_XDECREF(encoded);
    return nullptr;
}

Utf8Shape utf8_shape(std::string_view utf8) {
    const units_scan::LeadBytes lead =
        units_scan::lead_bytes(reinterpret_cast<const unsigned char*>(utf8.data()), utf8.size());
    // The highest lead byte tells the widest character: C2-C3 stay below U+0100, up to EF below U+10000.
    const unsigned top = lead.highest;
    return {lead.count, top < 0x80    ? Py_UCS4{127}
                        : top >= 0xF0 ? Py_UCS4{0x10FFFF}
                        : top >= 0xC4 ? Py_UCS4{0xFFFF}
                                      : Py_UCS4{0xFF}};
}

#ifdef Py_LIMITED_API

namespace {

// The UTF-8 encoding of a str as a new bytes object; null with the codec's error set.
PyObject* encode(PyObject* str, std::string_view& text) {
    PyObject* encoded = PyUnicode_AsUTF8String(str);
    // The text points into the bytes object, so it is valid only while the returned reference is
    // held.
    if (encoded != nullptr) text = {PyBytes_AsString(encoded), static_cast<std::size_t>(PyBytes_Size(encoded))};
    return encoded;
}

// Native byte order for the UTF-16 and UTF-32 codecs, which then keep a leading U+FEFF as a character.
int native_order() { return std::endian::native == std::endian::little ? -1 : 1; }

}  // namespace

StrArg::~StrArg() { Py_XDECREF(encoded_); }

bool read_str(PyObject* str, StrArg& out) {
    // Releases the bytes of an earlier read, so the same StrArg can be read into again.
    Py_CLEAR(out.encoded_);
    out.encoded_ = encode(str, out.view_);
    return out.encoded_ != nullptr;
}

bool read_ascii(PyObject* str, StrArg& out) {
    if (!read_str(str, out)) return (PyErr_Clear(), false);
    // UTF-8 spends one byte per character on ASCII alone, so equal counts prove it: "é" has 2
    // bytes for 1 character and fails.
    return out.view_.size() == static_cast<std::size_t>(PyUnicode_GetLength(str));
}

bool utf8_encodable(PyObject* str) {
    PyObject* encoded = PyUnicode_AsUTF8String(str);
    if (encoded == nullptr) return (PyErr_Clear(), false);
    Py_DECREF(encoded);
    return true;
}

StrUnits::~StrUnits() { Py_XDECREF(encoded_); }

bool read_units(PyObject* str, StrUnits& out) {
    out.str = str;
    std::string_view text;
    out.encoded_ = encode(str, text);
    if (out.encoded_ != nullptr) {
        const bool ascii = text.size() == static_cast<std::size_t>(PyUnicode_GetLength(str));
        out.form_ = ascii ? StrUnits::Form::Ascii : StrUnits::Form::Utf8;
        out.data_ = text.data();
        out.length_ = text.size();
        return true;
    }
    // Other failures, such as running out of memory, keep their exception and go to the caller.
    if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) return false;
    // A surrogate: the code points go to the readers, which refuse it as the full build's do.
    PyErr_Clear();
    out.code_points_.reset(reinterpret_cast<char32_t*>(PyUnicode_AsUCS4Copy(str)));
    if (!out.code_points_) return false;
    out.form_ = StrUnits::Form::Ucs4;
    out.data_ = out.code_points_.get();
    out.length_ = static_cast<std::size_t>(PyUnicode_GetLength(str));
    return true;
}

PyObject* new_str(std::string_view utf8) {
    return PyUnicode_DecodeUTF8(utf8.data(), static_cast<Py_ssize_t>(utf8.size()), nullptr);
}

PyObject* new_str_latin1(std::string_view bytes) {
    return PyUnicode_DecodeLatin1(bytes.data(), static_cast<Py_ssize_t>(bytes.size()), nullptr);
}

PyObject* new_str_ascii(std::string_view ascii) noexcept {
    return PyUnicode_FromStringAndSize(ascii.data(), static_cast<Py_ssize_t>(ascii.size()));
}

namespace detail {

PyObject* str_of_ascii(const char* units, std::size_t length) { return new_str_ascii({units, length}); }

PyObject* str_of_latin1(const std::uint8_t* units, std::size_t length) {
    return new_str_latin1({reinterpret_cast<const char*>(units), length});
}

PyObject* str_of_units(const char16_t* units, std::size_t length) {
    int order = native_order();
    // The size is in bytes, two per unit. Decoding is strict: a lone surrogate raises an error,
    // and a surrogate pair becomes one character.
    return PyUnicode_DecodeUTF16(reinterpret_cast<const char*>(units), static_cast<Py_ssize_t>(2 * length), nullptr,
                                 &order);
}

PyObject* str_of_units(const char32_t* units, std::size_t length) {
    int order = native_order();
    return PyUnicode_DecodeUTF32(reinterpret_cast<const char*>(units), static_cast<Py_ssize_t>(4 * length), nullptr,
                                 &order);
}

}  // namespace detail

#else

struct StrArg::Scratch {
    std::unique_ptr<char[]> bytes;
    std::size_t capacity = 0;
    // True while a StrArg's view points into bytes; read_str must not pick the buffer then.
    bool busy = false;
};

namespace {

// Buffers above this are given back after use rather than kept for the next call.
constexpr std::size_t KEPT_SCRATCH = std::size_t{16} << 20;

// A deque never moves its elements, so a leased buffer stays put while others are added.
thread_local std::deque<StrArg::Scratch> scratch_pool;

// Input bytes written between two polls for a stop: a large result is made in pieces of this size.
constexpr std::size_t WRITE_PIECE = std::size_t{1} << 18;

// Writes `length` characters decoded from the UTF-8 text; false when asked to stop on the way.
template <class Unit>
bool decode_utf8(const unsigned char* in, std::size_t n, Unit* out, std::size_t length) {
    Unit* const end = out + length;
    std::size_t i = 0;
    while (i < n && out < end) {
        const std::size_t from = i, piece = std::min(n, i + WRITE_PIECE);
        while (i < piece && out < end) {
            const std::size_t run =
                units_scan::copy_ascii_run(in + i, piece - i, out, static_cast<std::size_t>(end - out));
            i += run;
            out += run;
            for (std::uint32_t c; i < piece && out < end && (c = in[i]) >= 0x80;) {
                const int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
                c &= 0x3Fu >> extra;
                for (int k = 1; k <= extra && i + k < n; ++k) c = c << 6 | (in[i + k] & 0x3Fu);
                i += 1 + static_cast<std::size_t>(extra);
                *out++ = static_cast<Unit>(c);
            }
        }
        if (interrupt::poll(i - from)) return false;
    }
    std::fill(out, end, Unit{0});  // only reached by malformed input, which the core never produces
    return true;
}

bool copy_bytes(const unsigned char* in, std::size_t n, Py_UCS1* out) {
    for (std::size_t at = 0; at < n; at += WRITE_PIECE) {
        const std::size_t part = std::min(WRITE_PIECE, n - at);
        std::memcpy(out + at, in + at, part);
        if (interrupt::poll(part)) return false;
    }
    return true;
}

// Takes no reference, so the view lasts only as long as the str. The bytes are UTF-8 only if the
// str is ASCII, which the callers test first.
std::string_view one_byte_text(PyObject* str) {
    return {static_cast<const char*>(PyUnicode_DATA(str)), static_cast<std::size_t>(PyUnicode_GET_LENGTH(str))};
}

}  // namespace

StrArg::~StrArg() {
    if (lease_ == nullptr) return;
    if (lease_->capacity > KEPT_SCRATCH) {
        lease_->bytes.reset();
        lease_->capacity = 0;
    }
    lease_->busy = false;
}

bool read_str(PyObject* str, StrArg& out) {
    const std::size_t n = static_cast<std::size_t>(PyUnicode_GET_LENGTH(str));
    if (PyUnicode_IS_ASCII(str)) {
        out.view_ = one_byte_text(str);
        return true;
    }
    StrArg::Scratch* scratch = nullptr;
    for (StrArg::Scratch& s : scratch_pool) {
        if (!s.busy) {
            scratch = &s;
            break;
        }
    }
    if (scratch == nullptr) scratch = &scratch_pool.emplace_back();
    const int kind = PyUnicode_KIND(str);
    const void* data = PyUnicode_DATA(str);
    // Room for the widest UTF-8 the kind can take, left uninitialised: only the bytes written are touched,
    // so the text need not be measured first.
    const std::size_t room = n * (kind == PyUnicode_1BYTE_KIND ? 2 : kind == PyUnicode_2BYTE_KIND ? 3 : 4);
    if (scratch->capacity < room) {
        scratch->capacity = std::max(room, 2 * scratch->capacity);
        scratch->bytes.reset(new char[scratch->capacity]);
    }
    char* buffer = scratch->bytes.get();
    const std::size_t written =
        kind == PyUnicode_1BYTE_KIND   ? units_to_utf8(static_cast<const Py_UCS1*>(data), n, buffer)
        : kind == PyUnicode_2BYTE_KIND ? units_to_utf8(static_cast<const Py_UCS2*>(data), n, buffer)
                                       : units_to_utf8(static_cast<const Py_UCS4*>(data), n, buffer);
    if (written == std::string_view::npos) return raise_unencodable(str) != nullptr;
    scratch->busy = true;
    out.lease_ = scratch;
    out.view_ = std::string_view(buffer, written);
    return true;
}

bool read_ascii(PyObject* str, StrArg& out) {
    if (!PyUnicode_IS_ASCII(str)) return false;
    out.view_ = one_byte_text(str);
    return true;
}

bool utf8_encodable(PyObject* str) {
    const Py_ssize_t n = PyUnicode_GET_LENGTH(str);
    auto any = [n](const auto* units) {
        // A str stores code points, not UTF-16 pairs, so a single unit in this range already makes
        // it unencodable.
        return std::any_of(units, units + n, [](Py_UCS4 c) { return c >= 0xD800 && c <= 0xDFFF; });
    };
    switch (PyUnicode_KIND(str)) {
        case PyUnicode_2BYTE_KIND: return !any(PyUnicode_2BYTE_DATA(str));
        case PyUnicode_4BYTE_KIND: return !any(PyUnicode_4BYTE_DATA(str));
        // One-byte strs stop at U+00FF and cannot hold a surrogate.
        default: return true;
    }
}

PyObject* new_str_latin1(std::string_view bytes) {
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    const bool ascii = is_ascii(bytes);
    PyObject* str = PyUnicode_New(static_cast<Py_ssize_t>(bytes.size()), ascii ? 127 : 255);
    if (str != nullptr && !copy_bytes(in, bytes.size(), PyUnicode_1BYTE_DATA(str))) Py_CLEAR(str);
    return str;
}

PyObject* new_str_ascii(std::string_view ascii) noexcept {
    PyObject* str = PyUnicode_New(static_cast<Py_ssize_t>(ascii.size()), 127);
    if (str != nullptr) std::memcpy(PyUnicode_1BYTE_DATA(str), ascii.data(), ascii.size());
    return str;
}

PyObject* new_str(std::string_view utf8) {
    const auto* in = reinterpret_cast<const unsigned char*>(utf8.data());
    const std::size_t n = utf8.size();
    const Utf8Shape shape = utf8_shape(utf8);
    PyObject* str = PyUnicode_New(static_cast<Py_ssize_t>(shape.length), shape.max_char);
    if (str == nullptr) return nullptr;
    bool done;
    // For ASCII the byte and character counts agree, so a plain copy of n bytes fills the str
    // exactly.
    if (shape.max_char == 127) {
        done = copy_bytes(in, n, PyUnicode_1BYTE_DATA(str));
    } else {
        switch (PyUnicode_KIND(str)) {
            case PyUnicode_1BYTE_KIND: done = decode_utf8(in, n, PyUnicode_1BYTE_DATA(str), shape.length); break;
            case PyUnicode_2BYTE_KIND: done = decode_utf8(in, n, PyUnicode_2BYTE_DATA(str), shape.length); break;
            default: done = decode_utf8(in, n, PyUnicode_4BYTE_DATA(str), shape.length); break;
        }
    }
    // Stopped part way, the str is only partly written and must not reach the caller.
    if (!done) Py_CLEAR(str);
    return str;
}

#endif

}  // namespace runekit::py
