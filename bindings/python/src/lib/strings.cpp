#include "lib/strings.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>

#include "core/interrupt.hpp"
#include "core/utf8_units.hpp"

namespace runekit::py {

struct StrArg::Scratch {
    std::string bytes;
    bool busy = false;
};

namespace {

// Buffers above this are given back after use rather than kept for the next call.
constexpr std::size_t KEPT_SCRATCH = std::size_t{16} << 20;

// A deque never moves its elements, so a leased buffer stays put while others are added.
thread_local std::deque<StrArg::Scratch> scratch_pool;

// The length of the leading run of bytes below 0x80, eight at a time.
std::size_t ascii_run(const unsigned char* in, std::size_t n) {
    constexpr std::uint64_t high_bits = 0x8080808080808080u;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, in + i, 8);
        if (word & high_bits) break;
    }
    while (i < n && in[i] < 0x80) ++i;
    return i;
}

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
            std::uint32_t c = in[i];
            if (c < 0x80) {
                *out++ = static_cast<Unit>(c);
                ++i;
                continue;
            }
            const int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
            c &= 0x3Fu >> extra;
            for (int k = 1; k <= extra && i + k < n; ++k) c = c << 6 | (in[i + k] & 0x3Fu);
            i += 1 + static_cast<std::size_t>(extra);
            *out++ = static_cast<Unit>(c);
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

}  // namespace

StrArg::~StrArg() {
    if (lease_ == nullptr) return;
    if (lease_->bytes.capacity() > KEPT_SCRATCH) std::string().swap(lease_->bytes);
    lease_->busy = false;
}

bool read_str(PyObject* str, StrArg& out) {
    const std::size_t n = static_cast<std::size_t>(PyUnicode_GET_LENGTH(str));
    if (PyUnicode_IS_ASCII(str)) {
        out.view_ = std::string_view(static_cast<const char*>(PyUnicode_DATA(str)), n);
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
    // Sized exactly: the worst case for four-byte strs would be four times the text, every page touched.
    const std::size_t room = kind == PyUnicode_1BYTE_KIND   ? units_utf8_size(static_cast<const Py_UCS1*>(data), n)
                             : kind == PyUnicode_2BYTE_KIND ? units_utf8_size(static_cast<const Py_UCS2*>(data), n)
                                                            : units_utf8_size(static_cast<const Py_UCS4*>(data), n);
    if (scratch->bytes.size() < room) scratch->bytes.resize(room);
    char* buffer = scratch->bytes.data();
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

PyObject* raise_unencodable(PyObject* str) {
    // The codec raises the very error it would raise for any UTF-8 encoding of this str.
    PyObject* encoded = PyUnicode_AsUTF8String(str);
    Py_XDECREF(encoded);
    return nullptr;
}

PyObject* new_str_latin1(std::string_view bytes) {
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    const bool ascii = ascii_run(in, bytes.size()) == bytes.size();
    PyObject* str = PyUnicode_New(static_cast<Py_ssize_t>(bytes.size()), ascii ? 127 : 255);
    if (str != nullptr && !copy_bytes(in, bytes.size(), PyUnicode_1BYTE_DATA(str))) Py_CLEAR(str);
    return str;
}

Utf8Shape utf8_shape(std::string_view utf8) {
    const auto* in = reinterpret_cast<const unsigned char*>(utf8.data());
    const std::size_t n = utf8.size();
    const std::size_t ascii = ascii_run(in, n);
    if (ascii == n) return {n, 127};
    std::size_t length = ascii;
    unsigned char top = 0;
    for (std::size_t i = ascii; i < n; ++i) {
        length += (in[i] & 0xC0) != 0x80;
        top = std::max(top, in[i]);
    }
    // The highest lead byte tells the widest character: C2-C3 stay below U+0100, up to EF below U+10000.
    return {length, top >= 0xF0 ? Py_UCS4{0x10FFFF} : top >= 0xC4 ? Py_UCS4{0xFFFF} : Py_UCS4{0xFF}};
}

PyObject* new_str(std::string_view utf8) {
    const auto* in = reinterpret_cast<const unsigned char*>(utf8.data());
    const std::size_t n = utf8.size();
    const Utf8Shape shape = utf8_shape(utf8);
    PyObject* str = PyUnicode_New(static_cast<Py_ssize_t>(shape.length), shape.max_char);
    if (str == nullptr) return nullptr;
    bool done;
    if (shape.max_char == 127) {
        done = copy_bytes(in, n, PyUnicode_1BYTE_DATA(str));
    } else {
        switch (PyUnicode_KIND(str)) {
            case PyUnicode_1BYTE_KIND: done = decode_utf8(in, n, PyUnicode_1BYTE_DATA(str), shape.length); break;
            case PyUnicode_2BYTE_KIND: done = decode_utf8(in, n, PyUnicode_2BYTE_DATA(str), shape.length); break;
            default: done = decode_utf8(in, n, PyUnicode_4BYTE_DATA(str), shape.length); break;
        }
    }
    if (!done) Py_CLEAR(str);
    return str;
}

}  // namespace runekit::py
