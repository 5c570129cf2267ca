// The component reader: resolves a component value tree's inheritance into flat spans, as parse_json
// reads it or, for trees built from a program's values, as the game shows it.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <cstring>

#include "core/scan.hpp"
#include "core/utf8.hpp"
#include "json/component_walk.hpp"
#include "json/json.hpp"
#include "json/json_parser.hpp"
#include "json/snbt.hpp"

namespace runekit {

// Turns component value trees into flat lists of formatted spans, and supplies the text, number,
// UUID and hover helpers that the ComponentWalk template calls. For JSON text, the parser numbers
// known keys through COMPONENT_KEEP, DocumentSource::fields turns those numbers back into a table
// of values per object, and the walk appends spans to one Runekit. The key tables are built from
// COMPONENT_KEYS at compile time and must stay inverses of each other. extract_spans walks by
// parse_json's rules, while from_component walks by the game's rules, with translations and a
// possible error.
std::string ParseError::display() const { return "invalid JSON: " + message; }

namespace {

// push_text over UTF-8 text, or over Latin-1 bytes.
template <bool Latin1>
void push_coded(std::string_view text, const Format& format, Runekit& out, bool whole_if_uncoloured) {
    if (text.empty()) return;
    auto append_whole = [&]() __attribute__((always_inline)) {
        if constexpr (Latin1) out.append_latin1(text, format);
        else out.append(text, format);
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
    if (whole_if_uncoloured && !out.any_coloured(first)) {  // also when the reading gave no span at all
        out.truncate(first);
        return append_whole();
    }
    out.inherit(first, format);
}

}  // namespace

void push_text(std::string_view text, const Format& format, Runekit& out, bool whole_if_uncoloured) {
    push_coded<false>(text, format, out, whole_if_uncoloured);
}

void push_text_latin1(std::string_view bytes, const Format& format, Runekit& out, bool whole_if_uncoloured) {
    push_coded<true>(bytes, format, out, whole_if_uncoloured);
}

// What each copied span counts beside its text, as it always has.
constexpr std::size_t COPIED_SPAN_BYTES = 32;

bool copy_argument_spans(Runekit& out, std::size_t first, std::size_t last, std::size_t& copied) {
    // An argument that gave no spans costs nothing. Returning here also keeps `last - 1` from
    // wrapping when both bounds are 0.
    if (first == last) return true;
    const SpanView head = out.span(first), tail = out.span(last - 1);
    // One subtraction measures the whole range, which relies on the spans' texts lying in order in
    // one buffer. Three spans over 10 bytes of text count as 3 * 32 + 10 = 106.
    const std::size_t bytes = static_cast<std::size_t>(tail.text.data() + tail.text.size() - head.text.data());
    copied += (last - first) * COPIED_SPAN_BYTES + bytes;
    // The total is raised before the test, so it must be carried from call to call: many small
    // copies reach the limit just as one large copy does.
    if (copied > ARGUMENT_COPY_LIMIT) return false;
    // Room first, so the texts copied from the same buffer stay where they are.
    out.reserve(last - first, bytes);
    // `last` was fixed before the loop, so the spans appended here are not themselves copied.
    for (std::size_t k = first; k < last; ++k) {
        const SpanView s = out.span(k);
        out.append(s.text, s.format);
    }
    return true;
}

std::string expansion_message() {
    return "component expands to more than " + std::to_string(EXPANSION_LIMIT >> 20) + " MiB of text";
}

ComponentError too_large_error() {
    return ComponentError{ComponentError::Kind::TooLarge,
                          "component too large: repeated translation arguments copy more than " +
                              std::to_string(ARGUMENT_COPY_LIMIT >> 20) + " MiB"};
}

std::optional<std::int64_t> integer_of(std::string_view number) {
    std::int64_t v = 0;
    const char* const end = number.data() + number.size();
    const auto [at, ec] = std::from_chars(number.data(), end, v);
    // The whole text must be consumed: "1.5" stops at the point and "1e3" at the exponent, so both
    // give nothing. A value beyond 64 bits is refused through `ec`.
    if (ec != std::errc() || at != end || number.empty()) return std::nullopt;
    return v;
}

std::optional<std::uint32_t> int32_bits(std::optional<std::int64_t> n) {
    if (!n || *n < -(std::int64_t{1} << 31) || *n > 0xFFFFFFFF) return std::nullopt;
    return static_cast<std::uint32_t>(*n);
}

std::optional<double> double_of(std::string_view number) {
    if (number == "NaN") return std::nan("");
    if (number == "Infinity") return HUGE_VAL;
    if (number == "-Infinity") return -HUGE_VAL;
    double v = 0;
    const char* const end = number.data() + number.size();
    const auto [at, ec] = std::from_chars(number.data(), end, v);
    // Comes before the range check because from_chars moves `at` past the whole number even when
    // it does not fit. "1e999" passes here and goes on to strtod, while "1.5x" is refused.
    if (at != end || number.empty()) return std::nullopt;
    // Out of range: the nearest the reader's own conversion gives.
    if (ec == std::errc::result_out_of_range) return std::strtod(std::string(number).c_str(), nullptr);
    if (ec != std::errc()) return std::nullopt;
    return v;
}

std::string uuid_text(const std::uint32_t (&parts)[4]) {
    char hex[33];
    for (int i = 0; i < 4; ++i) {
        // Writes the highest four bits first: for 0x12345678 the shift is 28 at k = 0, giving '1',
        // and 0 at k = 7, giving '8'.
        for (int k = 0; k < 8; ++k) hex[i * 8 + k] = "0123456789abcdef"[parts[i] >> (28 - 4 * k) & 15];
    }
    // The length is explicit because the buffer is never null-terminated.
    const std::string_view h(hex, 32);
    std::string out;
    out.reserve(36);
    // The groups do not follow the ints: the second int is split over groups two and three, and
    // the third gives group four and the first four digits of group five.
    out.append(h.substr(0, 8)).append("-").append(h.substr(8, 4)).append("-").append(h.substr(12, 4));
    out.append("-").append(h.substr(16, 4)).append("-").append(h.substr(20, 12));
    return out;
}

namespace {

std::optional<JsonDocument> snbt_object(std::string_view snbt) {
    auto read = read_snbt(snbt);
    auto* doc = std::get_if<JsonDocument>(&read);
    if (doc == nullptr || !doc->root().is_object()) return std::nullopt;
    // Hands over the document, not its root, since the values read from it depend on it; callers
    // keep it for as long as they use them.
    return std::move(*doc);
}

std::optional<std::string> string_of(const JsonValue& object, std::string_view key) {
    const auto v = object.find(key);
    if (!v || !v->is_string()) return std::nullopt;
    return std::string(v->as_string());
}

// Writes the comma first, so the object must already hold a member. Both hover builders open with
// the action and id for that reason.
void put_member(std::string& out, std::string_view key) {
    out += ',';
    append_json_string(out, key);
    out += ':';
}

}  // namespace

std::optional<std::string> old_item_hover(std::string_view snbt) {
    const auto doc = snbt_object(snbt);
    if (!doc) return std::nullopt;
    const JsonValue item = doc->root();
    const auto id = string_of(item, "id");
    if (!id) return std::nullopt;
    std::int64_t count = 1;
    // "count" is read second and wins over "Count" when both are integers. A value that is not an
    // integer leaves the earlier count, or the default of 1, in place.
    for (const std::string_view key : {"Count", "count"}) {
        if (const auto n = item.find(key); n && n->is_number()) {
            if (const auto c = integer_of(n->number_text())) count = *c;
        }
    }
    std::string out = R"({"action":"show_item","id":)";
    append_json_string(out, *id);
    put_member(out, "count");
    out += std::to_string(count);
    // "tag" is consulted only when "components" is absent, and either one is written out under
    // "components".
    std::optional<JsonValue> components = item.find("components");
    if (!components) components = item.find("tag");
    if (components) {
        put_member(out, "components");
        append_json_value(out, *components);
    }
    out += '}';
    return out;
}

std::optional<std::string> old_entity_hover(std::string_view snbt) {
    const auto doc = snbt_object(snbt);
    if (!doc) return std::nullopt;
    const JsonValue entity = doc->root();
    const auto type = string_of(entity, "type");
    const auto uuid_value = entity.find("id");
    if (!type || !uuid_value) return std::nullopt;
    std::optional<std::string> uuid;
    if (uuid_value->is_string()) uuid = std::string(uuid_value->as_string());
    if (uuid_value->is_array() && uuid_value->size() == 4) {
        std::uint32_t parts[4];
        std::size_t n = 0;
        for (const JsonValue e : uuid_value->elements()) {
            const auto part = e.is_number() ? int32_bits(integer_of(e.number_text())) : std::nullopt;
            if (!part) return std::nullopt;
            parts[n++] = *part;
        }
        uuid = uuid_text(parts);
    }
    if (!uuid) return std::nullopt;
    std::string out = R"({"action":"show_entity","id":)";
    append_json_string(out, *type);
    put_member(out, "uuid");
    append_json_string(out, *uuid);
    if (const auto name = entity.find("name")) {
        put_member(out, "name");
        append_json_value(out, *name);
    }
    out += '}';
    return out;
}

ContentKind content_kind(std::string_view type) {
    constexpr std::pair<std::string_view, ContentKind> NAMES[] = {
        {"text", ContentKind::Text},         {"translatable", ContentKind::Translatable},
        {"score", ContentKind::Score},       {"selector", ContentKind::Selector},
        {"keybind", ContentKind::Keybind},   {"nbt", ContentKind::Nbt},
        {"object", ContentKind::Object},
    };
    for (const auto& [name, kind] : NAMES) {
        if (name == type) return kind;
    }
    // The walk treats an unknown type like a missing one and chooses the content by which fields
    // are present.
    return ContentKind::Unnamed;
}

const ClickAction* click_action(std::string_view action) {
    // Iterates by reference so that the returned pointer refers to the table's own row and
    // outlives the call.
    for (const ClickAction& a : CLICK_ACTIONS) {
        if (a.action == action) return &a;
    }
    return nullptr;
}

namespace {

// The keys parse_json reads, by their numbers in a document (from 1, in table order).
constexpr auto PARSE_JSON_KEY_NUMBERS = [] {
    std::array<ComponentKey, PARSE_JSON_KEYS + 1> keys{};
    std::size_t n = 0;
    // Number 0 marks a key without a number, so real keys start at 1.
    keys[n++] = KEY_OTHER;
    for (const ComponentKeyRow& row : COMPONENT_KEYS) {
        // Skipped rows use up no number: if only the first and third rows were flagged, they would
        // get 1 and 2.
        if (row.parse_json) keys[n++] = row.name;
    }
    return keys;
}();
static_assert(PARSE_JSON_KEYS <= JSON_KEY_NUMBERS);

constexpr auto PARSE_JSON_KEY_NAMES = [] {
    std::array<std::string_view, PARSE_JSON_KEYS + 1> names{};
    // Indexing the rows by ComponentKey requires each key's value to equal its row's position in
    // COMPONENT_KEYS. Entry 0 stays empty.
    for (std::size_t i = 1; i <= PARSE_JSON_KEYS; ++i) names[i] = COMPONENT_KEYS[PARSE_JSON_KEY_NUMBERS[i]].key;
    return names;
}();

// A parsed document as the walk's source: it was checked when read, so it never refuses a value.
class DocumentSource {
public:
    using Value = JsonValue;
    using Held = JsonValue;

    // The value under each key of one object; only the keys set are touched, so an object costs its
    // own keys whatever the number of keys the reader knows.
    class Fields {
    public:
        Fields() = default;
        Fields(const Fields&) = delete;
        Fields& operator=(const Fields&) = delete;
        void set(ComponentKey k, const JsonValue& v) {
            new (&values_[k]) JsonValue(v);
            set_ |= std::uint64_t{1} << k;
        }
        const JsonValue* operator[](ComponentKey k) const {
            return set_ >> k & 1 ? std::launder(reinterpret_cast<const JsonValue*>(&values_[k])) : nullptr;
        }
        bool any(std::uint64_t keys) const { return (set_ & keys) != 0; }

    private:
        // Slots are overwritten and abandoned without running a destructor, which is correct only
        // while JsonValue is trivial in these ways.
        static_assert(std::is_trivially_copyable_v<JsonValue> && std::is_trivially_destructible_v<JsonValue>);
        // Each key needs its own bit in `set_`, and shifting a 64-bit value by 64 or more is
        // undefined.
        static_assert(KEY_COUNT + 1 <= 64);
        struct Slot {
            alignas(JsonValue) unsigned char bytes[sizeof(JsonValue)];
        };
        // Declaring `Fields found;` leaves these bytes unset, which keeps small objects cheap;
        // `Fields{}` would zero all the slots first.
        Slot values_[KEY_COUNT + 1];
        std::uint64_t set_ = 0;
    };

    static JsonKind kind(const JsonValue& v) { return v.kind(); }
    static bool failed() { return false; }
    static bool enter(int) { return true; }
    static bool as_bool(const JsonValue& v) { return v.as_bool(); }
    static std::string_view text(const JsonValue& v) { return v.as_string(); }
    static void push_string(const JsonValue& v, const Format& format, Runekit& out, bool whole_if_uncoloured) {
        push_text(v.as_string(), format, out, whole_if_uncoloured);
    }
    static std::string_view number_text(const JsonValue& v) { return v.number_text(); }
    static std::optional<std::int64_t> integer(const JsonValue& v) { return integer_of(v.number_text()); }
    template <class F>
    static void each_element(const JsonValue& array, F&& f) {
        for (JsonValue e : array.elements()) {
            if (!f(e)) return;
        }
    }
    template <class F>
    static void each_member(const JsonValue& object, F&& f) {
        for (const JsonValue::Member m : object.members()) {
            if (!f(m.key, m.value)) return;
        }
    }
    static void fields(const JsonValue& v, int, Fields& found) {
        for (const JsonValue::Member m : v.members()) {
            const ComponentKey k = m.number != 0 ? PARSE_JSON_KEY_NUMBERS[m.number] : component_key(m.key);
            // The empty key stands for the value only as an object's one member.
            if (k == KEY_WRAPPED && v.size() != 1) continue;
            found.set(k, m.value);
        }
    }
    static std::optional<JsonValue> score_value(const JsonValue& score) { return score.find(SCORE_VALUE); }
    static void check_unread(const JsonValue&, int) {}
    static void check_data(const JsonValue&, int) {}
};

// The keys parse_json reads, found by the reader as it reads them.
constexpr JsonKeyTable PARSE_JSON_KEY_TABLE = [] {
    JsonKeyTable table{};
    for (std::size_t n = 1; n <= PARSE_JSON_KEYS; ++n) {
        const std::string_view key = PARSE_JSON_KEY_NAMES[n];
        table.slots[JsonKeyTable::slot_of(key)] = {key.data(), static_cast<std::uint32_t>(key.size()),
                                                    static_cast<std::uint32_t>(n)};
    }
    return table;
}();

constexpr bool table_finds_every_key() {
    for (std::size_t n = 1; n <= PARSE_JSON_KEYS; ++n) {
        const std::string_view key = PARSE_JSON_KEY_NAMES[n];
        if (key.empty() || key.size() > 16 || PARSE_JSON_KEY_TABLE.slots[JsonKeyTable::slot_of(key)].key() != key) {
            return false;
        }
    }
    return true;
}
static_assert(table_finds_every_key(), "two keys parse_json reads share a slot of the key table");

// The keys whose strings give text, as JsonKeep's bits by key number: a translate key is shown as
// written, so even an empty one gives a span.
constexpr std::uint32_t key_bits(bool empty) {
    std::uint32_t bits = 0;
    for (std::size_t n = 1; n <= PARSE_JSON_KEYS; ++n) {
        const ComponentKey k = PARSE_JSON_KEY_NUMBERS[n];
        if (k == KEY_TRANSLATE || (k == KEY_TEXT && !empty)) bits |= std::uint32_t{1} << n;
    }
    return bits;
}

// Appends the spans of `value`; the walk's error, if it stopped early.
std::optional<ComponentError> walk_document(const JsonValue& value, const Format& format, Runekit& out, bool game,
                                            Translations* lang) {
    DocumentSource source;
    ComponentWalk<DocumentSource> walk(source, out, game, lang);
    // Depth 0 is the root itself; the walk adds one for each array or object it enters.
    walk.value(value, format, 0);
    return std::move(walk.error());
}

}  // namespace

// Numbers, booleans and nulls in arrays and members under other keys give no span; an array in an
// array gives the spans of its elements.
const JsonKeep COMPONENT_KEEP{.keys = &PARSE_JSON_KEY_TABLE,
                              .names = PARSE_JSON_KEY_NAMES.data(),
                              .array_scalars = false,
                              .texts = true,
                              .text_keys = key_bits(false),
                              .empty_text_keys = key_bits(true),
                              .splice_arrays = true};

FieldKind component_field(std::string_view key) { return key_kind(component_key(key)); }

// Matches score_value: this is the one member of a score object that the walk reads.
FieldKind score_field(std::string_view key) { return key == SCORE_VALUE ? FieldKind::Shown : FieldKind::Ignored; }

void push_text_with_inheritance(std::string_view text, std::optional<TextColor> color, Style style,
                                Runekit& out) {
    push_text(text, Format{color, style, nullptr}, out, true);
}

void extract_spans(const JsonValue& value, std::optional<TextColor> color, Style style, Runekit& out) {
    // The returned error can be dropped because the budget, translation and argument-copy steps
    // that set one run only in the game's reading. Translate keys come out as written.
    walk_document(value, Format{color, style, nullptr}, out, false, nullptr);
}

namespace {

JsonComponentResult read_component(std::variant<JsonDocument, JsonError> parsed) {
    if (auto* error = std::get_if<JsonError>(&parsed)) return ParseError{std::move(error->message)};
    const JsonDocument& doc = std::get<JsonDocument>(parsed);
    Runekit result;
    result.reserve(doc.string_values(), doc.input_size());
    extract_spans(doc.root(), std::nullopt, Style{}, result);
    return result;
}

// What the value about to be read is to the component around it.
enum class Role : std::uint8_t {
    Component,  // a component itself: the root, or an element of a component array
    Ignored,
    Text,
    Translate,
    Color,
    Extra,
    Flag,  // Flag + i: the flag STYLE_FLAGS[i]
};

// The role of a member's value by its key's number in COMPONENT_KEEP.
constexpr auto ROLE_OF_KEY = [] {
    std::array<Role, PARSE_JSON_KEYS + 1> roles{};
    roles.fill(Role::Ignored);
    for (std::size_t n = 1; n <= PARSE_JSON_KEYS; ++n) {
        const ComponentKey k = PARSE_JSON_KEY_NUMBERS[n];
        if (k == KEY_TEXT) roles[n] = Role::Text;
        if (k == KEY_TRANSLATE) roles[n] = Role::Translate;
        if (k == KEY_COLOR) roles[n] = Role::Color;
        if (k == KEY_EXTRA) roles[n] = Role::Extra;
        for (std::size_t i = 0; i < std::size(FLAG_KEYS); ++i) {
            if (k == FLAG_KEYS[i]) roles[n] = static_cast<Role>(static_cast<std::size_t>(Role::Flag) + i);
        }
    }
    return roles;
}();

// parse_json's reading done within the reader's pass, with no document: an object's format, text and
// translation key are all known at its "extra" (or its end), where its spans are appended and its
// children's follow. An object that sets any of them after its "extra" would need its children held
// back: the sink then gives up, and the input is read again through a document.
class ComponentSpans {
public:
    ComponentSpans(Runekit& out, const char* input) : out_(out), input_(input) {
        new (&frames_[0].frame) Frame(Kind::Components, std::nullopt, Style{});
    }

    bool gave_up() const { return gave_up_; }

    char* room(std::size_t more) { return texts_.room(more); }

    void element() { role_ = top().kind == Kind::Components ? Role::Component : Role::Ignored; }

    // Inlined into the reader's loop, which the compiler's size limits otherwise left it out of.
    [[gnu::always_inline]] void key(const JsonStringRead& key) {
        Frame& f = top();
        if (f.kind != Kind::Component) {
            role_ = Role::Ignored;
            return;
        }
        role_ = ROLE_OF_KEY[PARSE_JSON_KEY_TABLE.number(key.text())];
        if (role_ != Role::Ignored && f.emitted) give_up();
    }

    void string(const JsonStringRead& s) {
        Frame& f = top();
        switch (role_) {
            case Role::Component: return push_text(s.text(), f.format, out_, true);
            case Role::Text: f.text = held(s); return;
            case Role::Translate: f.translate = held(s); return;
            case Role::Color:
                if (auto color = TextColor::parse(s.text())) f.format.color = color;
                else not_given();
                return;
            case Role::Ignored: return;
            default: return not_given();
        }
    }

    void scalar(JsonKind kind, bool truth, const char*, std::size_t) {
        const auto flag = static_cast<std::size_t>(role_) - static_cast<std::size_t>(Role::Flag);
        if (kind == JsonKind::Bool && flag < std::size(STYLE_FLAGS)) {
            top().format.style.*STYLE_FLAGS[flag].field = truth;
            return;
        }
        not_given();
    }

    void open(bool object) {
        Frame& around = top();
        Kind kind = Kind::Ignored;
        if (role_ == Role::Component) {
            kind = object ? Kind::Component : Kind::Components;
        } else if (role_ == Role::Extra && !object) {
            emit(around);
            around.emitted = true;
            kind = Kind::Components;
        } else {
            not_given();
        }
        new (&(++top_)->frame) Frame(kind, around.format.color, around.format.style);
    }

    void close() {
        const Frame& f = (top_--)->frame;
        if (f.kind == Kind::Component && !f.emitted) emit(f);
    }

private:
    enum class Kind : std::uint8_t { Component /* an object */, Components /* an array */, Ignored };
    // A string under "text" or "translate": at `at` in the input, or in texts_ when owned.
    struct Held {
        std::size_t at, length;
        bool set, owned;
    };
    struct Frame {
        // Only the flags of the held strings are set: the rest is written when one is held.
        Frame(Kind k, const std::optional<TextColor>& c, const Style& s)
            : kind(k), emitted(false), format{c, s, nullptr} {
            text.set = translate.set = false;
        }
        Kind kind;
        bool emitted;  // the object's spans, its extra's before them, are appended
        // The format of the object or of the array's elements, held as the spans take it, so that none
        // is made for each object's spans; it never has extras.
        Format format;
        Held text, translate;
    };

    Held held(const JsonStringRead& s) {
        if (!s.owned) return Held{static_cast<std::size_t>(s.data - input_), s.length, true, false};
        const Held h{texts_.size(), s.length, true, true};
        texts_.keep(s.length);
        return h;
    }
    std::string_view view(const Held& h) const {
        return std::string_view((h.owned ? texts_.data() : input_) + h.at, h.length);
    }

    // A value under a key that is not of the kind the key reads counts as no value: the object's own
    // setting is dropped, and it inherits again.
    void not_given() {
        Frame& f = top();
        switch (role_) {
            case Role::Component:
            case Role::Ignored:
            case Role::Extra: return;
            case Role::Text: f.text.set = false; return;
            case Role::Translate: f.translate.set = false; return;
            case Role::Color: f.format.color = inherited().format.color; return;
            default: {
                const auto field = STYLE_FLAGS[static_cast<std::size_t>(role_) - static_cast<std::size_t>(Role::Flag)].field;
                f.format.style.*field = inherited().format.style.*field;
            }
        }
    }

    // An object's text, then its translation key shown as written.
    void emit(const Frame& f) {
        if (f.text.set) push_text(view(f.text), f.format, out_, true);
        if (f.translate.set) out_.append(view(f.translate), f.format);
    }

    [[gnu::noinline]] void give_up() {
        gave_up_ = true;
        for (Slot* s = frames_; s <= top_; ++s) s->frame.kind = Kind::Ignored;
        role_ = Role::Ignored;
    }

    Frame& top() { return top_->frame; }
    // The frame the innermost one, an object's, inherits from.
    const Frame& inherited() const { return top_[-1].frame; }

    // Made as each container opens, not all at once for every read, and never destroyed: a frame's
    // format has no extras, so it owns nothing.
    union Slot {
        Slot() {}
        ~Slot() {}
        Frame frame;
    };

    Runekit& out_;
    const char* const input_;
    // Most inputs are short enough for their decoded strings to need no allocation.
    char short_room_[512];
    JsonTexts texts_{short_room_, sizeof short_room_};
    // frames_[0] stands outside the root value, an array of one component with no format.
    Slot frames_[JSON_MAX_DEPTH + 1];
    Slot* top_ = frames_;  // the innermost frame
    Role role_ = Role::Component;
    bool gave_up_ = false;
};

// A span for every few bytes is seldom: room for one per 32 input bytes, grown as needed.
constexpr std::size_t INPUT_BYTES_PER_SPAN = 32;

JsonComponentResult read_component_spans(std::string_view json, JsonInput kind) {
    // The spans are read in place, so that they are not moved on the way out.
    JsonComponentResult read{std::in_place_type<Runekit>};
    Runekit& result = std::get<Runekit>(read);
    JsonParser<ComponentSpans> parser(json, kind, result, json.data());
    result.reserve(json.size() / INPUT_BYTES_PER_SPAN + 4, json.size());
    if (!parser.run()) {
        read = ParseError{parser.error()};
    } else if (parser.sink().gave_up()) {
        read = read_component(JsonDocument::parse(json, COMPONENT_KEEP));
    }
    return read;
}

}  // namespace

JsonComponentResult try_parse_json_component(std::string_view json) {
    return read_component_spans(json, JsonInput::Utf8);
}

JsonComponentResult try_parse_json_component_valid_utf8(std::string_view utf8) {
    return read_component_spans(utf8, JsonInput::ValidUtf8);
}

ComponentResult from_component(const JsonValue& component, Translations* lang) {
    Runekit result;
    result.reserve(component.document().string_values(), 0);
    // On an error the spans gathered so far are discarded with `result`. A null `lang` is allowed:
    // look_up then reports each key as missing, and the walk uses the fallback or the key itself.
    if (auto error = walk_document(component, Format{}, result, true, lang)) return std::move(*error);
    return result;
}

}  // namespace runekit
