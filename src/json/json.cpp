/*
 * Parses JSON into a flat list of nodes, turns such a tree into formatted spans, and writes spans
 * back as JSON. JsonParser fills a JsonDocument in one pass: a container's node comes before its
 * contents and records the index just past them, so JsonValue and Extractor can step over whole
 * subtrees. Strings and numbers stay as offsets into the input, or into a decoded buffer when a
 * string has escapes, so the input must outlive the document. Extractor passes colour and style
 * down the tree and appends spans, and the writer at the end makes the reverse trip.
 */
#include "json/json.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <system_error>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace runekit {

namespace {

// The descriptions of the reader's error texts.
constexpr const char* EOF_LIST = "EOF while parsing a list";
constexpr const char* EOF_OBJECT = "EOF while parsing an object";
constexpr const char* EOF_STRING = "EOF while parsing a string";
constexpr const char* EOF_VALUE = "EOF while parsing a value";
constexpr const char* EXPECTED_COLON = "expected `:`";
constexpr const char* EXPECTED_LIST_COMMA_OR_END = "expected `,` or `]`";
constexpr const char* EXPECTED_OBJECT_COMMA_OR_END = "expected `,` or `}`";
constexpr const char* EXPECTED_IDENT = "expected ident";
constexpr const char* EXPECTED_VALUE = "expected value";
constexpr const char* INVALID_ESCAPE = "invalid escape";
constexpr const char* INVALID_NUMBER = "invalid number";
constexpr const char* NUMBER_OUT_OF_RANGE = "number out of range";
constexpr const char* INVALID_CODE_POINT = "invalid unicode code point";
constexpr const char* CONTROL_CHARACTER = "control character (\\u0000-\\u001F) found while parsing a string";
constexpr const char* KEY_MUST_BE_STRING = "key must be a string";
constexpr const char* LONE_LEADING_SURROGATE = "lone leading surrogate in hex escape";
constexpr const char* TRAILING_COMMA = "trailing comma";
constexpr const char* TRAILING_CHARACTERS = "trailing characters";
constexpr const char* UNEXPECTED_END_OF_HEX_ESCAPE = "unexpected end of hex escape";
constexpr const char* RECURSION_LIMIT = "recursion limit exceeded";

// Arrays and objects may be nested this deep; one more opening bracket is an error.
constexpr int MAX_DEPTH = 127;

// The value of a Bool node; without this bit the node is false.
constexpr std::uint8_t FLAG_TRUE = 1;
// Marks a string whose offset counts from the decoded buffer instead of the input.
constexpr std::uint8_t FLAG_DECODED = 2;

using Node = JsonDocument::Node;

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_ws(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// Gives -1 for a byte that is not a hex digit, which callers must test before using the value.
inline int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Bytes that end a plain run inside a string: '"', '\\', control characters and every non-ASCII byte
// (which is then checked as UTF-8).
struct StringStopTable {
    // Indexed by the byte as unsigned char; a plain char could be negative and index before the
    // array.
    bool stop[256];
    constexpr StringStopTable() : stop() {
        for (int b = 0; b < 256; ++b) stop[b] = b < 0x20 || b >= 0x80 || b == '"' || b == '\\';
    }
};
constexpr StringStopTable STRING_STOP;

// Gives the first byte that needs a closer look, or end. Blocks of 16 bytes are tested at once
// where SSE2 is there, and the table handles the rest, so both must stop at the same bytes.
inline const char* scan_string(const char* p, const char* end) {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i space = _mm_set1_epi8(0x20);
    // A load reads 16 bytes, so it runs just while that many remain and never reads past the
    // input.
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // Signed comparison: bytes below 0x20 and bytes from 0x80 up are both "less than" 0x20.
        const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                                         _mm_cmplt_epi8(v, space));
        const int mask = _mm_movemask_epi8(hit);
        // Bit k of the mask stands for byte k, so the count of trailing zeros is the distance to
        // the first hit: a mask of 0b100 gives p + 2.
        if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
        p += 16;
    }
#endif
    while (p < end && !STRING_STOP.stop[static_cast<unsigned char>(*p)]) ++p;
    return p;
}

}  // namespace

// Builds the node vector in one iterative pass; the open containers live on a fixed stack.
class JsonParser {
public:
    // The parser writes straight into the document's node vector through references, so the
    // document must stay in place while the parser runs.
    JsonParser(std::string_view input, JsonDocument& doc)
        : begin_(input.data()), p_(input.data()), end_(input.data() + input.size()), doc_(doc),
          nodes_(doc.nodes_) {}

    bool run();

    const char* desc = nullptr;
    std::size_t pos = 0;  // bytes read when the error was noticed, the offending byte included

private:
    // An open container. The node is kept as an index because the vector may move its nodes as it
    // grows; count is the number of finished elements or members so far.
    struct Frame {
        std::size_t node;
        std::size_t count;
        bool object;
    };

    // Records the error and gives false, so callers can return the result directly. An error at
    // the very first byte has pos 1.
    bool fail_at(const char* byte, const char* description) {
        desc = description;
        pos = static_cast<std::size_t>(byte - begin_) + 1;
        return false;
    }
    // No byte is at fault at the end of input, so pos is the input's length with nothing added.
    bool fail_eof(const char* description) {
        desc = description;
        pos = static_cast<std::size_t>(end_ - begin_);
        return false;
    }

    void skip_ws() {
        while (p_ < end_ && is_ws(*p_)) ++p_;
    }

    // For strings and numbers, offset and length describe their text. Literals leave both at 0,
    // and containers start with 0 until close fills them in.
    void push(std::size_t offset, std::size_t length, JsonKind kind, std::uint8_t flags) {
        nodes_.push_back(Node{offset, length, kind, flags});
    }

    // Sets the container's offset to the index after its last descendant and its length to the
    // count. In [1,[2],3] the inner array is node 2 and gets offset 4 and length 1; the root gets
    // offset 5 and length 3.
    void close() {
        const Frame& f = stack_[--depth_];
        Node& n = nodes_[f.node];
        n.offset = nodes_.size();
        n.length = f.count;
    }

    bool parse_string(bool key);
    bool check_utf8();
    bool parse_escape();
    bool parse_hex4(unsigned& value);
    bool parse_number();
    bool parse_literal(const char* word, std::size_t len, JsonKind kind, std::uint8_t flags);
    bool parse_key_and_colon();

    const char* const begin_;
    const char* p_;
    const char* const end_;
    JsonDocument& doc_;
    std::vector<Node>& nodes_;
    Frame stack_[MAX_DEPTH];
    int depth_ = 0;
    char* decoded_end_ = nullptr;  // write position in the document's decoded buffer
};

// Each turn of the outer loop reads the start of one value. A break from the switch means that
// value is complete, and the inner loop then handles commas and closing brackets; continue means a
// container was opened and its first value comes next.
bool JsonParser::run() {
    skip_ws();
    // Empty input and input of nothing but whitespace both end here.
    if (p_ == end_) return fail_eof(EOF_VALUE);
    for (;;) {
        // A value starts at p_ (inside the input, not whitespace).
        switch (*p_) {
            case '[':
            case '{': {
                // Checked before the frame is stored, since the stack has room for exactly
                // MAX_DEPTH frames.
                if (depth_ == MAX_DEPTH) return fail_at(p_, RECURSION_LIMIT);
                const bool object = *p_ == '{';
                // The size before the push is the index the container's own node is about to get.
                stack_[depth_++] = Frame{nodes_.size(), 0, object};
                push(0, 0, object ? JsonKind::Object : JsonKind::Array, 0);
                ++p_;
                skip_ws();
                if (p_ == end_) return fail_eof(object ? EOF_OBJECT : EOF_LIST);
                if (*p_ == (object ? '}' : ']')) {
                    ++p_;
                    // An empty container is already a complete value, so it goes on to the inner
                    // loop like a string or number would.
                    close();
                    break;
                }
                if (object) {
                    if (*p_ != '"') return fail_at(p_, KEY_MUST_BE_STRING);
                    if (!parse_key_and_colon()) return false;
                }
                continue;  // the first element or member value
            }
            case '"':
                if (!parse_string(false)) return false;
                break;
            case 't':
                if (!parse_literal("true", 4, JsonKind::Bool, FLAG_TRUE)) return false;
                break;
            case 'f':
                if (!parse_literal("false", 5, JsonKind::Bool, 0)) return false;
                break;
            case 'n':
                if (!parse_literal("null", 4, JsonKind::Null, 0)) return false;
                break;
            case '-':
            case '0': case '1': case '2': case '3': case '4':
            case '5': case '6': case '7': case '8': case '9':
                if (!parse_number()) return false;
                break;
            default:
                return fail_at(p_, EXPECTED_VALUE);
        }
        // After a complete value: close containers until another value is due.
        for (;;) {
            if (depth_ == 0) {
                skip_ws();
                if (p_ != end_) return fail_at(p_, TRAILING_CHARACTERS);
                return true;
            }
            Frame& f = stack_[depth_ - 1];
            // Keys do not pass through here, so an object counts its members, not its keys and
            // values separately.
            ++f.count;
            skip_ws();
            if (p_ == end_) return fail_eof(f.object ? EOF_OBJECT : EOF_LIST);
            const char close_char = f.object ? '}' : ']';
            if (*p_ == close_char) {
                ++p_;
                // The closed container is itself a finished value of its parent, so the loop goes
                // round again to count it there. This is how ]]} unwinds without recursion.
                close();
                continue;
            }
            if (*p_ != ',') return fail_at(p_, f.object ? EXPECTED_OBJECT_COMMA_OR_END : EXPECTED_LIST_COMMA_OR_END);
            ++p_;
            skip_ws();
            if (p_ == end_) return fail_eof(EOF_VALUE);
            // A comma promises another value, so [1,] is refused at the bracket rather than taken
            // as the end.
            if (*p_ == close_char) return fail_at(p_, TRAILING_COMMA);
            if (f.object) {
                if (*p_ != '"') return fail_at(p_, KEY_MUST_BE_STRING);
                if (!parse_key_and_colon()) return false;
            }
            break;
        }
    }
}

// Starts at the key's opening quote and, on success, leaves p_ on the first byte of the member's
// value, as the switch in run expects.
bool JsonParser::parse_key_and_colon() {
    if (!parse_string(true)) return false;
    skip_ws();
    if (p_ == end_) return fail_eof(EOF_OBJECT);
    if (*p_ != ':') return fail_at(p_, EXPECTED_COLON);
    ++p_;
    skip_ws();
    if (p_ == end_) return fail_eof(EOF_VALUE);
    return true;
}

bool JsonParser::parse_literal(const char* word, std::size_t len, JsonKind kind, std::uint8_t flags) {
    // The switch in run has already matched the first letter. The end is tested before each read,
    // so nul reports the end of input while nulx reports the x.
    for (std::size_t i = 1; i < len; ++i) {
        if (p_ + i == end_) return fail_eof(EOF_VALUE);
        if (p_[i] != word[i]) return fail_at(p_ + i, EXPECTED_IDENT);
    }
    // What follows the word is left to run: truex passes here and then fails as trailing
    // characters.
    p_ += len;
    push(0, 0, kind, flags);
    return true;
}

// p_ is at a byte from 0x80 up inside a string: accept one well-formed UTF-8 sequence (no overlong
// forms, no surrogates, nothing above U+10FFFF) and step over it.
bool JsonParser::check_utf8() {
    const auto* s = reinterpret_cast<const unsigned char*>(p_);
    const unsigned b0 = s[0];
    std::size_t n;
    // The range allowed for the next byte. Some lead bytes narrow it for the second byte, and the
    // loop then widens it again for the rest.
    unsigned lo = 0x80, hi = 0xBF;
    // C0 and C1 are left out because they could encode just ASCII, in two bytes instead of one.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        n = 1;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        n = 2;
        // E0 followed by less than A0 would be an overlong form, and ED followed by more than 9F
        // would be a surrogate.
        if (b0 == 0xE0) lo = 0xA0;
        else if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        n = 3;
        // F0 followed by less than 90 is overlong, and F4 followed by more than 8F lies above
        // U+10FFFF.
        if (b0 == 0xF0) lo = 0x90;
        else if (b0 == 0xF4) hi = 0x8F;
    } else {
        return fail_at(p_, INVALID_CODE_POINT);
    }
    for (std::size_t i = 1; i <= n; ++i) {
        if (p_ + i == end_) return fail_eof(EOF_STRING);
        const unsigned b = s[i];
        if (b < lo || b > hi) return fail_at(p_ + i, INVALID_CODE_POINT);
        lo = 0x80;
        hi = 0xBF;
    }
    p_ += n + 1;
    return true;
}

// Reads exactly four digits and leaves p_ after them: 00e9 gives 0xE9. On failure p_ stays at the
// byte that was not a digit.
bool JsonParser::parse_hex4(unsigned& value) {
    value = 0;
    for (int i = 0; i < 4; ++i) {
        if (p_ == end_) return fail_eof(EOF_STRING);
        const int digit = hex_value(*p_);
        if (digit < 0) return fail_at(p_, INVALID_ESCAPE);
        value = (value << 4) | static_cast<unsigned>(digit);
        ++p_;
    }
    return true;
}

// p_ is at a backslash; decodes one escape (a surrogate pair counts as one) into the decoded buffer.
bool JsonParser::parse_escape() {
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
            if (!parse_hex4(cp)) return false;
            // A low surrogate cannot come first. The error points at the last hex digit, as p_ has
            // already moved past it.
            if (cp >= 0xDC00 && cp <= 0xDFFF) return fail_at(p_ - 1, LONE_LEADING_SURROGATE);
            if (cp >= 0xD800 && cp <= 0xDBFF) {
                if (p_ == end_) return fail_eof(EOF_STRING);
                if (*p_ != '\\') return fail_at(p_, UNEXPECTED_END_OF_HEX_ESCAPE);
                ++p_;
                if (p_ == end_) return fail_eof(EOF_STRING);
                if (*p_ != 'u') return fail_at(p_, UNEXPECTED_END_OF_HEX_ESCAPE);
                ++p_;
                unsigned low;
                if (!parse_hex4(low)) return false;
                if (low < 0xDC00 || low > 0xDFFF) return fail_at(p_ - 1, LONE_LEADING_SURROGATE);
                // Each half carries 10 bits. D83D and DE00 give 0x10000 + 0xF400 + 0x200 =
                // 0x1F600.
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            }
            // Encodes the code point as UTF-8: U+00E9 becomes C3 A9. Six source bytes give at most
            // three here, and a pair's twelve give four, which keeps the decoded text within the
            // buffer.
            char* d = decoded_end_;
            if (cp < 0x80) {
                *d++ = static_cast<char>(cp);
            } else if (cp < 0x800) {
                *d++ = static_cast<char>(0xC0 | (cp >> 6));
                *d++ = static_cast<char>(0x80 | (cp & 0x3F));
            } else if (cp < 0x10000) {
                *d++ = static_cast<char>(0xE0 | (cp >> 12));
                *d++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                *d++ = static_cast<char>(0x80 | (cp & 0x3F));
            } else {
                *d++ = static_cast<char>(0xF0 | (cp >> 18));
                *d++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
                *d++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                *d++ = static_cast<char>(0x80 | (cp & 0x3F));
            }
            decoded_end_ = d;
            // Returns without another step, since parse_hex4 has already moved past the last
            // digit; the short escapes below still have their letter to skip.
            return true;
        }
        default:
            return fail_at(p_, INVALID_ESCAPE);
    }
    *decoded_end_++ = c;
    ++p_;
    return true;
}

// Tries first to describe the string as a slice of the input, with no copying. At the first escape
// it switches to the decoded buffer for the rest. p_ is at the opening quote on entry and after
// the closing one on success.
bool JsonParser::parse_string(bool key) {
    const char* const start = ++p_;
    unsigned char b;
    for (;;) {
        p_ = scan_string(p_, end_);
        if (p_ == end_) return fail_eof(EOF_STRING);
        b = static_cast<unsigned char>(*p_);
        if (b == '"') {
            push(static_cast<std::size_t>(start - begin_), static_cast<std::size_t>(p_ - start), JsonKind::String, 0);
            ++p_;
            // Keys are not counted, as the total serves to reserve room for spans and a key never
            // becomes one.
            if (!key) ++doc_.string_values_;
            return true;
        }
        if (b >= 0x80) {
            if (!check_utf8()) return false;
            // The sequence has been checked and stepped over, so the scan goes on after it.
            continue;
        }
        if (b == '\\') break;
        return fail_at(p_, CONTROL_CHARACTER);
    }
    // The string has escapes: its text is assembled in the decoded buffer. Decoded text is never longer
    // than its source, so a buffer the size of the rest of the input holds every later string too.
    if (!doc_.decoded_) {
        // Allocated once per document, at the first escaped string. It must not be reallocated
        // later, because decoded_end_ points into it.
        doc_.decoded_.reset(new char[static_cast<std::size_t>(end_ - start)]);
        decoded_end_ = doc_.decoded_.get();
    }
    char* const out_start = decoded_end_;
    auto append = [this](const char* from, const char* to) {
        std::memcpy(decoded_end_, from, static_cast<std::size_t>(to - from));
        decoded_end_ += to - from;
    };
    // Everything before the first backslash was passed as plain text and has to be copied now.
    append(start, p_);
    for (;;) {
        if (!parse_escape()) return false;
        const char* run = p_;
        // Valid non-ASCII sequences stay part of the run and are copied with it; the run ends at a
        // quote, a backslash or a control character.
        for (;;) {
            p_ = scan_string(p_, end_);
            if (p_ == end_) return fail_eof(EOF_STRING);
            b = static_cast<unsigned char>(*p_);
            if (b < 0x80) break;
            if (!check_utf8()) return false;
        }
        append(run, p_);
        if (b == '"') {
            // The offset counts from the buffer's start, not from this string's. With the source
            // a\nb, the pieces a, a newline and b make a length of 3.
            push(static_cast<std::size_t>(out_start - doc_.decoded_.get()), static_cast<std::size_t>(decoded_end_ - out_start),
                 JsonKind::String, FLAG_DECODED);
            ++p_;
            if (!key) ++doc_.string_values_;
            return true;
        }
        if (b != '\\') return fail_at(p_, CONTROL_CHARACTER);
    }
}

// RFC 8259 number grammar. Values whose magnitude exceeds the largest double are refused; values too
// small for a double are accepted (they read as zero).
bool JsonParser::parse_number() {
    const char* const start = p_;
    if (*p_ == '-') {
        ++p_;
        if (p_ == end_) return fail_eof(EOF_VALUE);
    }
    // Whether a digit other than 0 was seen. A zero has no significant digit, so its exponent can
    // never put it out of range.
    bool nonzero = false;
    long long lead = 0;  // decimal exponent of the first significant digit
    if (*p_ == '0') {
        ++p_;
        // A leading zero must stand alone, so 01 is refused at the 1.
        if (p_ < end_ && is_digit(*p_)) return fail_at(p_, INVALID_NUMBER);
    } else if (is_digit(*p_)) {
        const char* digits = p_;
        while (p_ < end_ && is_digit(*p_)) ++p_;
        nonzero = true;
        // 250 has three digits and is 2.5e2, so lead is 2.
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
                // In 0.0025 the 2 is the third digit after the point, so lead is -3, as in 2.5e-3.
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
            // Once the exponent reaches 10^12 further digits are read but not added, so a very
            // long exponent cannot overflow the variable.
            if (exponent < 1000000000000LL) exponent = exponent * 10 + (*p_ - '0');
            ++p_;
        }
        if (negative) exponent = -exponent;
    }
    if (nonzero) {
        // The decimal exponent of the whole number: 250e3 gives 2 + 3 = 5.
        const long long magnitude = lead + exponent;
        bool out_of_range = magnitude > 308;
        // Below 308 each value fits a double and above it none does, so just this one exponent
        // needs a real conversion: 1e308 passes and 1.8e308 does not.
        if (magnitude == 308) {
            double v;
            out_of_range = std::from_chars(start, p_, v).ec == std::errc::result_out_of_range;
        }
        if (out_of_range) return fail_at(p_ - 1, NUMBER_OUT_OF_RANGE);
    }
    // Keeps the source text instead of a double; as_number converts it when asked.
    push(static_cast<std::size_t>(start - begin_), static_cast<std::size_t>(p_ - start), JsonKind::Number, 0);
    return true;
}

namespace {

std::string format_error(const char* description, std::string_view input, std::size_t pos) {
    std::size_t line = 1;
    std::size_t line_start = 0;
    const char* p = input.data();
    const char* const stop = p + pos;
    while (p < stop) {
        const void* nl = std::memchr(p, '\n', static_cast<std::size_t>(stop - p));
        if (nl == nullptr) break;
        p = static_cast<const char*>(nl) + 1;
        ++line;
        line_start = static_cast<std::size_t>(p - input.data());
    }
    std::string out = description;
    out += " at line ";
    out += std::to_string(line);
    out += " column ";
    out += std::to_string(pos - line_start);
    return out;
}

}  // namespace

std::variant<JsonDocument, JsonError> JsonDocument::parse(std::string_view input) {
    JsonDocument doc;
    // The document keeps a view, so the caller must hold the input's bytes for as long as it uses
    // the document or its values.
    doc.input_ = input;
    // A guess that saves regrowing: 600 bytes of input reserve 108 nodes. The cap of 65536 stops a
    // large input from claiming a lot of memory before any of it is checked, and the vector can
    // still grow beyond it.
    doc.nodes_.reserve(std::min<std::size_t>(input.size() / 6 + 8, std::size_t{1} << 16));
    JsonParser parser(input, doc);
    if (!parser.run()) return JsonError{format_error(parser.desc, input, parser.pos)};
    return doc;
}

// --- JsonValue ---------------------------------------------------------------------------------------

JsonKind JsonValue::kind() const { return doc_->nodes()[index_].kind; }

// Gives false for other kinds too, so a caller that must tell these apart has to check the kind.
bool JsonValue::as_bool() const {
    const Node& n = doc_->nodes()[index_];
    return n.kind == JsonKind::Bool && (n.flags & FLAG_TRUE) != 0;
}

// A value of another kind gives the same empty view as an empty string.
std::string_view JsonValue::as_string() const {
    return kind() == JsonKind::String ? doc_->text(index_) : std::string_view();
}

std::string_view JsonValue::number_text() const {
    return kind() == JsonKind::Number ? doc_->text(index_) : std::string_view();
}

double JsonValue::as_number() const {
    if (kind() != JsonKind::Number) return 0.0;
    const std::string_view t = doc_->text(index_);
    double v = 0.0;
    // A failed conversion does not set v, so the zero is chosen here and keeps the sign: -1e-400
    // reads as -0.0.
    if (std::from_chars(t.data(), t.data() + t.size(), v).ec != std::errc()) {
        // Only underflow is possible here: the reader refuses numbers too large for a double.
        v = t.front() == '-' ? -0.0 : 0.0;
    }
    return v;
}

// For an object this is the number of members, with repeated keys counted each time.
std::size_t JsonValue::size() const {
    const Node& n = doc_->nodes()[index_];
    return n.kind == JsonKind::Array || n.kind == JsonKind::Object ? n.length : 0;
}

JsonValue::Range<JsonValue::ElementIterator> JsonValue::elements() const {
    // The first child sits right after its container. For other kinds both iterators get index_ +
    // 1, which makes an empty range, so callers can loop without checking the kind.
    const std::size_t last = is_array() ? doc_->next(index_) : index_ + 1;
    return {ElementIterator(*doc_, index_ + 1), ElementIterator(*doc_, last)};
}

JsonValue::Range<JsonValue::MemberIterator> JsonValue::members() const {
    const std::size_t last = is_object() ? doc_->next(index_) : index_ + 1;
    return {MemberIterator(*doc_, index_ + 1), MemberIterator(*doc_, last)};
}

// Reads through all members so that the last of several equal keys wins, as in Extractor. A value
// that is not an object has no members and gives nullopt.
std::optional<JsonValue> JsonValue::find(std::string_view key) const {
    std::optional<JsonValue> found;
    for (const Member& m : members()) {
        if (m.key == key) found = m.value;
    }
    return found;
}

JsonValue::ElementIterator& JsonValue::ElementIterator::operator++() {
    // The next sibling is not simply index_ + 1, as a nested element takes up several nodes.
    index_ = doc_->next(index_);
    return *this;
}

JsonValue::Member JsonValue::MemberIterator::operator*() const {
    // A key's node is directly followed by its value's node.
    return Member{doc_->text(index_), JsonValue(*doc_, index_ + 1)};
}

JsonValue::MemberIterator& JsonValue::MemberIterator::operator++() {
    // Steps from the value, which may be a whole subtree. In {"a":[1],"b":2} key a is node 1 and
    // its array node 2, so the next key is node 4.
    index_ = doc_->next(index_ + 1);
    return *this;
}

// --- The component reader ---------------------------------------------------------------------------

std::string ParseError::display() const { return "invalid JSON: " + message; }

namespace {

// Looks for the UTF-8 pair C2 A7. C2 also starts other characters, such as C2 A9, so a hit without
// A7 after it just moves the search one byte on.
bool has_section_sign(std::string_view text) {
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        const void* hit = std::memchr(p, '\xC2', static_cast<std::size_t>(end - p));
        if (hit == nullptr) return false;
        p = static_cast<const char*>(hit) + 1;
        if (p < end && *p == '\xA7') return true;
    }
    return false;
}

// The values index the found table in Extractor. KEY_OTHER shares its number with KEY_COUNT and so
// names one extra slot at the end.
enum ComponentKey { KEY_COLOR, KEY_BOLD, KEY_ITALIC, KEY_UNDERLINED, KEY_STRIKETHROUGH, KEY_OBFUSCATED,
                    KEY_TEXT, KEY_TRANSLATE, KEY_EXTRA, KEY_COUNT, KEY_OTHER = KEY_COUNT };

// Switching on the length first leaves at most two comparisons per key. The match is exact,
// including case.
inline ComponentKey classify_key(std::string_view k) {
    switch (k.size()) {
        case 4:
            if (k == "text") return KEY_TEXT;
            if (k == "bold") return KEY_BOLD;
            break;
        case 5:
            if (k == "color") return KEY_COLOR;
            if (k == "extra") return KEY_EXTRA;
            break;
        case 6:
            if (k == "italic") return KEY_ITALIC;
            break;
        case 9:
            if (k == "translate") return KEY_TRANSLATE;
            break;
        case 10:
            if (k == "underlined") return KEY_UNDERLINED;
            if (k == "obfuscated") return KEY_OBFUSCATED;
            break;
        case 13:
            if (k == "strikethrough") return KEY_STRIKETHROUGH;
            break;
        default:
            break;
    }
    return KEY_OTHER;
}

// One walk over the value tree. Each call handles one value; the nesting limit of the reader bounds
// the recursion at 128 calls.
class Extractor {
public:
    // Holds references, so the document and the output vector must outlive the extractor.
    Extractor(const JsonDocument& doc, std::vector<Span>& out) : doc_(doc), nodes_(doc.nodes()), out_(out) {}

    // Appends the spans of node i and what lies below it, in document order. Numbers, booleans and
    // null give no span.
    void value(std::size_t i, const std::optional<TextColor>& color, const Style& style) {
        const Node& n = nodes_[i];
        switch (n.kind) {
            case JsonKind::String:
                push_text_with_inheritance(doc_.text(i), color, style, out_);
                return;
            case JsonKind::Array:
                // The elements all start from the colour and style passed in; the first one's
                // format is not handed on to the others.
                for (std::size_t j = i + 1; j < n.offset; j = doc_.next(j)) value(j, color, style);
                return;
            case JsonKind::Object:
                object(i, color, style);
                return;
            default:
                return;
        }
    }

private:
    void object(std::size_t i, const std::optional<TextColor>& inherited_color, const Style& inherited_style) {
        constexpr std::size_t NONE = 0;  // index 0 is the root, never a member value
        // Starts as all zeros, which means absent. The extra slot takes every unknown key, so the
        // loop can store without testing for them.
        std::size_t found[KEY_COUNT + 1] = {};
        const std::size_t end = nodes_[i].offset;
        for (std::size_t key = i + 1; key < end;) {
            const std::size_t val = key + 1;
            found[classify_key(doc_.text(key))] = val;  // a repeated key: the last one stays
            // Continues after the value's whole subtree, so keys of nested objects are never
            // mistaken for this object's own.
            key = doc_.next(val);
        }
        // A member of the wrong kind counts as absent. As the last repeat is the one kept,
        // {"text":"a","text":1} gives no text at all.
        auto of_kind = [&](ComponentKey k, JsonKind kind) {
            return found[k] != NONE && nodes_[found[k]].kind == kind;
        };

        std::optional<TextColor> color = inherited_color;
        if (of_kind(KEY_COLOR, JsonKind::String)) {
            // A colour string that cannot be parsed leaves the inherited colour in place.
            if (auto parsed = TextColor::parse(doc_.text(found[KEY_COLOR]))) color = parsed;
        }
        Style style = inherited_style;
        auto flag = [&](ComponentKey k, bool& field) {
            // An explicit false switches off an inherited flag, while a missing one keeps it.
            if (of_kind(k, JsonKind::Bool)) field = (nodes_[found[k]].flags & FLAG_TRUE) != 0;
        };
        flag(KEY_BOLD, style.bold);
        flag(KEY_ITALIC, style.italic);
        flag(KEY_UNDERLINED, style.underlined);
        flag(KEY_STRIKETHROUGH, style.strikethrough);
        flag(KEY_OBFUSCATED, style.obfuscated);

        // The colour and flags are settled before this, wherever they stand in the object. Text,
        // translate and extra then follow in this fixed order, whatever their order in the source.
        if (of_kind(KEY_TEXT, JsonKind::String)) push_text_with_inheritance(doc_.text(found[KEY_TEXT]), color, style, out_);
        if (of_kind(KEY_TRANSLATE, JsonKind::String)) {
            // The translation key becomes the span's text as it stands, with no reading of section
            // signs and no check for an empty string.
            out_.push_back(Span{std::string(doc_.text(found[KEY_TRANSLATE])), color, style});
        }
        if (of_kind(KEY_EXTRA, JsonKind::Array)) {
            const std::size_t extra = found[KEY_EXTRA];
            const std::size_t extra_end = nodes_[extra].offset;
            // Children inherit this object's resulting format:
            // {"text":"a","bold":true,"extra":["b"]} gives a and b, both bold.
            for (std::size_t j = extra + 1; j < extra_end; j = doc_.next(j)) value(j, color, style);
        }
    }

    const JsonDocument& doc_;
    const std::vector<Node>& nodes_;
    std::vector<Span>& out_;
};

}  // namespace

void push_text_with_inheritance(std::string_view text, std::optional<TextColor> color, Style style,
                                std::vector<Span>& out) {
    // An empty text adds no span, so an object that just groups its children leaves no trace in
    // the output.
    if (text.empty()) return;
    // Without a section sign the legacy reading is the whole text without a colour: step 4.
    if (!has_section_sign(text)) {
        out.push_back(Span{std::string(text), color, style});
        return;
    }
    // Read the legacy spans straight into the output, then either merge them or take them back.
    const std::size_t first = out.size();
    Runekit::parse_into(text, out);
    bool coloured = false;
    for (std::size_t k = first; k < out.size(); ++k) {
        if (out[k].color) {
            coloured = true;
            break;
        }
    }
    if (!coloured) {  // also when the reading gave no span at all
        // Codes that set no colour do not count as legacy formatting here, so the parsed spans are
        // dropped and the text goes in whole, with its section signs.
        out.erase(out.begin() + static_cast<std::ptrdiff_t>(first), out.end());
        out.push_back(Span{std::string(text), color, style});
        return;
    }
    for (std::size_t k = first; k < out.size(); ++k) {
        Span& s = out[k];
        // Fills in the outer colour just where the legacy text set none, such as before its first
        // colour code.
        if (!s.color) s.color = color;
        // The flags are combined with or, so legacy codes can add to the outer style but never
        // take from it.
        s.style.bold |= style.bold;
        s.style.italic |= style.italic;
        s.style.underlined |= style.underlined;
        s.style.strikethrough |= style.strikethrough;
        s.style.obfuscated |= style.obfuscated;
    }
}

// Works from any value in a document, not just its root, and leaves the spans already in out as
// they were.
void extract_spans(const JsonValue& value, std::optional<TextColor> color, Style style, std::vector<Span>& out) {
    Extractor(value.document(), out).value(value.index(), color, style);
}

JsonComponentResult try_parse_json_component(std::string_view json) {
    auto parsed = JsonDocument::parse(json);
    if (auto* error = std::get_if<JsonError>(&parsed)) return ParseError{std::move(error->message)};
    const JsonDocument& doc = std::get<JsonDocument>(parsed);
    Runekit result;
    // A starting size, not a limit: strings such as colours are counted without giving spans, and
    // one legacy text can give several.
    result.spans.reserve(doc.string_values());
    // The root is node 0 and starts with no colour and a default style. A root that holds no text
    // still succeeds, with an empty result.
    Extractor(doc, result.spans).value(0, std::nullopt, Style{});
    return result;
}

// --- The writer --------------------------------------------------------------------------------------

namespace {

constexpr std::string_view EMPTY_COMPONENT = R"({"text":""})";

// Like scan_string, but passes over non-ASCII bytes, which the output takes unchanged.
inline const char* scan_escape(const char* p, const char* end) {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i max_control = _mm_set1_epi8(0x1F);
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // SSE2 has no unsigned less-than for bytes, and a signed one would also catch bytes from
        // 0x80 up. Taking the larger of v and 0x1F gives 0x1F exactly when v is a control byte.
        const __m128i control = _mm_cmpeq_epi8(_mm_max_epu8(v, max_control), max_control);  // v <= 0x1F
        const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)), control);
        const int mask = _mm_movemask_epi8(hit);
        if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
        p += 16;
    }
#endif
    while (p < end) {
        const unsigned char b = static_cast<unsigned char>(*p);
        if (b < 0x20 || b == '"' || b == '\\') return p;
        ++p;
    }
    return end;
}

// Copies each run between stops in one go and then writes the stopping byte's escape. UTF-8 passes
// through as it is, so the text should already be valid.
void append_escaped(std::string& out, std::string_view text) {
    static constexpr char HEX[] = "0123456789abcdef";
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        const char* stop = scan_escape(p, end);
        out.append(p, stop);
        if (stop == end) break;
        const unsigned char b = static_cast<unsigned char>(*stop);
        if (b == '"') {
            out += "\\\"";
        } else if (b == '\\') {
            out += "\\\\";
        } else if (b == '\n') {
            out += "\\n";
        } else {
            const char esc[6] = {'\\', 'u', '0', '0', HEX[b >> 4], HEX[b & 15]};
            out.append(esc, 6);
        }
        p = stop + 1;
    }
}

// The length of a span's object when its text needs no escapes.
std::size_t plain_span_json_size(const Span& span) {
    std::size_t n = 11 + span.text.size();  // {"text":"..."}
    if (span.color) n += 12 + (span.color->is_named() ? span.color->named_color().name().size() : 7);
    const Style& s = span.style;
    if (s.bold) n += 12;
    if (s.italic) n += 14;
    if (s.underlined) n += 18;
    if (s.strikethrough) n += 21;
    if (s.obfuscated) n += 18;
    return n;
}

}  // namespace

void append_span_json(std::string& out, const Span& span) {
    static constexpr char HEX[] = "0123456789abcdef";
    out += "{\"text\":\"";
    append_escaped(out, span.text);
    out.push_back('"');
    if (span.color) {
        out += ",\"color\":\"";
        if (span.color->is_named()) {
            out += span.color->named_color().name();
        } else {
            const Rgb c = span.color->rgb();
            // Each component always takes two digits, with a leading zero where needed: 255, 128,
            // 0 gives #ff8000.
            const char hex[7] = {'#', HEX[c.r >> 4], HEX[c.r & 15], HEX[c.g >> 4], HEX[c.g & 15], HEX[c.b >> 4], HEX[c.b & 15]};
            out.append(hex, 7);
        }
        out.push_back('"');
    }
    const Style& s = span.style;
    // A flag that is off is not written at all, and the reader takes a missing flag as inherited.
    if (s.bold) out += ",\"bold\":true";
    if (s.italic) out += ",\"italic\":true";
    if (s.underlined) out += ",\"underlined\":true";
    if (s.strikethrough) out += ",\"strikethrough\":true";
    if (s.obfuscated) out += ",\"obfuscated\":true";
    out.push_back('}');
}

std::string span_to_json(const Span& span) {
    std::string out;
    // This sets capacity, not length: a text with escapes outgrows it and the string then enlarges
    // itself.
    out.reserve(plain_span_json_size(span));
    append_span_json(out, span);
    return out;
}

// The result depends on the number of spans: the empty component for none, a bare object for one,
// and an array for more.
std::string to_json(const Runekit& text) {
    const std::vector<Span>& spans = text.spans;
    if (spans.empty()) return std::string(EMPTY_COMPONENT);
    if (spans.size() == 1) return span_to_json(spans.front());
    std::size_t size = 2 + EMPTY_COMPONENT.size();
    // The 1 is the comma before each span; the first one has it too, because the empty root comes
    // before it.
    for (const Span& span : spans) size += 1 + plain_span_json_size(span);
    std::string out;
    out.reserve(size);
    out.push_back('[');
    // The root carries no format, so the spans after it have nothing to inherit and each states
    // its own.
    out += EMPTY_COMPONENT;
    for (const Span& span : spans) {
        out.push_back(',');
        append_span_json(out, span);
    }
    out.push_back(']');
    return out;
}

}  // namespace runekit
