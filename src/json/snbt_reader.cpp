// The SNBT reader: one iterative pass over the text into a JsonBuilder.
#include <charconv>
#include <cstdint>
#include <string>
#include <system_error>

#include "core/hex.hpp"
#include "core/interrupt.hpp"
#include "core/utf8.hpp"
#include "json/number_text.hpp"
#include "json/snbt.hpp"
#include "json/snbt_chars.hpp"

namespace runekit {

namespace {

// Input bytes between two polls for a stop.
constexpr std::size_t POLL_BYTES = std::size_t{1} << 16;

constexpr const char* EXPECTED_VALUE = "expected a value";
constexpr const char* EXPECTED_KEY = "expected a key";
constexpr const char* EXPECTED_COLON = "expected ':'";
constexpr const char* EXPECTED_LIST_END = "expected ',' or ']'";
constexpr const char* EXPECTED_COMPOUND_END = "expected ',' or '}'";
constexpr const char* EXPECTED_INTEGER = "expected an integer";
constexpr const char* UNTERMINATED_STRING = "unterminated string";
constexpr const char* INVALID_ESCAPE = "invalid escape";
constexpr const char* UNSUPPORTED_ESCAPE = "unsupported escape \\N{...}";
constexpr const char* INVALID_CODE_POINT = "invalid code point";
constexpr const char* INVALID_UTF8 = "invalid UTF-8";
constexpr const char* INVALID_NUMBER = "invalid number";
constexpr const char* MISPLACED_UNDERSCORE = "'_' not between digits";
constexpr const char* LEADING_ZERO = "leading zero";
constexpr const char* OUT_OF_RANGE = "number out of range";
constexpr const char* NEGATIVE_UNSIGNED = "negative unsigned number";
constexpr const char* ARRAY_ELEMENT = "array element of another type";
constexpr const char* UNSUPPORTED_OPERATION = "unsupported operation";
constexpr const char* TOO_DEEP = "nested deeper than 127 levels";
static_assert(JSON_MAX_DEPTH == 127);
constexpr const char* TRAILING = "trailing characters";
// Never shown: the host that stopped the read discards its result.
constexpr const char* INTERRUPTED = "interrupted";

using snbt::is_digit;
using snbt::is_letter;
using snbt::number_start;
using snbt::unquoted_char;

constexpr bool integer_type(char lower) { return lower == 'b' || lower == 's' || lower == 'i' || lower == 'l'; }
constexpr char lower(char c) { return is_letter(c) ? static_cast<char>(c | 0x20) : c; }

int digit_value(char c, int base) {
    const int v = hex_digit_value(c);
    return v < base ? v : -1;
}

// Java's Character.isWhitespace beyond ASCII: the space separators but the no-break ones, and the
// line and paragraph separators.
constexpr bool java_space(char32_t cp) {
    return cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A && cp != 0x2007) || cp == 0x2028 || cp == 0x2029 ||
           cp == 0x205F || cp == 0x3000;
}

bool equals_ignoring_case(std::string_view word, std::string_view lower_word) {
    if (word.size() != lower_word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (lower(word[i]) != lower_word[i]) return false;
    }
    return true;
}

// A number as written, before its value is checked against its type.
struct Literal {
    const char* start;
    bool negative = false;
    bool floating = false;
    int base = 10;
    std::string_view digits;                  // an integer's, '_' included
    std::string_view whole, fraction, power;  // a float's parts, '_' included
    bool power_negative = false;
    char type = 0;       // the suffix letter in lower case, or 0
    char sign_mark = 0;  // 'u' or 's' before an integer suffix, or 0
};

void append_digits(std::string& out, std::string_view digits) {
    for (char c : digits) {
        if (c != '_') out += c;
    }
}

// The decimal exponent of a float's first significant digit (value in [10^m, 10^(m+1))); only asked of
// a value too small or too large for its type, which has one.
long long magnitude(const Literal& n) {
    long long power = 0;
    for (char c : n.power) {
        if (c != '_' && power < 1000000000000LL) power = power * 10 + (c - '0');
    }
    if (n.power_negative) power = -power;
    long long digits = 0;
    bool significant = false;
    for (char c : n.whole) {
        if (c == '_' || (!significant && c == '0')) continue;
        significant = true;
        ++digits;
    }
    if (significant) return digits - 1 + power;
    long long zeros = 0;
    for (char c : n.fraction) {
        if (c == '_') continue;
        if (c != '0') break;
        ++zeros;
    }
    return -(zeros + 1) + power;
}

class SnbtReader {
public:
    explicit SnbtReader(std::string_view text)
        : begin_(text.data()), p_(begin_), polled_(begin_), end_(begin_ + text.size()) {}

    bool run();
    JsonDocument finish() { return builder_.finish(); }
    SnbtError error() const {
        const std::size_t position = count_lead_bytes(std::string_view(begin_, static_cast<std::size_t>(at_ - begin_)));
        return SnbtError{std::string(why_) + " at position " + std::to_string(position)};
    }

private:
    bool fail(const char* at, const char* why) {
        at_ = at;
        why_ = why;
        return false;
    }

    // False (an error) when the host asks the read to stop; asked once per POLL_BYTES of input.
    bool keep_going() {
        if (static_cast<std::size_t>(p_ - polled_) < POLL_BYTES) return true;
        const std::size_t read = static_cast<std::size_t>(p_ - polled_);
        polled_ = p_;
        return !interrupt::poll(read) || fail(p_, INTERRUPTED);
    }

    void skip_ws() {
        while (p_ < end_) {
            const auto b = static_cast<unsigned char>(*p_);
            if (b < 0x80) {
                if (b != ' ' && !(b >= 0x09 && b <= 0x0D) && !(b >= 0x1C && b <= 0x1F)) return;
                ++p_;
                continue;
            }
            const Utf8Char c = decode_utf8(p_, end_);
            if (c.len == 1 || !java_space(c.cp)) return;
            p_ += c.len;
        }
    }

    bool value(bool& opened);
    bool open(bool compound);
    bool key();
    bool quoted(std::string_view& out);
    bool escape();
    bool hex_digits(int count, char32_t& cp);
    bool unquoted();
    bool array(char kind);
    bool number();
    bool digit_run(int base, std::string_view& out);
    bool scan(Literal& n);
    bool integer_text(const Literal& n, char type, std::string_view& out);
    bool float_text(const Literal& n, std::string_view& out);

    const char* const begin_;
    const char* p_;
    const char* polled_;
    const char* const end_;
    JsonBuilder builder_;
    bool compound_[JSON_MAX_DEPTH];  // of each open list or compound, whether it is a compound
    int depth_ = 0;
    std::string text_;  // a decoded string, or a float's digits
    char number_[FLOAT_TEXT_MAX];
    const char* at_ = nullptr;
    const char* why_ = nullptr;
};

bool SnbtReader::run() {
    skip_ws();
    bool opened = false;
    if (!value(opened)) return false;
    for (;;) {
        if (depth_ == 0) {
            skip_ws();
            return p_ == end_ || fail(p_, TRAILING);
        }
        if (!keep_going()) return false;
        const bool compound = compound_[depth_ - 1];
        const char close = compound ? '}' : ']';
        skip_ws();
        // After a value comes ',' or the end; after '[', '{' or ',' a value or (a trailing comma) the end.
        if (!opened) {
            if (p_ == end_ || (*p_ != ',' && *p_ != close)) {
                return fail(p_, compound ? EXPECTED_COMPOUND_END : EXPECTED_LIST_END);
            }
            if (*p_ == ',') {
                ++p_;
                skip_ws();
            }
        }
        opened = false;
        if (p_ < end_ && *p_ == close) {
            ++p_;
            builder_.end();
            --depth_;
            continue;
        }
        if (compound) {
            if (!key()) return false;
            skip_ws();
            if (p_ == end_ || *p_ != ':') return fail(p_, EXPECTED_COLON);
            ++p_;
            skip_ws();
        }
        if (!value(opened)) return false;
    }
}

// Reads a scalar or a typed array whole, or opens a list or compound (`opened`).
bool SnbtReader::value(bool& opened) {
    if (p_ == end_) return fail(p_, EXPECTED_VALUE);
    switch (*p_) {
        case '{':
        case '[':
            if (*p_ == '[' && end_ - p_ >= 3 && p_[2] == ';' && (p_[1] == 'B' || p_[1] == 'I' || p_[1] == 'L')) {
                return array(p_[1]);
            }
            if (!open(*p_ == '{')) return false;
            ++p_;
            opened = true;
            return true;
        case '"':
        case '\'': {
            std::string_view s;
            if (!quoted(s)) return false;
            builder_.string(s);
            return true;
        }
        default:
            break;
    }
    if (number_start(*p_)) return number();
    if (unquoted_char(*p_)) return unquoted();
    return fail(p_, EXPECTED_VALUE);
}

bool SnbtReader::open(bool compound) {
    if (depth_ == JSON_MAX_DEPTH) return fail(p_, TOO_DEEP);
    compound_[depth_++] = compound;
    if (compound) builder_.begin_object();
    else builder_.begin_array();
    return true;
}

bool SnbtReader::key() {
    if (p_ < end_ && (*p_ == '"' || *p_ == '\'')) {
        std::string_view s;
        if (!quoted(s)) return false;
        builder_.key(s);
        return true;
    }
    const char* const from = p_;
    while (p_ < end_ && unquoted_char(*p_)) ++p_;
    if (p_ == from) return fail(p_, EXPECTED_KEY);
    builder_.key(std::string_view(from, static_cast<std::size_t>(p_ - from)));
    return true;
}

// p_ is at the opening quote; a string without escapes is given where it lies.
bool SnbtReader::quoted(std::string_view& out) {
    const char quote = *p_++;
    const char* run = p_;
    bool decoded = false;
    text_.clear();
    for (;;) {
        if (p_ == end_) return fail(p_, UNTERMINATED_STRING);
        const auto b = static_cast<unsigned char>(*p_);
        if (b == static_cast<unsigned char>(quote)) {
            const std::string_view tail(run, static_cast<std::size_t>(p_ - run));
            ++p_;
            if (!decoded) {
                out = tail;
            } else {
                text_.append(tail);
                out = text_;
            }
            return true;
        }
        if (b == '\\') {
            text_.append(run, static_cast<std::size_t>(p_ - run));
            decoded = true;
            if (!escape()) return false;
            run = p_;
        } else if (b >= 0x80) {
            const Utf8Check c = check_utf8(p_, end_);
            if (c.len == 0) return fail(p_ + c.bad_at, INVALID_UTF8);
            p_ += c.len;
        } else {
            ++p_;
        }
    }
}

bool SnbtReader::hex_digits(int count, char32_t& cp) {
    cp = 0;
    for (int i = 0; i < count; ++i, ++p_) {
        if (p_ == end_) return fail(p_, UNTERMINATED_STRING);
        const int digit = hex_digit_value(*p_);
        if (digit < 0) return fail(p_, INVALID_ESCAPE);
        cp = (cp << 4) | static_cast<char32_t>(digit);
    }
    return true;
}

// p_ is at a backslash: decodes one escape into text_. A high surrogate pairs with a low one escaped
// right after it, as the game's strings of UTF-16 units join them.
bool SnbtReader::escape() {
    const char* const at = p_++;
    if (p_ == end_) return fail(p_, UNTERMINATED_STRING);
    const char c = *p_++;
    int digits = 0;
    switch (c) {
        case '\\': case '"': case '\'': text_ += c; return true;
        case 'n': text_ += '\n'; return true;
        case 't': text_ += '\t'; return true;
        case 'b': text_ += '\b'; return true;
        case 'f': text_ += '\f'; return true;
        case 'r': text_ += '\r'; return true;
        case 's': text_ += ' '; return true;
        case 'x': digits = 2; break;
        case 'u': digits = 4; break;
        case 'U': digits = 8; break;
        case 'N': return fail(at, UNSUPPORTED_ESCAPE);
        default: return fail(p_ - 1, INVALID_ESCAPE);
    }
    char32_t cp;
    if (!hex_digits(digits, cp)) return false;
    if (cp >= 0xD800 && cp <= 0xDBFF && end_ - p_ >= 2 && p_[0] == '\\' && (p_[1] == 'u' || p_[1] == 'U')) {
        const int low_digits = p_[1] == 'u' ? 4 : 8;
        p_ += 2;
        char32_t low;
        if (!hex_digits(low_digits, low)) return false;
        if (low < 0xDC00 || low > 0xDFFF) return fail(at, INVALID_CODE_POINT);
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return fail(at, INVALID_CODE_POINT);
    append_utf8(text_, cp);
    return true;
}

// p_ is at a letter or '_': a word, true or false, or the name of an operation, which is refused.
bool SnbtReader::unquoted() {
    const char* const from = p_;
    while (p_ < end_ && unquoted_char(*p_)) ++p_;
    const std::string_view word(from, static_cast<std::size_t>(p_ - from));
    skip_ws();
    if (p_ < end_ && *p_ == '(') return fail(from, UNSUPPORTED_OPERATION);
    if (equals_ignoring_case(word, "true")) builder_.number("1");
    else if (equals_ignoring_case(word, "false")) builder_.number("0");
    else builder_.string(word);
    return true;
}

// p_ is at "[B;", "[I;" or "[L;": integers of that type, read whole.
bool SnbtReader::array(char kind) {
    if (depth_ == JSON_MAX_DEPTH) return fail(p_, TOO_DEEP);
    const char type = lower(kind);
    p_ += 3;
    builder_.begin_array();
    skip_ws();
    while (p_ == end_ || *p_ != ']') {
        if (!keep_going()) return false;
        if (p_ == end_ || !number_start(*p_)) return fail(p_, EXPECTED_INTEGER);
        Literal n;
        if (!scan(n)) return false;
        if (n.floating || (n.type != 0 && n.type != type)) return fail(n.start, ARRAY_ELEMENT);
        std::string_view text;
        if (!integer_text(n, type, text)) return false;
        builder_.number(text);
        skip_ws();
        if (p_ < end_ && *p_ == ',') {
            ++p_;
            skip_ws();
        } else if (p_ == end_ || *p_ != ']') {
            return fail(p_, EXPECTED_LIST_END);
        }
    }
    ++p_;
    builder_.end();
    return true;
}

bool SnbtReader::number() {
    Literal n;
    if (!scan(n)) return false;
    std::string_view text;
    if (!(n.floating ? float_text(n, text) : integer_text(n, n.type != 0 ? n.type : 'i', text))) return false;
    builder_.number(text);
    return true;
}

// A run of digits of `base` and '_' from p_, perhaps empty; a '_' must stand between two digits.
bool SnbtReader::digit_run(int base, std::string_view& out) {
    const char* const from = p_;
    while (p_ < end_ && (*p_ == '_' || digit_value(*p_, base) >= 0)) ++p_;
    out = std::string_view(from, static_cast<std::size_t>(p_ - from));
    if (!out.empty() && out.front() == '_') return fail(from, MISPLACED_UNDERSCORE);
    if (!out.empty() && out.back() == '_') return fail(p_ - 1, MISPLACED_UNDERSCORE);
    return true;
}

// p_ is at a digit, a sign or '.'. The game tries a float first, then an integer: a float has a '.',
// an exponent or an f or d suffix.
bool SnbtReader::scan(Literal& n) {
    n.start = p_;
    if (*p_ == '+' || *p_ == '-') n.negative = *p_++ == '-';
    const bool prefixed = end_ - p_ >= 2 && *p_ == '0';
    if (prefixed && lower(p_[1]) == 'x') {
        p_ += 2;
        n.base = 16;
        if (!digit_run(16, n.digits)) return false;
        if (n.digits.empty()) return fail(p_, INVALID_NUMBER);
    } else if (prefixed && lower(p_[1]) == 'b' && end_ - p_ >= 3 && (p_[2] == '0' || p_[2] == '1' || p_[2] == '_')) {
        p_ += 2;
        n.base = 2;
        if (!digit_run(2, n.digits)) return false;
    } else {
        if (!digit_run(10, n.whole)) return false;
        if (p_ < end_ && *p_ == '.') {
            ++p_;
            n.floating = true;
            if (!digit_run(10, n.fraction)) return false;
            if (n.whole.empty() && n.fraction.empty()) return fail(p_, INVALID_NUMBER);
        } else if (n.whole.empty()) {
            return fail(p_, INVALID_NUMBER);
        }
        if (p_ < end_ && lower(*p_) == 'e') {
            const char* e = p_ + 1;
            const bool negative = e < end_ && *e == '-';
            if (e < end_ && (*e == '+' || *e == '-')) ++e;
            // Without digits the 'e' is not an exponent, and the text after the number stays unread.
            if (e < end_ && (is_digit(*e) || *e == '_')) {
                p_ = e;
                if (!digit_run(10, n.power)) return false;
                n.power_negative = negative;
                n.floating = true;
            }
        }
        if (p_ < end_ && (lower(*p_) == 'f' || lower(*p_) == 'd')) {
            n.type = lower(*p_++);
            n.floating = true;
        }
        if (n.floating) return true;
        if (n.whole.size() > 1 && n.whole[0] == '0') return fail(n.whole.data() + 1, LEADING_ZERO);
        n.digits = n.whole;
    }
    if (p_ < end_) {
        const char c = lower(*p_);
        if ((c == 'u' || c == 's') && end_ - p_ >= 2 && integer_type(lower(p_[1]))) {
            n.sign_mark = c;
            n.type = lower(p_[1]);
            p_ += 2;
        } else if (integer_type(c)) {
            n.type = c;
            ++p_;
        }
    }
    return true;
}

// The decimal text of an integer read as `type` ('b', 's', 'i' or 'l').
bool SnbtReader::integer_text(const Literal& n, char type, std::string_view& out) {
    std::uint64_t v = 0;
    bool over = false;
    for (char c : n.digits) {
        if (c == '_') continue;
        const auto d = static_cast<std::uint64_t>(digit_value(c, n.base));
        const auto base = static_cast<std::uint64_t>(n.base);
        if (v > (UINT64_MAX - d) / base) over = true;
        else v = v * base + d;
    }
    const int bits = type == 'b' ? 8 : type == 's' ? 16 : type == 'i' ? 32 : 64;
    const bool is_signed = n.sign_mark != 0 ? n.sign_mark == 's' : n.base == 10;
    std::int64_t value;
    if (is_signed) {
        const std::uint64_t limit = (std::uint64_t{1} << (bits - 1)) - (n.negative ? 0 : 1);
        if (over || v > limit) return fail(n.start, OUT_OF_RANGE);
        value = static_cast<std::int64_t>(n.negative ? 0 - v : v);
    } else {
        if (n.negative) return fail(n.start, NEGATIVE_UNSIGNED);
        if (over || (bits < 64 && v >> bits != 0)) return fail(n.start, OUT_OF_RANGE);
        // The unsigned value's bits, read as the signed type the game stores.
        value = bits < 64 && v >> (bits - 1) != 0 ? static_cast<std::int64_t>(v) - (std::int64_t{1} << bits)
                                                  : static_cast<std::int64_t>(v);
    }
    out = std::string_view(number_, static_cast<std::size_t>(std::to_chars(number_, number_ + sizeof number_, value).ptr - number_));
    return true;
}

// The text of a float or double; a value too small for its type is zero, one too large is refused.
bool SnbtReader::float_text(const Literal& n, std::string_view& out) {
    text_.clear();
    if (n.negative) text_ += '-';
    append_digits(text_, n.whole.empty() ? "0" : n.whole);
    text_ += '.';
    append_digits(text_, n.fraction.empty() ? "0" : n.fraction);
    if (!n.power.empty()) {
        text_ += n.power_negative ? "e-" : "e";
        append_digits(text_, n.power);
    }
    const char* const first = text_.data();
    const char* const last = first + text_.size();
    double v;
    std::errc ec;
    if (n.type == 'f') {
        float f = 0;
        ec = std::from_chars(first, last, f).ec;
        v = f;
    } else {
        ec = std::from_chars(first, last, v).ec;
    }
    if (ec == std::errc::result_out_of_range) {
        if (magnitude(n) >= 0) return fail(n.start, OUT_OF_RANGE);
        v = n.negative ? -0.0 : 0.0;
    }
    out = std::string_view(number_, static_cast<std::size_t>(write_float_text(v, number_) - number_));
    return true;
}

}  // namespace

std::variant<JsonDocument, SnbtError> read_snbt(std::string_view text) {
    SnbtReader reader(text);
    if (!reader.run()) return reader.error();
    return reader.finish();
}

}  // namespace runekit
