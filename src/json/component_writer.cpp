// The flat JSON component writer: every output is measured exactly first, then written in one go.
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "core/hex.hpp"
#include "core/interrupt.hpp"
#include "core/scan.hpp"
#include "core/utf8.hpp"
#include "json/json.hpp"

namespace runekit {

namespace {

constexpr std::string_view EMPTY_COMPONENT = R"({"text":""})";
constexpr std::string_view TEXT_KEY = R"({"text":")";
// It opens with the quote that ends the text value, so a span's object needs just one more closing
// quote, whether or not it has a colour.
constexpr std::string_view COLOR_KEY = R"(","color":")";
// Each flag's member when true, in STYLE_FLAGS order.
constexpr std::string_view FLAG_MEMBERS[5] = {R"(,"bold":true)", R"(,"italic":true)", R"(,"underlined":true)",
                                              R"(,"strikethrough":true)", R"(,"obfuscated":true)"};
// Compares the hand-written member texts with STYLE_FLAGS at compile time. A member is two bytes
// before its key and six after it: "bold" has 4 bytes, and 4 + 8 = 12 is the length of its member.
constexpr bool flag_members_match() {
    for (std::size_t i = 0; i < 5; ++i) {
        const std::string_view m = FLAG_MEMBERS[i], key = STYLE_FLAGS[i].key;
        if (m.size() != key.size() + 8 || m.substr(2, key.size()) != key) return false;
    }
    return true;
}
// The loops below index both tables with the same i, so a reordered or renamed flag must stop the
// build instead of writing the wrong key.
static_assert(flag_members_match());

// '"', '\\' and '\n' take two bytes escaped, every other control byte six (\u00XX).
std::size_t escaped_size(std::string_view text) {
    const char* p = text.data();
    const char* const end = p + text.size();
    std::size_t size = text.size();
    // The scan gives end when nothing more needs escaping. Otherwise p is moved past the byte it
    // found, so that byte is counted once.
    while ((p = find_escape_stop(p, end)) != end) {
        const char c = *p++;
        // The byte itself is already in size, so just the extra bytes are added: a"b goes from 3
        // to 4, and a lone 0x01 from 1 to 6.
        size += c == '"' || c == '\\' || c == '\n' ? 1 : 5;
    }
    return size;
}

// The writer writes UTF-8 bytes (char), or characters as Latin-1 bytes (std::uint8_t) or 16- or 32-bit
// units, straight into a str of that kind.
template <class Out>
Out* put(Out* out, std::string_view ascii) {
    // One-byte outputs take the bytes as a block, while wider units need each char widened on its
    // own. For those the text must be ASCII, as a char from 0x80 up may be negative and would
    // widen to a wrong unit.
    if constexpr (sizeof(Out) == 1) {
        std::memcpy(out, ascii.data(), ascii.size());
        return out + ascii.size();
    } else {
        for (char c : ascii) *out++ = static_cast<Out>(c);
        return out;
    }
}

// A run of span text: its bytes, or the characters they encode.
template <class Out>
Out* put_text(Out* out, std::string_view utf8) {
    if constexpr (std::is_same_v<Out, char>) return put(out, utf8);
    const char* p = utf8.data();
    const char* const end = p + utf8.size();
    // Each character becomes one unit, so the two bytes C3 A9 become the single unit E9. The cast
    // drops high bits, so the caller has to pick a unit wide enough for the largest character in
    // the text.
    while (p < end) {
        if (static_cast<unsigned char>(*p) < 0x80) {
            *out++ = static_cast<Out>(*p++);
            continue;
        }
        const Utf8Char c = decode_utf8(p, end);
        *out++ = static_cast<Out>(c.cp);
        p += c.len;
    }
    return out;
}

// The digits are made as chars first and then go through put, which widens them for the larger
// units. The table's 17th element is the string's terminating null.
template <class Out>
Out* put_hex_byte(Out* out, std::uint8_t v, const char (&hex_digits)[17] = LOWER_HEX_DIGITS) {
    char digits[2];
    write_hex_byte(digits, v, hex_digits);
    return put(out, std::string_view(digits, 2));
}

// Alternates between a run that needs no escape and one escaped byte until the text ends. What it
// writes for char must agree byte for byte with escaped_size, because buffers are sized from that
// and nothing here checks for room.
template <class Out>
Out* put_escaped(Out* out, std::string_view text) {
    const char* p = text.data();
    const char* const end = p + text.size();
    for (;;) {
        const char* const stop = find_escape_stop(p, end);
        // The stops are all ASCII bytes, so cutting the text there never splits a multi-byte
        // character. The run may be empty, as when two quotes follow each other.
        out = put_text(out, std::string_view(p, static_cast<std::size_t>(stop - p)));
        if (stop == end) return out;
        const char c = *stop;
        *out++ = '\\';
        if (c == '"' || c == '\\') {
            *out++ = static_cast<Out>(c);
        } else if (c == '\n') {
            *out++ = 'n';
        } else {
            out = put_hex_byte(put(out, "u00"), static_cast<std::uint8_t>(c));
        }
        p = stop + 1;
    }
}

// Must mirror put_span_members plus the closing brace, part by part. The text hi without a format
// takes 9 + 2 + 2 = 13 bytes; coloured red it takes 11 + 3 more, 27 in all.
std::size_t span_json_size(const SpanView& span) {
    std::size_t n = TEXT_KEY.size() + escaped_size(span.text) + 2;  // the closing '"' and '}'
    const Format& f = span.format;
    // An RGB colour is a '#' and six digits, hence 7. The case of the digits does not change the
    // size.
    if (f.color) n += COLOR_KEY.size() + (f.color->is_named() ? f.color->named_color().name().size() : 7);
    for (std::size_t i = 0; i < 5; ++i) n += f.style.*STYLE_FLAGS[i].field ? FLAG_MEMBERS[i].size() : 0;
    return n;
}

// The span's object without its closing brace; RGB colours in lower case digits, as the JSON writer
// writes them, or in upper case, as to_hex gives them.
template <class Out>
Out* put_span_members(Out* out, const SpanView& span, const char (&hex_digits)[17] = LOWER_HEX_DIGITS) {
    out = put_escaped(put(out, TEXT_KEY), span.text);
    const Format& f = span.format;
    if (f.color) {
        out = put(out, COLOR_KEY);
        if (f.color->is_named()) {
            out = put(out, f.color->named_color().name());
        } else {
            const Rgb c = f.color->rgb();
            *out++ = '#';
            for (const std::uint8_t v : {c.r, c.g, c.b}) out = put_hex_byte(out, v, hex_digits);
        }
    }
    *out++ = '"';
    // Flags that are off are left out, not written as false, which is also how span_json_size
    // counts them.
    for (std::size_t i = 0; i < 5; ++i) {
        if (f.style.*STYLE_FLAGS[i].field) out = put(out, FLAG_MEMBERS[i]);
    }
    return out;
}

template <class Out>
Out* put_span_json(Out* out, const SpanView& span) {
    out = put_span_members(out, span);
    *out++ = '}';
    return out;
}

// Gives the end of what was written. No span gives the empty component, one span its bare object,
// and more an array; json_size makes the same three-way choice, and the two must change together.
template <class Out>
Out* write_json_units(const Runekit& text, Out* out) {
    const SpanList spans = text.spans();
    if (spans.empty()) return put(out, EMPTY_COMPONENT);
    if (spans.size() == 1) return put_span_json(out, spans[0]);
    // The first entry of a component array acts as the parent of the others. An empty, unformatted
    // root keeps the first span's colour and style from passing on to the spans after it.
    out = put(put(out, "["), EMPTY_COMPONENT);
    for (SpanView span : spans) {
        *out++ = ',';
        out = put_span_json(out, span);
        // A stopped write leaves the rest; its output is discarded.
        if (interrupt::poll(interrupt::piece_work(span.text.size()))) return out;
    }
    *out++ = ']';
    return out;
}

}  // namespace

void append_span_json(std::string& out, const SpanView& span) {
    const std::size_t before = out.size();
    // Growing the string may move its buffer, so the write position is worked out from the offset
    // after the resize, not kept as a pointer from before it.
    out.resize(before + span_json_size(span));
    put_span_json(out.data() + before, span);
}

std::string span_to_json(const SpanView& span) {
    std::string out;
    append_span_json(out, span);
    return out;
}

// Gives the size in UTF-8 bytes, or nullopt when the poll asks to stop midway. Empty and
// single-span texts are measured without polling.
std::optional<std::size_t> json_size(const Runekit& text) {
    const SpanList spans = text.spans();
    if (spans.empty()) return EMPTY_COMPONENT.size();
    if (spans.size() == 1) return span_json_size(spans[0]);
    // Spans a and b give 2 + 11 + 2 = 15 here, and their objects add 12 each, 39 bytes in all.
    std::size_t size = 2 + EMPTY_COMPONENT.size() + spans.size();  // brackets, root, one comma per span
    for (SpanView span : spans) {
        size += span_json_size(span);
        if (interrupt::poll(interrupt::piece_work(span.text.size()))) return std::nullopt;
    }
    return size;
}

// The caller provides the room: json_size gives it for this char form, while the other overloads
// write one unit per character and so may need fewer units than that.
char* write_json(const Runekit& text, char* out) { return write_json_units(text, out); }
std::uint8_t* write_json(const Runekit& text, std::uint8_t* out) { return write_json_units(text, out); }
char16_t* write_json(const Runekit& text, char16_t* out) { return write_json_units(text, out); }
char32_t* write_json(const Runekit& text, char32_t* out) { return write_json_units(text, out); }

void append_json_string(std::string& out, std::string_view text) {
    // Most keys and texts need no escape: appended as they are.
    if (find_escape_stop(text.data(), text.data() + text.size()) == text.data() + text.size()) {
        out += '"';
        out += text;
        out += '"';
        return;
    }
    // The text needs escapes, so it is measured before the string grows, with 2 more for the
    // quotes around it. The text must not point into out, whose buffer may move.
    const std::size_t before = out.size();
    out.resize(before + escaped_size(text) + 2);
    char* at = out.data() + before;
    *at++ = '"';
    at = put_escaped(at, text);
    *at = '"';
}

// Writes the value without whitespace, calling itself for nested values. Arrays and objects keep
// their source order, and the reader's nesting limit bounds the depth of the calls.
void append_json_value(std::string& out, const JsonValue& v) {
    switch (v.kind()) {
        case JsonKind::Null: out += "null"; return;
        case JsonKind::Bool: out += v.as_bool() ? "true" : "false"; return;
        // The number's source text is copied, not its double, so 1.0 and 1e2 keep their spelling
        // and no digits are lost.
        case JsonKind::Number: out += v.number_text(); return;
        case JsonKind::String: append_json_string(out, v.as_string()); return;
        case JsonKind::Array: {
            out += '[';
            bool first = true;
            for (const JsonValue e : v.elements()) {
                if (!first) out += ',';
                first = false;
                append_json_value(out, e);
            }
            out += ']';
            return;
        }
        case JsonKind::Object: {
            out += '{';
            bool first = true;
            // Repeated keys are written as often as they occur, unlike find, which gives just the
            // last one.
            for (const JsonValue::Member m : v.members()) {
                if (!first) out += ',';
                first = false;
                append_json_string(out, m.key);
                out += ':';
                append_json_value(out, m.value);
            }
            out += '}';
            return;
        }
    }
}

namespace {

// A click event in the shape before 1.21.5: its one field under "value" (a page as text), or as given.
void append_old_click(std::string& out, const JsonValue& event) {
    const std::optional<JsonValue> action = event.find("action");
    const ClickAction* known = action ? click_action(action->as_string()) : nullptr;
    // The field stays empty when the action is missing or unknown, is marked as AsGiven, or lacks
    // its field in this event. The whole event is then written unchanged.
    const std::optional<JsonValue> field = known && known->type != ClickField::AsGiven ? event.find(known->field)
                                                                                      : std::nullopt;
    if (!field) {
        append_json_value(out, event);
        return;
    }
    out += R"({"action":)";
    append_json_string(out, known->action);
    out += R"(,"value":)";
    // A number is written as a string here, so 2 becomes "2"; other kinds keep their own form.
    if (field->is_number()) append_json_string(out, field->number_text());
    else append_json_value(out, *field);
    out += '}';
}

// A hover event in the shape before 1.21.5: what it shows under "contents".
void append_old_hover(std::string& out, const JsonValue& event) {
    // A stored event always has the fields its action needs; an empty string stands in otherwise.
    auto field = [&](std::string_view key) {
        if (const auto v = event.find(key)) append_json_value(out, *v);
        else out += R"("")";
    };
    const auto action_value = event.find("action");
    const std::string_view action = action_value ? action_value->as_string() : std::string_view();
    out += R"({"action":)";
    append_json_string(out, action);
    out += R"(,"contents":)";
    if (action == "show_text") {
        field("value");
    } else if (action == "show_entity") {
        out += R"({"type":)";
        field("id");
        out += R"(,"id":)";
        field("uuid");
        // The name is optional, so it is looked up first; calling field without it would write an
        // empty name.
        if (event.find("name")) {
            out += R"(,"name":)";
            field("name");
        }
        out += '}';
    } else {
        out += '{';
        // Tracks members written, not members seen, so skipping "action" in first place leaves no
        // stray comma.
        bool first = true;
        for (const JsonValue::Member m : event.members()) {
            if (m.key == "action") continue;
            if (!first) out += ',';
            first = false;
            append_json_string(out, m.key);
            out += ':';
            append_json_value(out, m.value);
        }
        out += '}';
    }
    out += '}';
}

// The event is stored as JSON text. The new shape copies it as it is, while the old one parses it
// and builds it anew.
void append_event(std::string& out, std::string_view key, const std::string& event, bool old_shape, bool is_click) {
    out += ',';
    append_json_string(out, key);
    out += ':';
    if (!old_shape) {
        out += event;
        return;
    }
    const auto parsed = JsonDocument::parse(event);
    // The event must be valid JSON, as std::get throws if the parse gave an error. The root refers
    // to the document inside parsed, which has to live until the event is written.
    const JsonValue root = std::get<JsonDocument>(parsed).root();
    if (is_click) append_old_click(out, root);
    else append_old_hover(out, root);
}

void append_component_span(std::string& out, const SpanView& span, bool legacy_events) {
    const std::size_t before = out.size();
    // One byte less than the full object: the closing brace has to wait until the extra members
    // are appended.
    out.resize(before + span_json_size(span) - 1);
    put_span_members(out.data() + before, span, UPPER_HEX_DIGITS);
    const FormatExtras& e = span.format.extra();
    if (e.font) {
        out += R"(,"font":)";
        append_json_string(out, *e.font);
    }
    if (e.shadow_color) {
        out += R"(,"shadow_color":)";
        // The colour is written as a signed 32-bit number, so 0xFF000000 comes out as -16777216.
        out += std::to_string(static_cast<std::int32_t>(*e.shadow_color));
    }
    if (e.insertion) {
        out += R"(,"insertion":)";
        append_json_string(out, *e.insertion);
    }
    // The key's spelling and the event's shape change together, both chosen by legacy_events.
    if (e.click_event) append_event(out, legacy_events ? "clickEvent" : "click_event", *e.click_event, legacy_events, true);
    if (e.hover_event) append_event(out, legacy_events ? "hoverEvent" : "hover_event", *e.hover_event, legacy_events, false);
    out += '}';
}

}  // namespace

// Unlike to_json, this puts even a single span under "extra" of an empty root. An interrupted run
// gives an empty string, which is not valid JSON and so can be told from any finished result.
std::string to_component_json(const Runekit& text, bool legacy_events) {
    if (text.span_count() == 0) return std::string(EMPTY_COMPONENT);
    std::string out = R"({"text":"","extra":[)";
    bool first = true;
    for (SpanView span : text.spans()) {
        if (interrupt::poll(interrupt::piece_work(span.text.size()))) return {};
        if (!first) out += ',';
        first = false;
        append_component_span(out, span, legacy_events);
    }
    out += "]}";
    return out;
}

std::string to_json(const Runekit& text) {
    const std::optional<std::size_t> size = json_size(text);
    // A stop while measuring gives an empty string before anything is allocated for the output.
    if (!size) return {};
    std::string out(*size, '\0');
    write_json(text, out.data());
    return out;
}

}  // namespace runekit
