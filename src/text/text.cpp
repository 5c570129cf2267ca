#include "text/text.hpp"

#include <algorithm>

#include "core/interrupt.hpp"
#include "core/utf8_units.hpp"

namespace runekit {

namespace {

void append_code(std::string& out, char32_t code) {
    out += "\xC2\xA7";
    out.push_back(static_cast<char>(code));
}

}  // namespace

Runekit::Runekit(const std::vector<Span>& spans) {
    std::size_t bytes = 0;
    for (const Span& s : spans) bytes += s.text.size();
    reserve(spans.size(), bytes);
    for (const Span& s : spans) append(s.text, s.color, s.style);
}

std::vector<Span> Runekit::to_spans() const {
    std::vector<Span> out;
    out.reserve(records_.size());
    for (SpanView s : spans()) out.push_back(Span{std::string(s.text), s.color, s.style});
    return out;
}

void Runekit::append_latin1(std::string_view bytes, const std::optional<TextColor>& color, const Style& style) {
    const std::size_t start = text_.size();
    text_.resize(start + latin1_utf8_size(bytes));
    latin1_to_utf8(bytes, text_.data() + start);
    records_.push_back(Record{text_.size(), color, pack_style(style)});
}

template <class Unit>
void Runekit::append_code_units(std::basic_string_view<Unit> units, const std::optional<TextColor>& color,
                                const Style& style) {
    const std::size_t start = text_.size(), size = units_utf8_size(units.data(), units.size());
    text_.resize(start + size);
    char* out = text_.data() + start;
    // Most span texts are ASCII even in a wide str, and narrowing them is a loop without branches.
    if (size == units.size()) {
        for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>(units[i]);
    } else {
        units_to_utf8(units.data(), units.size(), out);
    }
    records_.push_back(Record{text_.size(), color, pack_style(style)});
}

void Runekit::append_units(std::u16string_view units, const std::optional<TextColor>& color, const Style& style) {
    append_code_units(units, color, style);
}
void Runekit::append_units(std::u32string_view units, const std::optional<TextColor>& color, const Style& style) {
    append_code_units(units, color, style);
}

void Runekit::append_merged(std::string_view text, const std::optional<TextColor>& color, const Style& style) {
    if (!records_.empty() && records_.back().color == color && records_.back().style == pack_style(style)) {
        text_ += text;
        records_.back().end = text_.size();
        return;
    }
    append(text, color, style);
}

void Runekit::set_format(std::size_t i, const std::optional<TextColor>& color, const Style& style) {
    records_[i].color = color;
    records_[i].style = pack_style(style);
}

void Runekit::truncate(std::size_t spans) {
    if (spans >= records_.size()) return;
    records_.resize(spans);
    text_.resize(spans == 0 ? 0 : records_.back().end);
}

void Runekit::reserve(std::size_t spans, std::size_t text_bytes) {
    // Growing at least geometrically keeps repeated appends linear.
    if (const std::size_t wanted = records_.size() + spans; wanted > records_.capacity()) {
        records_.reserve(std::max(wanted, 2 * records_.capacity()));
    }
    if (const std::size_t wanted = text_.size() + text_bytes; wanted > text_.capacity()) {
        text_.reserve(std::max(wanted, 2 * text_.capacity()));
    }
}

std::string Runekit::to_legacy() const {
    std::string out;
    out.reserve(text_.size() + records_.size() * 6);
    for (SpanView span : spans()) {
        if (interrupt::poll(interrupt::piece_work(span.text.size()))) break;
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

Runekit Runekit::concat(Runekit other) && {
    Runekit result = std::move(*this);
    const std::size_t shift = result.text_.size();
    result.reserve(other.records_.size(), other.text_.size());
    result.text_ += other.text_;
    for (Record r : other.records_) {
        r.end += shift;
        result.records_.push_back(r);
    }
    return result;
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
    finished_.append(current_.text, current_.color, current_.style);
    current_ = Span{std::move(text), std::nullopt, Style{}};
    return std::move(*this);
}

Runekit SpanBuilder::build() && {
    finished_.append(current_.text, current_.color, current_.style);
    return std::move(finished_);
}

}  // namespace runekit
