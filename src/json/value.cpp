/*
 * Reads values out of a document's flat record array and builds such an array without parsing.
 * Readers take a record's kind first, because its offset and length fields mean text position and
 * byte count for strings and numbers, but subtree end and child count for arrays and objects. The
 * builder appends records in document order, copies texts into the document's own storage, and
 * fills in each container's end and count when it is closed.
 */
#include "json/value.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <new>
#include <system_error>

namespace runekit {

// --- JsonValue ---------------------------------------------------------------------------------------

std::string_view JsonValue::number_text() const {
    return kind() == JsonKind::Number ? doc_->text(index_) : std::string_view();
}

double JsonValue::as_number() const {
    if (kind() != JsonKind::Number) return 0.0;
    const std::string_view t = doc_->text(index_);
    double v = 0.0;
    if (std::from_chars(t.data(), t.data() + t.size(), v).ec != std::errc()) {
        // Only underflow is possible here: the reader refuses numbers too large for a double.
        v = t.front() == '-' ? -0.0 : 0.0;
    }
    return v;
}

std::size_t JsonValue::size() const {
    // The kind check matters: a string's length field holds its bytes, not a count.
    return is_array() || is_object() ? doc_->length(doc_->node(index_)) : 0;
}

JsonValue::Range<JsonValue::ElementIterator> JsonValue::elements() const {
    // For other kinds the end equals the start, index_ + 1, so the range is empty.
    const std::size_t last = is_array() ? doc_->next(index_) : index_ + 1;
    return {ElementIterator(*doc_, index_ + 1), ElementIterator(*doc_, last)};
}

JsonValue::Range<JsonValue::MemberIterator> JsonValue::members() const {
    const std::size_t last = is_object() ? doc_->next(index_) : index_ + 1;
    return {MemberIterator(*doc_, index_ + 1), MemberIterator(*doc_, last)};
}

std::optional<JsonValue> JsonValue::find(std::string_view key) const {
    std::optional<JsonValue> found;
    for (const Member& m : members()) {
        // No early exit, so a later duplicate replaces an earlier match.
        if (m.key == key) found = m.value;
    }
    return found;
}

// --- JsonDocument ------------------------------------------------------------------------------------

char* JsonTexts::room(std::size_t more) {
    if (capacity_ - size_ < more) {
        const std::size_t capacity = std::max(size_ + more, capacity_ * 2);
        std::unique_ptr<char[]> grown(new char[capacity]);
        // Copied before owned_ is replaced, since data_ may point into the block that frees.
        if (size_ > 0) std::memcpy(grown.get(), data_, size_);
        owned_ = std::move(grown);
        data_ = owned_.get();
        capacity_ = capacity;
    }
    return data_ + size_;
}

void JsonDocument::place_wide(Node& n, std::size_t offset, std::size_t length) {
    if (wide_.size() > OFFSET_MAX) throw std::bad_alloc();
    // The record's offset now holds an index into wide_, so that index must itself fit the 32-bit
    // field.
    n.place(true, wide_.size(), 0);
    wide_.push_back(Wide{offset, length});
}

void JsonDocument::Records::reserve(std::size_t capacity) {
    if (capacity <= capacity_) return;
    // Inline records are not a heap block, so realloc gets null and acts as malloc; they are
    // copied over below.
    void* grown = std::realloc(is_inline() ? nullptr : data_, capacity * sizeof(Node));
    if (grown == nullptr) throw std::bad_alloc();
    if (is_inline()) std::memcpy(grown, inline_, size_ * sizeof(Node));
    data_ = static_cast<Node*>(grown);
    capacity_ = capacity;
}

// --- JsonBuilder -------------------------------------------------------------------------------------

JsonBuilder::JsonBuilder(JsonDocument&& recycled) : doc_(std::move(recycled)) {
    doc_.input_ = {};
    doc_.nodes_.clear();
    doc_.wide_.clear();
    doc_.texts_.resize(0);
    doc_.string_values_ = 0;
}

void JsonBuilder::counted() {
    if (!open_.empty()) ++open_.back().count;
}

void JsonBuilder::value(JsonKind kind, bool truth) {
    doc_.push(0, 0, kind, false, truth);
    counted();
}

void JsonBuilder::boolean(bool truth) { value(JsonKind::Bool, truth); }

void JsonBuilder::owned(std::string_view text, JsonKind kind) {
    if (!text.empty()) std::memcpy(doc_.texts_.room(text.size()), text.data(), text.size());
    // The size before keep() is this text's starting offset, so the record is pushed first.
    doc_.push(doc_.texts_.size(), text.size(), kind, true);
    doc_.texts_.keep(text.size());
}

void JsonBuilder::number(std::string_view text) {
    owned(text, JsonKind::Number);
    counted();
}

void JsonBuilder::string(std::string_view text) {
    owned(text, JsonKind::String);
    counted();
    if (!text.empty()) ++doc_.string_values_;
}

void JsonBuilder::open(JsonKind kind) {
    // Counted before the container is opened, so it adds to its parent's count and not its own.
    counted();
    open_.push_back(Open{doc_.nodes_.size(), 0});
    doc_.push(0, 0, kind);
}

void JsonBuilder::end() {
    const Open o = open_.back();
    open_.pop_back();
    // For [1,[2]] the records are 0 to 3: the inner array gets end 4 and count 1, the outer end 4
    // and count 2.
    doc_.place(doc_.nodes_[o.node], doc_.nodes_.size(), o.count);
}

}  // namespace runekit
