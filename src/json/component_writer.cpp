// The flat JSON component writer: every output is measured exactly first, then written in one go.
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "core/hex.hpp"
#include "core/interrupt.hpp"
#include "core/scan.hpp"
#include "core/utf8.hpp"
#include "json/json.hpp"

namespace runekit {

namespace {

constexpr std::string_view EMPTY_COMPONENT = R"({"text":""})";
constexpr std::string_view TEXT_KEY = R"({"text":")";
constexpr std::string_view COLOR_KEY = R"(","color":")";
constexpr std::string_view BOLD = R"(,"bold":true)";
constexpr std::string_view ITALIC = R"(,"italic":true)";
constexpr std::string_view UNDERLINED = R"(,"underlined":true)";
constexpr std::string_view STRIKETHROUGH = R"(,"strikethrough":true)";
constexpr std::string_view OBFUSCATED = R"(,"obfuscated":true)";

// '"', '\\' and '\n' take two bytes escaped, every other control byte six (\u00XX).
std::size_t escaped_size(std::string_view text) {
    const char* p = text.data();
    const char* const end = p + text.size();
    std::size_t size = text.size();
    while ((p = find_escape_stop(p, end)) != end) {
        const char c = *p++;
        size += c == '"' || c == '\\' || c == '\n' ? 1 : 5;
    }
    return size;
}

// The writer writes UTF-8 bytes (char), or characters as Latin-1 bytes (std::uint8_t) or 16- or 32-bit
// units, straight into a str of that kind.
template <class Out>
Out* put(Out* out, std::string_view ascii) {
    if constexpr (sizeof(Out) == 1) {
        std::memcpy(out, ascii.data(), ascii.size());
        return out + ascii.size();
    } else {
        for (char c : ascii) *out++ = static_cast<Out>(c);
        return out;
    }
}

// A run of span text: its bytes, or the characters they encode.
template <class Out>
Out* put_text(Out* out, std::string_view utf8) {
    if constexpr (std::is_same_v<Out, char>) return put(out, utf8);
    const char* p = utf8.data();
    const char* const end = p + utf8.size();
    while (p < end) {
        if (static_cast<unsigned char>(*p) < 0x80) {
            *out++ = static_cast<Out>(*p++);
            continue;
        }
        const Utf8Char c = decode_utf8(p, end);
        *out++ = static_cast<Out>(c.cp);
        p += c.len;
    }
    return out;
}

template <class Out>
Out* put_hex_byte(Out* out, std::uint8_t v) {
    char digits[2];
    write_hex_byte(digits, v, LOWER_HEX_DIGITS);
    return put(out, std::string_view(digits, 2));
}

template <class Out>
Out* put_escaped(Out* out, std::string_view text) {
    const char* p = text.data();
    const char* const end = p + text.size();
    for (;;) {
        const char* const stop = find_escape_stop(p, end);
        out = put_text(out, std::string_view(p, static_cast<std::size_t>(stop - p)));
        if (stop == end) return out;
        const char c = *stop;
        *out++ = '\\';
        if (c == '"' || c == '\\') {
            *out++ = static_cast<Out>(c);
        } else if (c == '\n') {
            *out++ = 'n';
        } else {
            out = put_hex_byte(put(out, "u00"), static_cast<std::uint8_t>(c));
        }
        p = stop + 1;
    }
}

std::size_t span_json_size(const SpanView& span) {
    std::size_t n = TEXT_KEY.size() + escaped_size(span.text) + 2;  // the closing '"' and '}'
    if (span.color) n += COLOR_KEY.size() + (span.color->is_named() ? span.color->named_color().name().size() : 7);
    const Style& s = span.style;
    return n + (s.bold ? BOLD.size() : 0) + (s.italic ? ITALIC.size() : 0) + (s.underlined ? UNDERLINED.size() : 0) +
           (s.strikethrough ? STRIKETHROUGH.size() : 0) + (s.obfuscated ? OBFUSCATED.size() : 0);
}

template <class Out>
Out* put_span_json(Out* out, const SpanView& span) {
    out = put_escaped(put(out, TEXT_KEY), span.text);
    if (span.color) {
        out = put(out, COLOR_KEY);
        if (span.color->is_named()) {
            out = put(out, span.color->named_color().name());
        } else {
            const Rgb c = span.color->rgb();
            *out++ = '#';
            for (const std::uint8_t v : {c.r, c.g, c.b}) out = put_hex_byte(out, v);
        }
    }
    *out++ = '"';
    const Style& s = span.style;
    if (s.bold) out = put(out, BOLD);
    if (s.italic) out = put(out, ITALIC);
    if (s.underlined) out = put(out, UNDERLINED);
    if (s.strikethrough) out = put(out, STRIKETHROUGH);
    if (s.obfuscated) out = put(out, OBFUSCATED);
    *out++ = '}';
    return out;
}

template <class Out>
Out* write_json_units(const Runekit& text, Out* out) {
    const SpanList spans = text.spans();
    if (spans.empty()) return put(out, EMPTY_COMPONENT);
    if (spans.size() == 1) return put_span_json(out, spans[0]);
    out = put(put(out, "["), EMPTY_COMPONENT);
    for (SpanView span : spans) {
        *out++ = ',';
        out = put_span_json(out, span);
        // A stopped write leaves the rest; its output is discarded.
        if (interrupt::poll(interrupt::piece_work(span.text.size()))) return out;
    }
    *out++ = ']';
    return out;
}

}  // namespace

void append_span_json(std::string& out, const SpanView& span) {
    const std::size_t before = out.size();
    out.resize(before + span_json_size(span));
    put_span_json(out.data() + before, span);
}

std::string span_to_json(const SpanView& span) {
    std::string out;
    append_span_json(out, span);
    return out;
}

std::optional<std::size_t> json_size(const Runekit& text) {
    const SpanList spans = text.spans();
    if (spans.empty()) return EMPTY_COMPONENT.size();
    if (spans.size() == 1) return span_json_size(spans[0]);
    std::size_t size = 2 + EMPTY_COMPONENT.size() + spans.size();  // brackets, root, one comma per span
    for (SpanView span : spans) {
        size += span_json_size(span);
        if (interrupt::poll(interrupt::piece_work(span.text.size()))) return std::nullopt;
    }
    return size;
}

char* write_json(const Runekit& text, char* out) { return write_json_units(text, out); }
std::uint8_t* write_json(const Runekit& text, std::uint8_t* out) { return write_json_units(text, out); }
char16_t* write_json(const Runekit& text, char16_t* out) { return write_json_units(text, out); }
char32_t* write_json(const Runekit& text, char32_t* out) { return write_json_units(text, out); }

std::string to_json(const Runekit& text) {
    const std::optional<std::size_t> size = json_size(text);
    if (!size) return {};
    std::string out(*size, '\0');
    write_json(text, out.data());
    return out;
}

}  // namespace runekit
