// The binary NBT reader: one iterative pass over the bytes into a JsonBuilder.
#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <string>

#include "core/interrupt.hpp"
#include "core/utf8.hpp"
#include "json/nbt.hpp"
#include "json/number_text.hpp"

namespace runekit {

namespace {

// Input bytes between two polls for a stop.
constexpr std::size_t POLL_BYTES = std::size_t{1} << 16;

// The enumerators run from 0 to 12 in the order of the tag type byte, so a byte read from the
// input compares with them directly. TAG_COUNT, 13, is the first value out of range, and a tag
// must be checked against it before it indexes MIN_PAYLOAD or TAG_NAMES.
enum Tag : std::uint8_t {
    TAG_END, TAG_BYTE, TAG_SHORT, TAG_INT, TAG_LONG, TAG_FLOAT, TAG_DOUBLE, TAG_BYTE_ARRAY, TAG_STRING, TAG_LIST,
    TAG_COMPOUND, TAG_INT_ARRAY, TAG_LONG_ARRAY, TAG_COUNT
};

// The fewest bytes a payload of each tag takes, which bounds the elements a list's remaining bytes hold.
constexpr std::size_t MIN_PAYLOAD[TAG_COUNT] = {0, 1, 2, 4, 8, 4, 8, 4, 2, 5, 1, 4, 4};
constexpr const char* TAG_NAMES[TAG_COUNT] = {"end", "byte", "short", "int", "long", "float", "double",
                                              "byte array", "string", "list", "compound", "int array", "long array"};

// Containers are tracked on an explicit stack, not by recursion: payload() reads a scalar whole or
// opens a list or compound, and run() then advances whichever one is innermost. Call run() once,
// then finish() if it gave true or error() if it gave false.
class NbtReader {
public:
    explicit NbtReader(std::string_view bytes)
        : begin_(reinterpret_cast<const unsigned char*>(bytes.data())), p_(begin_), polled_(begin_),
          end_(begin_ + bytes.size()) {}

    bool run();
    JsonDocument finish() { return builder_.finish(); }
    // Valid only after a fail(), which sets at_; until then at_ is null and the offset means
    // nothing.
    NbtError error() const { return NbtError{why_ + " at byte " + std::to_string(at_ - begin_)}; }

private:
    // An open list or compound. A compound uses neither type nor left, since its end tag closes
    // it, while a list closes when left reaches 0.
    struct Frame {
        bool compound;
        std::uint8_t type;   // a list's element tag
        std::uint32_t left;  // a list's elements not yet read
    };

    bool fail(const unsigned char* at, std::string why) {
        at_ = at;
        why_ = std::move(why);
        return false;
    }
    std::size_t left() const { return static_cast<std::size_t>(end_ - p_); }
    // A failure points at p_, so call this before any byte of the item is consumed.
    bool need(std::size_t bytes, const char* what) {
        return left() >= bytes || fail(p_, std::string("truncated ") + what);
    }
    // Asked between values, so a poll can come later than POLL_BYTES by the length of the last
    // item.
    bool keep_going() {
        if (static_cast<std::size_t>(p_ - polled_) < POLL_BYTES) return true;
        const std::size_t read = static_cast<std::size_t>(p_ - polled_);
        polled_ = p_;
        return !interrupt::poll(read) || fail(p_, "interrupted");
    }
    // The caller has already checked that sizeof(T) bytes are left. Bytes are gathered in an
    // unsigned type and then reinterpreted, so FF FE read as int16_t gives 0xFFFE and then -2.
    template <class T>
    T take() {
        using U = std::conditional_t<sizeof(T) == 1, std::uint8_t,
                                     std::conditional_t<sizeof(T) == 2, std::uint16_t,
                                                        std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>>>;
        U v = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i) v = static_cast<U>((v << 8) | *p_++);
        return std::bit_cast<T>(v);
    }
    template <class T>
    void integer(T v) {
        builder_.number(std::string_view(number_, static_cast<std::size_t>(std::to_chars(number_, number_ + sizeof number_, v).ptr - number_)));
    }
    // A float arrives widened to double, so its text shows the double's digits: 3D CC CC CD gives
    // 0.10000000149011612, not 0.1.
    void floating(double v) {
        builder_.number(std::string_view(number_, static_cast<std::size_t>(write_float_text(v, number_) - number_)));
    }
    // Must pass before a push, because stack_ has exactly JSON_MAX_DEPTH slots.
    bool enter(const unsigned char* at) {
        return depth_ < JSON_MAX_DEPTH || fail(at, "nested deeper than 127 levels");
    }

    bool payload(std::uint8_t tag);
    bool array(std::uint8_t tag);
    bool string(std::string_view& out);

    // Members are initialised in the order declared here, so begin_ has to stay ahead of the
    // pointers computed from it.
    const unsigned char* const begin_;
    const unsigned char* p_;
    const unsigned char* polled_;
    const unsigned char* const end_;
    JsonBuilder builder_;
    Frame stack_[JSON_MAX_DEPTH];
    int depth_ = 0;
    std::string text_;  // a decoded string
    char number_[FLOAT_TEXT_MAX];
    const unsigned char* at_ = nullptr;
    std::string why_;
};
// Ties the number spelled out in the message of enter() to the real limit.
static_assert(JSON_MAX_DEPTH == 127);

bool NbtReader::run() {
    if (!need(1, "tag type")) return false;
    const std::uint8_t root = *p_;
    if (root == TAG_END || root >= TAG_COUNT) return fail(p_, "unknown tag type " + std::to_string(root));
    ++p_;
    if (!payload(root)) return false;
    while (depth_ > 0) {
        if (!keep_going()) return false;
        // The reference survives a push made by payload(), since stack_ is a fixed array.
        Frame& f = stack_[depth_ - 1];
        if (f.compound) {
            if (!need(1, "tag type")) return false;
            const std::uint8_t tag = *p_;
            if (tag >= TAG_COUNT) return fail(p_, "unknown tag type " + std::to_string(tag));
            ++p_;
            // An end tag has no name after it, so it is handled before the name is read.
            if (tag == TAG_END) {
                builder_.end();
                --depth_;
                continue;
            }
            std::string_view name;
            if (!string(name)) return false;
            // The name may lie in text_, which the next decoded string overwrites, so it is handed
            // over before the payload is read.
            builder_.key(name);
            if (!payload(tag)) return false;
        } else if (f.left == 0) {
            builder_.end();
            --depth_;
        } else {
            // Counted down before the read, since payload() may only open the element and leave
            // its contents to later turns of the loop.
            --f.left;
            if (!payload(f.type)) return false;
        }
    }
    return p_ == end_ || fail(p_, "trailing bytes");
}

// One payload of a known tag: a number or string whole, an array whole, or a list or compound opened.
bool NbtReader::payload(std::uint8_t tag) {
    const unsigned char* const at = p_;
    switch (tag) {
        case TAG_BYTE:
            if (!need(1, "byte")) return false;
            integer(take<std::int8_t>());
            return true;
        case TAG_SHORT:
            if (!need(2, "short")) return false;
            integer(take<std::int16_t>());
            return true;
        case TAG_INT:
            if (!need(4, "int")) return false;
            integer(take<std::int32_t>());
            return true;
        case TAG_LONG:
            if (!need(8, "long")) return false;
            integer(take<std::int64_t>());
            return true;
        case TAG_FLOAT:
            if (!need(4, "float")) return false;
            floating(take<float>());
            return true;
        case TAG_DOUBLE:
            if (!need(8, "double")) return false;
            floating(take<double>());
            return true;
        case TAG_STRING: {
            std::string_view text;
            if (!string(text)) return false;
            builder_.string(text);
            return true;
        }
        case TAG_LIST: {
            if (!need(5, "list")) return false;
            const std::uint8_t type = take<std::uint8_t>();
            const std::int32_t length = take<std::int32_t>();
            // This check comes before MIN_PAYLOAD is indexed, and the sign check before the length
            // is cast to unsigned.
            if (type >= TAG_COUNT) return fail(at, "unknown tag type " + std::to_string(type));
            if (length < 0) return fail(at + 1, "negative length " + std::to_string(length));
            // An empty list may have element type 0 and becomes an empty array.
            if (type == TAG_END && length > 0) return fail(at, "list of end tags");
            // Only a lower bound: 3 ints need 12 bytes, so 11 left fail here, while longer
            // elements are checked again as they are read. The product is taken in 64 bits, where
            // it cannot overflow.
            if (static_cast<std::uint64_t>(length) * MIN_PAYLOAD[type] > left()) return fail(at, "truncated list");
            if (!enter(at)) return false;
            stack_[depth_++] = Frame{false, type, static_cast<std::uint32_t>(length)};
            builder_.begin_array();
            return true;
        }
        case TAG_COMPOUND:
            if (!enter(at)) return false;
            stack_[depth_++] = Frame{true, 0, 0};
            builder_.begin_object();
            return true;
        // Only the three array tags get here: run() handles end tags itself, and a list of them
        // has no elements to read.
        default:
            return array(tag);
    }
}

// A byte, int or long array, read whole.
bool NbtReader::array(std::uint8_t tag) {
    const unsigned char* const at = p_;
    const char* const name = TAG_NAMES[tag];
    if (!need(4, name)) return false;
    const std::int32_t length = take<std::int32_t>();
    if (length < 0) return fail(at, "negative length " + std::to_string(length));
    const std::size_t width = tag == TAG_BYTE_ARRAY ? 1 : tag == TAG_INT_ARRAY ? 4 : 8;
    // Covers the whole array, so the loop below takes its elements without further checks.
    if (static_cast<std::uint64_t>(length) * width > left()) return fail(at, std::string("truncated ") + name);
    // An array counts as a level of nesting although it pushes no frame, being closed before this
    // method returns.
    if (!enter(at)) return false;
    builder_.begin_array();
    for (std::int32_t i = 0; i < length; ++i) {
        if (!keep_going()) return false;
        if (width == 1) integer(take<std::int8_t>());
        else if (width == 4) integer(take<std::int32_t>());
        else integer(take<std::int64_t>());
    }
    builder_.end();
    return true;
}

// A two-byte length, then modified UTF-8, given as UTF-8: where it lies when it is ASCII.
bool NbtReader::string(std::string_view& out) {
    const unsigned char* const at = p_;
    if (!need(2, "string")) return false;
    const std::uint16_t length = take<std::uint16_t>();
    if (length > left()) return fail(at, "truncated string");
    const unsigned char* s = p_;
    const unsigned char* const e = p_ + length;
    // Moved past the string at once; decoding goes on with s, and errors carry their own position.
    p_ = e;
    if (std::all_of(s, e, [](unsigned char b) { return b < 0x80; })) {
        out = std::string_view(reinterpret_cast<const char*>(s), length);
        return true;
    }
    // The view given out from here on lasts only until the next string that is not plain ASCII.
    text_.clear();
    // One UTF-16 unit from the sequence at s, stepping over it; false at a byte that breaks it.
    auto unit = [&](char32_t& u) {
        const unsigned b = *s;
        // Continuation bytes and bytes from F0 up get size 0, so the four-byte sequences of
        // ordinary UTF-8 are refused.
        const std::size_t size = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : 0;
        if (size == 0 || static_cast<std::size_t>(e - s) < size) return fail(s, "invalid string");
        for (std::size_t i = 1; i < size; ++i) {
            if ((s[i] & 0xC0) != 0x80) return fail(s + i, "invalid string");
        }
        // C3 A9 gives (3 << 6) | 0x29 = 0xE9, and C0 80 gives 0, as overlong forms are not
        // refused.
        u = size == 1 ? b : size == 2 ? ((b & 0x1F) << 6) | (s[1] & 0x3F)
                                      : ((b & 0x0F) << 12) | ((s[1] & 0x3F) << 6) | (s[2] & 0x3F);
        s += size;
        return true;
    };
    while (s < e) {
        const unsigned char* const start = s;
        char32_t cp;
        if (!unit(cp)) return false;
        if (cp >= 0xD800 && cp <= 0xDFFF) {
            char32_t low = 0;
            // When the second half is itself malformed, this fail() replaces the position set by
            // unit() with the start of the first half.
            if (cp >= 0xDC00 || s == e || !unit(low)) return fail(start, "invalid string");
            if (low < 0xDC00 || low > 0xDFFF) return fail(start, "invalid string");
            // ED A0 BD ED B8 80 gives the halves D83D and DE00, hence 0x10000 + 0xF400 + 0x200 =
            // 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        append_utf8(text_, cp);
    }
    out = text_;
    return true;
}

}  // namespace

std::variant<JsonDocument, NbtError> read_nbt(std::string_view bytes) {
    NbtReader reader(bytes);
    if (!reader.run()) return reader.error();
    return reader.finish();
}

}  // namespace runekit
