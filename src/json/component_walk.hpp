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
//   integer(v)                 integer_of(number_text(v)), perhaps without the text
//   push_string(v, f, out, w)  push_text(text(v), f, out, w), perhaps without the copy
//   each_element(array, f)     f(Value) for each element, stopping when f returns false
//   each_member(object, f)     f(key, Value) for each member, stopping when f returns false
//   fields(object, d, found)   fills a default Fields with the object's values under each
//                              ComponentKey, the last one staying; found[key] points at one, or is nullptr;
//                              found.any(bits) tells whether a key of those bits (1 << key) is set
//   score_value(score)         the optional value under SCORE_VALUE of a score object
//   check_unread(v, depth)     checks, as far as the source checks what it gives, a component value the
//                              walk leaves unread
//   check_data(v, depth)       the same for a value read whole (an event's payload), every key kept
#pragma once

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/interrupt.hpp"
#include "core/scan.hpp"
#include "core/short_text.hpp"
#include "json/component_keys.hpp"
#include "json/json.hpp"
#include "json/number_text.hpp"
#include "json/translate.hpp"

namespace runekit {

// Appends the legacy reading of `text` merged with the inherited format. With `whole_if_uncoloured`
// (parse_json's rule) a reading that sets no colour gives the whole text, codes and all, instead.
void push_text(std::string_view text, const Format& format, Runekit& out, bool whole_if_uncoloured);
// The same with the text given as Latin-1 bytes.
void push_text_latin1(std::string_view bytes, const Format& format, Runekit& out, bool whole_if_uncoloured);

// Appends copies of spans [first, last) of `out`, counting their bytes against ARGUMENT_COPY_LIMIT in
// `copied`; false with nothing appended past the limit.
bool copy_argument_spans(Runekit& out, std::size_t first, std::size_t last, std::size_t& copied);

ComponentError too_large_error();

// An integer as a number's text writes it (no fraction, exponent or non-finite name).
std::optional<std::int64_t> integer_of(std::string_view number);
// Any number's text as a double.
std::optional<double> double_of(std::string_view number);
// An integer's 32 bits, given as a signed or an unsigned 32-bit value (how ARGB colours and UUID parts
// are written).
std::optional<std::uint32_t> int32_bits(std::optional<std::int64_t> integer);

// Four 32-bit ints as the usual 8-4-4-4-12 hex form of a UUID.
std::string uuid_text(const std::uint32_t (&parts)[4]);

// The shown item or entity of a hover event before 1.16, whose `value` is SNBT ({id, Count, tag} or
// {type, id, name}), as the event's JSON in the current shape; nothing when it does not read.
std::optional<std::string> old_item_hover(std::string_view snbt);
std::optional<std::string> old_entity_hover(std::string_view snbt);

// The keys of an event object that its reading may use, whatever its action and shape.
enum EventKey : std::uint8_t {
    EV_ACTION, EV_VALUE, EV_CONTENTS, EV_URL, EV_COMMAND, EV_PAGE, EV_PATH, EV_ID, EV_COUNT, EV_COMPONENTS, EV_TAG,
    EV_TYPE, EV_UUID, EV_NAME, EV_OTHER
};
inline constexpr std::string_view EVENT_KEYS[EV_OTHER] = {"action", "value", "contents", "url",  "command",
                                                          "page",   "path",  "id",       "count", "components",
                                                          "tag",    "type",  "uuid",     "name"};

// Unrolled, so each name is compared at its known length without a call.
template <std::size_t... K>
inline EventKey event_key_among(std::string_view key, std::index_sequence<K...>) {
    EventKey found = EV_OTHER;
    static_cast<void>(((is_short_text(key, EVENT_KEYS[K]) && (found = static_cast<EventKey>(K), true)) || ...));
    return found;
}

inline EventKey event_key(std::string_view key) { return event_key_among(key, std::make_index_sequence<EV_OTHER>()); }

// An event's JSON, written into room on the stack, so a piece costs a copy rather than a call that
// checks for growth; only a large event moves to the heap.
class EventJson {
public:
    EventJson() = default;
    EventJson(const EventJson&) = delete;
    EventJson& operator=(const EventJson&) = delete;

    std::size_t size() const { return static_cast<std::size_t>(at_ - start_); }
    void put(char c) {
        make_room(1);
        *at_++ = c;
    }
    void put(std::string_view piece) {
        make_room(piece.size());
        std::memcpy(at_, piece.data(), piece.size());
        at_ += piece.size();
    }
    // A JSON string; most need no escape, and are copied between their quotes.
    void quoted(std::string_view text) {
        const char* end = text.data() + text.size();
        if (find_escape_stop(text.data(), end) != end) return escaped(text);
        make_room(text.size() + 2);
        *at_ = '"';
        std::memcpy(at_ + 1, text.data(), text.size());
        at_[text.size() + 1] = '"';
        at_ += text.size() + 2;
    }
    void integer(std::int64_t n) {
        make_room(20);  // "-9223372036854775808"
        at_ = std::to_chars(at_, at_ + 20, n).ptr;
    }
    std::string take() && { return std::string(start_, at_); }

private:
    void make_room(std::size_t n) {
        if (static_cast<std::size_t>(end_ - at_) < n) grow(n);
    }
    [[gnu::noinline]] void grow(std::size_t n) {
        const std::size_t used = to_heap();
        heap_.resize(std::max(2 * static_cast<std::size_t>(end_ - start_), used + n));
        settle(used);
    }
    [[gnu::noinline]] void escaped(std::string_view text) {
        to_heap();
        append_json_string(heap_, text);
        settle(heap_.size());
    }
    // The text so far, in the heap string and as long as it; returns its size.
    std::size_t to_heap() {
        const std::size_t used = size();
        if (start_ == first_) heap_.assign(first_, used);
        else heap_.resize(used);
        return used;
    }
    // Writing goes on after the `used` bytes of the heap string, in all the room it holds.
    void settle(std::size_t used) {
        heap_.resize(heap_.capacity());
        start_ = heap_.data();
        at_ = start_ + used;
        end_ = start_ + heap_.size();
    }

    char first_[256];
    char* start_ = first_;
    char* at_ = first_;
    char* end_ = first_ + sizeof first_;
    std::string heap_;
};

// One walk over a component. Each call handles one value; nesting is bounded by the source's enter().
template <class Source>
class ComponentWalk {
public:
    using Value = typename Source::Value;

    // `game` reads as the game shows components; `lang` is only consulted then.
    ComponentWalk(Source& source, Runekit& out, bool game, Translations* lang)
        : source_(source), out_(&out), game_(game), lang_(lang) {}

    void value(const Value& v, const Format& format, int depth) { component(v, format, depth); }

    // Why the walk stopped early, if it did (a source's refusal is the source's to report).
    std::optional<ComponentError>& error() { return error_; }

private:
    using Fields = typename Source::Fields;
    using Held = typename Source::Held;

    bool stopped() const { return error_ || source_.failed(); }

    // Counts one more value read beside `bytes` produced; past EXPANSION_LIMIT the walk stops.
    bool within_budget(std::size_t bytes) {
        if ((spent_ += VALUE_COST) + bytes <= EXPANSION_LIMIT) return true;
        error_ = ComponentError{ComponentError::Kind::TooLarge, expansion_message()};
        return false;
    }

    // One component value. With `children`, it receives the format the value's children inherit, which
    // the game reads an array by.
    void component(const Value& v, const Format& format, int depth, Format* children = nullptr) {
        if (stopped() || poller_.poll(interrupt::piece_work(0))) return;
        // Only the game's reading can give more than its input holds: parse_json's is bounded by its text.
        if (game_ && !within_budget(out_->text().size() - uncounted_)) return;
        switch (source_.kind(v)) {
            case JsonKind::String:
                source_.push_string(v, format, *out_, !game_);
                return;
            case JsonKind::Array:
                if (!source_.enter(depth + 1)) return;
                if (game_) return array(v, format, depth + 1, children);
                return elements(v, format, depth + 1);
            case JsonKind::Object:
                if (source_.enter(depth + 1)) object(v, format, depth + 1, children);
                return;
            case JsonKind::Number:
                if (game_) as_is(source_.number_text(v), format);
                return;
            case JsonKind::Bool:
                if (game_) as_is(source_.as_bool(v) ? "true" : "false", format);
                return;
            default:
                return;
        }
    }

    // The elements of an array at `depth`, side by side.
    void elements(const Value& array, const Format& format, int depth) {
        source_.each_element(array, [&](const Value& e) {
            component(e, format, depth);
            return !stopped();
        });
    }

    // As the game reads an array: its first element, with the others as that element's last children.
    void array(const Value& array, const Format& format, int depth, Format* children) {
        bool first = true;
        Format parent = format;
        source_.each_element(array, [&](const Value& e) {
            if (first) component(e, format, depth, &parent);
            else component(e, parent, depth);
            first = false;
            return !stopped();
        });
        if (children) *children = std::move(parent);
    }

    void as_is(std::string_view text, const Format& format) { out_->append(text, format); }

    static constexpr std::uint64_t FLAG_KEY_BITS = [] {
        std::uint64_t bits = 0;
        for (const ComponentKey k : FLAG_KEYS) bits |= std::uint64_t{1} << k;
        return bits;
    }();

    static constexpr std::uint64_t EXTRAS_KEY_BITS =
        std::uint64_t{1} << KEY_FONT | std::uint64_t{1} << KEY_INSERTION | std::uint64_t{1} << KEY_SHADOW_COLOR |
        std::uint64_t{1} << KEY_CLICK_EVENT | std::uint64_t{1} << KEY_OLD_CLICK_EVENT |
        std::uint64_t{1} << KEY_HOVER_EVENT | std::uint64_t{1} << KEY_OLD_HOVER_EVENT;

    [[gnu::always_inline]] const Value* of_kind(const Fields& found, ComponentKey k, JsonKind kind) {
        const Value* v = found[k];
        return v != nullptr && source_.kind(*v) == kind ? v : nullptr;
    }

    // A flag: a bool, or as the game reads components the int 0 or 1.
    std::optional<bool> flag(const Fields& found, ComponentKey k) {
        const Value* v = found[k];
        if (v == nullptr) return std::nullopt;
        const JsonKind kind = source_.kind(*v);
        if (kind == JsonKind::Bool) return source_.as_bool(*v);
        if (game_ && kind == JsonKind::Number) {
            const std::string_view n = source_.number_text(*v);
            if (n == "0" || n == "1") return n == "1";
        }
        return std::nullopt;
    }

    void object(const Value& v, const Format& inherited, int depth, Format* children) {
        Fields found;
        source_.fields(v, depth, found);
        if (source_.failed()) return;
        if (game_) {
            if (const Value* wrapped = found[KEY_WRAPPED]) return component(*wrapped, inherited, depth, children);
        }

        Format format = inherited;
        // A plain text has no colour or style.
        if (auto c = plain_ ? nullptr : of_kind(found, KEY_COLOR, JsonKind::String)) {
            if (auto parsed = TextColor::parse(source_.text(*c))) format.color = parsed;
        }
        // Most objects set no flag, so they are looked for one by one only when one is there.
        if (!plain_ && found.any(FLAG_KEY_BITS)) {
            for (std::size_t i = 0; i < std::size(FLAG_KEYS); ++i) {
                if (const auto set = flag(found, FLAG_KEYS[i])) format.style.*STYLE_FLAGS[i].field = *set;
            }
        }
        // Most objects set none of the extras either.
        if (game_ && found.any(EXTRAS_KEY_BITS)) extras(found, format, depth);

        ContentKind kind = ContentKind::Unnamed;
        if (game_) {
            if (auto type = of_kind(found, KEY_TYPE, JsonKind::String)) kind = content_kind(source_.text(*type));
        }
        const bool any = kind == ContentKind::Unnamed;
        const Value* text = any || kind == ContentKind::Text ? of_kind(found, KEY_TEXT, JsonKind::String) : nullptr;
        const Value* key =
            any || kind == ContentKind::Translatable ? of_kind(found, KEY_TRANSLATE, JsonKind::String) : nullptr;
        if (!any) {
            // What the named kind leaves unread is still checked, as a reading through a tree checks it.
            if (found[KEY_TEXT] && !text) source_.check_unread(*found[KEY_TEXT], depth);
            if (found[KEY_TRANSLATE] && !key) source_.check_unread(*found[KEY_TRANSLATE], depth);
        }
        if (text) source_.push_string(*text, format, *out_, !game_);
        if (key) {
            if (game_) translate(found, source_.text(*key), format, depth);
            else as_is(source_.text(*key), format);
        }
        if (game_ && !text && !key) shown_value(found, format, kind);
        if (auto extra = of_kind(found, KEY_EXTRA, JsonKind::Array)) {
            if (source_.enter(depth + 1)) elements(*extra, format, depth + 1);
        }
        if (children) *children = std::move(format);
    }

    // The font, shadow colour, insertion and events a component sets for itself and its children.
    [[gnu::noinline]] void extras(const Fields& found, Format& format, int depth) {
        const Value* font = of_kind(found, KEY_FONT, JsonKind::String);
        const Value* insertion = of_kind(found, KEY_INSERTION, JsonKind::String);
        const Value* shadow = found[KEY_SHADOW_COLOR];
        const Value* click = event_of(found, KEY_CLICK_EVENT, KEY_OLD_CLICK_EVENT, depth);
        const Value* hover = event_of(found, KEY_HOVER_EVENT, KEY_OLD_HOVER_EVENT, depth);
        if (!font && !insertion && !shadow && !click && !hover) return;
        // Built where it is kept, so its texts are never moved; an empty set is stored as none, as
        // Format::set_extras stores it.
        auto e = format.extras ? std::make_shared<FormatExtras>(*format.extras) : std::make_shared<FormatExtras>();
        if (font) e->font.emplace(source_.text(*font));
        if (insertion) e->insertion.emplace(source_.text(*insertion));
        if (shadow) {
            if (auto argb = shadow_color(*shadow)) e->shadow_color = argb;
        }
        if (click) {
            if (auto event = click_event(*click, click != found[KEY_CLICK_EVENT], depth)) {
                spent_ += event->size();
                e->click_event = std::move(event);
            }
        }
        if (hover) {
            std::optional<std::string> shown;
            if (auto event = hover_event(*hover, hover != found[KEY_HOVER_EVENT], depth, shown)) {
                spent_ += event->size() + (shown ? shown->size() : 0);
                e->hover_event = std::move(event);
                e->hover_text = std::move(shown);
            }
        }
        if (e->empty()) format.extras = nullptr;
        else format.extras = std::move(e);
    }

    // An ARGB int, signed or unsigned 32-bit, or [r, g, b, a] as four numbers from 0 to 1.
    std::optional<std::uint32_t> shadow_color(const Value& v) {
        const JsonKind kind = source_.kind(v);
        if (kind == JsonKind::Number) return int32_bits(source_.integer(v));
        if (kind != JsonKind::Array) return std::nullopt;
        std::uint32_t channels[4];
        std::size_t n = 0;
        bool good = true;
        source_.each_element(v, [&](const Value& e) {
            std::optional<double> d;
            if (source_.kind(e) == JsonKind::Number) d = double_of(source_.number_text(e));
            if (!d || std::isnan(*d) || n == 4) return good = false;
            channels[n++] = static_cast<std::uint32_t>(std::floor(std::clamp(*d, 0.0, 1.0) * 255.0 + 0.5));
            return true;
        });
        if (!good || n != 4) return std::nullopt;
        return channels[3] << 24 | channels[0] << 16 | channels[1] << 8 | channels[2];
    }

    // ---- Events, kept as compact JSON in the shape since 1.21.5 ----

    // The members of an event object (or of an old event's contents) its reading may use, found in one
    // pass. Whatever the reading leaves unread is checked once it is done, as the tree route checks it.
    class Members {
    public:
        Members() {}
        Members(const Members&) = delete;
        Members& operator=(const Members&) = delete;
        ~Members() {
            for (unsigned rest = held_; rest != 0; rest &= rest - 1) slot(std::countr_zero(rest))->~Held();
        }
        void keep(EventKey k, const Value& v) {
            if (held_ >> k & 1) {
                *slot(k) = Held(v);
            } else {
                new (&slots_[k]) Held(v);
                held_ |= 1u << k;
            }
        }
        const Held* find(EventKey k) const { return held_ >> k & 1 ? slot(k) : nullptr; }
        void read(EventKey k) { read_ |= 1u << k; }
        void read_all() { read_ = ~0u; }
        template <class F>
        void each_unread(F&& f) const {
            for (unsigned rest = held_ & ~read_; rest != 0; rest &= rest - 1) f(*slot(std::countr_zero(rest)));
        }

    private:
        // Only the members kept are built and destroyed: most events keep two of them.
        struct Slot {
            alignas(Held) unsigned char bytes[sizeof(Held)];
        };
        Held* slot(int k) { return std::launder(reinterpret_cast<Held*>(&slots_[k])); }
        const Held* slot(int k) const { return std::launder(reinterpret_cast<const Held*>(&slots_[k])); }

        Slot slots_[EV_OTHER];
        unsigned held_ = 0;
        unsigned read_ = 0;
    };

    // One pass over an event object at `depth`: the members its reading may use are kept, the rest checked.
    bool gather(const Value& object, Members& found, int depth) {
        if (!source_.enter(depth)) return false;
        source_.each_member(object, [&](std::string_view k, const Value& v) {
            const EventKey key = event_key(k);
            if (key == EV_OTHER) source_.check_data(v, depth);
            else found.keep(key, v);
            return !source_.failed();
        });
        return !source_.failed();
    }

    // Checks what the reading of an event object at `depth` left unread.
    void check_unread_members(const Members& found, int depth) {
        found.each_unread([&](const Value& v) {
            if (!source_.failed()) source_.check_data(v, depth);
        });
    }

    // The text of a kept member if it is a string, which counts as read.
    std::optional<std::string_view> text_of(Members& found, EventKey k) {
        const Held* v = found.find(k);
        if (v == nullptr || source_.kind(*v) != JsonKind::String) return std::nullopt;
        found.read(k);
        return source_.text(*v);
    }

    // The event under the key of the current shape, else under the old one; an old one beside a current
    // one is not read, only checked.
    const Value* event_of(const Fields& found, ComponentKey current, ComponentKey old, int depth) {
        const Value* event = found[current];
        if (event == nullptr) return found[old];
        if (const Value* unread = found[old]) source_.check_data(*unread, depth);
        return event;
    }

    // A value as JSON, whole; false when the source refuses part of it.
    bool write_data(const Value& v, EventJson& out, int depth) {
        if (!within_budget(out.size())) return false;
        switch (source_.kind(v)) {
            case JsonKind::String: out.quoted(source_.text(v)); break;
            case JsonKind::Number: {
                const std::string_view n = source_.number_text(v);
                out.put(is_non_finite_name(n) ? std::string_view("null") : n);  // JSON has no NaN
                break;
            }
            case JsonKind::Bool: out.put(source_.as_bool(v) ? "true" : "false"); break;
            case JsonKind::Null: out.put("null"); break;
            case JsonKind::Array: {
                if (!source_.enter(depth + 1)) return false;
                out.put('[');
                bool first = true;
                source_.each_element(v, [&](const Value& e) {
                    if (!first) out.put(',');
                    first = false;
                    return write_data(e, out, depth + 1);
                });
                out.put(']');
                break;
            }
            case JsonKind::Object: {
                if (!source_.enter(depth + 1)) return false;
                out.put('{');
                bool first = true;
                source_.each_member(v, [&](std::string_view k, const Value& e) {
                    if (!first) out.put(',');
                    first = false;
                    out.quoted(k);
                    out.put(':');
                    return write_data(e, out, depth + 1);
                });
                out.put('}');
                break;
            }
        }
        return !stopped();
    }

    // An event's action and key names are the walk's own, none needing an escape.
    static void open_event(EventJson& out, std::string_view action) {
        out.put(R"({"action":")");
        out.put(action);
        out.put('"');
    }

    static void put_key(EventJson& out, std::string_view key) {
        out.put(R"(,")");
        out.put(key);
        out.put(R"(":)");
    }

    // The optional last member of a shown item or entity, written as data when the event has it, then
    // the closing brace; nothing when its data does not read.
    std::optional<std::string> close_with(EventJson& out, Members& from, EventKey member, std::string_view key,
                                          int depth) {
        if (const Held* data = from.find(member)) {
            put_key(out, key);
            if (!write_data(*data, out, depth)) return std::nullopt;
            from.read(member);
        }
        out.put('}');
        return std::move(out).take();
    }

    // A click event under a component object at `depth`; nothing when it is dropped.
    std::optional<std::string> click_event(const Value& event, bool old_shape, int depth) {
        if (source_.kind(event) != JsonKind::Object) return source_.check_data(event, depth), std::nullopt;
        Members found;
        if (!gather(event, found, depth + 1)) return std::nullopt;
        std::optional<std::string> out = click_json(event, found, old_shape, depth);
        check_unread_members(found, depth + 1);
        return out;
    }

    std::optional<std::string> click_json(const Value& event, Members& found, bool old_shape, int depth) {
        const auto action_name = text_of(found, EV_ACTION);
        if (!action_name) return std::nullopt;
        const ClickAction* action = click_action(*action_name);
        if (action == nullptr) return std::nullopt;
        EventJson out;
        if (action->type == ClickField::AsGiven) {
            found.read_all();
            if (!write_data(event, out, depth)) return std::nullopt;
            return std::move(out).take();
        }
        const EventKey key = old_shape ? EV_VALUE : event_key(action->field);
        const Held* field = found.find(key);
        if (!field) return std::nullopt;
        const JsonKind kind = source_.kind(*field);
        open_event(out, action->action);
        put_key(out, action->field);
        if (action->type == ClickField::Text) {
            if (kind != JsonKind::String) return std::nullopt;
            out.quoted(source_.text(*field));
        } else {
            std::optional<std::int64_t> page;
            if (kind == JsonKind::Number) page = source_.integer(*field);
            if (kind == JsonKind::String) page = integer_of(source_.text(*field));
            if (!page) return std::nullopt;
            out.integer(*page);
        }
        found.read(key);
        out.put('}');
        return std::move(out).take();
    }

    // A hover event under a component object at `depth`; nothing when it is dropped. A shown text's
    // plain text goes to `shown`.
    std::optional<std::string> hover_event(const Value& event, bool old_shape, int depth,
                                           std::optional<std::string>& shown) {
        if (source_.kind(event) != JsonKind::Object) return source_.check_data(event, depth), std::nullopt;
        Members found;
        if (!gather(event, found, depth + 1)) return std::nullopt;
        std::optional<std::string> out = hover_json(found, old_shape, depth, shown);
        check_unread_members(found, depth + 1);
        return out;
    }

    // A hover event's JSON as its action reads it, returned where it is kept.
    std::optional<std::string> hover_json(Members& found, bool old_shape, int depth, std::optional<std::string>& shown) {
        const auto action = text_of(found, EV_ACTION);
        if (!action) return std::nullopt;
        if (is_short_text(*action, "show_text")) return text_hover(found, old_shape, depth, shown);
        if (is_short_text(*action, "show_item")) return item_hover(found, old_shape, depth);
        if (is_short_text(*action, "show_entity")) return entity_hover(found, old_shape, depth);
        return std::nullopt;
    }

    std::optional<std::string> text_hover(Members& found, bool old_shape, int depth,
                                          std::optional<std::string>& shown_text) {
        const EventKey key = old_shape && found.find(EV_CONTENTS) ? EV_CONTENTS : EV_VALUE;
        const Held* shown = found.find(key);
        if (!shown) return std::nullopt;
        const JsonKind kind = source_.kind(*shown);
        if (kind != JsonKind::String && kind != JsonKind::Object && kind != JsonKind::Array) return std::nullopt;
        EventJson out;
        open_event(out, "show_text");
        put_key(out, "value");
        if (!write_data(*shown, out, depth + 1)) return std::nullopt;
        found.read(key);
        out.put('}');
        shown_text = plain_text_of(*shown, depth);
        return std::move(out).take();
    }

    // Before 1.21.5 a shown item or entity sat in `contents`, or as SNBT in `value` before 1.16.
    std::optional<std::string> item_hover(Members& found, bool old_shape, int depth) {
        if (!old_shape) return item_json(found, false, depth + 1);
        const Held* contents = found.find(EV_CONTENTS);
        if (!contents) {
            const auto snbt = text_of(found, EV_VALUE);
            return snbt ? old_item_hover(*snbt) : std::nullopt;
        }
        if (const auto id = text_of(found, EV_CONTENTS)) {  // an item given by its id alone
            EventJson out;
            open_event(out, "show_item");
            put_key(out, "id");
            out.quoted(*id);
            out.put(R"(,"count":1})");
            return std::move(out).take();
        }
        return contents_json(found, depth, &ComponentWalk::item_json);
    }

    std::optional<std::string> entity_hover(Members& found, bool old_shape, int depth) {
        if (!old_shape) return entity_json(found, false, depth + 1);
        if (!found.find(EV_CONTENTS)) {
            const auto snbt = text_of(found, EV_VALUE);
            return snbt ? old_entity_hover(*snbt) : std::nullopt;
        }
        return contents_json(found, depth, &ComponentWalk::entity_json);
    }

    // An old event's `contents` object read by `json`, its members gathered one level below the event's.
    std::optional<std::string> contents_json(Members& event, int depth,
                                             std::optional<std::string> (ComponentWalk::*json)(Members&, bool, int)) {
        const Held* contents = event.find(EV_CONTENTS);
        if (source_.kind(*contents) != JsonKind::Object) return std::nullopt;
        Members found;
        if (!gather(*contents, found, depth + 2)) return std::nullopt;
        event.read(EV_CONTENTS);
        std::optional<std::string> out = (this->*json)(found, true, depth + 2);
        check_unread_members(found, depth + 2);
        return out;
    }

    // A shown item from the members of the object at `depth` that holds them.
    std::optional<std::string> item_json(Members& item, bool old_shape, int depth) {
        const auto id = text_of(item, EV_ID);
        if (!id) return std::nullopt;
        std::int64_t count = 1;
        // A count that gives no integer is left unread, so it is still checked.
        if (const Held* n = item.find(EV_COUNT); n && source_.kind(*n) == JsonKind::Number) {
            if (const auto c = source_.integer(*n)) {
                count = *c;
                item.read(EV_COUNT);
            }
        }
        const EventKey components = old_shape && !item.find(EV_COMPONENTS) ? EV_TAG : EV_COMPONENTS;
        EventJson out;
        open_event(out, "show_item");
        put_key(out, "id");
        out.quoted(*id);
        put_key(out, "count");
        out.integer(count);
        return close_with(out, item, components, "components", depth);
    }

    // A shown entity from the members of the object at `depth` that holds them.
    std::optional<std::string> entity_json(Members& entity, bool old_shape, int depth) {
        const auto type = text_of(entity, old_shape ? EV_TYPE : EV_ID);
        const EventKey uuid_key = old_shape ? EV_ID : EV_UUID;
        const Held* uuid_value = entity.find(uuid_key);
        if (!type || !uuid_value) return std::nullopt;
        const std::optional<std::string> uuid = uuid_of(*uuid_value);
        if (!uuid) return std::nullopt;
        entity.read(uuid_key);
        EventJson out;
        open_event(out, "show_entity");
        put_key(out, "id");
        out.quoted(*type);
        put_key(out, "uuid");
        out.quoted(*uuid);
        return close_with(out, entity, EV_NAME, "name", depth);
    }

    // A UUID given as its text or as four ints.
    std::optional<std::string> uuid_of(const Value& v) {
        const JsonKind kind = source_.kind(v);
        if (kind == JsonKind::String) return std::string(source_.text(v));
        if (kind != JsonKind::Array) return std::nullopt;
        std::uint32_t parts[4];
        std::size_t n = 0;
        bool good = true;
        source_.each_element(v, [&](const Value& e) {
            std::optional<std::uint32_t> part;
            if (source_.kind(e) == JsonKind::Number) part = int32_bits(source_.integer(e));
            if (!part || n == 4) return good = false;
            parts[n++] = *part;
            return true;
        });
        if (!good || n != 4) return std::nullopt;
        return uuid_text(parts);
    }

    // The plain text a component shows, read by this same walk at the end of the output and then taken
    // back; the budget counts its text alone, as if it were read apart. The value was just written
    // whole as an event's JSON, so the colours and flags it skips would read without fail.
    std::string plain_text_of(const Value& v, int depth) {
        const std::size_t first = out_->span_count();
        const std::size_t outer = std::exchange(uncounted_, out_->text().size());
        const bool outer_plain = std::exchange(plain_, true);
        component(v, Format{}, depth);
        std::string shown(out_->text().substr(uncounted_));
        out_->truncate(first);
        uncounted_ = outer;
        plain_ = outer_plain;
        return shown;
    }

    // ---- Scores, selectors, key bindings and translations ----

    // The text of a score, selector or key binding: the kind named, or the first of them present.
    void shown_value(const Fields& found, const Format& format, ContentKind kind) {
        const bool any = kind == ContentKind::Unnamed;
        const Value* score = any || kind == ContentKind::Score ? of_kind(found, KEY_SCORE, JsonKind::Object) : nullptr;
        const Value* selector =
            any || kind == ContentKind::Selector ? of_kind(found, KEY_SELECTOR, JsonKind::String) : nullptr;
        const Value* keybind =
            any || kind == ContentKind::Keybind ? of_kind(found, KEY_KEYBIND, JsonKind::String) : nullptr;
        if (score) {
            const std::optional<Value> shown = source_.score_value(*score);
            if (!shown) return;
            const JsonKind k = source_.kind(*shown);
            if (k == JsonKind::String) as_is(source_.text(*shown), format);
            if (k == JsonKind::Number) as_is(source_.number_text(*shown), format);
        } else if (selector) {
            as_is(source_.text(*selector), format);
        } else if (keybind) {
            const std::string_view key = source_.text(*keybind);
            if (auto name = look_up(key)) as_is(*name ? **name : key, format);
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

    void translate(const Fields& found, std::string_view key, const Format& format, int depth) {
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
                push_text(piece.text, format, *out_, false);
            } else if (piece.argument < arguments.size()) {
                Argument& argument = arguments[piece.argument];
                if (argument.first == UNREAD) {
                    argument.first = out_->span_count();
                    component(argument.value, format, depth + 1);
                    argument.last = out_->span_count();
                } else if (!copy_argument_spans(*out_, argument.first, argument.last, copied_)) {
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
    Runekit* out_;
    const bool game_;
    Translations* const lang_;
    std::size_t copied_ = 0;
    // What the reading has produced beside the output's text: VALUE_COST per value read, and the events.
    std::size_t spent_ = 0;
    // The output's first bytes, which a plain text read after them leaves out of its budget.
    std::size_t uncounted_ = 0;
    // Whether a plain text is being read, whose spans are taken back.
    bool plain_ = false;
    std::optional<ComponentError> error_;
    interrupt::Poller poller_;
};

}  // namespace runekit
