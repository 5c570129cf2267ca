// Helpers shared by the fuzz targets: checks that abort with a message, and structured inputs built
// from the fuzzer's bytes.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/text.hpp"

namespace runekit::fuzz {

// A failed invariant must crash so that libFuzzer records the input.
#define FUZZ_CHECK(cond, ...)                                                           \
    do {                                                                                \
        if (!(cond)) {                                                                  \
            std::fprintf(stderr, "%s:%d: invariant failed: %s\n", __FILE__, __LINE__, #cond); \
            std::fprintf(stderr, "" __VA_ARGS__);                                       \
            std::fputc('\n', stderr);                                                   \
            std::abort();                                                               \
        }                                                                               \
    } while (0)

// Text as the Python layer would pass it: every byte sequence read by the same walk the core uses,
// then written back as well-formed UTF-8 (invalid bytes become U+FFFD).
inline std::string well_formed(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    while (p < end) {
        const Utf8Char c = decode_utf8(p, end);
        append_utf8(out, c.cp);
        p += c.len;
    }
    return out;
}

// The characters of a walk with the core's decoder (an ill-formed byte counts as one).
inline std::size_t count_decoded_chars(std::string_view bytes) {
    std::size_t n = 0;
    for (const char* p = bytes.data(), *end = p + bytes.size(); p < end; ++n) p += decode_utf8(p, end).len;
    return n;
}

// Well-formed UTF-8 by a state machine of its own, as an oracle for the core's checks: each state is
// the set of bytes the next one may be, and how many continuation bytes remain after it.
inline bool valid_utf8(std::string_view bytes) {
    enum State { Start, Tail1, Tail2, Tail3, AfterE0, AfterED, AfterF0, AfterF4, Reject };
    auto next = [](State s, unsigned b) {
        auto in = [b](unsigned lo, unsigned hi) { return b >= lo && b <= hi; };
        switch (s) {
            case Start:
                if (b < 0x80) return Start;
                if (in(0xC2, 0xDF)) return Tail1;
                if (b == 0xE0) return AfterE0;
                if (b == 0xED) return AfterED;
                if (in(0xE1, 0xEF)) return Tail2;
                if (b == 0xF0) return AfterF0;
                if (b == 0xF4) return AfterF4;
                if (in(0xF1, 0xF3)) return Tail3;
                return Reject;
            case Tail1: return in(0x80, 0xBF) ? Start : Reject;
            case Tail2: return in(0x80, 0xBF) ? Tail1 : Reject;
            case Tail3: return in(0x80, 0xBF) ? Tail2 : Reject;
            case AfterE0: return in(0xA0, 0xBF) ? Tail1 : Reject;
            case AfterED: return in(0x80, 0x9F) ? Tail1 : Reject;
            case AfterF0: return in(0x90, 0xBF) ? Tail2 : Reject;
            case AfterF4: return in(0x80, 0x8F) ? Tail2 : Reject;
            default: return Reject;
        }
    };
    State s = Start;
    for (unsigned char b : bytes) s = next(s, b);
    return s == Start;
}

inline std::optional<TextColor> fuzzed_color(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange(0, 2)) {
        case 0: return std::nullopt;
        case 1: return TextColor::named(ALL_NAMED_COLORS[in.ConsumeIntegralInRange(0, 15)]);
        default: {
            const auto r = in.ConsumeIntegral<std::uint8_t>();
            const auto g = in.ConsumeIntegral<std::uint8_t>();
            const auto b = in.ConsumeIntegral<std::uint8_t>();
            return TextColor::rgb_color(r, g, b);
        }
    }
}

inline Style fuzzed_style(FuzzedDataProvider& in) {
    const auto bits = in.ConsumeIntegral<std::uint8_t>();
    return Style{(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0, (bits & 8) != 0, (bits & 16) != 0};
}

// Up to max_spans spans of well-formed text (possibly empty, possibly holding section signs), any
// colour and style: what the builder can produce from Python.
inline std::vector<Span> fuzzed_spans(FuzzedDataProvider& in, std::size_t max_spans, std::size_t max_text) {
    std::vector<Span> spans(in.ConsumeIntegralInRange<std::size_t>(0, max_spans));
    for (Span& s : spans) {
        s.format.color = fuzzed_color(in);
        s.format.style = fuzzed_style(in);
        s.text = well_formed(in.ConsumeRandomLengthString(max_text));
    }
    return spans;
}

// RUNEKIT_FUZZ_VERBOSE=1 makes a target describe the input it decoded, for turning a finding into a test.
inline bool verbose() {
    static const bool on = std::getenv("RUNEKIT_FUZZ_VERBOSE") != nullptr;
    return on;
}

inline void print_spans(const std::vector<Span>& spans) {
    for (const Span& s : spans) {
        std::fprintf(stderr, "  span \"");
        for (unsigned char c : s.text) std::fprintf(stderr, c < 0x20 || c == '"' || c == '\\' ? "\\x%02x" : "%c", c);
        std::fprintf(stderr, "\" color %s style %d%d%d%d%d\n", s.format.color ? s.format.color->to_hex().c_str() : "none", s.format.style.bold,
                     s.format.style.italic, s.format.style.underlined, s.format.style.strikethrough, s.format.style.obfuscated);
    }
}

}  // namespace runekit::fuzz
