// JSON text components: a strict JSON reader with positioned error texts, the
// component reader that resolves inheritance into flat spans, and the flat JSON component writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "color/color.hpp"
#include "text/text.hpp"

namespace runekit {

// ---------------------------------------------------------------------------------------------------
// The strict JSON reader.
//
// `JsonDocument::parse` reads one whole input as strict JSON (RFC 8259; only space, tab, LF and CR
// around and between tokens; arrays and objects nested at most 127 deep) into a compact value tree:
// one flat vector of nodes in document order, strings without escapes pointing straight into the
// input. The reader never recurses and accepts any bytes: bytes that are not valid UTF-8 inside a
// string are refused ("invalid unicode code point"), so every decoded string is valid UTF-8.
//
// On failure it gives the text "DESCRIPTION at line L column C". The position is that of the byte at
// which the problem is noticed, counting that byte as read: L is 1 plus the number of line feeds read
// before it, C the number of bytes of line L read up to and including it. At the end of the input
// nothing more is read, so an empty input gives column 0, '[' column 1 and '"abc' column 4; an error
// noticed at a line feed gives the next line and column 0.
// ---------------------------------------------------------------------------------------------------

enum class JsonKind : std::uint8_t { Null, Bool, Number, String, Array, Object };

class JsonDocument;

// A read-only handle on one value of a JsonDocument; valid while the document is alive and not moved.
class JsonValue {
public:
    JsonValue(const JsonDocument& doc, std::size_t index) : doc_(&doc), index_(index) {}

    JsonKind kind() const;
    bool is_null() const { return kind() == JsonKind::Null; }
    bool is_bool() const { return kind() == JsonKind::Bool; }
    bool is_number() const { return kind() == JsonKind::Number; }
    bool is_string() const { return kind() == JsonKind::String; }
    bool is_array() const { return kind() == JsonKind::Array; }
    bool is_object() const { return kind() == JsonKind::Object; }

    // The boolean; false for every other kind.
    bool as_bool() const;
    // The decoded UTF-8 text of a string; empty for every other kind.
    std::string_view as_string() const;
    // The number as written in the input (for example "-1.5e3"); empty for every other kind.
    std::string_view number_text() const;
    // The number as the nearest double (values too small for a double give zero; too large ones are
    // refused by the reader); 0 for every other kind.
    double as_number() const;

    // Elements of an array or members of an object (repeated keys counted each time); 0 otherwise.
    std::size_t size() const;

    // The value of `key` in an object, compared byte for byte with the decoded keys; when a key is
    // repeated, the last occurrence. Empty for a missing key and for every kind but object.
    std::optional<JsonValue> find(std::string_view key) const;

    struct Member;
    class ElementIterator;
    class MemberIterator;
    template <class It>
    struct Range {
        It first, last;
        It begin() const { return first; }
        It end() const { return last; }
    };
    // The elements of an array in order (nothing for other kinds).
    Range<ElementIterator> elements() const;
    // The members of an object in input order, repeated keys included (nothing for other kinds).
    Range<MemberIterator> members() const;

    std::size_t index() const { return index_; }
    const JsonDocument& document() const { return *doc_; }

private:
    const JsonDocument* doc_;
    std::size_t index_;
};

struct JsonValue::Member {
    std::string_view key;
    JsonValue value;
};

class JsonValue::ElementIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = JsonValue;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = JsonValue;

    ElementIterator(const JsonDocument& doc, std::size_t index) : doc_(&doc), index_(index) {}
    JsonValue operator*() const { return JsonValue(*doc_, index_); }
    ElementIterator& operator++();
    ElementIterator operator++(int) {
        ElementIterator before = *this;
        ++*this;
        return before;
    }
    bool operator==(const ElementIterator& o) const { return index_ == o.index_; }
    bool operator!=(const ElementIterator& o) const { return index_ != o.index_; }

private:
    const JsonDocument* doc_;
    std::size_t index_;
};

class JsonValue::MemberIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = Member;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = Member;

    MemberIterator(const JsonDocument& doc, std::size_t index) : doc_(&doc), index_(index) {}
    Member operator*() const;
    MemberIterator& operator++();
    MemberIterator operator++(int) {
        MemberIterator before = *this;
        ++*this;
        return before;
    }
    bool operator==(const MemberIterator& o) const { return index_ == o.index_; }
    bool operator!=(const MemberIterator& o) const { return index_ != o.index_; }

private:
    const JsonDocument* doc_;
    std::size_t index_;  // the key node of the current member
};

// The reader's failure: "DESCRIPTION at line L column C".
struct JsonError {
    std::string message;
    friend bool operator==(const JsonError&, const JsonError&) = default;
};

class JsonDocument {
public:
    // Reads `input` as one strict JSON value. The document refers to `input`, which must outlive it.
    static std::variant<JsonDocument, JsonError> parse(std::string_view input);

    JsonValue root() const { return JsonValue(*this, 0); }

    // One value of the tree; the layout is an implementation detail of the reader.
    struct Node {
        std::size_t offset;  // string, number: first byte; array, object: index past the subtree
        std::size_t length;  // string, number: bytes; array: elements; object: members
        JsonKind kind;
        std::uint8_t flags;  // bit 0: true (Bool); bit 1: text held in the decoded buffer (String)
    };
    const std::vector<Node>& nodes() const { return nodes_; }
    // Index of the node after the subtree rooted at `index`.
    std::size_t next(std::size_t index) const {
        const Node& n = nodes_[index];
        return n.kind == JsonKind::Array || n.kind == JsonKind::Object ? n.offset : index + 1;
    }
    std::string_view text(std::size_t index) const {
        const Node& n = nodes_[index];
        const char* base = (n.flags & 2) ? decoded_.get() : input_.data();
        return std::string_view(base + n.offset, n.length);
    }
    // Number of string values that are not object keys (an upper bound used to reserve spans).
    std::size_t string_values() const { return string_values_; }

private:
    friend class JsonParser;
    std::string_view input_;
    std::vector<Node> nodes_;
    std::unique_ptr<char[]> decoded_;  // texts of strings that had escapes, one after another
    std::size_t string_values_ = 0;
};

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

// Appends the spans of one component value, inheriting `color` and `style`.
void extract_spans(const JsonValue& value, std::optional<TextColor> color, Style style, std::vector<Span>& out);

// Appends the spans of a component text that may hold legacy codes, merged with the inherited colour
// and style.
void push_text_with_inheritance(std::string_view text, std::optional<TextColor> color, Style style,
                                std::vector<Span>& out);

// ---------------------------------------------------------------------------------------------------
// The writer.
// ---------------------------------------------------------------------------------------------------

// The text as a JSON component: {"text":""} for no spans, one object for one span, otherwise an array
// of an empty root component and one object per span.
std::string to_json(const Runekit& text);

// One span's flat object: "text", then "color" when set, then each true flag.
std::string span_to_json(const Span& span);

// Appends span_to_json(span) to `out`.
void append_span_json(std::string& out, const Span& span);

}  // namespace runekit
