// The strict JSON reader's one iterative pass over its input, written once over what it builds: a
// document's records (reader.cpp), or a component's spans (component_reader.cpp). A sink supplies
//   room(more)      a write position with room for `more` bytes of a decoded string
//   element()       an array's element is about to be read
//   key(s)          an object member's key was read, its value comes next
//   string(s)       a string value was read
//   scalar(kind, truth, start, length)
//                   a null, boolean or number value was read; a number's bytes are in the input
//   open(object)    an array or object opens (at a depth the reader allows)
//   close()         the innermost one closes
// The grammar, its errors and their positions are the reader's alone, whatever the sink.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/interrupt.hpp"
#include "core/scan.hpp"
#include "json/reader_errors.hpp"
#include "json/value.hpp"

namespace runekit {

// A string just read: its bytes in the input, or (owned) decoded at the position the sink's room() gave.
struct JsonStringRead {
    const char* data;
    std::size_t length;
    bool owned;
    std::string_view text() const { return {data, length}; }
};

// How the reader takes input bytes from 0x80 up.
enum class JsonInput : std::uint8_t {
    Utf8,       // checked as UTF-8
    ValidUtf8,  // known to be valid UTF-8 (a str's), and not checked again
};

// What the reader does whatever it builds: stepping over tokens, checking scalars, and the errors.
class JsonScanner {
public:
    const char* desc = nullptr;
    std::size_t pos = 0;  // bytes read when the error was noticed, the offending byte included

    // The error's text, "DESCRIPTION at line L column C".
    std::string error() const;

protected:
    JsonScanner(std::string_view input, JsonInput kind);

    // Input bytes between two polls for a stop.
    static constexpr std::size_t POLL_BYTES = std::size_t{1} << 16;

    bool fail_at(const char* byte, const char* description) {
        desc = description;
        pos = static_cast<std::size_t>(byte - begin_) + 1;
        return false;
    }
    bool fail_eof(const char* description) {
        desc = description;
        pos = static_cast<std::size_t>(end_ - begin_);
        return false;
    }

    // False (an error) when the host asks the read to stop; asked once per POLL_BYTES of input.
    bool keep_going() { return p_ < poll_at_ || poll_host(); }
    // Out of line, so that a short read never reaches the thread's state, which from a shared object
    // costs a call.
    [[gnu::noinline]] bool poll_host() {
        const std::size_t read = static_cast<std::size_t>(p_ - polled_);
        polled_ = p_;
        poll_at_ = next_poll();
        return !interrupt::poll(read) || fail_at(p_, json_errors::INTERRUPTED);
    }
    // POLL_BYTES past the last poll, or the end when that is nearer, where a value never starts.
    const char* next_poll() const {
        return static_cast<std::size_t>(end_ - polled_) > POLL_BYTES ? polled_ + POLL_BYTES : end_;
    }

    static bool is_ws(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
    // Compact input has no whitespace, so one comparison usually settles it.
    void skip_ws() {
        while (p_ < end_ && static_cast<unsigned char>(*p_) <= ' ' && is_ws(*p_)) ++p_;
    }
    // Skips whitespace to a token, which the input must still hold: at its end, the error `at_end`.
    // Inline only the test compact input needs.
    [[gnu::always_inline]] bool to_token(const char* at_end) {
        if (p_ < end_ && static_cast<unsigned char>(*p_) > ' ') return true;
        return to_token_past_ws(at_end);
    }
    bool to_token_past_ws(const char* at_end) {
        for (; p_ < end_; ++p_) {
            if (static_cast<unsigned char>(*p_) > ' ' || !is_ws(*p_)) return true;
        }
        return fail_eof(at_end);
    }

    // Where the plain bytes of a string from p end: at a byte from 0x80 up too, unless the input is
    // known to be valid UTF-8.
    const char* string_stop(const char* p) const {
        return checked_high_ ? find_string_stop(p, end_) : find_escape_stop_in_input(p, end_);
    }

    // p_ is at the opening quote; a string with escapes is decoded at room(more), for `more` bytes asked
    // of the sink's room.
    template <class Room>
    [[gnu::always_inline]] bool string(JsonStringRead& out, Room&& room);
    // The length of the text decoded at `text`, or DECODE_FAILED; returned, not stored through a
    // reference, so that the string just read stays in registers.
    static constexpr std::size_t DECODE_FAILED = ~std::size_t{0};
    std::size_t string_decoded(const char* start, char* text);
    bool utf8();
    // Inlined into string_decoded, their one caller: escaped text, such as ASCII-only JSON of
    // other scripts, is mostly \u escapes.
    [[gnu::always_inline]] inline bool escape(char*& out);
    [[gnu::always_inline]] inline bool hex4(unsigned& value);
    bool number();
    bool literal(const char* word, std::size_t len);

    const char* const begin_;
    const char* p_;
    const char* polled_ = begin_;
    const char* const end_;
    const char* poll_at_ = next_poll();
    const bool checked_high_;  // whether a byte from 0x80 up stops a plain run
};

template <class Room>
inline bool JsonScanner::string(JsonStringRead& out, Room&& room) {
    const char* const start = ++p_;
    for (;;) {
        p_ = string_stop(p_);
        if (p_ == end_) return fail_eof(json_errors::EOF_STRING);
        const auto b = static_cast<unsigned char>(*p_);
        if (b == '"') {
            out = JsonStringRead{start, static_cast<std::size_t>(p_ - start), false};
            ++p_;
            return true;
        }
        if (b >= 0x80) {
            if (!utf8()) return false;
            continue;
        }
        if (b == '\\') {
            // Decoded text is never longer than its source, so room for the rest of the input, asked
            // for at the first such string, holds every later one too.
            char* const text = room(static_cast<std::size_t>(end_ - start));
            const std::size_t length = string_decoded(start, text);
            out = JsonStringRead{text, length, true};
            return length != DECODE_FAILED;
        }
        return fail_at(p_, json_errors::CONTROL_CHARACTER);
    }
}

template <class Sink>
class JsonParser : public JsonScanner {
public:
    // The sink is made from `args` and lives inside the parser, so that reaching it costs no load.
    template <class... Args>
    JsonParser(std::string_view input, JsonInput kind, Args&&... args)
        : JsonScanner(input, kind), sink_(static_cast<Args&&>(args)...) {}

    Sink& sink() { return sink_; }

    // Out of line, so that the steps and the sink's calls inline into it within its own size limits
    // rather than those of its caller.
    [[gnu::noinline]] bool run() {
        if (!to_token(json_errors::EOF_VALUE)) return false;
        for (;;) {
            Step step = value();
            if (step == Step::OpenedObject) step = enter<true>();
            if (step == Step::OpenedList) step = enter<false>();
            // Past the containers that close after the value, to the next one.
            while (step == Step::Complete) {
                if (depth_ == 0) return at_end();
                step = objects_[depth_] ? after_value<true>() : after_value<false>();
            }
            if (step == Step::Failed) return false;
        }
    }

private:
    static constexpr int MAX_DEPTH = JSON_MAX_DEPTH;

    // Where a step leaves the read.
    enum class Step : std::uint8_t {
        Failed,
        Next,          // at the first byte of a value: an element, or a member's past its key and colon
        Complete,      // just past a value, or past a container's end
        OpenedObject,  // just past an object's '{'
        OpenedList,    // just past an array's '['
    };

    [[gnu::always_inline]] bool read_string(JsonStringRead& out) {
        return string(out, [this](std::size_t more) { return sink_.room(more); });
    }

    // The steps run takes for every token, inlined into its loop; the container's kind is a template
    // argument, so its end byte and its errors are constants.
    [[gnu::always_inline]] Step value();
    template <bool Object>
    [[gnu::always_inline]] Step enter();
    template <bool Object>
    [[gnu::always_inline]] Step after_value();
    template <bool Object>
    [[gnu::always_inline]] Step member();
    [[gnu::always_inline]] Step open(bool object);
    [[gnu::always_inline]] Step close() {
        ++p_;
        --depth_;
        sink_.close();
        return Step::Complete;
    }
    bool at_end() {
        skip_ws();
        return p_ == end_ || fail_at(p_, json_errors::TRAILING_CHARACTERS);
    }

    Sink sink_;
    // Whether each open container is an object, from objects_[1]; objects_[0] stands outside the root.
    bool objects_[MAX_DEPTH + 1];
    int depth_ = 0;
};

// A value starts at p_ (not whitespace, not the end): reads a scalar whole, or steps into a container.
template <class Sink>
inline auto JsonParser<Sink>::value() -> Step {
    using namespace json_errors;
    if (!keep_going()) return Step::Failed;
    // Strings and objects, most of what components hold, before the switch.
    if (*p_ == '"') {
        JsonStringRead s;
        if (!read_string(s)) return Step::Failed;
        sink_.string(s);
        return Step::Complete;
    }
    if (*p_ == '{' || *p_ == '[') return open(*p_ == '{');
    switch (*p_) {
        case 't':
        case 'f': {
            const bool truth = *p_ == 't';
            if (!(truth ? literal("true", 4) : literal("false", 5))) return Step::Failed;
            sink_.scalar(JsonKind::Bool, truth, nullptr, 0);
            return Step::Complete;
        }
        case 'n':
            if (!literal("null", 4)) return Step::Failed;
            sink_.scalar(JsonKind::Null, false, nullptr, 0);
            return Step::Complete;
        case '-':
        case '0': case '1': case '2': case '3': case '4':
        case '5': case '6': case '7': case '8': case '9': {
            const char* const start = p_;
            if (!number()) return Step::Failed;
            sink_.scalar(JsonKind::Number, false, start, static_cast<std::size_t>(p_ - start));
            return Step::Complete;
        }
        default:
            fail_at(p_, EXPECTED_VALUE);
            return Step::Failed;
    }
}

// Just inside a container: to its first value, or past its end when it is empty.
template <class Sink>
template <bool Object>
inline auto JsonParser<Sink>::enter() -> Step {
    using namespace json_errors;
    if (!to_token(Object ? EOF_OBJECT : EOF_LIST)) return Step::Failed;
    if (*p_ == (Object ? '}' : ']')) return close();
    return member<Object>();
}

// Just past a value in a container: past the comma to the next value, or past the container's end.
template <class Sink>
template <bool Object>
inline auto JsonParser<Sink>::after_value() -> Step {
    using namespace json_errors;
    constexpr char close_char = Object ? '}' : ']';
    // Compact input, or one space after each comma as Python's json writes it: the comma, then the
    // next key or element.
    if (end_ - p_ >= 3 && p_[0] == ',') {
        const std::size_t at = 1 + (p_[1] == ' ');
        if (static_cast<unsigned char>(p_[at]) > ' ' && p_[at] != close_char) {
            p_ += at;
            return member<Object>();
        }
    }
    if (!to_token(Object ? EOF_OBJECT : EOF_LIST)) return Step::Failed;
    if (*p_ == close_char) return close();
    if (*p_ != ',') {
        fail_at(p_, Object ? EXPECTED_OBJECT_COMMA_OR_END : EXPECTED_LIST_COMMA_OR_END);
        return Step::Failed;
    }
    ++p_;
    if (!to_token(EOF_VALUE)) return Step::Failed;
    if (*p_ == close_char) {
        fail_at(p_, TRAILING_COMMA);
        return Step::Failed;
    }
    return member<Object>();
}

// At the first byte of an object's key or an array's element, neither the container's end: reads a
// key, its colon and the whitespace up to its value.
template <class Sink>
template <bool Object>
inline auto JsonParser<Sink>::member() -> Step {
    using namespace json_errors;
    if constexpr (!Object) {
        sink_.element();
        return Step::Next;
    } else {
        if (*p_ != '"') {
            fail_at(p_, KEY_MUST_BE_STRING);
            return Step::Failed;
        }
        JsonStringRead key;
        if (!read_string(key)) return Step::Failed;
        sink_.key(key);
        // Compact input, or one space after the colon: the colon, then the value.
        if (end_ - p_ >= 3 && p_[0] == ':') {
            const std::size_t at = 1 + (p_[1] == ' ');
            if (static_cast<unsigned char>(p_[at]) > ' ') {
                p_ += at;
                return Step::Next;
            }
        }
        if (!to_token(EOF_OBJECT)) return Step::Failed;
        if (*p_ != ':') {
            fail_at(p_, EXPECTED_COLON);
            return Step::Failed;
        }
        ++p_;
        return to_token(EOF_VALUE) ? Step::Next : Step::Failed;
    }
}

template <class Sink>
inline auto JsonParser<Sink>::open(bool object) -> Step {
    if (depth_ == MAX_DEPTH) {
        fail_at(p_, json_errors::RECURSION_LIMIT);
        return Step::Failed;
    }
    objects_[++depth_] = object;
    sink_.open(object);
    ++p_;
    return object ? Step::OpenedObject : Step::OpenedList;
}

}  // namespace runekit
