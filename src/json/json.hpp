// JSON text components: the strict reader's value tree (json/value.hpp), the component reader that
// resolves inheritance into flat spans, and the flat JSON component writer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "color/color.hpp"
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
// The writer.
// ---------------------------------------------------------------------------------------------------

// The text as a JSON component: {"text":""} for no spans, one object for one span, otherwise an array
// of an empty root component and one object per span.
std::string to_json(const Runekit& text);
// The byte size of to_json(text), and the same bytes written at out (which holds that many); returns
// the end of what was written.
std::size_t json_size(const Runekit& text);
char* write_json(const Runekit& text, char* out);
// The same characters as Latin-1 bytes or 16- or 32-bit units, for text whose characters fit them: out
// holds json_size(text) less the bytes past the first of each multi-byte character of the span texts.
std::uint8_t* write_json(const Runekit& text, std::uint8_t* out);
char16_t* write_json(const Runekit& text, char16_t* out);
char32_t* write_json(const Runekit& text, char32_t* out);

// One span's flat object: "text", then "color" when set, then each true flag.
std::string span_to_json(const SpanView& span);

// Appends span_to_json(span) to `out`.
void append_span_json(std::string& out, const SpanView& span);

}  // namespace runekit
