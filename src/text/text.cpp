#include "text/text.hpp"

namespace runekit {

namespace {

void append_code(std::string& out, char32_t code) {
    out += "\xC2\xA7";
    out.push_back(static_cast<char>(code));
}

}  // namespace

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
