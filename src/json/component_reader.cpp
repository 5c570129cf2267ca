// The component reader: resolves a component value tree's inheritance into flat spans, as parse_json
// reads it or, for trees built from a program's values, as the game shows it.
#include <algorithm>
#include <cstring>

#include "core/scan.hpp"
#include "core/utf8.hpp"
#include "json/component_walk.hpp"
#include "json/json.hpp"

namespace runekit {

std::string ParseError::display() const { return "invalid JSON: " + message; }

namespace {

// push_text over UTF-8 text, or over Latin-1 bytes.
template <bool Latin1>
void push_coded(std::string_view text, const std::optional<TextColor>& color, const Style& style, Runekit& out,
                bool whole_if_uncoloured) {
    if (text.empty()) return;
    auto append_whole = [&] {
        if constexpr (Latin1) out.append_latin1(text, color, style);
        else out.append(text, color, style);
    };
    // Without a section sign the legacy reading is the whole text without a colour.
    const char* const end = text.data() + text.size();
    if ((Latin1 ? std::find(text.data(), end, '\xA7') : find_section_sign(text.data(), end)) == end) {
        return append_whole();
    }
    // Read the legacy spans straight into the output, then either merge them or take them back.
    const std::size_t first = out.span_count();
    if constexpr (Latin1) Runekit::parse_latin1_into(text, out);
    else Runekit::parse_into(text, out);
    if (whole_if_uncoloured) {
        bool coloured = false;
        for (std::size_t k = first; k < out.span_count() && !coloured; ++k) coloured = out.span(k).color.has_value();
        if (!coloured) {  // also when the reading gave no span at all
            out.truncate(first);
            return append_whole();
        }
    }
    for (std::size_t k = first; k < out.span_count(); ++k) {
        const SpanView s = out.span(k);
        const Style merged{s.style.bold || style.bold, s.style.italic || style.italic,
                           s.style.underlined || style.underlined, s.style.strikethrough || style.strikethrough,
                           s.style.obfuscated || style.obfuscated};
        out.set_format(k, s.color ? s.color : color, merged);
    }
}

}  // namespace

void push_text(std::string_view text, const std::optional<TextColor>& color, const Style& style, Runekit& out,
               bool whole_if_uncoloured) {
    push_coded<false>(text, color, style, out, whole_if_uncoloured);
}

void push_text_latin1(std::string_view bytes, const std::optional<TextColor>& color, const Style& style,
                      Runekit& out, bool whole_if_uncoloured) {
    push_coded<true>(bytes, color, style, out, whole_if_uncoloured);
}

bool copy_argument_spans(Runekit& out, std::size_t first, std::size_t last, std::size_t& copied) {
    if (first == last) return true;
    const SpanView head = out.span(first), tail = out.span(last - 1);
    const std::size_t bytes = static_cast<std::size_t>(tail.text.data() + tail.text.size() - head.text.data());
    copied += (last - first) * sizeof(SpanView) + bytes;
    if (copied > ARGUMENT_COPY_LIMIT) return false;
    // Room first, so the texts copied from the same buffer stay where they are.
    out.reserve(last - first, bytes);
    for (std::size_t k = first; k < last; ++k) {
        const SpanView s = out.span(k);
        out.append(s.text, s.color, s.style);
    }
    return true;
}

ComponentError too_large_error() {
    return ComponentError{ComponentError::Kind::TooLarge,
                          "component too large: repeated translation arguments copy more than " +
                              std::to_string(ARGUMENT_COPY_LIMIT >> 20) + " MiB"};
}

namespace {

// A parsed document as the walk's source: it was checked when read, so it never refuses a value.
class DocumentSource {
public:
    using Value = JsonValue;
    using Held = JsonValue;

    // The value under each key of one object.
    class Fields {
    public:
        void set(ComponentKey k, const JsonValue& v) { values_[k] = v; }
        const JsonValue* operator[](ComponentKey k) const { return values_[k] ? &*values_[k] : nullptr; }

    private:
        std::optional<JsonValue> values_[KEY_COUNT + 1];
    };

    static JsonKind kind(const JsonValue& v) { return v.kind(); }
    static bool failed() { return false; }
    static bool enter(int) { return true; }
    static bool as_bool(const JsonValue& v) { return v.as_bool(); }
    static std::string_view text(const JsonValue& v) { return v.as_string(); }
    static void push_string(const JsonValue& v, const std::optional<TextColor>& color, const Style& style,
                            Runekit& out, bool whole_if_uncoloured) {
        push_text(v.as_string(), color, style, out, whole_if_uncoloured);
    }
    static std::string_view number_text(const JsonValue& v) { return v.number_text(); }
    template <class F>
    static void each_element(const JsonValue& array, F&& f) {
        for (JsonValue e : array.elements()) {
            if (!f(e)) return;
        }
    }
    static void fields(const JsonValue& v, int, Fields& found) {
        for (const JsonValue::Member m : v.members()) {
            found.set(m.number != 0 ? static_cast<ComponentKey>(m.number - 1) : component_key(m.key), m.value);
        }
    }
    static std::optional<JsonValue> score_value(const JsonValue& score) { return score.find(SCORE_VALUE); }
    static void check_unread(const JsonValue&, int) {}
};

// The keys parse_json reads, numbered from 1 in ComponentKey order, so a document keeps each as a number.
constexpr std::string_view READ_KEYS[KEY_WITH + 1] = {
    {}, "color", "bold", "italic", "underlined", "strikethrough", "obfuscated", "text", "translate", "extra",
};

unsigned read_key_number(std::string_view key) {
    const ComponentKey k = component_key(key);
    return k < KEY_WITH ? static_cast<unsigned>(k) + 1 : 0;
}

// A translate key is shown as written, so even an empty one gives a span.
bool gives_text(unsigned number, bool empty) {
    const auto k = static_cast<ComponentKey>(number - 1);
    return k == KEY_TRANSLATE || (k == KEY_TEXT && !empty);
}

// Appends the spans of `value`; the walk's error, if it stopped early.
std::optional<ComponentError> walk_document(const JsonValue& value, std::optional<TextColor> color, Style style,
                                            Runekit& out, bool game, Translations* lang) {
    DocumentSource source;
    ComponentWalk<DocumentSource> walk(source, out, game, lang);
    walk.value(value, color, style, 0);
    return std::move(walk.error());
}

}  // namespace

// Numbers, booleans and nulls in arrays and members under other keys give no span; an array in an
// array gives the spans of its elements.
const JsonKeep COMPONENT_KEEP{read_key_number, READ_KEYS, false, gives_text, true};

FieldKind component_field(std::string_view key) { return FIELD_KINDS[component_key(key)]; }

FieldKind score_field(std::string_view key) { return key == SCORE_VALUE ? FieldKind::Shown : FieldKind::Ignored; }

void push_text_with_inheritance(std::string_view text, std::optional<TextColor> color, Style style,
                                Runekit& out) {
    push_text(text, color, style, out, true);
}

void extract_spans(const JsonValue& value, std::optional<TextColor> color, Style style, Runekit& out) {
    walk_document(value, color, style, out, false, nullptr);
}

namespace {

JsonComponentResult read_component(std::variant<JsonDocument, JsonError> parsed, std::size_t text_bytes) {
    if (auto* error = std::get_if<JsonError>(&parsed)) return ParseError{std::move(error->message)};
    const JsonDocument& doc = std::get<JsonDocument>(parsed);
    Runekit result;
    result.reserve(doc.string_values(), text_bytes);
    extract_spans(doc.root(), std::nullopt, Style{}, result);
    return result;
}

}  // namespace

JsonComponentResult try_parse_json_component(std::string_view json) {
    return read_component(JsonDocument::parse(json, COMPONENT_KEEP), json.size());
}

JsonComponentResult try_parse_json_component_latin1(std::string_view bytes) {
    return read_component(JsonDocument::parse_latin1(bytes, COMPONENT_KEEP), latin1_utf8_size(bytes));
}

ComponentResult from_component(const JsonValue& component, Translations* lang) {
    Runekit result;
    result.reserve(component.document().string_values(), 0);
    if (auto error = walk_document(component, std::nullopt, Style{}, result, true, lang)) return std::move(*error);
    return result;
}

}  // namespace runekit
