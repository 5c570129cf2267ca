// The flat JSON component writer: every output is measured first, exactly or bounded from its text alone,
// then written in one go.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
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
// units, straight into a str of that kind. Where sixteen units fit before the end of the output it
// writes whole blocks of them; what a block writes past the part meant is written over after.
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

// Fixed text kept in whole blocks, so that it is written a block at a time.
template <std::size_t Blocks>
struct Member {
    char bytes[16 * Blocks];
    std::size_t size;
    std::size_t blocks;
};

template <std::size_t Blocks>
constexpr Member<Blocks> member_of(std::initializer_list<std::string_view> parts) {
    Member<Blocks> m{};
    m.size = 0;
    for (const std::string_view part : parts) {
        for (const char c : part) m.bytes[m.size++] = c;
    }
    for (std::size_t i = m.size; i < sizeof m.bytes; ++i) m.bytes[i] = ' ';
    m.blocks = (m.size + 15) / 16;
    return m;
}

template <class Out, std::size_t Blocks>
Out* put_member(Out* out, Out* const end, const Member<Blocks>& m) {
    if (static_cast<std::size_t>(end - out) >= 16 * m.blocks) {
        for (std::size_t i = 0; i < m.blocks; ++i) put_block(m.bytes + 16 * i, out + 16 * i);
        return out + m.size;
    }
    return put(out, std::string_view(m.bytes, m.size));
}

constexpr Member<1> TEXT_KEY_MEMBER = member_of<1>({TEXT_KEY});
// An array's start, up to its first span.
constexpr Member<1> ARRAY_ROOT = member_of<1>({"[", EMPTY_COMPONENT});

using ColorMember = Member<2>;

// ","color":"name" with the closing quote, for each named colour.
const std::array<ColorMember, 16> NAMED_COLOR_MEMBERS = [] {
    std::array<ColorMember, 16> members{};
    for (const NamedColorRow& row : NAMED_COLOR_TABLE) {
        members[row.color.value()] = member_of<2>({COLOR_KEY, row.name, "\""});
    }
    return members;
}();

// The members of every set of true flags, indexed by the flags as bits in STYLE_FLAGS order.
using FlagsMember = Member<6>;
constexpr std::array<FlagsMember, 32> FLAG_SETS = [] {
    std::array<FlagsMember, 32> sets{};
    for (std::size_t bits = 0; bits < 32; ++bits) {
        sets[bits] = member_of<6>({(bits & 1) ? FLAG_MEMBERS[0] : "", (bits & 2) ? FLAG_MEMBERS[1] : "",
                                   (bits & 4) ? FLAG_MEMBERS[2] : "", (bits & 8) ? FLAG_MEMBERS[3] : "",
                                   (bits & 16) ? FLAG_MEMBERS[4] : ""});
    }
    return sets;
}();

std::size_t flag_bits(const Style& style) {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
        return ((std::size_t{style.*STYLE_FLAGS[I].field} << I) | ...);
    }(std::make_index_sequence<5>());
}

// A character of valid UTF-8 from its lead byte on, none of it read past `stop`.
Utf8Char decode_valid_utf8(const char* p, const char* stop) {
    const auto lead = static_cast<unsigned char>(*p);
    const std::size_t len = std::min<std::size_t>(lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2,
                                                  static_cast<std::size_t>(stop - p));
    char32_t cp = lead & (0x7Fu >> len);
    for (std::size_t k = 1; k < len; ++k) cp = cp << 6 | (static_cast<unsigned char>(p[k]) & 0x3Fu);
    return {cp, len};
}

// The digits are made as chars first and then go through put, which widens them for the larger
// units. The table's 17th element is the string's terminating null.
template <class Out>
Out* put_hex_byte(Out* out, std::uint8_t v, const char (&hex_digits)[17] = LOWER_HEX_DIGITS) {
    char digits[2];
    write_hex_byte(digits, v, hex_digits);
    return put(out, std::string_view(digits, 2));
}

template <class Out>
Out* put_escape(Out* out, char c) {
    *out++ = '\\';
    if (c == '"' || c == '\\') {
        *out++ = static_cast<Out>(c);
    } else if (c == '\n') {
        *out++ = 'n';
    } else {
        out = put_hex_byte(put(out, "u00"), static_cast<std::uint8_t>(c));
    }
    return out;
}

// The text from p to stop, escaped, as units of Out. Blocks are read from p while sixteen bytes lie
// before readable_end.
template <class Out>
Out* put_escaped(Out* out, Out* const end, const char* p, const char* const stop, const char* const readable_end) {
    while (p < stop) {
        if (end - out >= 16 && readable_end - p >= 16) {
            const std::size_t n = std::min(put_plain_block(p, out), static_cast<std::size_t>(stop - p));
            out += n;
            p += n;
            if (n == 16 || p == stop) continue;
        }
        if (static_cast<unsigned char>(*p) < 0x80 || std::is_same_v<Out, char>) {
            if (scan_detail::is_quote_backslash_or_control(static_cast<unsigned char>(*p))) out = put_escape(out, *p);
            else *out++ = static_cast<Out>(*p);
            ++p;
            continue;
        }
        // Characters beyond ASCII mostly come in runs, which are decoded without looking for blocks.
        do {
            const Utf8Char c = decode_valid_utf8(p, stop);
            *out++ = static_cast<Out>(c.cp);
            p += c.len;
        } while (p < stop && static_cast<unsigned char>(*p) >= 0x80);
    }
    return out;
}

std::size_t span_fixed_size(const Format& f) {
    std::size_t n = TEXT_KEY.size() + 1;  // the closing '}'
    if (!f.color) n += 1;  // the text's closing '"'
    else if (f.color->is_named()) n += NAMED_COLOR_MEMBERS[f.color->named_color().value()].size;
    else n += COLOR_KEY.size() + 8;  // "#rrggbb" and the closing '"'
    return n + FLAG_SETS[flag_bits(f.style)].size;
}

std::size_t span_json_size(const SpanView& span) { return span_fixed_size(span.format) + escaped_size(span.text); }

// The span's object without its closing brace, its text read from blocks that lie before readable_end;
// RGB colours in lower case digits, as the JSON writer writes them, or in upper case, as to_hex gives
// them.
template <class Out>
Out* put_span_members(Out* out, Out* const end, const SpanView& span, const char* readable_end,
                      const char (&hex_digits)[17] = LOWER_HEX_DIGITS) {
    out = put_member(out, end, TEXT_KEY_MEMBER);
    out = put_escaped(out, end, span.text.data(), span.text.data() + span.text.size(), readable_end);
    const Format& f = span.format;
    if (!f.color) {
        *out++ = '"';
    } else if (f.color->is_named()) {
        out = put_member(out, end, NAMED_COLOR_MEMBERS[f.color->named_color().value()]);
    } else {
        const Rgb c = f.color->rgb();
        char hex[7] = {'#'};
        char* digits = hex + 1;
        for (const std::uint8_t v : {c.r, c.g, c.b}) {
            write_hex_byte(digits, v, hex_digits);
            digits += 2;
        }
        out = put_member(out, end, member_of<2>({COLOR_KEY, std::string_view(hex, 7), "\""}));
    }
    return put_member(out, end, FLAG_SETS[flag_bits(f.style)]);
}

template <class Out>
Out* put_span_json(Out* out, Out* const end, const SpanView& span, const char* readable_end) {
    out = put_span_members(out, end, span, readable_end);
    *out++ = '}';
    return out;
}

template <class Out>
Out* write_json_units(const Runekit& text, Out* out, Out* const end) {
    const SpanList spans = text.spans();
    const char* const readable_end = text.text().data() + text.text().size();
    if (spans.empty()) return put(out, EMPTY_COMPONENT);
    if (spans.size() == 1) return put_span_json(out, end, spans[0], readable_end);
    out = put_member(out, end, ARRAY_ROOT);
    interrupt::Poller poller;
    for (SpanView span : spans) {
        *out++ = ',';
        out = put_span_json(out, end, span, readable_end);
        // A stopped write leaves the rest; its output is discarded.
        if (poller.poll(interrupt::piece_work(span.text.size()))) return out;
    }
    *out++ = ']';
    return out;
}

// The least maximum character of a str that holds UTF-8 text whose highest byte is `top`: lead bytes
// C2-C3 stay below U+0100, up to EF below U+10000.
char32_t max_char_of(unsigned char top) { return top < 0x80 ? 0x7F : top < 0xC4 ? 0xFF : top < 0xF0 ? 0xFFFF : 0x10FFFF; }

// Text bytes measured between two polls for a stop.
constexpr std::size_t MEASURE_PIECE = std::size_t{1} << 16;

}  // namespace

void append_span_json(std::string& out, const SpanView& span) {
    const std::size_t before = out.size();
    out.resize(before + span_json_size(span));
    put_span_json(out.data() + before, out.data() + out.size(), span, span.text.data() + span.text.size());
}

std::string span_to_json(const SpanView& span) {
    std::string out;
    append_span_json(out, span);
    return out;
}

namespace {

// Calls measure(begin, end) on the spans' texts together a piece at a time, as escapes and widths go by
// bytes alone; false when a stop arrived.
template <class Measure>
bool measure_pieces(const Runekit& text, interrupt::Poller& poller, Measure&& measure) {
    const std::string_view all = text.text();
    for (std::size_t at = 0; at < all.size(); at += MEASURE_PIECE) {
        const std::size_t n = std::min(MEASURE_PIECE, all.size() - at);
        measure(all.data() + at, all.data() + at + n);
        if (poller.poll(n)) return false;
    }
    return true;
}

// Nothing when a stop arrived.
std::optional<JsonTextShape> text_shape(const Runekit& text, interrupt::Poller& poller) {
    JsonTextShape shape;
    if (!measure_pieces(text, poller, [&](const char* p, const char* end) { add_json_text_shape(p, end, shape); })) {
        return std::nullopt;
    }
    return shape;
}

// A span's object and its comma at most: every member fits its blocks.
constexpr std::size_t SPAN_BOUND = 1 + TEXT_KEY.size() + sizeof(ColorMember::bytes) + sizeof(FlagsMember::bytes) + 1;

}  // namespace

std::optional<JsonSize> json_size(const Runekit& text) {
    const SpanList spans = text.spans();
    interrupt::Poller poller;
    std::size_t fixed;
    if (spans.empty()) {
        fixed = EMPTY_COMPONENT.size();
    } else if (spans.size() == 1) {
        fixed = span_fixed_size(spans[0].format);
    } else {
        fixed = 2 + EMPTY_COMPONENT.size() + spans.size();  // brackets, root, one comma per span
        for (SpanView span : spans) {
            fixed += span_fixed_size(span.format);
            if (poller.poll(interrupt::piece_work(0))) return std::nullopt;
        }
    }
    const std::optional<JsonTextShape> shape = text_shape(text, poller);
    if (!shape) return std::nullopt;
    const std::size_t ascii = fixed + shape->escape_growth;
    return JsonSize{ascii + text.text().size(), ascii + shape->characters, max_char_of(shape->top)};
}

std::size_t json_length_bound(const Runekit& text) {
    // Brackets and root, then each span; a text's escapes at most six units a byte.
    return 2 + EMPTY_COMPONENT.size() + text.span_count() * SPAN_BOUND + 6 * text.text().size();
}

std::optional<char32_t> json_max_char(const Runekit& text) {
    interrupt::Poller poller;
    unsigned char top = 0;
    const auto highest = [&](const char* p, const char* end) { top = std::max(top, highest_byte(p, end)); };
    if (!measure_pieces(text, poller, highest)) return std::nullopt;
    return max_char_of(top);
}

char* write_json(const Runekit& text, char* out, char* end) { return write_json_units(text, out, end); }
std::uint8_t* write_json(const Runekit& text, std::uint8_t* out, std::uint8_t* end) {
    return write_json_units(text, out, end);
}
char16_t* write_json(const Runekit& text, char16_t* out, char16_t* end) { return write_json_units(text, out, end); }
char32_t* write_json(const Runekit& text, char32_t* out, char32_t* end) { return write_json_units(text, out, end); }

void append_json_string(std::string& out, std::string_view text) {
    // Most keys and texts need no escape: appended as they are.
    if (find_escape_stop(text.data(), text.data() + text.size()) == text.data() + text.size()) {
        out += '"';
        out += text;
        out += '"';
        return;
    }
    const std::size_t before = out.size();
    out.resize(before + escaped_size(text) + 2);
    char* at = out.data() + before;
    *at++ = '"';
    at = put_escaped(at, out.data() + out.size(), text.data(), text.data() + text.size(), text.data() + text.size());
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
    out.resize(before + span_json_size(span) - 1);
    put_span_members(out.data() + before, out.data() + out.size(), span, span.text.data() + span.text.size(),
                     UPPER_HEX_DIGITS);
    const FormatExtras& e = span.format.extra();
    if (e.font) {
        out += R"(,"font":)";
        append_json_string(out, *e.font);
    }
    if (e.shadow_color) {
        out += R"(,"shadow_color":)";
        out += std::to_string(static_cast<std::int32_t>(*e.shadow_color));
    }
    if (e.insertion) {
        out += R"(,"insertion":)";
        append_json_string(out, *e.insertion);
    }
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
    const std::optional<JsonSize> size = json_size(text);
    if (!size) return {};
    std::string out(size->bytes, '\0');
    write_json(text, out.data(), out.data() + out.size());
    return out;
}

}  // namespace runekit
