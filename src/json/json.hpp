// JSON text components: the strict reader's value tree (json/value.hpp), the component reader that
// resolves inheritance into flat spans, and the flat JSON component writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "color/color.hpp"
#include "json/component_keys.hpp"
#include "json/value.hpp"
#include "text/text.hpp"

namespace runekit {

// ---------------------------------------------------------------------------------------------------
// The component reader.
// ---------------------------------------------------------------------------------------------------

// Why the input of try_parse_json_component is not JSON; `message` is the reader's text.
struct ParseError {
    std::string message;
    // "invalid JSON: " + message.
    std::string display() const;
    friend bool operator==(const ParseError&, const ParseError&) = default;
};

using JsonComponentResult = std::variant<Runekit, ParseError>;

// Reads a whole JSON text component into spans; a ParseError when the input is not strict JSON.
JsonComponentResult try_parse_json_component(std::string_view json);
// The same reading of text known to be valid UTF-8, such as a str's, whose bytes from 0x80 up are
// then not checked again.
JsonComponentResult try_parse_json_component_valid_utf8(std::string_view utf8);

// What the component reader reads of a document: JsonDocument::parse(json, COMPONENT_KEEP) gives a tree
// that extract_spans reads exactly as the full one.
extern const JsonKeep COMPONENT_KEEP;

// Appends the spans of one component value, inheriting `color` and `style`. The value may come from
// any document, read or built.
void extract_spans(const JsonValue& value, std::optional<TextColor> color, Style style, Runekit& out);

// Appends the spans of a component text that may hold legacy codes, merged with the inherited colour
// and style.
void push_text_with_inheritance(std::string_view text, std::optional<TextColor> color, Style style,
                                Runekit& out);

// ---------------------------------------------------------------------------------------------------
// Reading a component tree built from a program's own values, as the game shows it: translations
// filled in, scores, selectors and key bindings shown, numbers and booleans as text, format codes read.
// ---------------------------------------------------------------------------------------------------

// Where from_component looks translation and key-binding names up.
class Translations {
public:
    enum class Status { Missing, Found, Failed };
    // A Found text stays valid until the reading ends; Failed stops the reading.
    struct Lookup {
        Status status = Status::Missing;
        std::string_view text;
    };
    virtual Lookup find(std::string_view key) = 0;

protected:
    ~Translations() = default;
};

struct ComponentError {
    enum class Kind {
        LookupFailed,  // the Translations reported its own failure
        TooLarge,      // the reading would give more than EXPANSION_LIMIT, or copy more than ARGUMENT_COPY_LIMIT
    };
    Kind kind;
    std::string message;
};

using ComponentResult = std::variant<Runekit, ComponentError>;

FieldKind component_field(std::string_view key);
// The one key read in a "score" object: "value", Shown.
FieldKind score_field(std::string_view key);
inline constexpr std::string_view SCORE_VALUE = "value";

// Bytes (each span counted as its text plus its record) that repeated uses of translation arguments may
// copy in one reading; past it a nest of arguments used twice would grow without bound.
inline constexpr std::size_t ARGUMENT_COPY_LIMIT = std::size_t{256} << 20;
// What one reading may produce: text bytes, VALUE_COST for each value read, and the events kept. A component
// that shares its parts (a list holding one dict twice, forty levels deep) would otherwise expand
// without bound.
inline constexpr std::size_t EXPANSION_LIMIT = ARGUMENT_COPY_LIMIT;
// About what a value's record or span costs, so empty parts are bounded in time as in memory.
inline constexpr std::size_t VALUE_COST = 16;
// "component expands to more than 256 MiB of text"
std::string expansion_message();

// Reads a component tree; `lang`, when given, supplies translation templates and key-binding names.
ComponentResult from_component(const JsonValue& component, Translations* lang);

// ---------------------------------------------------------------------------------------------------
// The writer.
// ---------------------------------------------------------------------------------------------------

// The text as a JSON component: {"text":""} for no spans, one object for one span, otherwise an array
// of an empty root component and one object per span.
std::string to_json(const Runekit& text);
// The size of to_json(text): its bytes, its characters, and the least of 0x7F, 0xFF, 0xFFFF and 0x10FFFF
// that no character is above.
struct JsonSize {
    std::size_t bytes;
    std::size_t length;
    char32_t max_char;
};
// Nothing when a stop arrived while sizing.
std::optional<JsonSize> json_size(const Runekit& text);
// More characters than to_json(text) has, found without reading the spans.
std::size_t json_length_bound(const Runekit& text);
// The max_char of json_size(text), found from the span texts alone; nothing when a stop arrived.
std::optional<char32_t> json_max_char(const Runekit& text);
// Writes the bytes of to_json(text) from out on, before end, and returns the end of what was written;
// out to end holds at least json_size(text)->bytes.
char* write_json(const Runekit& text, char* out, char* end);
// The same characters as Latin-1 bytes or 16- or 32-bit units, for text whose characters fit them: out to
// end holds at least json_size(text)->length units.
std::uint8_t* write_json(const Runekit& text, std::uint8_t* out, std::uint8_t* end);
char16_t* write_json(const Runekit& text, char16_t* out, char16_t* end);
char32_t* write_json(const Runekit& text, char32_t* out, char32_t* end);

// The text as component data that from_component reads back to the same spans: {"text":"","extra":[...]}
// with one object per span ({"text":""} for none), each with "text" first and then only what is set
// (colour, true flags, font, shadow colour as a signed 32-bit int, insertion, events). With
// legacy_events the events are written under "clickEvent" and "hoverEvent" in their older shape.
std::string to_component_json(const Runekit& text, bool legacy_events);

// Appends `text` as a JSON string, quotes included.
void append_json_string(std::string& out, std::string_view text);
// Appends a document's value as compact JSON.
void append_json_value(std::string& out, const JsonValue& v);

// One span's flat object: "text", then "color" when set, then each true flag.
std::string span_to_json(const SpanView& span);

// Appends span_to_json(span) to `out`.
void append_span_json(std::string& out, const SpanView& span);

}  // namespace runekit
