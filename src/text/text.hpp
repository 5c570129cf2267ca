// The span model of formatted text, the legacy section-sign code format, and the span builder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "color/color.hpp"
#include "core/utf8.hpp"

namespace runekit {

inline constexpr char32_t SECTION_SIGN = U'\u00A7';

// Characters below U+0020 and U+007F..U+009F take no width and are never drawn.
constexpr bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

struct Style {
    bool bold = false;
    bool italic = false;
    bool underlined = false;
    bool strikethrough = false;
    bool obfuscated = false;
    friend bool operator==(const Style&, const Style&) = default;
};

// The five flags in the order every reader, writer and repr lists them: the field, its legacy code
// character and its JSON key.
struct StyleFlag {
    bool Style::*field;
    char32_t code;
    std::string_view key;
};
inline constexpr StyleFlag STYLE_FLAGS[5] = {
    {&Style::bold, U'l', "bold"},
    {&Style::italic, U'o', "italic"},
    {&Style::underlined, U'n', "underlined"},
    {&Style::strikethrough, U'm', "strikethrough"},
    {&Style::obfuscated, U'k', "obfuscated"},
};

// Each flag set in either.
constexpr Style merged_flags(const Style& a, const Style& b) {
    Style out;
    for (const StyleFlag& f : STYLE_FLAGS) out.*f.field = a.*f.field || b.*f.field;
    return out;
}

// What only components carry: a font, a shadow colour, an insertion and the events. The events are
// kept as compact JSON in the shape the game writes since 1.21.5.
struct FormatExtras {
    std::optional<std::string> font;          // a resource location, as written
    std::optional<std::uint32_t> shadow_color;  // 0xAARRGGBB
    std::optional<std::string> insertion;
    std::optional<std::string> click_event;
    std::optional<std::string> hover_event;
    // The plain text a show_text hover shows, for writers that show it.
    std::optional<std::string> hover_text;

    bool empty() const { return !font && !shadow_color && !insertion && !click_event && !hover_event; }
    friend bool operator==(const FormatExtras&, const FormatExtras&) = default;
};

// What a span looks like. The extras are shared by every span that has them and absent for the rest,
// so text without them costs what it did before they existed.
struct Format {
    std::optional<TextColor> color = std::nullopt;
    Style style = {};
    std::shared_ptr<const FormatExtras> extras = nullptr;

    const FormatExtras& extra() const {
        static const FormatExtras none;
        return extras ? *extras : none;
    }
    // Replaces the extras; an empty set is stored as none, so equal formats compare equal.
    void set_extras(FormatExtras e) {
        extras = e.empty() ? nullptr : std::make_shared<const FormatExtras>(std::move(e));
    }
    friend bool operator==(const Format& a, const Format& b) {
        return a.color == b.color && a.style == b.style &&
               (a.extras == b.extras || (a.extras && b.extras && *a.extras == *b.extras));
    }
};

// A span that owns its text: what builders hold and tests write down.
struct Span {
    Span() = default;
    Span(std::string t, Format f) : text(std::move(t)), format(std::move(f)) {}
    // The look most spans have: a colour and flags.
    Span(std::string t, std::optional<TextColor> color, Style style = {})
        : text(std::move(t)), format{color, style} {}

    std::string text;
    Format format;
    friend bool operator==(const Span&, const Span&) = default;
};

// A span read from a Runekit: its text lies in the Runekit's buffer.
struct SpanView {
    SpanView(std::string_view t, Format f) : text(t), format(std::move(f)) {}
    SpanView(const Span& s) : text(s.text), format(s.format) {}

    std::string_view text;
    Format format;
    friend bool operator==(const SpanView&, const SpanView&) = default;
};

// The effect of one code character on the reading state (A to Z count as a to z).
void apply_legacy_code(char32_t code, Format& format);

class Runekit;

// The spans of a Runekit in order, read in place; valid while the Runekit is unchanged.
class SpanList {
public:
    class iterator {
    public:
        using value_type = SpanView;
        using difference_type = std::ptrdiff_t;
        iterator() = default;
        iterator(const Runekit* text, std::size_t index) : text_(text), index_(index) {}
        SpanView operator*() const;
        iterator& operator++() { ++index_; return *this; }
        iterator operator++(int) { iterator was = *this; ++index_; return was; }
        friend bool operator==(const iterator&, const iterator&) = default;

    private:
        const Runekit* text_ = nullptr;
        std::size_t index_ = 0;
    };

    explicit SpanList(const Runekit& text) : text_(&text) {}
    iterator begin() const { return {text_, 0}; }
    iterator end() const { return {text_, size()}; }
    std::size_t size() const;
    bool empty() const { return size() == 0; }
    SpanView operator[](std::size_t i) const;

    friend bool operator==(const SpanList& a, const std::vector<Span>& b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < b.size(); ++i) {
            if (!(a[i] == SpanView(b[i]))) return false;
        }
        return true;
    }

private:
    const Runekit* text_;
};

// Formatted text: every span's text in one buffer, in order, and one compact record per span.
class Runekit {
public:
    Runekit() = default;
    explicit Runekit(const std::vector<Span>& spans);

    SpanList spans() const { return SpanList(*this); }
    std::size_t span_count() const { return records_.size(); }
    SpanView span(std::size_t i) const {
        const std::size_t start = i == 0 ? 0 : records_[i - 1].end;
        const Record& r = records_[i];
        SpanView view(std::string_view(text_).substr(start, r.end - start), Format{r.color, unpack_style(r.style)});
        if (r.style & HAS_EXTRAS) view.format.extras = extras_of(i);
        return view;
    }
    // Owned copies of the spans.
    std::vector<Span> to_spans() const;
    // Every span's text joined, which is the plain text.
    std::string_view text() const { return text_; }

    // Inline, as readers append span by span.
    [[gnu::always_inline]] void append(std::string_view text, const Format& format) {
        text_.append(text);
        push_record(format);
    }
    // The same with the text given as Latin-1 bytes.
    void append_latin1(std::string_view bytes, const Format& format);
    // The same with the text given as a str's 16- or 32-bit code units, none of them a surrogate.
    void append_units(std::u16string_view units, const Format& format);
    void append_units(std::u32string_view units, const Format& format);
    // Extends the last span when it has this format, else appends one.
    void append_merged(std::string_view text, const Format& format);
    // Gives span i another format; its text stays.
    void set_format(std::size_t i, const Format& format);
    // Whether a span from index `first` on has a colour.
    bool any_coloured(std::size_t first) const {
        for (std::size_t k = first; k < records_.size(); ++k) {
            if (records_[k].color) return true;
        }
        return false;
    }
    // The spans from index `first` on, which have no extras, inherit `format`: its colour where they
    // have none, its flags beside their own and its extras.
    void inherit(std::size_t first, const Format& format);
    // Drops the spans from index `spans` on, with their text.
    void truncate(std::size_t spans);
    void reserve(std::size_t spans, std::size_t text_bytes);
    std::size_t span_capacity() const { return records_.capacity(); }

    static Runekit parse(std::string_view text);
    // The same reading of Latin-1 bytes (the section sign is the byte A7); span texts are UTF-8.
    static Runekit parse_latin1(std::string_view bytes);
    // The same reading of 16- or 32-bit code units; nullopt when a unit is a surrogate.
    static std::optional<Runekit> parse_units(std::u16string_view units);
    static std::optional<Runekit> parse_units(std::u32string_view units);
    // Appends the spans of parse(text) to out; the JSON reader reads component texts through this.
    static void parse_into(std::string_view text, Runekit& out);
    // The same reading of Latin-1 bytes.
    static void parse_latin1_into(std::string_view bytes, Runekit& out);

    std::string to_legacy() const;
    std::string plain_text() const { return text_; }
    Runekit concat(Runekit other) &&;
    bool is_empty() const { return text_.empty(); }

    friend bool operator==(const Runekit& a, const Runekit& b);

private:
    // Span i's text ends at `end` in text_ and starts where span i-1's ends.
    struct Record {
        Record() = default;
        Record(std::size_t e, const std::optional<TextColor>& c, std::uint8_t s) : end(e), color(c), style(s) {}
        std::size_t end;
        std::optional<TextColor> color;
        std::uint8_t style;  // the flags in STYLE_FLAGS order, and HAS_EXTRAS
        friend bool operator==(const Record&, const Record&) = default;
    };
    static_assert(sizeof(Record) == 16);
    static constexpr std::uint8_t HAS_EXTRAS = 0x80;

    // The extras of the spans that have them, in span order.
    struct ExtrasEntry {
        std::size_t span;
        std::shared_ptr<const FormatExtras> extras;
    };

    // The record is made in place, field by field: one made aside went through the stack in pieces
    // and was read back whole, and that read stalled.
    [[gnu::always_inline]] void push_record(const Format& format) {
        std::uint8_t style = pack_style(format.style);
        if (format.extras) {
            // A text with extras seldom has only one span with them: skip the first doublings.
            if (extras_.capacity() == 0) extras_.reserve(8);
            extras_.push_back(ExtrasEntry{records_.size(), format.extras});
            style |= HAS_EXTRAS;
        }
        records_.emplace_back(text_.size(), format.color, style);
    }
    const std::shared_ptr<const FormatExtras>& extras_of(std::size_t span) const;

    template <class Unit>
    void append_code_units(std::basic_string_view<Unit> units, const Format& format);

    // Written out flag by flag: a loop over STYLE_FLAGS' members is not folded, and it runs per span.
    static std::uint8_t pack_style(const Style& s) {
        return static_cast<std::uint8_t>(s.bold | s.italic << 1 | s.underlined << 2 | s.strikethrough << 3 |
                                         s.obfuscated << 4);
    }
    static Style unpack_style(std::uint8_t b) {
        return Style{(b & 1) != 0, (b >> 1 & 1) != 0, (b >> 2 & 1) != 0, (b >> 3 & 1) != 0, (b >> 4 & 1) != 0};
    }
    static_assert(STYLE_FLAGS[0].field == &Style::bold && STYLE_FLAGS[1].field == &Style::italic &&
                      STYLE_FLAGS[2].field == &Style::underlined && STYLE_FLAGS[3].field == &Style::strikethrough &&
                      STYLE_FLAGS[4].field == &Style::obfuscated,
                  "pack_style writes the flags in STYLE_FLAGS order");

    std::string text_;
    std::vector<Record> records_;
    std::vector<ExtrasEntry> extras_;
};

inline SpanView SpanList::iterator::operator*() const { return text_->span(index_); }
inline std::size_t SpanList::size() const { return text_->span_count(); }
inline SpanView SpanList::operator[](std::size_t i) const { return text_->span(i); }

std::string strip_codes(std::string_view text);
std::size_t count_visible_chars(std::string_view text);
// The same on Latin-1 bytes; strip_codes_latin1 returns Latin-1 bytes.
std::string strip_codes_latin1(std::string_view bytes);
// The same written at out, which holds bytes.size() + STRIP_SLACK bytes; returns the end of what it wrote.
inline constexpr std::size_t STRIP_SLACK = 16;
char* strip_codes_latin1(std::string_view bytes, char* out);
std::size_t count_visible_chars_latin1(std::string_view bytes);
// The same on text of 16- or 32-bit code units, one character each; nullopt when a unit is a surrogate,
// which no UTF-8 text holds.
std::optional<std::size_t> count_visible_chars_units(std::u16string_view units);
std::optional<std::size_t> count_visible_chars_units(std::u32string_view units);
// Writes the units strip_codes keeps (count_visible_chars_units of them, plus room for one more unit)
// to out; returns the OR of the kept units, which tells their widest. The units hold no surrogate.
std::uint32_t strip_codes_units(std::u16string_view units, char16_t* out);
std::uint32_t strip_codes_units(std::u32string_view units, char32_t* out);

// Assembles formatted text one span at a time; every operation consumes the builder.
class SpanBuilder {
public:
    static SpanBuilder start(const Runekit& continued, std::string text);

    SpanBuilder bold() &&;
    SpanBuilder italic() &&;
    SpanBuilder underlined() &&;
    SpanBuilder strikethrough() &&;
    SpanBuilder obfuscated() &&;
    SpanBuilder color(std::string_view color) &&;
    SpanBuilder then(std::string text) &&;
    Runekit build() &&;

private:
    Runekit finished_;
    Span current_;
};

}  // namespace runekit
