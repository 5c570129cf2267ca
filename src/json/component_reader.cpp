// The component reader: resolves a component value tree's inheritance into flat spans, as parse_json
// reads it or, for trees built from a program's values, as the game shows it.
#include <algorithm>
#include <cstring>

#include "core/interrupt.hpp"
#include "core/scan.hpp"
#include "json/json.hpp"
#include "json/translate.hpp"

namespace runekit {

std::string ParseError::display() const { return "invalid JSON: " + message; }

namespace {

// The keys parse_json reads come first; the rest are read only as the game shows components.
enum ComponentKey { KEY_COLOR, KEY_BOLD, KEY_ITALIC, KEY_UNDERLINED, KEY_STRIKETHROUGH, KEY_OBFUSCATED,
                    KEY_TEXT, KEY_TRANSLATE, KEY_EXTRA, KEY_WITH, KEY_FALLBACK, KEY_SCORE, KEY_SELECTOR,
                    KEY_KEYBIND, KEY_COUNT, KEY_OTHER = KEY_COUNT };

constexpr FieldKind FIELD_KINDS[KEY_COUNT + 1] = {
    FieldKind::String,     FieldKind::Boolean, FieldKind::Boolean, FieldKind::Boolean, FieldKind::Boolean,
    FieldKind::Boolean,    FieldKind::String,  FieldKind::String,  FieldKind::Components,
    FieldKind::Components, FieldKind::String,  FieldKind::Score,   FieldKind::String,  FieldKind::String,
    FieldKind::Ignored,
};

inline ComponentKey classify_key(std::string_view k) {
    switch (k.size()) {
        case 4:
            if (k == "text") return KEY_TEXT;
            if (k == "bold") return KEY_BOLD;
            if (k == "with") return KEY_WITH;
            break;
        case 5:
            if (k == "color") return KEY_COLOR;
            if (k == "extra") return KEY_EXTRA;
            if (k == "score") return KEY_SCORE;
            break;
        case 6:
            if (k == "italic") return KEY_ITALIC;
            break;
        case 7:
            if (k == "keybind") return KEY_KEYBIND;
            break;
        case 8:
            if (k == "fallback") return KEY_FALLBACK;
            if (k == "selector") return KEY_SELECTOR;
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

bool is_component_key(std::string_view key) { return classify_key(key) < KEY_WITH; }

// Appends the legacy reading of `text` merged with the inherited settings. With `whole_if_uncoloured`
// (parse_json's rule) a reading that sets no colour gives the whole text, codes and all, instead.
void push_text(std::string_view text, const std::optional<TextColor>& color, const Style& style, Runekit& out,
               bool whole_if_uncoloured) {
    if (text.empty()) return;
    // Without a section sign the legacy reading is the whole text without a colour.
    if (find_section_sign(text.data(), text.data() + text.size()) == text.data() + text.size()) {
        out.append(text, color, style);
        return;
    }
    // Read the legacy spans straight into the output, then either merge them or take them back.
    const std::size_t first = out.span_count();
    Runekit::parse_into(text, out);
    if (whole_if_uncoloured) {
        bool coloured = false;
        for (std::size_t k = first; k < out.span_count() && !coloured; ++k) coloured = out.span(k).color.has_value();
        if (!coloured) {  // also when the reading gave no span at all
            out.truncate(first);
            out.append(text, color, style);
            return;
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

// One walk over the value tree. Each call handles one value; the tree's nesting limit bounds the
// recursion at 128 calls (a built tree is as deep as its builder made it).
class Extractor {
public:
    // `game` reads as the game shows components; `lang` is only consulted then.
    Extractor(Runekit& out, bool game, Translations* lang) : out_(out), game_(game), lang_(lang) {}

    void value(const JsonValue& v, const std::optional<TextColor>& color, const Style& style) {
        if (error_ || interrupt::poll(interrupt::piece_work(0))) return;
        switch (v.kind()) {
            case JsonKind::String:
                push_text(v.as_string(), color, style, out_, !game_);
                return;
            case JsonKind::Array:
                elements(v, color, style);
                return;
            case JsonKind::Object:
                object(v, color, style);
                return;
            case JsonKind::Number:
                if (game_) as_is(v.number_text(), color, style);
                return;
            case JsonKind::Bool:
                if (game_) as_is(v.as_bool() ? "true" : "false", color, style);
                return;
            default:
                return;
        }
    }

    // Why the walk stopped early, if it did.
    std::optional<ComponentError>& error() { return error_; }

private:
    // The value under each key of one object, by record index (0, the root, is never a member).
    class Found {
    public:
        explicit Found(const JsonDocument& doc) : doc_(doc) {}
        void set(ComponentKey k, const JsonValue& v) { index_[k] = v.index(); }
        std::optional<JsonValue> operator[](ComponentKey k) const {
            if (index_[k] == 0) return std::nullopt;
            return JsonValue(doc_, index_[k]);
        }

    private:
        const JsonDocument& doc_;
        std::size_t index_[KEY_COUNT + 1] = {};
    };

    void elements(const JsonValue& array, const std::optional<TextColor>& color, const Style& style) {
        for (JsonValue e : array.elements()) value(e, color, style);
    }

    void as_is(std::string_view text, const std::optional<TextColor>& color, const Style& style) {
        out_.append(text, color, style);
    }

    void object(const JsonValue& v, const std::optional<TextColor>& inherited_color, const Style& inherited_style) {
        Found found(v.document());
        for (const JsonValue::Member m : v.members()) found.set(classify_key(m.key), m.value);  // the last one stays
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

        const bool has_text = of_kind(KEY_TEXT, JsonKind::String);
        const bool has_translate = of_kind(KEY_TRANSLATE, JsonKind::String);
        if (has_text) push_text(found[KEY_TEXT]->as_string(), color, style, out_, !game_);
        if (has_translate) {
            if (game_) translate(found, color, style);
            else as_is(found[KEY_TRANSLATE]->as_string(), color, style);
        }
        if (game_ && !has_text && !has_translate) shown_value(found, color, style);
        if (of_kind(KEY_EXTRA, JsonKind::Array)) elements(*found[KEY_EXTRA], color, style);
    }

    // The text of a score, selector or key binding, the first of them present.
    void shown_value(const Found& found, const std::optional<TextColor>& color, const Style& style) {
        if (found[KEY_SCORE] && found[KEY_SCORE]->is_object()) {
            const std::optional<JsonValue> score = found[KEY_SCORE]->find(SCORE_VALUE);
            if (score && score->is_string()) as_is(score->as_string(), color, style);
            if (score && score->is_number()) as_is(score->number_text(), color, style);
        } else if (found[KEY_SELECTOR] && found[KEY_SELECTOR]->is_string()) {
            as_is(found[KEY_SELECTOR]->as_string(), color, style);
        } else if (found[KEY_KEYBIND] && found[KEY_KEYBIND]->is_string()) {
            const std::string_view key = found[KEY_KEYBIND]->as_string();
            if (auto name = look_up(key)) as_is(*name ? **name : key, color, style);
        }
    }

    // The translation of `key`: an empty inner optional when lang lacks it, nothing when the lookup failed.
    std::optional<std::optional<std::string_view>> look_up(std::string_view key) {
        if (lang_ == nullptr) return std::optional<std::string_view>();
        const Translations::Lookup found = lang_->find(key);
        switch (found.status) {
            case Translations::Status::Found:
                return std::optional<std::string_view>(found.text);
            case Translations::Status::Missing:
                return std::optional<std::string_view>();
            case Translations::Status::Failed:
                break;
        }
        error_ = ComponentError{ComponentError::Kind::LookupFailed, {}};
        return std::nullopt;
    }

    void translate(const Found& found, const std::optional<TextColor>& color, const Style& style) {
        const std::string_view key = found[KEY_TRANSLATE]->as_string();
        const auto translated = look_up(key);
        if (!translated) return;
        std::string_view pattern = key;
        if (*translated) pattern = **translated;
        else if (found[KEY_FALLBACK] && found[KEY_FALLBACK]->is_string()) pattern = found[KEY_FALLBACK]->as_string();

        std::vector<JsonValue> arguments;
        if (found[KEY_WITH] && found[KEY_WITH]->is_array()) {
            for (JsonValue a : found[KEY_WITH]->elements()) arguments.push_back(a);
        }
        // Where each argument's spans went on its first use; later uses copy them.
        constexpr std::size_t UNREAD = static_cast<std::size_t>(-1);
        std::vector<std::pair<std::size_t, std::size_t>> placed(arguments.size(), {UNREAD, 0});

        TemplateReader reader(pattern);
        TemplatePiece piece;
        while (!error_ && reader.next(piece)) {
            if (!piece.is_argument) {
                push_text(piece.text, color, style, out_, false);
            } else if (piece.argument < arguments.size()) {
                auto& [first, last] = placed[piece.argument];
                if (first == UNREAD) {
                    first = out_.span_count();
                    value(arguments[piece.argument], color, style);
                    last = out_.span_count();
                } else {
                    copy_spans(first, last);
                }
            }
        }
    }

    void copy_spans(std::size_t first, std::size_t last) {
        if (first == last) return;
        const SpanView head = out_.span(first), tail = out_.span(last - 1);
        const std::size_t bytes = static_cast<std::size_t>(tail.text.data() + tail.text.size() - head.text.data());
        copied_ += (last - first) * sizeof(SpanView) + bytes;
        if (copied_ > ARGUMENT_COPY_LIMIT) {
            error_ = ComponentError{ComponentError::Kind::TooLarge,
                                    "component too large: repeated translation arguments copy more than " +
                                        std::to_string(ARGUMENT_COPY_LIMIT >> 20) + " MiB"};
            return;
        }
        // Room first, so the texts copied from the same buffer stay where they are.
        out_.reserve(last - first, bytes);
        for (std::size_t k = first; k < last; ++k) {
            const SpanView s = out_.span(k);
            out_.append(s.text, s.color, s.style);
        }
    }

    Runekit& out_;
    const bool game_;
    Translations* const lang_;
    std::size_t copied_ = 0;
    std::optional<ComponentError> error_;
};

}  // namespace

// Numbers, booleans and nulls in arrays and members under other keys give no span.
const JsonKeep COMPONENT_KEEP{is_component_key, false};

FieldKind component_field(std::string_view key) { return FIELD_KINDS[classify_key(key)]; }

FieldKind score_field(std::string_view key) { return key == SCORE_VALUE ? FieldKind::Shown : FieldKind::Ignored; }

void push_text_with_inheritance(std::string_view text, std::optional<TextColor> color, Style style,
                                Runekit& out) {
    push_text(text, color, style, out, true);
}

void extract_spans(const JsonValue& value, std::optional<TextColor> color, Style style, Runekit& out) {
    Extractor(out, false, nullptr).value(value, color, style);
}

JsonComponentResult try_parse_json_component(std::string_view json) {
    auto parsed = JsonDocument::parse(json, COMPONENT_KEEP);
    if (auto* error = std::get_if<JsonError>(&parsed)) return ParseError{std::move(error->message)};
    const JsonDocument& doc = std::get<JsonDocument>(parsed);
    Runekit result;
    result.reserve(doc.string_values(), json.size());
    extract_spans(doc.root(), std::nullopt, Style{}, result);
    return result;
}

ComponentResult from_component(const JsonValue& component, Translations* lang) {
    Runekit result;
    result.reserve(component.document().string_values(), 0);
    Extractor extractor(result, true, lang);
    extractor.value(component, std::nullopt, Style{});
    if (extractor.error()) return std::move(*extractor.error());
    return result;
}

}  // namespace runekit
