// The SNBT writer: one iterative walk over a value tree.
#include <charconv>
#include <cstdint>
#include <vector>

#include "core/hex.hpp"
#include "core/interrupt.hpp"
#include "json/json.hpp"
#include "json/number_text.hpp"
#include "json/snbt.hpp"
#include "json/snbt_chars.hpp"

namespace runekit {

namespace {

void write_string(std::string& out, std::string_view text) {
    out += '"';
    for (char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default:
                // Where char is signed, a byte from 0x80 up is negative; without the cast the two
                // bytes of U+00E9 would come out as \xC3\xA9, which the reader takes as two
                // characters. With it they are copied unchanged.
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                    char hex[4] = {'\\', 'x'};
                    // The reader's \x takes exactly two digits, so a hex digit that follows in the
                    // text stays separate: 0x1B before "5" gives \x1B5.
                    write_hex_byte(hex + 2, static_cast<std::uint8_t>(c), UPPER_HEX_DIGITS);
                    out.append(hex, 4);
                } else {
                    out += c;
                }
        }
    }
    out += '"';
}

// Unquoted only when no reader could take the key for a number.
void write_key(std::string& out, std::string_view key) {
    // An empty key has to be quoted, since the reader refuses a bare key of no characters. A key
    // such as 1a is quoted too, though the reader would take it bare.
    bool bare = !key.empty() && !snbt::number_start(key.front());
    for (char c : key) bare = bare && snbt::unquoted_char(c);
    if (bare) out += key;
    else write_string(out, key);
}

void write_number(std::string& out, std::string_view text) {
    if (is_non_finite_name(text)) return write_string(out, text);
    // The parse below can't tell integers by itself: from_chars reads 1 from "1.5" and reports
    // success at the '.'.
    const bool integer = text.find_first_of(".eE") == std::string_view::npos;
    std::int64_t v = 0;
    const auto read = std::from_chars(text.data(), text.data() + text.size(), v);
    out += text;
    // 9223372036854775808 overflows the parse and gets d, 2147483648 fits 64 bits and gets L, and
    // 5 stays bare, which the reader takes as an int.
    if (!integer || read.ec != std::errc()) out += 'd';
    else if (v < INT32_MIN || v > INT32_MAX) out += 'L';
}

void write_scalar(std::string& out, const JsonValue& v) {
    switch (v.kind()) {
        case JsonKind::String: return write_string(out, v.as_string());
        case JsonKind::Number: return write_number(out, v.number_text());
        case JsonKind::Bool: out += v.as_bool() ? "1b" : "0b"; return;
        default: out += "\"\""; return;
    }
}

// An open container and how far it has been written: the `first` of the range that `object`
// selects moves forward as its children are taken.
struct Frame {
    bool object;
    JsonValue::Range<JsonValue::ElementIterator> elements;
    JsonValue::Range<JsonValue::MemberIterator> members;
    bool first = true;
};

}  // namespace

std::optional<std::string> write_snbt(const JsonValue& value) {
    std::string out;
    std::vector<Frame> open;
    interrupt::Poller poller;
    // A container is opened onto the stack, anything else written whole.
    auto write = [&](const JsonValue& v) {
        if (v.is_object() || v.is_array()) {
            out += v.is_object() ? '{' : '[';
            open.push_back(Frame{v.is_object(), v.elements(), v.members()});
        } else {
            write_scalar(out, v);
        }
        // True means go on; a stop makes this false, and the callers then drop the partial text.
        return !poller.poll(interrupt::piece_work(v.as_string().size()));
    };
    // A scalar root leaves the stack empty, so the loop is skipped.
    if (!write(value)) return std::nullopt;
    while (!open.empty()) {
        // This reference is dead once write() opens a child, since push_back may move the frames.
        // The comma flag and the iterator are therefore advanced before that call, and f is not
        // touched after it.
        Frame& f = open.back();
        const bool done = f.object ? f.members.first == f.members.last : f.elements.first == f.elements.last;
        if (done) {
            out += f.object ? '}' : ']';
            open.pop_back();
            continue;
        }
        if (!f.first) out += ',';
        f.first = false;
        if (f.object) {
            const JsonValue::Member m = *f.members.first++;
            write_key(out, m.key);
            out += ':';
            if (!write(m.value)) return std::nullopt;
        } else {
            const JsonValue e = *f.elements.first++;
            if (!write(e)) return std::nullopt;
        }
    }
    return out;
}

std::optional<std::string> to_snbt(const Runekit& text) {
    const std::string json = to_component_json(text, false);
    if (json.empty()) return std::nullopt;
    // The writer's JSON always reads; only a stop makes the reader fail.
    const auto tree = JsonDocument::parse(json);
    if (!std::holds_alternative<JsonDocument>(tree)) return std::nullopt;
    return write_snbt(std::get<JsonDocument>(tree).root());
}

}  // namespace runekit
