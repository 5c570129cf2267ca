// The JSON value tree: read by the strict reader or built by a caller, walked through JsonValue.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/short_text.hpp"

namespace runekit {

// ---------------------------------------------------------------------------------------------------
// The strict JSON reader.
//
// `JsonDocument::parse` reads one whole input as strict JSON (RFC 8259; only space, tab, LF and CR
// around and between tokens; arrays and objects nested at most 127 deep) into a compact value tree:
// one flat array of 8-byte records in document order, strings without escapes pointing straight into
// the input. The reader never recurses and accepts any bytes: bytes that are not valid UTF-8 inside a
// string are refused ("invalid unicode code point"), so every decoded string is valid UTF-8.
//
// On failure it gives the text "DESCRIPTION at line L column C". The position is that of the byte at
// which the problem is noticed, counting that byte as read: L is 1 plus the number of line feeds read
// before it, C the number of bytes of line L read up to and including it. At the end of the input
// nothing more is read, so an empty input gives column 0, '[' column 1 and '"abc' column 4; an error
// noticed at a line feed gives the next line and column 0.
// ---------------------------------------------------------------------------------------------------

// Arrays and objects may be nested this deep; one more opening bracket is an error.
inline constexpr int JSON_MAX_DEPTH = 127;

// The most keys a JsonKeep may number.
inline constexpr unsigned JSON_KEY_NUMBERS = 15;

enum class JsonKind : std::uint8_t { Null, Bool, Number, String, Array, Object };

class JsonDocument;

// Texts decoded or copied one after another, each found again by its offset.
class JsonTexts {
public:
    JsonTexts() = default;
    // Starts in `capacity` bytes at `lent`, which stay the caller's and must outlive the texts.
    JsonTexts(char* lent, std::size_t capacity) : data_(lent), capacity_(capacity) {}
    // The moved-from texts are left empty, without room.
    JsonTexts(JsonTexts&& o) noexcept
        : owned_(std::move(o.owned_)), data_(std::exchange(o.data_, nullptr)), size_(std::exchange(o.size_, 0)),
          capacity_(std::exchange(o.capacity_, 0)) {}
    JsonTexts& operator=(JsonTexts&& o) noexcept {
        owned_ = std::move(o.owned_);
        data_ = std::exchange(o.data_, nullptr);
        size_ = std::exchange(o.size_, 0);
        capacity_ = std::exchange(o.capacity_, 0);
        return *this;
    }

    // A write position with room for `more` further bytes after the texts kept.
    char* room(std::size_t more);
    // Keeps the `length` bytes written at the position room() gave.
    void keep(std::size_t length) { size_ += length; }
    std::size_t size() const { return size_; }
    const char* data() const { return data_; }
    // Forgets the texts from offset `size` on, keeping the room.
    void resize(std::size_t size) { size_ = size; }

private:
    std::unique_ptr<char[]> owned_;
    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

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
    // Steps from record to record of one array (elements) or one object (Keyed: members).
    template <bool Keyed>
    class RecordIterator;
    using ElementIterator = RecordIterator<false>;
    using MemberIterator = RecordIterator<true>;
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
    // The key's number in the reader's JsonKeep, or 0 for a key recorded as read.
    unsigned number = 0;
};

template <bool Keyed>
class JsonValue::RecordIterator {
public:
    using Item = std::conditional_t<Keyed, Member, JsonValue>;
    using iterator_category = std::input_iterator_tag;
    using value_type = Item;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = Item;

    RecordIterator(const JsonDocument& doc, std::size_t index) : doc_(&doc), index_(index) {}
    Item operator*() const;
    RecordIterator& operator++();
    RecordIterator operator++(int) {
        RecordIterator before = *this;
        ++*this;
        return before;
    }
    bool operator==(const RecordIterator& o) const { return index_ == o.index_; }
    bool operator!=(const RecordIterator& o) const { return index_ != o.index_; }

private:
    const JsonDocument* doc_;
    std::size_t index_;  // the element's record, or the key record of the member
};

// The reader's failure: "DESCRIPTION at line L column C".
struct JsonError {
    std::string message;
    friend bool operator==(const JsonError&, const JsonError&) = default;
};

// The keys a JsonKeep records, each found with one hash and one comparison.
struct JsonKeyTable {
    // Sixteen bytes, so a slot is found with a shift.
    struct Slot {
        const char* text = nullptr;
        std::uint32_t size = 0;  // 0 for a free slot
        std::uint32_t number = 0;
        constexpr std::string_view key() const { return {text, size}; }
    };
    // Where a key of 1 to 16 bytes belongs; two keys that share a slot cannot both be in one table.
    static constexpr std::size_t slot_of(std::string_view key) {
        return (key.size() * 8 + static_cast<unsigned char>(key.front()) * 33 +
                static_cast<unsigned char>(key.back())) %
               64;
    }
    // The number of `key`, or 0 for a key not in the table. Always inlined: it runs for every key read.
    [[gnu::always_inline]] unsigned number(std::string_view key) const {
        if (key.empty() || key.size() > 16) return 0;
        const Slot& s = slots[slot_of(key)];
        return s.size == key.size() && same_short(s.text, key.data(), key.size()) ? s.number : 0;
    }

    Slot slots[64];
};

// Which values the reader records. Whatever it leaves out is still read and checked in full, so the
// errors are the same; a reader that only needs some values keeps memory in proportion to those.
struct JsonKeep {
    // Which members are recorded, each with its whole value: those whose keys the table numbers (1 to
    // JSON_KEY_NUMBERS); the others are left out. A recorded key is kept as its number, with no record
    // of its own, and reads back as names[number]. Without `keys` every member is recorded as read.
    const JsonKeyTable* keys = nullptr;
    const std::string_view* names = nullptr;
    // Whether array elements that are null, booleans, numbers or empty strings are recorded.
    bool array_scalars = true;
    // Whether a recorded member's string gives text, by its key's number (only with `keys`): bit n of
    // `text_keys` for a non-empty string under key n, of `empty_text_keys` for an empty one. With
    // `texts` set, an array element is left out whole unless a string inside gives text: a member
    // string these accept, or a non-empty array element.
    bool texts = false;
    std::uint32_t text_keys = 0, empty_text_keys = 0;
    // Whether an array that is an element of an array is recorded as its elements, in its place, for
    // a reader that reads both alike.
    bool splice_arrays = false;
};

class JsonDocument {
public:
    // Provided, not defaulted: a document made in place is then not first cleared, inline records and all.
    JsonDocument() noexcept {}

    // Reads `input` as one strict JSON value. The document refers to `input`, which must outlive it.
    // With a `keep` that leaves values out, arrays and objects hold only the recorded ones.
    static std::variant<JsonDocument, JsonError> parse(std::string_view input, JsonKeep keep = {});

    JsonValue root() const { return JsonValue(*this, 0); }

    // Non-key strings with text (an upper bound on the spans a component walk gives for plain texts).
    std::size_t string_values() const { return string_values_; }
    // The size of the text read (0 for a built document).
    std::size_t input_size() const { return input_.size(); }

private:
    friend class JsonValue;
    friend class JsonRecords;
    friend class JsonBuilder;

    // One value: strings and numbers give their bytes, arrays and objects the index past their subtree
    // and their element or member count. An object's member is its key's record and its value's, or
    // only the value's when the value carries the key's number. One word, built with shifts: from the
    // low bits, kind (3), owned (1: the bytes are in texts_, not the input), truth (1: a Bool's value),
    // key (4: a member value's key number, or 0), wide (1: offset and length are in wide_[offset]),
    // offset (32) and length (22).
    struct Node {
        std::uint64_t bits;

        static constexpr std::uint64_t head(JsonKind kind, bool owned, bool truth, unsigned key) {
            return static_cast<std::uint64_t>(kind) | std::uint64_t{owned} << 3 | std::uint64_t{truth} << 4 |
                   std::uint64_t{key} << 5;
        }
        static constexpr std::uint64_t place_bits(bool wide, std::size_t offset, std::size_t length) {
            return std::uint64_t{wide} << 9 | std::uint64_t{offset} << 10 | std::uint64_t{length} << 42;
        }
        unsigned kind() const { return static_cast<unsigned>(bits & 7); }
        bool owned() const { return (bits >> 3 & 1) != 0; }
        bool truth() const { return (bits >> 4 & 1) != 0; }
        unsigned key() const { return static_cast<unsigned>(bits >> 5 & 15); }
        bool wide() const { return (bits >> 9 & 1) != 0; }
        std::size_t offset() const { return static_cast<std::size_t>(bits >> 10 & 0xFFFFFFFF); }
        std::size_t length() const { return static_cast<std::size_t>(bits >> 42); }
        void place(bool wide, std::size_t offset, std::size_t length) {
            bits = (bits & 0x1FF) | place_bits(wide, offset, length);
        }
    };
    static_assert(sizeof(Node) == 8);
    static constexpr std::size_t OFFSET_MAX = (std::size_t{1} << 32) - 1;
    static constexpr std::size_t LENGTH_MAX = (std::size_t{1} << 22) - 1;
    // The offset and length of the rare records whose own fields are too small for them.
    struct Wide {
        std::size_t offset, length;
    };

    // The records, grown in place where the allocator can (large blocks are remapped, not copied), so
    // a large tree never needs room for two copies of itself.
    class Records {
    public:
        Records() = default;
        Records(Records&& o) noexcept { take(o); }
        Records& operator=(Records&& o) noexcept {
            if (this != &o) {
                release();
                take(o);
            }
            return *this;
        }
        ~Records() { release(); }

        std::size_t size() const { return size_; }
        Node& operator[](std::size_t i) { return data_[i]; }
        const Node& operator[](std::size_t i) const { return data_[i]; }
        void push_back(const Node& n) {
            if (size_ == capacity_) reserve(capacity_ * 2);
            data_[size_++] = n;
        }
        void resize(std::size_t smaller) { size_ = smaller; }
        void clear() { size_ = 0; }
        void reserve(std::size_t capacity);

    private:
        // Room for a short document's records, which then costs no allocation.
        static constexpr std::size_t INLINE_NODES = 64;
        bool is_inline() const { return data_ == inline_; }
        void release() {
            if (!is_inline()) std::free(data_);
        }
        // Leaves o empty, on its own inline room.
        void take(Records& o) noexcept {
            size_ = o.size_;
            if (o.is_inline()) {
                data_ = inline_;
                capacity_ = INLINE_NODES;
                std::memcpy(inline_, o.inline_, size_ * sizeof(Node));
            } else {
                data_ = o.data_;
                capacity_ = o.capacity_;
                o.data_ = o.inline_;
                o.capacity_ = INLINE_NODES;
            }
            o.size_ = 0;
        }

        Node* data_ = inline_;
        std::size_t size_ = 0, capacity_ = INLINE_NODES;
        Node inline_[INLINE_NODES];
    };

    const Node& node(std::size_t index) const { return nodes_[index]; }
    std::size_t offset(const Node& n) const { return n.wide() ? wide_[n.offset()].offset : n.offset(); }
    std::size_t length(const Node& n) const { return n.wide() ? wide_[n.offset()].length : n.length(); }
    void place(Node& n, std::size_t offset, std::size_t length) {
        if (offset > OFFSET_MAX || length > LENGTH_MAX) return place_wide(n, offset, length);
        n.place(false, offset, length);
    }
    void place_wide(Node& n, std::size_t offset, std::size_t length);

    std::size_t next(std::size_t index) const {
        const Node& n = nodes_[index];
        return n.kind() == static_cast<unsigned>(JsonKind::Array) || n.kind() == static_cast<unsigned>(JsonKind::Object)
                   ? offset(n)
                   : index + 1;
    }
    std::string_view text(std::size_t index) const {
        const Node& n = nodes_[index];
        return std::string_view((n.owned() ? texts_.data() : input_.data()) + offset(n), length(n));
    }
    void push(std::size_t offset, std::size_t length, JsonKind kind, bool owned = false, bool truth = false,
              unsigned key = 0) {
        if (offset > OFFSET_MAX || length > LENGTH_MAX) {
            Node n{Node::head(kind, owned, truth, key)};
            place_wide(n, offset, length);
            return nodes_.push_back(n);
        }
        nodes_.push_back(Node{Node::head(kind, owned, truth, key) | Node::place_bits(false, offset, length)});
    }

    std::string_view input_;
    const std::string_view* names_ = nullptr;  // the keep's key names, for numbered keys
    Records nodes_;
    std::vector<Wide> wide_;
    JsonTexts texts_;
    std::size_t string_values_ = 0;
};

// Builds a document value by value in document order, for trees that come from elsewhere than JSON
// text: begin_array or begin_object opens a container, end closes the innermost one, and inside an
// object each value follows its key. Texts are copied; the finished document refers to nothing else.
class JsonBuilder {
public:
    JsonBuilder() = default;
    // Builds into the storage of a document that is no longer needed, keeping its capacity.
    explicit JsonBuilder(JsonDocument&& recycled);

    void null() { value(JsonKind::Null); }
    void boolean(bool truth);
    // `text` is the number as it would be written in JSON.
    void number(std::string_view text);
    void string(std::string_view text);
    void key(std::string_view text) { owned(text, JsonKind::String); }
    void begin_array() { open(JsonKind::Array); }
    void begin_object() { open(JsonKind::Object); }
    void end();
    // The document; requires one complete root value.
    JsonDocument finish() { return std::move(doc_); }

private:
    struct Open {
        std::size_t node;
        std::size_t count;
    };
    void value(JsonKind kind, bool truth = false);
    void owned(std::string_view text, JsonKind kind);
    void open(JsonKind kind);
    void counted();

    JsonDocument doc_;
    std::vector<Open> open_;
};

// The accessors every walk calls per value, inline.

inline JsonKind JsonValue::kind() const { return static_cast<JsonKind>(doc_->node(index_).kind()); }

inline bool JsonValue::as_bool() const { return kind() == JsonKind::Bool && doc_->node(index_).truth(); }

[[gnu::always_inline]] inline std::string_view JsonValue::as_string() const {
    return kind() == JsonKind::String ? doc_->text(index_) : std::string_view();
}

template <bool Keyed>
inline auto JsonValue::RecordIterator<Keyed>::operator*() const -> Item {
    if constexpr (Keyed) {
        if (const unsigned number = doc_->node(index_).key()) {
            return Member{doc_->names_[number], JsonValue(*doc_, index_), number};
        }
        return Member{doc_->text(index_), JsonValue(*doc_, index_ + 1)};
    } else {
        return JsonValue(*doc_, index_);
    }
}

template <bool Keyed>
inline JsonValue::RecordIterator<Keyed>& JsonValue::RecordIterator<Keyed>::operator++() {
    // A member's value is the record after its key, or the member's one record.
    if constexpr (Keyed) {
        if (doc_->node(index_).key() == 0) ++index_;
    }
    index_ = doc_->next(index_);
    return *this;
}

}  // namespace runekit
