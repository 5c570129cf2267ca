// The strict JSON reader: one iterative pass over the input into the document's records.
#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <system_error>

#include "core/hex.hpp"
#include "core/interrupt.hpp"
#include "core/scan.hpp"
#include "core/utf8.hpp"
#include "json/reader_errors.hpp"
#include "json/value.hpp"

namespace runekit {

namespace {

using namespace json_errors;

// Input bytes between two polls for a stop.
constexpr std::size_t POLL_BYTES = std::size_t{1} << 16;

constexpr int MAX_DEPTH = JSON_MAX_DEPTH;

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_ws(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// Each byte's value as a hexadecimal digit, or -1.
constexpr auto HEX_VALUES = [] {
    std::array<signed char, 256> values{};
    for (int b = 0; b < 256; ++b) values[b] = static_cast<signed char>(hex_digit_value(static_cast<char>(b)));
    return values;
}();

}  // namespace

class JsonParser {
public:
    // With `latin1` every input byte is one character, from U+0000 to U+00FF.
    JsonParser(std::string_view input, JsonKeep keep, bool latin1, JsonDocument& doc)
        : begin_(input.data()), p_(input.data()), end_(input.data() + input.size()), keep_(keep), latin1_(latin1),
          utf8_size_(doc.input_utf8_size_), doc_(doc) {
        stack_[0] = Frame{};
    }

    bool run();

    const char* desc = nullptr;
    std::size_t pos = 0;  // bytes read when the error was noticed, the offending byte included
    bool at_end = false;  // noticed at the end of the input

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
    // A string just read: its bytes in the input, or (owned) in the document's text at text_size_.
    struct StringRead {
        std::size_t offset;
        std::size_t length;
        bool owned;
    };

    bool fail_at(const char* byte, const char* description) {
        desc = description;
        pos = static_cast<std::size_t>(byte - begin_) + 1;
        return false;
    }
    bool fail_eof(const char* description) {
        desc = description;
        pos = static_cast<std::size_t>(end_ - begin_);
        at_end = true;
        return false;
    }

    // False (an error) when the host asks the read to stop; asked once per POLL_BYTES of input.
    bool keep_going() {
        if (static_cast<std::size_t>(p_ - polled_) < POLL_BYTES) return true;
        const std::size_t read = static_cast<std::size_t>(p_ - polled_);
        polled_ = p_;
        return !interrupt::poll(read) || fail_at(p_, INTERRUPTED);
    }

    // Compact input has no whitespace, so one comparison usually settles it.
    void skip_ws() {
        while (p_ < end_ && static_cast<unsigned char>(*p_) <= ' ' && is_ws(*p_)) ++p_;
    }
    // Skips whitespace to a token, which the input must still hold: at its end, the error `at_end`.
    bool to_token(const char* at_end) {
        for (; p_ < end_; ++p_) {
            if (static_cast<unsigned char>(*p_) > ' ' || !is_ws(*p_)) return true;
        }
        return fail_eof(at_end);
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
    void record_string(const StringRead& s) {
        record(s.offset, s.length, JsonKind::String, s.owned);
        if (s.owned) doc_.text_size_ += s.length;
    }

    // The steps run takes for every token, inlined into its loop.
    [[gnu::always_inline]] bool open(bool object);
    [[gnu::always_inline]] void close();
    [[gnu::always_inline]] bool value(bool& opened);
    [[gnu::always_inline]] bool to_next_value(bool opened, bool& done);
    [[gnu::always_inline]] bool next_in(bool object);
    [[gnu::always_inline]] bool key_and_colon();
    [[gnu::always_inline]] bool string(StringRead& out);
    bool string_decoded(const char* start, StringRead& out);
    bool utf8();
    bool escape(char*& out);
    bool hex4(unsigned& value);
    bool number();
    bool literal(const char* word, std::size_t len);

    const char* const begin_;
    const char* p_;
    const char* polled_ = begin_;
    const char* const end_;
    const JsonKeep keep_;
    const bool latin1_;
    const std::size_t utf8_size_;  // of the whole input
    JsonDocument& doc_;
    // The open containers from stack_[1], the innermost at top_; stack_[0] stands outside the root
    // value, so a count or text noted there goes nowhere.
    Frame stack_[MAX_DEPTH + 1];
    Frame* top_ = stack_;
    Record record_ = Record::Yes;
    // The number of the key whose value is about to be recorded, which that value's record carries.
    unsigned key_ = 0;
};

bool JsonParser::run() {
    if (!to_token(EOF_VALUE)) return false;
    for (bool done = false; !done;) {
        bool opened = false;
        if (!value(opened) || !to_next_value(opened, done)) return false;
    }
    return true;
}

// A value starts at p_ (not whitespace, not the end): reads a scalar whole, or steps into a container.
inline bool JsonParser::value(bool& opened) {
    if (!keep_going()) return false;
    const Record mode = record_;
    // Strings and objects, most of what components hold, before the switch.
    if (*p_ == '"') {
        StringRead s;
        if (!string(s)) return false;
        if (mode == Record::Yes || (mode == Record::Texts && s.length > 0)) {
            if (gives_text(s.length == 0)) top_->text = true;
            record_string(s);
            if (s.length > 0) ++doc_.string_values_;
        }
        return true;
    }
    if (*p_ == '{' || *p_ == '[') {
        opened = true;
        return open(*p_ == '{');
    }
    switch (*p_) {
        case 't':
        case 'f': {
            const bool truth = *p_ == 't';
            if (!(truth ? literal("true", 4) : literal("false", 5))) return false;
            if (mode == Record::Yes) record(0, 0, JsonKind::Bool, false, truth);
            return true;
        }
        case 'n':
            if (!literal("null", 4)) return false;
            if (mode == Record::Yes) record(0, 0, JsonKind::Null);
            return true;
        case '-':
        case '0': case '1': case '2': case '3': case '4':
        case '5': case '6': case '7': case '8': case '9': {
            const char* const start = p_;
            if (!number()) return false;
            if (mode == Record::Yes) {
                record(static_cast<std::size_t>(start - begin_), static_cast<std::size_t>(p_ - start),
                       JsonKind::Number);
            }
            return true;
        }
        default:
            return fail_at(p_, EXPECTED_VALUE);
    }
}

// From just inside a container (`opened`) or just after a value to where the next value starts, past
// its key and colon, closing the containers that end on the way; `done` when the root value is complete.
inline bool JsonParser::to_next_value(bool opened, bool& done) {
    if (opened) {
        const bool object = top_->object;
        if (!to_token(object ? EOF_OBJECT : EOF_LIST)) return false;
        if (*p_ != (object ? '}' : ']')) return next_in(object);
        ++p_;
        close();
    }
    for (;;) {
        if (top_ == stack_) {
            skip_ws();
            if (p_ != end_) return fail_at(p_, TRAILING_CHARACTERS);
            done = true;
            return true;
        }
        const bool object = top_->object;
        if (!to_token(object ? EOF_OBJECT : EOF_LIST)) return false;
        const char close_char = object ? '}' : ']';
        if (*p_ == close_char) {
            ++p_;
            close();
            continue;
        }
        if (*p_ != ',') return fail_at(p_, object ? EXPECTED_OBJECT_COMMA_OR_END : EXPECTED_LIST_COMMA_OR_END);
        ++p_;
        if (!to_token(EOF_VALUE)) return false;
        if (*p_ == close_char) return fail_at(p_, TRAILING_COMMA);
        return next_in(object);
    }
}

// At the first byte of an object's key or an array's element, neither the container's end.
inline bool JsonParser::next_in(bool object) {
    if (!object) {
        record_ = element_record();
        return true;
    }
    if (*p_ != '"') return fail_at(p_, KEY_MUST_BE_STRING);
    return key_and_colon();
}

inline bool JsonParser::open(bool object) {
    if (top_ == stack_ + MAX_DEPTH) return fail_at(p_, RECURSION_LIMIT);
    const bool recorded = record_ != Record::No;
    const bool spliced = recorded && !object && keep_.splice_arrays && top_ != stack_ && !top_->object;
    const std::size_t node = doc_.nodes_.size();
    if (recorded && !spliced) record(0, 0, object ? JsonKind::Object : JsonKind::Array);
    *++top_ = Frame{node, 0, object, recorded, record_ == Record::Texts && !spliced, false, spliced,
                    doc_.text_size_, doc_.string_values_, doc_.wide_.size()};
    ++p_;
    return true;
}

inline void JsonParser::close() {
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
        doc_.text_size_ = f.text_size;
        doc_.string_values_ = f.string_values;
        --top_->count;
        return;
    }
    if (f.text) top_->text = true;
    doc_.place(doc_.nodes_[f.node], doc_.nodes_.size(), f.count);
}

// Reads a key, its colon and the whitespace up to its value, and decides whether the member is kept.
inline bool JsonParser::key_and_colon() {
    StringRead key;
    if (!string(key)) return false;
    bool kept = top_->recorded;
    if (kept && keep_.keys != nullptr) {
        const std::string_view name((key.owned ? doc_.text_.get() + doc_.text_size_ : begin_ + key.offset),
                                    key.length);
        key_ = keep_.keys->number(name);
        kept = key_ != 0;
    } else if (kept) {
        doc_.push(key.offset, key.length, JsonKind::String, key.owned);
        if (key.owned) doc_.text_size_ += key.length;
    }
    record_ = kept ? Record::Yes : Record::No;
    if (!to_token(EOF_OBJECT)) return false;
    if (*p_ != ':') return fail_at(p_, EXPECTED_COLON);
    ++p_;
    if (!to_token(EOF_VALUE)) return false;
    return true;
}

bool JsonParser::literal(const char* word, std::size_t len) {
    for (std::size_t i = 1; i < len; ++i) {
        if (p_ + i == end_) return fail_eof(EOF_VALUE);
        if (p_[i] != word[i]) return fail_at(p_ + i, EXPECTED_IDENT);
    }
    p_ += len;
    return true;
}

// p_ is at a byte from 0x80 up inside a string: accept one well-formed UTF-8 sequence and step over it.
bool JsonParser::utf8() {
    const Utf8Check c = check_utf8(p_, end_);
    if (c.len == 0) {
        if (p_ + c.bad_at == end_) return fail_eof(EOF_STRING);
        return fail_at(p_ + c.bad_at, INVALID_CODE_POINT);
    }
    p_ += c.len;
    return true;
}

bool JsonParser::hex4(unsigned& value) {
    if (end_ - p_ >= 4) {
        const auto digit = [&](int i) { return HEX_VALUES[static_cast<unsigned char>(p_[i])]; };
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
bool JsonParser::escape(char*& out) {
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

// p_ is at the opening quote.
inline bool JsonParser::string(StringRead& out) {
    const char* const start = ++p_;
    for (;;) {
        p_ = find_string_stop(p_, end_);
        if (p_ == end_) return fail_eof(EOF_STRING);
        const auto b = static_cast<unsigned char>(*p_);
        if (b == '"') {
            out = StringRead{static_cast<std::size_t>(start - begin_), static_cast<std::size_t>(p_ - start), false};
            ++p_;
            return true;
        }
        if (b >= 0x80 && !latin1_) {
            if (!utf8()) return false;
            continue;
        }
        if (b == '\\' || b >= 0x80) return string_decoded(start, out);
        return fail_at(p_, CONTROL_CHARACTER);
    }
}

// The text of a string with escapes (or, in Latin-1 input, characters from U+0080 up) is assembled
// after the document's recorded texts; it becomes one of them only when recorded. Decoded text is never
// longer than the UTF-8 form of its source, so room for the rest of the input in UTF-8, asked for at the
// first such string, holds every later one too.
bool JsonParser::string_decoded(const char* start, StringRead& out) {
    char* const text = doc_.text_room(utf8_size_ - static_cast<std::size_t>(start - begin_));
    const std::size_t before = static_cast<std::size_t>(p_ - start);
    std::memcpy(text, start, before);
    char* d = text + before;
    for (;;) {
        // At a backslash, or at a Latin-1 character from U+0080 up.
        if (*p_ == '\\') {
            if (!escape(d)) return false;
        } else {
            d += encode_utf8(static_cast<unsigned char>(*p_++), d);
        }
        const char* const run = p_;
        unsigned char b;
        for (;;) {
            p_ = find_string_stop(p_, end_);
            if (p_ == end_) return fail_eof(EOF_STRING);
            b = static_cast<unsigned char>(*p_);
            if (b < 0x80 || latin1_) break;
            if (!utf8()) return false;
        }
        std::memcpy(d, run, static_cast<std::size_t>(p_ - run));
        d += p_ - run;
        if (b == '"') {
            out = StringRead{doc_.text_size_, static_cast<std::size_t>(d - text), true};
            ++p_;
            return true;
        }
        if (b != '\\' && b < 0x80) return fail_at(p_, CONTROL_CHARACTER);
    }
}

// RFC 8259 number grammar. Values whose magnitude exceeds the largest double are refused; values too
// small for a double are accepted (they read as zero).
bool JsonParser::number() {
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

std::variant<JsonDocument, JsonError> JsonDocument::read(std::string_view input, JsonKeep keep, bool latin1) {
    // Read in place: a document's records may sit inside it, and moving it would copy them.
    std::variant<JsonDocument, JsonError> read;
    JsonDocument& doc = std::get<JsonDocument>(read);
    doc.input_ = input;
    doc.names_ = keep.names;
    doc.input_utf8_size_ = latin1 ? latin1_utf8_size(input) : input.size();
    doc.nodes_.reserve(input.size() / 8 + 8);
    JsonParser parser(input, keep, latin1, doc);
    if (!parser.run()) read = JsonError{format_error(parser.desc, input, parser.pos, latin1, parser.at_end)};
    return read;
}

std::variant<JsonDocument, JsonError> JsonDocument::parse(std::string_view input, JsonKeep keep) {
    return read(input, keep, false);
}

std::variant<JsonDocument, JsonError> JsonDocument::parse_latin1(std::string_view bytes, JsonKeep keep) {
    return read(bytes, keep, true);
}

}  // namespace runekit
