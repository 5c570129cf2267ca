// The MiniMessage writer. Each span's look becomes a list of tags in one fixed order; neighbouring spans
// share the tags their lists start with, and every tag is closed where its run ends, so the reader in
// either mode gives the spans back.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/interrupt.hpp"
#include "core/hex.hpp"
#include "json/value.hpp"
#include "text/minimessage.hpp"
#include "text/minimessage_args.hpp"

namespace runekit {

namespace {

// An argument in quotes, the one it does not hold if it can, with '\' and that quote escaped.
void append_quoted(std::string& out, std::string_view arg) {
    // A text holding a single quote and no double one goes in double quotes. One holding both goes
    // in single quotes, with its own single quotes escaped.
    const char q = arg.find('\'') == std::string_view::npos || arg.find('"') != std::string_view::npos ? '\'' : '"';
    out += ':';
    out += q;
    for (char c : arg) {
        if (c == q || c == '\\') out += '\\';
        out += c;
    }
    out += q;
}

// The spans of component data as to_component_json writes it, read without the legacy codes the
// game's reading would find in them; other shapes are read as the game reads them.
std::optional<Runekit> component_data(const JsonValue& value);

// An event object as the compact JSON a span keeps.
std::optional<std::string> event_json(const JsonValue& v) {
    if (!v.is_object() && !v.is_array()) return std::nullopt;
    std::string out;
    append_json_value(out, v);
    return out;
}

// Appends one span object of that shape; false for anything else.
bool read_data_span(const JsonValue& v, Runekit& out) {
    if (!v.is_object()) return false;
    const std::optional<JsonValue> text = v.find("text");
    if (!text || !text->is_string() || v.find("extra")) return false;
    // Gathered here and appended only once every member is understood, so a refused span adds
    // nothing to out.
    Format f;
    FormatExtras e;
    for (const JsonValue::Member& m : v.members()) {
        const std::string_view key = m.key;
        const JsonValue& member = m.value;
        if (key == "text") continue;
        if (key == "color") {
            const auto c = member.is_string() ? TextColor::parse(member.as_string()) : std::nullopt;
            if (!c) return false;
            f.color = c;
        } else if (key == "font" && member.is_string()) {
            e.font = std::string(member.as_string());
        } else if (key == "insertion" && member.is_string()) {
            e.insertion = std::string(member.as_string());
        } else if (key == "shadow_color" && member.is_number()) {
            // The signed 64-bit step wraps a negative number to its low 32 bits, so -1 becomes
            // 0xFFFFFFFF and -16777216 becomes 0xFF000000.
            e.shadow_color = static_cast<std::uint32_t>(static_cast<std::int64_t>(member.as_number()));
        } else if (key == "click_event") {
            e.click_event = event_json(member);
            if (!e.click_event) return false;
        } else if (key == "hover_event") {
            e.hover_event = event_json(member);
            if (!e.hover_event) return false;
            const std::optional<JsonValue> action = member.find("action");
            const std::optional<JsonValue> shown = member.find("value");
            if (action && shown && action->as_string() == "show_text") {
                // Hovers nested in the shown component are read by the same rules, and a failure
                // inside refuses this span too.
                const std::optional<Runekit> inner = component_data(*shown);
                if (!inner) return false;
                e.hover_text = inner->plain_text();
            }
        } else {
            // A key not taken above must be a boolean flag; otherwise the span is refused rather
            // than read with something dropped.
            bool known = false;
            for (const StyleFlag& flag : STYLE_FLAGS) {
                if (key == flag.key && member.is_bool()) {
                    f.style.*flag.field = member.as_bool();
                    known = true;
                }
            }
            if (!known) return false;
        }
    }
    f.set_extras(std::move(e));
    out.append(text->as_string(), f);
    return true;
}

// Tries the flat shape first, an object with just an empty "text" and an "extra" array of span
// objects, and falls back to from_component when any part differs. Nullopt means neither reading
// worked.
std::optional<Runekit> component_data(const JsonValue& value) {
    Runekit out;
    const std::optional<JsonValue> root_text = value.find("text");
    const std::optional<JsonValue> extra = value.find("extra");
    bool flat = value.is_object() && value.size() == 2 && root_text && root_text->is_string() &&
                root_text->as_string().empty() && extra && extra->is_array();
    if (value.is_object() && value.size() == 1 && root_text && root_text->is_string() && root_text->as_string().empty())
        return out;
    if (flat) {
        for (const JsonValue& e : extra->elements()) {
            if (!read_data_span(e, out)) {
                // Spans already read stay in out, but the fallback below returns its own result,
                // so they are never seen.
                flat = false;
                break;
            }
        }
        if (flat) return out;
    }
    ComponentResult read = from_component(value, nullptr);
    if (Runekit* spans = std::get_if<Runekit>(&read)) return std::move(*spans);
    return std::nullopt;
}

// Recursion point: to_minimessage writes the tags of a hover found inside this text, which comes
// back here through hover_tag, one level deeper each time.
std::optional<std::string> markup_of_data(const JsonValue& value) {
    const std::optional<Runekit> text = component_data(value);
    if (!text) return std::nullopt;
    return to_minimessage(*text);
}

// A string goes in as it is and a number by its text, so a page of 3 is written as :'3'.
void append_event_field(std::string& out, const JsonValue& event, std::string_view field) {
    const std::optional<JsonValue> v = event.find(field);
    append_quoted(out, v && v->is_string() ? v->as_string() : v ? v->number_text() : std::string_view());
}

// Gives nullopt for bad JSON, an unknown action, one of type AsGiven, or a field missing or of the
// wrong kind. extras_tags then leaves the tag out, and the span keeps its text and other tags.
std::optional<std::string> click_tag(std::string_view json) {
    auto parsed = JsonDocument::parse(json);
    const JsonDocument* doc = std::get_if<JsonDocument>(&parsed);
    if (!doc) return std::nullopt;
    const JsonValue event = doc->root();
    const std::optional<JsonValue> action_name = event.find("action");
    if (!action_name || !action_name->is_string()) return std::nullopt;
    const ClickAction* action = click_action(action_name->as_string());
    if (!action || action->type == ClickField::AsGiven) return std::nullopt;
    const std::optional<JsonValue> field = event.find(action->field);
    if (!field) return std::nullopt;
    if (action->type == ClickField::Page ? !minimessage::integer(field->number_text()) : !field->is_string())
        return std::nullopt;
    std::string out = "<click:";
    out += action->action;
    append_event_field(out, event, action->field);
    out += '>';
    return out;
}

// Returns nullopt at the first part that cannot be written, dropping the partial string, so no
// half-finished hover reaches the output.
std::optional<std::string> hover_tag(std::string_view json) {
    auto parsed = JsonDocument::parse(json);
    const JsonDocument* doc = std::get_if<JsonDocument>(&parsed);
    if (!doc) return std::nullopt;
    const JsonValue event = doc->root();
    const std::optional<JsonValue> action = event.find("action");
    if (!action || !action->is_string()) return std::nullopt;
    std::string out = "<hover:";
    out += action->as_string();
    if (action->as_string() == "show_text") {
        const std::optional<JsonValue> value = event.find("value");
        if (!value) return std::nullopt;
        const std::optional<std::string> markup = markup_of_data(*value);
        if (!markup) return std::nullopt;
        // The shown text is itself markup held in one argument, so each level of nesting adds a
        // layer of escaping: a backslash in that text is doubled by to_minimessage and becomes
        // four here.
        append_quoted(out, *markup);
    } else if (action->as_string() == "show_item") {
        const std::optional<JsonValue> id = event.find("id");
        const std::optional<JsonValue> count = event.find("count");
        // An item with components is refused whole, as the tag built here carries just an id and a
        // count and would lose them.
        if (event.find("components") || !id || !id->is_string() || !minimessage::resource(id->as_string(), nullptr))
            return std::nullopt;
        append_quoted(out, id->as_string());
        if (count) {
            if (!minimessage::integer(count->number_text())) return std::nullopt;
            append_quoted(out, count->number_text());
        }
    } else if (action->as_string() == "show_entity") {
        const std::optional<JsonValue> id = event.find("id");
        const std::optional<JsonValue> uuid = event.find("uuid");
        if (!id || !id->is_string() || !minimessage::resource(id->as_string(), nullptr) || !uuid ||
            !uuid->is_string() || !minimessage::is_uuid(uuid->as_string()))
            return std::nullopt;
        append_quoted(out, id->as_string());
        append_quoted(out, uuid->as_string());
        if (const std::optional<JsonValue> name = event.find("name")) {
            const std::optional<std::string> markup = markup_of_data(*name);
            if (!markup) return std::nullopt;
            append_quoted(out, *markup);
        }
    } else {
        return std::nullopt;
    }
    out += '>';
    return out;
}

// An entry of the nesting stack in to_minimessage. Equality looks at the opening text alone, which
// includes the arguments, so two clicks share a tag only when action and value both match. The
// name is a view and must point at text that outlives the tag.
struct Tag {
    std::string open;
    std::string_view name;  // what its closing tag names
    friend bool operator==(const Tag& a, const Tag& b) { return a.open == b.open; }
};

// Read by the same index as STYLE_FLAGS in look_tags, so a change of order in one needs the same
// in the other.
constexpr std::string_view FLAG_TAGS[5] = {"bold", "italic", "underlined", "strikethrough", "obfuscated"};

std::string bracketed(std::string_view inner) {
    std::string s;
    s.reserve(inner.size() + 2);
    s += '<';
    s += inner;
    s += '>';
    return s;
}

// The tags of a span's colour and flags, in the order the writer nests them.
void look_tags(const Format& f, std::vector<Tag>& tags) {
    if (f.color) {
        if (f.color->is_named()) {
            tags.push_back({bracketed(f.color->named_color().name()), f.color->named_color().name()});
        } else {
            // Only A to F are lowered, leaving '#' and digits alone. The empty name makes close_to
            // take the closing name from the opening tag.
            std::string hex = f.color->to_hex();
            for (char& c : hex) c = static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
            tags.push_back({bracketed(hex), {}});
        }
    }
    for (std::size_t i = 0; i < std::size(STYLE_FLAGS); ++i) {
        if (f.style.*STYLE_FLAGS[i].field) tags.push_back({bracketed(FLAG_TAGS[i]), FLAG_TAGS[i]});
    }
}

// The tags of the extras, which go inside the colour and flags.
std::vector<Tag> extras_tags(const FormatExtras& e) {
    std::vector<Tag> tags;
    if (e.font) {
        if (minimessage::resource(*e.font, nullptr)) tags.push_back({"<font:" + *e.font + ">", "font"});
    }
    if (e.shadow_color) {
        const std::uint32_t argb = *e.shadow_color;
        char hex[10] = "#";
        // Alpha moves from the front to the end: 0x80FF0000 gives FF, 00, 00, 80 and so #ff000080.
        // The string takes nine characters, leaving out the terminator.
        const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(argb >> 16), static_cast<std::uint8_t>(argb >> 8),
                                       static_cast<std::uint8_t>(argb), static_cast<std::uint8_t>(argb >> 24)};
        for (int i = 0; i < 4; ++i) write_hex_byte(hex + 1 + 2 * i, bytes[i], LOWER_HEX_DIGITS);
        tags.push_back({"<shadow:" + std::string(hex, 9) + ">", "shadow"});
    }
    if (e.insertion) {
        std::string open = "<insert";
        append_quoted(open, *e.insertion);
        tags.push_back({open + ">", "insert"});
    }
    if (e.click_event) {
        if (auto open = click_tag(*e.click_event)) tags.push_back({std::move(*open), "click"});
    }
    if (e.hover_event) {
        if (auto open = hover_tag(*e.hover_event)) tags.push_back({std::move(*open), "hover"});
    }
    return tags;
}

}  // namespace

// Keeps the open tags as a stack and compares each span's list with it from the outside in. A red
// bold "a" followed by a red "b" shares red, so only bold is closed between them. If the poll says
// to stop, the result is an empty string, not the part written so far.
std::string to_minimessage(const Runekit& text) {
    std::string out;
    std::vector<Tag> open, tags, extras;
    // Starts null beside an empty extras list, so a first span without extras already matches and
    // builds nothing.
    std::shared_ptr<const FormatExtras> extras_of;
    // A section sign written last, which a code character right after would make a legacy code.
    bool after_section = false;
    // Closes from the innermost tag out until k stay open. A nameless tag closes by its opening
    // text without the brackets: nine characters give the seven of #ff8800.
    auto close_to = [&](std::size_t k) {
        while (open.size() > k) {
            const Tag& t = open.back();
            out += "</";
            if (t.name.empty()) out.append(t.open, 1, t.open.size() - 2);
            else out += t.name;
            out += '>';
            open.pop_back();
            after_section = false;
        }
    };
    for (SpanView span : text.spans()) {
        // An empty span would write tags around nothing, and text[0] below needs at least one
        // byte.
        if (span.text.empty()) continue;
        if (interrupt::poll(interrupt::piece_work(span.text.size()))) return {};
        // Neighbouring spans mostly share their extras, and with them the events' tags, which cost a
        // reading of their JSON to make.
        if (span.format.extras != extras_of) {
            extras_of = span.format.extras;
            extras = extras_of ? extras_tags(*extras_of) : std::vector<Tag>();
        }
        tags.clear();
        look_tags(span.format, tags);
        tags.insert(tags.end(), extras.begin(), extras.end());
        // The first difference ends the sharing even if later tags match: with red, bold, italic
        // open and red, italic wanted, bold and italic both close and italic opens again.
        std::size_t shared = 0;
        while (shared < open.size() && shared < tags.size() && open[shared] == tags[shared]) ++shared;
        close_to(shared);
        for (std::size_t i = shared; i < tags.size(); ++i) {
            out += tags[i].open;
            after_section = false;
            open.push_back(tags[i]);
        }
        // "</reset>" reads as nothing and keeps a section sign from starting a legacy code.
        if (after_section && minimessage::is_legacy_code(span.text[0])) out += "</reset>";
        for (std::size_t i = 0; i < span.text.size(); ++i) {
            const char c = span.text[i];
            if (c == '\\' || c == '<') out += '\\';
            out += c;
            // Both bytes are checked because A7 also ends other characters, such as ç (C3 A7). A
            // sign at the very end of the span is left to after_section.
            if (c == '\xA7' && i > 0 && span.text[i - 1] == '\xC2' && i + 1 < span.text.size() &&
                minimessage::is_legacy_code(span.text[i + 1]))
                out += "</reset>";
        }
        // A tag written before the next text clears this, so it matters when two spans in a row
        // have the same tags and nothing would stand between the sign and the next character.
        after_section = span.text.size() >= 2 && span.text.substr(span.text.size() - 2) == "\xC2\xA7";
    }
    close_to(0);
    return out;
}

}  // namespace runekit
