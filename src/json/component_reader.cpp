// The component reader: resolves a component value tree's inheritance into flat spans.
#include <cstring>

#include "core/interrupt.hpp"
#include "core/scan.hpp"
#include "json/json.hpp"

namespace runekit {

std::string ParseError::display() const { return "invalid JSON: " + message; }

namespace {

enum ComponentKey { KEY_COLOR, KEY_BOLD, KEY_ITALIC, KEY_UNDERLINED, KEY_STRIKETHROUGH, KEY_OBFUSCATED,
                    KEY_TEXT, KEY_TRANSLATE, KEY_EXTRA, KEY_COUNT, KEY_OTHER = KEY_COUNT };

inline ComponentKey classify_key(std::string_view k) {
    switch (k.size()) {
        case 4:
            if (k == "text") return KEY_TEXT;
            if (k == "bold") return KEY_BOLD;
            break;
        case 5:
            if (k == "color") return KEY_COLOR;
            if (k == "extra") return KEY_EXTRA;
            break;
        case 6:
            if (k == "italic") return KEY_ITALIC;
            break;
        case 9:
            if (k == "translate") return KEY_TRANSLATE;
            break;
        case 10:
            if (k == "underlined") return KEY_UNDERLINED;
            if (k == "obfuscated") return KEY_OBFUSCATED;
            break;
        case 13:
            if (k == "strikethrough") return KEY_STRIKETHROUGH;
            break;
        default:
            break;
    }
    return KEY_OTHER;
}

bool is_component_key(std::string_view key) { return classify_key(key) != KEY_OTHER; }

// One walk over the value tree. Each call handles one value; the reader's nesting limit bounds the
// recursion at 128 calls (a built tree is as deep as its builder made it).
class Extractor {
public:
    explicit Extractor(std::vector<Span>& out) : out_(out) {}

    void value(const JsonValue& v, const std::optional<TextColor>& color, const Style& style) {
        if (interrupt::poll(interrupt::piece_work(0))) return;
        switch (v.kind()) {
            case JsonKind::String:
                push_text_with_inheritance(v.as_string(), color, style, out_);
                return;
            case JsonKind::Array:
                elements(v, color, style);
                return;
            case JsonKind::Object:
                object(v, color, style);
                return;
            default:
                return;
        }
    }

private:
    void elements(const JsonValue& array, const std::optional<TextColor>& color, const Style& style) {
        for (JsonValue e : array.elements()) value(e, color, style);
    }

    void object(const JsonValue& v, const std::optional<TextColor>& inherited_color, const Style& inherited_style) {
        std::optional<JsonValue> found[KEY_COUNT + 1];
        for (const JsonValue::Member m : v.members()) found[classify_key(m.key)] = m.value;  // the last one stays
        auto of_kind = [&](ComponentKey k, JsonKind kind) { return found[k] && found[k]->kind() == kind; };

        std::optional<TextColor> color = inherited_color;
        if (of_kind(KEY_COLOR, JsonKind::String)) {
            if (auto parsed = TextColor::parse(found[KEY_COLOR]->as_string())) color = parsed;
        }
        Style style = inherited_style;
        auto flag = [&](ComponentKey k, bool& field) {
            if (of_kind(k, JsonKind::Bool)) field = found[k]->as_bool();
        };
        flag(KEY_BOLD, style.bold);
        flag(KEY_ITALIC, style.italic);
        flag(KEY_UNDERLINED, style.underlined);
        flag(KEY_STRIKETHROUGH, style.strikethrough);
        flag(KEY_OBFUSCATED, style.obfuscated);

        if (of_kind(KEY_TEXT, JsonKind::String)) push_text_with_inheritance(found[KEY_TEXT]->as_string(), color, style, out_);
        if (of_kind(KEY_TRANSLATE, JsonKind::String)) {
            out_.push_back(Span{std::string(found[KEY_TRANSLATE]->as_string()), color, style});
        }
        if (of_kind(KEY_EXTRA, JsonKind::Array)) elements(*found[KEY_EXTRA], color, style);
    }

    std::vector<Span>& out_;
};

}  // namespace

// Numbers, booleans and nulls in arrays and members under other keys give no span.
const JsonKeep COMPONENT_KEEP{is_component_key, false};

void push_text_with_inheritance(std::string_view text, std::optional<TextColor> color, Style style,
                                std::vector<Span>& out) {
    if (text.empty()) return;
    // Without a section sign the legacy reading is the whole text without a colour.
    if (find_section_sign(text.data(), text.data() + text.size()) == text.data() + text.size()) {
        out.push_back(Span{std::string(text), color, style});
        return;
    }
    // Read the legacy spans straight into the output, then either merge them or take them back.
    const std::size_t first = out.size();
    Runekit::parse_into(text, out);
    bool coloured = false;
    for (std::size_t k = first; k < out.size(); ++k) {
        if (out[k].color) {
            coloured = true;
            break;
        }
    }
    if (!coloured) {  // also when the reading gave no span at all
        out.erase(out.begin() + static_cast<std::ptrdiff_t>(first), out.end());
        out.push_back(Span{std::string(text), color, style});
        return;
    }
    for (std::size_t k = first; k < out.size(); ++k) {
        Span& s = out[k];
        if (!s.color) s.color = color;
        s.style.bold |= style.bold;
        s.style.italic |= style.italic;
        s.style.underlined |= style.underlined;
        s.style.strikethrough |= style.strikethrough;
        s.style.obfuscated |= style.obfuscated;
    }
}

void extract_spans(const JsonValue& value, std::optional<TextColor> color, Style style, std::vector<Span>& out) {
    Extractor(out).value(value, color, style);
}

JsonComponentResult try_parse_json_component(std::string_view json) {
    auto parsed = JsonDocument::parse(json, COMPONENT_KEEP);
    if (auto* error = std::get_if<JsonError>(&parsed)) return ParseError{std::move(error->message)};
    const JsonDocument& doc = std::get<JsonDocument>(parsed);
    Runekit result;
    result.spans.reserve(doc.string_values());
    extract_spans(doc.root(), std::nullopt, Style{}, result.spans);
    return result;
}

}  // namespace runekit
