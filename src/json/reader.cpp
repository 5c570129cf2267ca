// The strict JSON reader: its scanning steps, and its pass over the input into a document's records.
#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <system_error>

#include "core/hex.hpp"
#include "core/interrupt.hpp"
#include "core/scan.hpp"
#include "core/short_text.hpp"
#include "core/utf8.hpp"
#include "json/json_parser.hpp"
#include "json/reader_errors.hpp"
#include "json/value.hpp"

namespace runekit {

namespace {

using namespace json_errors;

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

JsonScanner::JsonScanner(std::string_view input, JsonInput kind)
    : begin_(input.data()), p_(input.data()), end_(input.data() + input.size()),
      checked_high_(kind != JsonInput::ValidUtf8) {}

std::string JsonScanner::error() const {
    return format_error(desc, std::string_view(begin_, static_cast<std::size_t>(end_ - begin_)), pos);
}

// The records of a JsonDocument, as its JsonKeep asks.
class JsonRecords {
public:
    JsonRecords(JsonDocument& doc, JsonKeep keep, const char* input) : keep_(keep), input_(input), doc_(doc) {
        stack_[0] = Frame{};
    }

    char* room(std::size_t more) { return doc_.texts_.room(more); }

    void element() { record_ = element_record(); }

    // Decides whether the member is kept.
    void key(const JsonStringRead& key) {
        bool kept = top_->recorded;
        if (kept && keep_.keys != nullptr) {
            key_ = keep_.keys->number(key.text());
            kept = key_ != 0;
        } else if (kept) {
            doc_.push(offset_of(key), key.length, JsonKind::String, key.owned);
            if (key.owned) doc_.texts_.keep(key.length);
        }
        record_ = kept ? Record::Yes : Record::No;
    }

    void string(const JsonStringRead& s) {
        const Record mode = record_;
        if (mode == Record::Yes || (mode == Record::Texts && s.length > 0)) {
            if (gives_text(s.length == 0)) top_->text = true;
            record(offset_of(s), s.length, JsonKind::String, s.owned);
            if (s.owned) doc_.texts_.keep(s.length);
            if (s.length > 0) ++doc_.string_values_;
        }
    }

    void scalar(JsonKind kind, bool truth, const char* start, std::size_t length) {
        if (record_ != Record::Yes) return;
        record(start != nullptr ? static_cast<std::size_t>(start - input_) : 0, length, kind, false, truth);
    }

    void open(bool object) {
        const bool recorded = record_ != Record::No;
        const bool spliced = recorded && !object && keep_.splice_arrays && top_ != stack_ && !top_->object;
        const std::size_t node = doc_.nodes_.size();
        if (recorded && !spliced) record(0, 0, object ? JsonKind::Object : JsonKind::Array);
        *++top_ = Frame{node, 0, object, recorded, record_ == Record::Texts && !spliced, false, spliced,
                        doc_.texts_.size(), doc_.string_values_, doc_.wide_.size()};
    }

    void close() {
        const Frame& f = *top_--;
        if (!f.recorded) return;
        if (f.spliced) {
            Frame& outer = *top_;
            outer.count += f.count;
            outer.text = outer.text || f.text;
            return;
        }
        // An element that holds no text gets no record, like a number: with no record inside it, or when
        // the keep tells texts apart, with no string giving text inside it.
        if (f.droppable && (keep_.texts ? !f.text : f.count == 0)) {
            doc_.nodes_.resize(f.node);
            doc_.wide_.resize(f.wide_size);
            doc_.texts_.resize(f.text_size);
            doc_.string_values_ = f.string_values;
            --top_->count;
            return;
        }
        if (f.text) top_->text = true;
        doc_.place(doc_.nodes_[f.node], doc_.nodes_.size(), f.count);
    }

private:
    // Whether the value about to be read gets a record.
    enum class Record : std::uint8_t { Yes, Texts /* arrays, objects, strings with text */, No };
    struct Frame {
        std::size_t node;
        std::size_t count;
        bool object;
        bool recorded;
        bool droppable;  // an element kept only for the texts it may hold
        bool text;       // a string giving text was read inside
        bool spliced;    // an array whose elements go to the array around it
        std::size_t text_size, string_values, wide_size;  // the document's, when the container opened
    };

    // An input string's offset in the input, an owned one's in the document's texts.
    std::size_t offset_of(const JsonStringRead& s) const {
        return s.owned ? doc_.texts_.size() : static_cast<std::size_t>(s.data - input_);
    }

    Record element_record() {
        if (!top_->recorded) return Record::No;
        return keep_.array_scalars ? Record::Yes : Record::Texts;
    }

    // Whether the string about to be recorded gives text: under its key by the keep's bits, or as an
    // array element (key 0) unless empty.
    bool gives_text(bool empty) const {
        const std::uint32_t keys = empty ? keep_.empty_text_keys & ~1U : keep_.text_keys | 1U;
        return (keys >> key_ & 1) != 0;
    }

    // A value's record, counted in its container.
    void record(std::size_t offset, std::size_t length, JsonKind kind, bool owned = false, bool truth = false) {
        doc_.push(offset, length, kind, owned, truth, key_);
        key_ = 0;
        ++top_->count;
    }

    const JsonKeep keep_;
    const char* const input_;
    JsonDocument& doc_;
    // The open containers from stack_[1], the innermost at top_; stack_[0] stands outside the root
    // value, so a count or text noted there goes nowhere.
    Frame stack_[JSON_MAX_DEPTH + 1];
    Frame* top_ = stack_;
    Record record_ = Record::Yes;
    // The number of the key whose value is about to be recorded, which that value's record carries.
    unsigned key_ = 0;
};

bool JsonScanner::literal(const char* word, std::size_t len) {
    // Whole words first; the byte loop finds where a wrong or cut-off literal fails.
    if (static_cast<std::size_t>(end_ - p_) >= len && same_short(p_, word, len)) {
        p_ += len;
        return true;
    }
    for (std::size_t i = 1; i < len; ++i) {
        if (p_ + i == end_) return fail_eof(EOF_VALUE);
        if (p_[i] != word[i]) return fail_at(p_ + i, EXPECTED_IDENT);
    }
    p_ += len;
    return true;
}

// p_ is at a byte from 0x80 up inside a string: accept one well-formed UTF-8 sequence and step over it.
bool JsonScanner::utf8() {
    const Utf8Check c = check_utf8(p_, end_);
    if (c.len == 0) {
        if (p_ + c.bad_at == end_) return fail_eof(EOF_STRING);
        return fail_at(p_ + c.bad_at, INVALID_CODE_POINT);
    }
    p_ += c.len;
    return true;
}

inline bool JsonScanner::hex4(unsigned& value) {
    if (end_ - p_ >= 4) {
        const auto digit = [&](int i) { return HEX_DIGIT_VALUES[static_cast<unsigned char>(p_[i])]; };
        const int a = digit(0), b = digit(1), c = digit(2), d = digit(3);
        // A byte that is no digit is negative; the loop below then finds which.
        if ((a | b | c | d) >= 0) {
            value = static_cast<unsigned>(a << 12 | b << 8 | c << 4 | d);
            p_ += 4;
            return true;
        }
    }
    value = 0;
    for (int i = 0; i < 4; ++i) {
        if (p_ == end_) return fail_eof(EOF_STRING);
        const int digit = hex_digit_value(*p_);
        if (digit < 0) return fail_at(p_, INVALID_ESCAPE);
        value = (value << 4) | static_cast<unsigned>(digit);
        ++p_;
    }
    return true;
}

// p_ is at a backslash; decodes one escape (a surrogate pair counts as one) at `out`.
inline bool JsonScanner::escape(char*& out) {
    ++p_;
    if (p_ == end_) return fail_eof(EOF_STRING);
    char c;
    switch (*p_) {
        case '"': c = '"'; break;
        case '\\': c = '\\'; break;
        case '/': c = '/'; break;
        case 'b': c = '\b'; break;
        case 'f': c = '\f'; break;
        case 'n': c = '\n'; break;
        case 'r': c = '\r'; break;
        case 't': c = '\t'; break;
        case 'u': {
            ++p_;
            unsigned cp;
            if (!hex4(cp)) return false;
            if (cp >= 0xDC00 && cp <= 0xDFFF) return fail_at(p_ - 1, LONE_LEADING_SURROGATE);
            if (cp >= 0xD800 && cp <= 0xDBFF) {
                if (p_ == end_) return fail_eof(EOF_STRING);
                if (*p_ != '\\') return fail_at(p_, UNEXPECTED_END_OF_HEX_ESCAPE);
                ++p_;
                if (p_ == end_) return fail_eof(EOF_STRING);
                if (*p_ != 'u') return fail_at(p_, UNEXPECTED_END_OF_HEX_ESCAPE);
                ++p_;
                unsigned low;
                if (!hex4(low)) return false;
                if (low < 0xDC00 || low > 0xDFFF) return fail_at(p_ - 1, LONE_LEADING_SURROGATE);
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            }
            out += encode_utf8(cp, out);
            return true;
        }
        default:
            return fail_at(p_, INVALID_ESCAPE);
    }
    *out++ = c;
    ++p_;
    return true;
}

// The text of a string with escapes is assembled at `text`, from where the sink keeps it if it wants it.
std::size_t JsonScanner::string_decoded(const char* start, char* const text) {
    const std::size_t before = static_cast<std::size_t>(p_ - start);
    std::memcpy(text, start, before);
    char* d = text + before;
    for (;;) {
        // At a backslash.
        if (!escape(d)) return DECODE_FAILED;
        // Escaped text of other scripts is escape after escape, with no run to search between them.
        if (p_ != end_ && *p_ == '\\') continue;
        const char* const run = p_;
        unsigned char b;
        for (;;) {
            p_ = string_stop(p_);
            if (p_ == end_) {
                fail_eof(EOF_STRING);
                return DECODE_FAILED;
            }
            b = static_cast<unsigned char>(*p_);
            if (b < 0x80) break;
            if (!utf8()) return DECODE_FAILED;
        }
        // A short run is copied as one block: with sixteen bytes of input left there is room for
        // them, as the room asked for holds the rest of the input.
        const auto length = static_cast<std::size_t>(p_ - run);
        if (length <= 16 && end_ - run >= 16) put_block(run, d);
        else std::memcpy(d, run, length);
        d += length;
        if (b == '"') {
            ++p_;
            return static_cast<std::size_t>(d - text);
        }
        if (b != '\\') {
            fail_at(p_, CONTROL_CHARACTER);
            return DECODE_FAILED;
        }
    }
}

// RFC 8259 number grammar. Values whose magnitude exceeds the largest double are refused; values too
// small for a double are accepted (they read as zero).
bool JsonScanner::number() {
    const char* const start = p_;
    if (*p_ == '-') {
        ++p_;
        if (p_ == end_) return fail_eof(EOF_VALUE);
    }
    bool nonzero = false;
    long long lead = 0;  // decimal exponent of the first significant digit
    if (*p_ == '0') {
        ++p_;
        if (p_ < end_ && is_digit(*p_)) return fail_at(p_, INVALID_NUMBER);
    } else if (is_digit(*p_)) {
        const char* digits = p_;
        while (p_ < end_ && is_digit(*p_)) ++p_;
        nonzero = true;
        lead = static_cast<long long>(p_ - digits) - 1;
    } else {
        return fail_at(p_, INVALID_NUMBER);
    }
    if (p_ < end_ && *p_ == '.') {
        ++p_;
        if (p_ == end_) return fail_eof(EOF_VALUE);
        if (!is_digit(*p_)) return fail_at(p_, INVALID_NUMBER);
        const char* frac = p_;
        while (p_ < end_ && is_digit(*p_)) {
            if (!nonzero && *p_ != '0') {
                nonzero = true;
                lead = -static_cast<long long>(p_ - frac + 1);
            }
            ++p_;
        }
    }
    long long exponent = 0;
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
        ++p_;
        bool negative = false;
        if (p_ < end_ && (*p_ == '+' || *p_ == '-')) {
            negative = *p_ == '-';
            ++p_;
        }
        if (p_ == end_) return fail_eof(EOF_VALUE);
        if (!is_digit(*p_)) return fail_at(p_, INVALID_NUMBER);
        while (p_ < end_ && is_digit(*p_)) {
            if (exponent < 1000000000000LL) exponent = exponent * 10 + (*p_ - '0');
            ++p_;
        }
        if (negative) exponent = -exponent;
    }
    if (nonzero) {
        const long long magnitude = lead + exponent;
        bool out_of_range = magnitude > 308;
        if (magnitude == 308) {
            double v;
            out_of_range = std::from_chars(start, p_, v).ec == std::errc::result_out_of_range;
        }
        if (out_of_range) return fail_at(p_ - 1, NUMBER_OUT_OF_RANGE);
    }
    return true;
}

std::variant<JsonDocument, JsonError> JsonDocument::parse(std::string_view input, JsonKeep keep) {
    // Read in place: a document's records may sit inside it, and moving it would copy them.
    std::variant<JsonDocument, JsonError> read;
    JsonDocument& doc = std::get<JsonDocument>(read);
    doc.input_ = input;
    doc.names_ = keep.names;
    doc.nodes_.reserve(input.size() / 8 + 8);
    JsonParser<JsonRecords> parser(input, JsonInput::Utf8, doc, keep, input.data());
    if (!parser.run()) read = JsonError{parser.error()};
    return read;
}

}  // namespace runekit
