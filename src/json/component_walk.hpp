// The component reader's rules, written once over any source of component values: a parsed JSON
// tree, or values a host gives straight from its own objects. A source supplies
//   Value                      a cheap handle on one value
//   Held                       what keeps a Value alive in a list, and gives it back
//   kind(v)                    its JsonKind (a value the source refuses marks the source failed)
//   failed()                   whether the source has refused a value
//   enter(depth)               whether an array or object at that nesting depth may be read
//   as_bool(v), text(v), number_text(v)
//                              a string's text stays valid until the walk ends; a number's until the
//                              next number_text call
//   push_string(v, c, s, out, w) push_text(text(v), c, s, out, w), perhaps without the copy
//   each_element(array, f)     f(Value) for each element, stopping when f returns false
//   fields(object, d, found)   fills a default Fields with the object's values under each
//                              ComponentKey, the last one staying; found[key] points at one, or is nullptr
//   score_value(score)         the optional value under SCORE_VALUE of a score object
//   check_unread(v, depth)     checks, as far as the source checks what it gives, a translation argument
//                              the template never names
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/interrupt.hpp"
#include "json/json.hpp"
#include "json/translate.hpp"

namespace runekit {

// The keys parse_json reads come first; the rest are read only as the game shows components.
enum ComponentKey { KEY_COLOR, KEY_BOLD, KEY_ITALIC, KEY_UNDERLINED, KEY_STRIKETHROUGH, KEY_OBFUSCATED,
                    KEY_TEXT, KEY_TRANSLATE, KEY_EXTRA, KEY_WITH, KEY_FALLBACK, KEY_SCORE, KEY_SELECTOR,
                    KEY_KEYBIND, KEY_COUNT, KEY_OTHER = KEY_COUNT };

// Inline: it runs for every key of every object read.
inline ComponentKey component_key(std::string_view k) {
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

// How from_component reads the value under each key.
inline constexpr FieldKind FIELD_KINDS[KEY_COUNT + 1] = {
    FieldKind::String,     FieldKind::Boolean, FieldKind::Boolean, FieldKind::Boolean, FieldKind::Boolean,
    FieldKind::Boolean,    FieldKind::String,  FieldKind::String,  FieldKind::Components,
    FieldKind::Components, FieldKind::String,  FieldKind::Score,   FieldKind::String,  FieldKind::String,
    FieldKind::Ignored,
};

// Appends the legacy reading of `text` merged with the inherited settings. With `whole_if_uncoloured`
// (parse_json's rule) a reading that sets no colour gives the whole text, codes and all, instead.
void push_text(std::string_view text, const std::optional<TextColor>& color, const Style& style, Runekit& out,
               bool whole_if_uncoloured);
// The same with the text given as Latin-1 bytes.
void push_text_latin1(std::string_view bytes, const std::optional<TextColor>& color, const Style& style,
                      Runekit& out, bool whole_if_uncoloured);

// Appends copies of spans [first, last) of `out`, counting their bytes against ARGUMENT_COPY_LIMIT in
// `copied`; false with nothing appended past the limit.
bool copy_argument_spans(Runekit& out, std::size_t first, std::size_t last, std::size_t& copied);

ComponentError too_large_error();

// One walk over a component. Each call handles one value; nesting is bounded by the source's enter().
template <class Source>
class ComponentWalk {
public:
    using Value = typename Source::Value;

    // `game` reads as the game shows components; `lang` is only consulted then.
    ComponentWalk(Source& source, Runekit& out, bool game, Translations* lang)
        : source_(source), out_(out), game_(game), lang_(lang) {}

    void value(const Value& v, const std::optional<TextColor>& color, const Style& style, int depth) {
        if (stopped() || poller_.poll(interrupt::piece_work(0))) return;
        switch (source_.kind(v)) {
            case JsonKind::String:
                source_.push_string(v, color, style, out_, !game_);
                return;
            case JsonKind::Array:
                if (source_.enter(depth + 1)) elements(v, color, style, depth + 1);
                return;
            case JsonKind::Object:
                if (source_.enter(depth + 1)) object(v, color, style, depth + 1);
                return;
            case JsonKind::Number:
                if (game_) as_is(source_.number_text(v), color, style);
                return;
            case JsonKind::Bool:
                if (game_) as_is(source_.as_bool(v) ? "true" : "false", color, style);
                return;
            default:
                return;
        }
    }

    // Why the walk stopped early, if it did (a source's refusal is the source's to report).
    std::optional<ComponentError>& error() { return error_; }

private:
    using Fields = typename Source::Fields;

    bool stopped() const { return error_ || source_.failed(); }

    // The elements of an array at `depth`.
    void elements(const Value& array, const std::optional<TextColor>& color, const Style& style, int depth) {
        source_.each_element(array, [&](const Value& e) {
            value(e, color, style, depth);
            return !stopped();
        });
    }

    void as_is(std::string_view text, const std::optional<TextColor>& color, const Style& style) {
        out_.append(text, color, style);
    }

    const Value* of_kind(const Fields& found, ComponentKey k, JsonKind kind) {
        const Value* v = found[k];
        return v != nullptr && source_.kind(*v) == kind ? v : nullptr;
    }

    void object(const Value& v, const std::optional<TextColor>& inherited_color, const Style& inherited_style,
                int depth) {
        Fields found;
        source_.fields(v, depth, found);
        if (source_.failed()) return;

        std::optional<TextColor> color = inherited_color;
        if (auto c = of_kind(found, KEY_COLOR, JsonKind::String)) {
            if (auto parsed = TextColor::parse(source_.text(*c))) color = parsed;
        }
        Style style = inherited_style;
        auto flag = [&](ComponentKey k, bool& field) {
            if (auto b = of_kind(found, k, JsonKind::Bool)) field = source_.as_bool(*b);
        };
        flag(KEY_BOLD, style.bold);
        flag(KEY_ITALIC, style.italic);
        flag(KEY_UNDERLINED, style.underlined);
        flag(KEY_STRIKETHROUGH, style.strikethrough);
        flag(KEY_OBFUSCATED, style.obfuscated);

        const Value* text = of_kind(found, KEY_TEXT, JsonKind::String);
        const Value* key = of_kind(found, KEY_TRANSLATE, JsonKind::String);
        if (text) source_.push_string(*text, color, style, out_, !game_);
        if (key) {
            if (game_) translate(found, source_.text(*key), color, style, depth);
            else as_is(source_.text(*key), color, style);
        }
        if (game_ && !text && !key) shown_value(found, color, style);
        if (auto extra = of_kind(found, KEY_EXTRA, JsonKind::Array)) {
            if (source_.enter(depth + 1)) elements(*extra, color, style, depth + 1);
        }
    }

    // The text of a score, selector or key binding, the first of them present.
    void shown_value(const Fields& found, const std::optional<TextColor>& color, const Style& style) {
        if (auto score = of_kind(found, KEY_SCORE, JsonKind::Object)) {
            const std::optional<Value> shown = source_.score_value(*score);
            if (!shown) return;
            const JsonKind kind = source_.kind(*shown);
            if (kind == JsonKind::String) as_is(source_.text(*shown), color, style);
            if (kind == JsonKind::Number) as_is(source_.number_text(*shown), color, style);
        } else if (auto selector = of_kind(found, KEY_SELECTOR, JsonKind::String)) {
            as_is(source_.text(*selector), color, style);
        } else if (auto keybind = of_kind(found, KEY_KEYBIND, JsonKind::String)) {
            const std::string_view key = source_.text(*keybind);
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

    void translate(const Fields& found, std::string_view key, const std::optional<TextColor>& color,
                   const Style& style, int depth) {
        const auto translated = look_up(key);
        if (!translated) return;
        std::string_view pattern = key;
        if (*translated) pattern = **translated;
        else if (auto fallback = of_kind(found, KEY_FALLBACK, JsonKind::String)) pattern = source_.text(*fallback);

        // The arguments sit one level deeper, inside the "with" array. Each records where its spans went
        // on its first use; later uses copy them.
        constexpr std::size_t UNREAD = static_cast<std::size_t>(-1);
        struct Argument {
            typename Source::Held value;
            std::size_t first = UNREAD, last = 0;
        };
        std::vector<Argument> arguments;
        if (auto with = of_kind(found, KEY_WITH, JsonKind::Array)) {
            if (!source_.enter(depth + 1)) return;
            source_.each_element(*with, [&](const Value& a) {
                arguments.push_back(Argument{typename Source::Held(a)});
                return true;
            });
        }

        TemplateReader reader(pattern);
        TemplatePiece piece;
        while (!stopped() && reader.next(piece)) {
            if (!piece.is_argument) {
                push_text(piece.text, color, style, out_, false);
            } else if (piece.argument < arguments.size()) {
                Argument& argument = arguments[piece.argument];
                if (argument.first == UNREAD) {
                    argument.first = out_.span_count();
                    value(argument.value, color, style, depth + 1);
                    argument.last = out_.span_count();
                } else if (!copy_argument_spans(out_, argument.first, argument.last, copied_)) {
                    error_ = too_large_error();
                }
            }
        }
        for (const Argument& argument : arguments) {
            if (stopped()) return;
            if (argument.first == UNREAD) source_.check_unread(argument.value, depth + 1);
        }
    }

    Source& source_;
    Runekit& out_;
    const bool game_;
    Translations* const lang_;
    std::size_t copied_ = 0;
    std::optional<ComponentError> error_;
    interrupt::Poller poller_;
};

}  // namespace runekit
