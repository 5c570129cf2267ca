#include "text/text.hpp"

#include <algorithm>
#include <cstring>

#include "core/scan.hpp"

namespace runekit {

namespace {

// The character after a section sign is consumed with it; a sign at the very end consumes nothing.
const char* skip_code(const char* sign, const char* end) {
    const char* code_at = sign + 2;
    return code_at >= end ? end : code_at + decode_utf8(code_at, end).len;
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

void Runekit::parse_into(std::string_view text, std::vector<Span>& out) {
    const char* p = text.data();
    const char* const end = p + text.size();
    // Codes bound the number of spans; growing at least geometrically keeps appends to a shared list linear.
    std::size_t codes = 0;
    for (const char* q = p; (q = find_section_sign(q, end)) != end; q += 2) ++codes;
    if (const std::size_t wanted = out.size() + codes + 1; wanted > out.capacity()) {
        out.reserve(std::max(wanted, 2 * out.capacity()));
    }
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
    std::string out(text.size(), '\0');
    char* dst = out.data();
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        const char* sign = find_section_sign(p, end);
        std::memcpy(dst, p, static_cast<std::size_t>(sign - p));
        dst += sign - p;
        if (sign == end) break;
        p = skip_code(sign, end);
    }
    out.resize(static_cast<std::size_t>(dst - out.data()));
    return out;
}

// One vectorisable pass counts every character; then only the codes are visited, each taking back its
// section sign and its code character.
std::size_t count_visible_chars(std::string_view text) {
    const char* p = text.data();
    const char* const end = p + text.size();
    std::size_t count = count_lead_bytes(text);
    for (const char* sign; (sign = find_section_sign(p, end)) != end;) {
        --count;
        const char* code_at = sign + 2;
        if (code_at == end) break;
        const std::size_t len = decode_utf8(code_at, end).len;
        count -= !is_continuation_byte(*code_at);
        p = code_at + len;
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
