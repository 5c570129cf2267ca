/*
 * Keeps formatted text as one UTF-8 buffer, one record per span and a sparse side table of extras,
 * and turns it into owned spans or legacy codes. A record stores only where its text ends, so text
 * goes into the buffer before its record is pushed. Each change must keep three things in step:
 * the ends, the HAS_EXTRAS bits and the side table, which stays sorted by span index for binary
 * search. SpanBuilder sits on top, holding one pending span until then() or build() appends it.
 */
#include "text/text.hpp"

#include <algorithm>

#include "core/interrupt.hpp"
#include "core/utf8_units.hpp"

namespace runekit {

namespace {

// Writes the section sign as its two UTF-8 bytes. The code is narrowed to one byte, so it must be
// ASCII, as the letters in STYLE_FLAGS are.
void append_code(std::string& out, char32_t code) {
    out += "\xC2\xA7";
    out.push_back(static_cast<char>(code));
}

}  // namespace

Runekit::Runekit(const std::vector<Span>& spans) {
    std::size_t bytes = 0;
    for (const Span& s : spans) bytes += s.text.size();
    reserve(spans.size(), bytes);
    for (const Span& s : spans) append(s.text, s.format);
}

std::vector<Span> Runekit::to_spans() const {
    std::vector<Span> out;
    out.reserve(records_.size());
    for (SpanView s : spans()) out.push_back(Span{std::string(s.text), s.format});
    return out;
}

// Only for a span whose HAS_EXTRAS bit is set, which span() checks first: for others the search
// lands on a later span's entry or the end.
const std::shared_ptr<const FormatExtras>& Runekit::extras_of(std::size_t span) const {
    const auto at = std::lower_bound(extras_.begin(), extras_.end(), span,
                                     [](const ExtrasEntry& e, std::size_t i) { return e.span < i; });
    return at->extras;
}

// Span boundaries count, since records hold ends: "ab" as one span differs from "a" then "b" in
// the same format.
bool operator==(const Runekit& a, const Runekit& b) {
    if (a.text_ != b.text_ || a.records_ != b.records_ || a.extras_.size() != b.extras_.size()) return false;
    for (std::size_t i = 0; i < a.extras_.size(); ++i) {
        const Runekit::ExtrasEntry &x = a.extras_[i], &y = b.extras_[i];
        // Shared extras match by pointer before their contents are compared. Entries are made only
        // from non-null extras, so both can be dereferenced.
        if (x.span != y.span || !(x.extras == y.extras || *x.extras == *y.extras)) return false;
    }
    return true;
}

void Runekit::append_latin1(std::string_view bytes, const Format& format) {
    const std::size_t start = text_.size();
    text_.resize(start + latin1_utf8_size(bytes));
    latin1_to_utf8(bytes, text_.data() + start);
    push_record(format);
}

template <class Unit>
void Runekit::append_code_units(std::basic_string_view<Unit> units, const Format& format) {
    // A unit takes at least one UTF-8 byte, so equal counts mean all are ASCII; a lone U+00E9 is
    // one unit but two bytes.
    const std::size_t start = text_.size(), size = units_utf8_size(units.data(), units.size());
    text_.resize(start + size);
    char* out = text_.data() + start;
    // Most span texts are ASCII even in a wide str, and narrowing them is a loop without branches.
    if (size == units.size()) {
        for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>(units[i]);
    } else {
        units_to_utf8(units.data(), units.size(), out);
    }
    push_record(format);
}

void Runekit::append_units(std::u16string_view units, const Format& format) { append_code_units(units, format); }
void Runekit::append_units(std::u32string_view units, const Format& format) { append_code_units(units, format); }

void Runekit::append_merged(std::string_view text, const Format& format) {
    if (!records_.empty()) {
        const Record& last = records_.back();
        // The style bits are compared without HAS_EXTRAS, which pack_style never sets. Once both
        // sides are known to have extras, the table's last entry must belong to the last span.
        const bool same = last.color == format.color && (last.style & ~HAS_EXTRAS) == pack_style(format.style) &&
                          ((last.style & HAS_EXTRAS) != 0) == (format.extras != nullptr) &&
                          (!format.extras || extras_.back().extras == format.extras ||
                           *extras_.back().extras == *format.extras);
        if (same) {
            text_ += text;
            records_.back().end = text_.size();
            return;
        }
    }
    append(text, format);
}

void Runekit::set_format(std::size_t i, const Format& format) {
    Record& r = records_[i];
    const bool had = (r.style & HAS_EXTRAS) != 0;
    r.color = format.color;
    // This also clears HAS_EXTRAS, hence `had` is read beforehand and the bit is set again below.
    r.style = pack_style(format.style);
    // Most texts have no extras: then the side table is not looked at.
    if (!had && !format.extras) return;
    // Finds the span's own entry if it had one, else the place where a new entry keeps the order.
    const auto at = std::lower_bound(extras_.begin(), extras_.end(), i,
                                     [](const ExtrasEntry& e, std::size_t k) { return e.span < k; });
    if (format.extras) {
        r.style |= HAS_EXTRAS;
        if (had) at->extras = format.extras;
        else extras_.insert(at, ExtrasEntry{i, format.extras});
    } else {
        extras_.erase(at);
    }
}

void Runekit::inherit(std::size_t first, const Format& format) {
    // Flags combine by OR: bold (1) inherited by an italic span (2) gives 3.
    const auto style = static_cast<std::uint8_t>(pack_style(format.style) | (format.extras ? HAS_EXTRAS : 0));
    for (std::size_t k = first; k < records_.size(); ++k) {
        Record& r = records_[k];
        if (!r.color) r.color = format.color;
        r.style |= style;
        // Spans past every one with extras keep the side table in span order.
        if (format.extras) extras_.push_back(ExtrasEntry{k, format.extras});
    }
}

void Runekit::truncate(std::size_t spans) {
    if (spans >= records_.size()) return;
    records_.resize(spans);
    // The last remaining end is the new text length: ends 2, 5, 9 cut to two spans leave 5 bytes.
    text_.resize(spans == 0 ? 0 : records_.back().end);
    while (!extras_.empty() && extras_.back().span >= spans) extras_.pop_back();
}

void Runekit::reserve(std::size_t spans, std::size_t text_bytes) {
    // Growing at least geometrically keeps repeated appends linear.
    if (const std::size_t wanted = records_.size() + spans; wanted > records_.capacity()) {
        // With 100 records in a capacity of 100, asking for one more reserves 200, not 101.
        records_.reserve(std::max(wanted, 2 * records_.capacity()));
    }
    if (const std::size_t wanted = text_.size() + text_bytes; wanted > text_.capacity()) {
        text_.reserve(std::max(wanted, 2 * text_.capacity()));
    }
}

std::string Runekit::to_legacy() const {
    std::string out;
    // Room for two three-byte codes per span; more codes just make the string grow.
    out.reserve(text_.size() + records_.size() * 6);
    for (SpanView span : spans()) {
        // A true poll ends the loop early, and the text written so far is returned.
        if (interrupt::poll(interrupt::piece_work(span.text.size()))) break;
        const Format& f = span.format;
        // Colour goes before the flags because a legacy colour code resets the styles before it. A
        // colour that is not named gets no code.
        if (f.color && f.color->is_named()) append_code(out, f.color->named_color().code());
        for (const StyleFlag& flag : STYLE_FLAGS) {
            if (f.style.*flag.field) append_code(out, flag.code);
        }
        out += span.text;
    }
    return out;
}

Runekit Runekit::concat(Runekit other) && {
    Runekit result = std::move(*this);
    // Both offsets are taken before anything is added. After "ab" in one span, an appended end of
    // 3 becomes 5 and an extras entry for span 0 moves to span 1. Touching spans of equal format
    // are not merged.
    const std::size_t shift = result.text_.size();
    result.reserve(other.records_.size(), other.text_.size());
    result.text_ += other.text_;
    const std::size_t first = result.records_.size();
    for (Record r : other.records_) {
        r.end += shift;
        result.records_.push_back(r);
    }
    for (ExtrasEntry& e : other.extras_) result.extras_.push_back(ExtrasEntry{e.span + first, std::move(e.extras)});
    return result;
}

SpanBuilder SpanBuilder::start(const Runekit& continued, std::string text) {
    SpanBuilder b;
    b.finished_ = continued;
    b.current_.text = std::move(text);
    return b;
}

SpanBuilder SpanBuilder::bold() && { current_.format.style.bold = true; return std::move(*this); }
SpanBuilder SpanBuilder::italic() && { current_.format.style.italic = true; return std::move(*this); }
SpanBuilder SpanBuilder::underlined() && { current_.format.style.underlined = true; return std::move(*this); }
SpanBuilder SpanBuilder::strikethrough() && { current_.format.style.strikethrough = true; return std::move(*this); }
SpanBuilder SpanBuilder::obfuscated() && { current_.format.style.obfuscated = true; return std::move(*this); }

SpanBuilder SpanBuilder::color(std::string_view color) && {
    // A colour that does not parse leaves the current one unchanged.
    if (auto parsed = TextColor::parse(color)) current_.format.color = parsed;
    return std::move(*this);
}

SpanBuilder SpanBuilder::then(std::string text) && {
    finished_.append(current_.text, current_.format);
    // The new span starts from a blank format, so neither colour nor flags carry over.
    current_ = Span{std::move(text), Format{}};
    return std::move(*this);
}

Runekit SpanBuilder::build() && {
    // The pending span is not in finished_ yet; it is added even when its text is empty.
    finished_.append(current_.text, current_.format);
    return std::move(finished_);
}

}  // namespace runekit
