#include "text/text.hpp"

#include <cstring>

namespace runekit {

namespace {

constexpr char SECTION_LEAD = '\xC2';
constexpr char SECTION_TRAIL = '\xA7';

// The next section sign at or after p, or end. Only C2 A7 encodes U+00A7, so a byte search suffices.
const char* find_section_sign(const char* p, const char* end) {
    while (p < end) {
        const void* hit = std::memchr(p, SECTION_LEAD, static_cast<std::size_t>(end - p));
        if (hit == nullptr) return end;
        p = static_cast<const char*>(hit);
        if (p + 1 < end && p[1] == SECTION_TRAIL) return p;
        ++p;
    }
    return end;
}

void apply_code(char32_t code, std::optional<TextColor>& color, Style& style) {
    if (code >= U'A' && code <= U'Z') code += U'a' - U'A';
    if (auto named = NamedColor::from_code(code)) {
        color = TextColor::named(*named);
        style = Style{};
        return;
    }
    switch (code) {
        case U'k': style.obfuscated = true; break;
        case U'l': style.bold = true; break;
        case U'm': style.strikethrough = true; break;
        case U'n': style.underlined = true; break;
        case U'o': style.italic = true; break;
        case U'r': color.reset(); style = Style{}; break;
        default: break;
    }
}

void append_code(std::string& out, char32_t code) {
    out += "\xC2\xA7";
    out.push_back(static_cast<char>(code));
}

}  // namespace

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

void Runekit::parse_into(std::string_view text, std::vector<Span>& out) {
    const char* p = text.data();
    const char* const end = p + text.size();
    std::optional<TextColor> color;
    Style style;
    // Between two codes the pending text is always one contiguous slice of the input.
    const char* pending = p;
    while (true) {
        const char* sign = find_section_sign(p, end);
        if (sign == end || sign + 2 == end) break;  // a final lone section sign stays as text
        const char* code_at = sign + 2;
        Utf8Char code = decode_utf8(code_at, end);
        if (sign > pending) out.push_back(Span{std::string(pending, sign), color, style});
        apply_code(code.cp, color, style);
        p = pending = code_at + code.len;
    }
    if (end > pending) out.push_back(Span{std::string(pending, end), color, style});
}

Runekit Runekit::parse(std::string_view text) {
    Runekit result;
    parse_into(text, result.spans);
    return result;
}

std::string Runekit::to_legacy() const {
    std::string out;
    for (const Span& span : spans) {
        if (span.color && span.color->is_named()) append_code(out, span.color->named_color().code());
        const Style& s = span.style;
        if (s.bold) append_code(out, U'l');
        if (s.italic) append_code(out, U'o');
        if (s.underlined) append_code(out, U'n');
        if (s.strikethrough) append_code(out, U'm');
        if (s.obfuscated) append_code(out, U'k');
        out += span.text;
    }
    return out;
}

std::string Runekit::plain_text() const {
    std::size_t total = 0;
    for (const Span& span : spans) total += span.text.size();
    std::string out;
    out.reserve(total);
    for (const Span& span : spans) out += span.text;
    return out;
}

Runekit Runekit::concat(Runekit other) && {
    Runekit result = std::move(*this);
    result.spans.reserve(result.spans.size() + other.spans.size());
    for (Span& span : other.spans) result.spans.push_back(std::move(span));
    return result;
}

bool Runekit::is_empty() const {
    for (const Span& span : spans) {
        if (!span.text.empty()) return false;
    }
    return true;
}

std::string strip_codes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        const char* sign = find_section_sign(p, end);
        out.append(p, sign);
        if (sign == end) break;
        const char* code_at = sign + 2;
        p = code_at == end ? end : code_at + decode_utf8(code_at, end).len;
    }
    return out;
}

std::size_t count_visible_chars(std::string_view text) {
    const char* p = text.data();
    const char* const end = p + text.size();
    std::size_t count = 0;
    while (p < end) {
        // Runs of ASCII are counted eight bytes at a time.
        while (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            if (word & 0x8080808080808080ull) break;
            count += 8;
            p += 8;
        }
        if (p == end) break;
        Utf8Char c = decode_utf8(p, end);
        p += c.len;
        if (c.cp == SECTION_SIGN) {
            if (p < end) p += decode_utf8(p, end).len;
        } else {
            ++count;
        }
    }
    return count;
}

SpanBuilder SpanBuilder::start(const Runekit& continued, std::string text) {
    SpanBuilder b;
    b.finished_ = continued;
    b.current_.text = std::move(text);
    return b;
}

SpanBuilder SpanBuilder::bold() && { current_.style.bold = true; return std::move(*this); }
SpanBuilder SpanBuilder::italic() && { current_.style.italic = true; return std::move(*this); }
SpanBuilder SpanBuilder::underlined() && { current_.style.underlined = true; return std::move(*this); }
SpanBuilder SpanBuilder::strikethrough() && { current_.style.strikethrough = true; return std::move(*this); }
SpanBuilder SpanBuilder::obfuscated() && { current_.style.obfuscated = true; return std::move(*this); }

SpanBuilder SpanBuilder::color(std::string_view color) && {
    if (auto parsed = TextColor::parse(color)) current_.color = parsed;
    return std::move(*this);
}

SpanBuilder SpanBuilder::then(std::string text) && {
    finished_.spans.push_back(std::move(current_));
    current_ = Span{std::move(text), std::nullopt, Style{}};
    return std::move(*this);
}

Runekit SpanBuilder::build() && {
    finished_.spans.push_back(std::move(current_));
    return std::move(finished_);
}

}  // namespace runekit
