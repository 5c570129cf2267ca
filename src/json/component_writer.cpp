// The flat JSON component writer: every output is measured exactly first, then written in one go.
#include <cstring>

#include "core/hex.hpp"
#include "core/interrupt.hpp"
#include "core/scan.hpp"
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

inline char* put(char* out, std::string_view s) {
    std::memcpy(out, s.data(), s.size());
    return out + s.size();
}

char* put_escaped(char* out, std::string_view text) {
    const char* p = text.data();
    const char* const end = p + text.size();
    for (;;) {
        const char* const stop = find_escape_stop(p, end);
        out = put(out, std::string_view(p, static_cast<std::size_t>(stop - p)));
        if (stop == end) return out;
        const char c = *stop;
        *out++ = '\\';
        if (c == '"' || c == '\\') {
            *out++ = c;
        } else if (c == '\n') {
            *out++ = 'n';
        } else {
            out = put(out, "u00");
            write_hex_byte(out, static_cast<std::uint8_t>(c), LOWER_HEX_DIGITS);
            out += 2;
        }
        p = stop + 1;
    }
}

std::size_t span_json_size(const Span& span) {
    std::size_t n = TEXT_KEY.size() + escaped_size(span.text) + 2;  // the closing '"' and '}'
    if (span.color) n += COLOR_KEY.size() + (span.color->is_named() ? span.color->named_color().name().size() : 7);
    const Style& s = span.style;
    return n + (s.bold ? BOLD.size() : 0) + (s.italic ? ITALIC.size() : 0) + (s.underlined ? UNDERLINED.size() : 0) +
           (s.strikethrough ? STRIKETHROUGH.size() : 0) + (s.obfuscated ? OBFUSCATED.size() : 0);
}

char* put_span_json(char* out, const Span& span) {
    out = put_escaped(put(out, TEXT_KEY), span.text);
    if (span.color) {
        out = put(out, COLOR_KEY);
        if (span.color->is_named()) {
            out = put(out, span.color->named_color().name());
        } else {
            const Rgb c = span.color->rgb();
            *out++ = '#';
            for (const std::uint8_t v : {c.r, c.g, c.b}) {
                write_hex_byte(out, v, LOWER_HEX_DIGITS);
                out += 2;
            }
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

}  // namespace

void append_span_json(std::string& out, const Span& span) {
    const std::size_t before = out.size();
    out.resize(before + span_json_size(span));
    put_span_json(out.data() + before, span);
}

std::string span_to_json(const Span& span) {
    std::string out;
    append_span_json(out, span);
    return out;
}

std::string to_json(const Runekit& text) {
    const std::vector<Span>& spans = text.spans;
    if (spans.empty()) return std::string(EMPTY_COMPONENT);
    if (spans.size() == 1) return span_to_json(spans.front());
    std::size_t size = 2 + EMPTY_COMPONENT.size() + spans.size();  // brackets, root, one comma per span
    for (const Span& span : spans) {
        size += span_json_size(span);
        if (interrupt::poll(interrupt::piece_work(span.text.size()))) return {};
    }
    std::string out(size, '\0');
    char* p = put(out.data(), "[");
    p = put(p, EMPTY_COMPONENT);
    for (const Span& span : spans) {
        *p++ = ',';
        p = put_span_json(p, span);
        if (interrupt::poll(interrupt::piece_work(span.text.size()))) return {};
    }
    *p = ']';
    return out;
}

}  // namespace runekit
