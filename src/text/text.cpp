#include "text/text.hpp"

#include <algorithm>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace runekit {

namespace {

constexpr char SECTION_LEAD = '\xC2';
constexpr char SECTION_TRAIL = '\xA7';

// The next section sign at or after p, or end. Only C2 A7 encodes U+00A7, so a byte search suffices;
// sixteen positions are tested at once, which keeps dense and sparse codes alike cheap.
const char* find_section_sign(const char* p, const char* end) {
#ifdef __SSE2__
    const __m128i lead = _mm_set1_epi8(SECTION_LEAD), trail = _mm_set1_epi8(SECTION_TRAIL);
    while (end - p > 16) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
        const int hits = _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(here, lead), _mm_cmpeq_epi8(next, trail)));
        if (hits != 0) return p + __builtin_ctz(static_cast<unsigned>(hits));
        p += 16;
    }
#endif
    for (; end - p > 1; ++p) {
        if (p[0] == SECTION_LEAD && p[1] == SECTION_TRAIL) return p;
    }
    return end;
}

constexpr bool is_lead_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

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

std::size_t count_chars(std::string_view text) {
    std::size_t count = 0;
    for (char c : text) count += is_lead_byte(c);
    return count;
}

// One vectorisable pass counts every character; then only the codes are visited, each taking back its
// section sign and its code character.
std::size_t count_visible_chars(std::string_view text) {
    const char* p = text.data();
    const char* const end = p + text.size();
    std::size_t count = count_chars(text);
    for (const char* sign; (sign = find_section_sign(p, end)) != end;) {
        --count;
        const char* code_at = sign + 2;
        if (code_at == end) break;
        const std::size_t len = decode_utf8(code_at, end).len;
        count -= is_lead_byte(*code_at);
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
