// The legacy dialects, the ANSI and HTML writers and compact, on any bytes and any spans the builder
// can make.
#include <cstdint>

#include "color/nearest.hpp"
#include "common.hpp"
#include "text/ansi.hpp"
#include "text/compact.hpp"
#include "text/html.hpp"
#include "text/legacy_dialect.hpp"

using namespace runekit;

namespace {

// What one byte of text looks like. The defaulted comparison lets whole vectors of these be
// compared with ==.
struct CharState {
    std::optional<TextColor> color;
    Style style;
    friend bool operator==(const CharState&, const CharState&) = default;
};

// Gives one entry per byte, so two texts compare equal however their spans are divided; empty
// spans leave no trace. With `named_only`, an RGB colour is first replaced by its nearest named
// one.
std::vector<CharState> states_of(const Runekit& t, bool named_only) {
    std::vector<CharState> out;
    for (SpanView s : t.spans()) {
        std::optional<TextColor> color = s.format.color;
        if (named_only && color && !color->is_named()) color = TextColor::named(nearest_named(color->rgb()));
        out.insert(out.end(), s.text.size(), CharState{color, s.format.style});
    }
    return out;
}

// The reference for what a writer may let through: each character decoded on its own, the controls
// outside `kept` and the bidirectional embeddings, overrides and isolates replaced.
std::string sanitized(std::string_view text, std::string_view kept) {
    std::string out;
    for (const char *p = text.data(), *end = p + text.size(); p < end;) {
        const Utf8Char c = decode_utf8(p, end);
        const bool bidi = (c.cp >= 0x202A && c.cp <= 0x202E) || (c.cp >= 0x2066 && c.cp <= 0x2069);
        // The bidirectional test comes first, so `kept` cannot let such a character through.
        const bool keep = !bidi && (!is_control(c.cp) || kept.find(static_cast<char>(c.cp)) != std::string_view::npos);
        out.append(keep ? std::string_view(p, c.len) : std::string_view("\uFFFD"));
        p += c.len;
    }
    return out;
}

// Sanitizes span by span, so a byte sequence split across two spans is decoded as two separate
// pieces.
std::string sanitized_plain_text(const Runekit& t, std::string_view kept) {
    std::string out;
    for (SpanView s : t.spans()) out += sanitized(s.text, kept);
    return out;
}

std::size_t written_spans(const Runekit& t) {
    std::size_t n = 0;
    for (SpanView s : t.spans()) n += !s.text.empty();
    return n;
}

// The text of the ANSI output: every escape sequence is one we opened, ESC [ ... m.
std::string ansi_text(std::string_view ansi, std::size_t& sequences) {
    std::string out;
    for (std::size_t i = 0; i < ansi.size(); ++i) {
        if (ansi[i] != '\x1b') {
            out += ansi[i];
            continue;
        }
        ++sequences;
        // Each sequence must start with parameter 0, a reset, so nothing carries over from the
        // span before.
        FUZZ_CHECK(ansi.compare(i, 3, "\x1b[0") == 0);
        const std::size_t m = ansi.find('m', i);
        FUZZ_CHECK(m != std::string_view::npos);
        // The first byte after ESC [ that is neither digit nor semicolon must be the m itself: in
        // ESC [0;1m both searches give offset 5.
        FUZZ_CHECK(ansi.find_first_not_of("0123456789;", i + 2) == m);
        i = m;
    }
    return out;
}

// The text of the HTML output: tags dropped, <br> read as a line feed and the five entities read.
std::string html_text(std::string_view html, std::size_t& elements) {
    static const std::pair<std::string_view, char> entities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}};
    std::string out;
    for (std::size_t i = 0; i < html.size(); ++i) {
        // Must precede the general tag branch, which would drop the line feed and count an
        // element.
        if (html.compare(i, 4, "<br>") == 0) {  // a line feed
            out += '\n';
            i += 3;
        } else if (html[i] == '<') {
            const std::size_t close = html.find('>', i);
            FUZZ_CHECK(close != std::string_view::npos);
            // Closing tags are skipped without being counted, so `elements` grows once per opening
            // tag.
            elements += html.compare(i, 2, "</") != 0;
            i = close;
        } else if (html[i] == '&') {
            bool known = false;
            for (const auto& [entity, c] : entities) {
                if (html.compare(i, entity.size(), entity) != 0) continue;
                out += c;
                // The loop's own ++i takes the last byte. Output is not read again, so &amp;lt;
                // gives the text &lt; and not a bare <.
                i += entity.size() - 1;
                known = true;
                break;
            }
            FUZZ_CHECK(known, "stray & at %zu", i);
        } else {
            FUZZ_CHECK(html[i] != '>' && html[i] != '"' && html[i] != '\'');
            out += html[i];
        }
    }
    return out;
}

void check_reader(std::string_view s, char32_t code_char, bool hex) {
    const Runekit t = parse_legacy(s, code_char, hex);
    for (SpanView span : t.spans()) FUZZ_CHECK(!span.text.empty());
    FUZZ_CHECK(t.plain_text().size() <= s.size());
    // Only this dialect has a second reader to compare with.
    if (code_char == SECTION_SIGN && !hex) FUZZ_CHECK(t == Runekit::parse(s));
}

void check_round_trip(const Runekit& given, char32_t code_char, bool hex) {
    std::string sign;
    append_utf8(sign, code_char);
    std::vector<Span> spans = given.to_spans();
    for (Span& s : spans) {
        // Left in a text, the sign would be read back as a code. The search restarts from the
        // front because an erasure can join a new sign: C2 C2 A7 A7 becomes C2 A7.
        for (std::size_t at; (at = s.text.find(sign)) != std::string::npos;) s.text.erase(at, sign.size());
    }
    const Runekit t(spans);
    const std::string legacy = to_legacy_with(t, code_char, hex);
    const Runekit back = parse_legacy(legacy, code_char, hex);
    if (fuzz::verbose()) {
        fuzz::print_spans(spans);
        std::fprintf(stderr, "  legacy \"%s\"\n", legacy.c_str());
    }
    // Without hex the writer can express only named colours, so the expected side is reduced to
    // them. The side read back is not, so a stray RGB colour would fail.
    FUZZ_CHECK(states_of(back, false) == states_of(t, !hex));
    FUZZ_CHECK(to_legacy_with(back, code_char, hex) == legacy);
}

void check_writers(const Runekit& t) {
    const Runekit c = compact(t);
    FUZZ_CHECK(states_of(c, false) == states_of(t, false));
    for (std::size_t i = 0; i < c.spans().size(); ++i) {
        FUZZ_CHECK(!c.spans()[i].text.empty());
        // Neighbours alike in both colour and style should have been merged.
        if (i > 0) FUZZ_CHECK(c.spans()[i].format.color != c.spans()[i - 1].format.color || c.spans()[i].format.style != c.spans()[i - 1].format.style);
    }

    const std::size_t spans = written_spans(t);
    for (AnsiColors colors : {AnsiColors::Truecolor, AnsiColors::Xterm256, AnsiColors::Named16, AnsiColors::None}) {
        std::size_t sequences = 0;
        const std::string ansi = to_ansi(t, colors);
        FUZZ_CHECK(ansi_text(ansi, sequences) == sanitized_plain_text(t, "\t\n"));
        // One sequence opens each non-empty span and one more closes the output: three spans give
        // four, no text gives none. This holds in every colour mode.
        FUZZ_CHECK(sequences == (spans == 0 ? 0 : spans + 1));
    }
    std::size_t elements = 0;
    const std::string html = to_html(t);
    // Unlike the ANSI writer, the HTML writer also keeps carriage returns.
    FUZZ_CHECK(html_text(html, elements) == sanitized_plain_text(t, "\t\n\r"));
    FUZZ_CHECK(elements <= spans);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    char32_t code_char = SECTION_SIGN;
    switch (in.ConsumeIntegralInRange(0, 3)) {
        case 0: break;
        case 1: code_char = U'&'; break;
        case 2: code_char = in.ConsumeIntegralInRange<char32_t>(0, 0x7F); break;
        default: {
            // The upper bound leaves room for the shift below: 0xD800 becomes 0xE000 and 0x10F7FF
            // becomes 0x10FFFF.
            code_char = in.ConsumeIntegralInRange<char32_t>(0x80, 0x10FFFF - 0x800);
            if (code_char >= 0xD800) code_char += 0x800;  // no surrogates
        }
    }
    const bool hex = in.ConsumeBool();
    const Runekit spans{fuzz::fuzzed_spans(in, 12, 48)};
    // Takes all that is left, so it must follow every other draw from `in`.
    const std::string raw = in.ConsumeRemainingBytesAsString();

    check_reader(raw, code_char, hex);
    // Repeated with fixed arguments so that every input reaches the comparison with
    // Runekit::parse.
    check_reader(raw, SECTION_SIGN, false);
    const std::string text = fuzz::well_formed(raw);
    check_reader(text, code_char, hex);
    check_round_trip(spans, code_char, hex);
    // Spans that come out of the reader must survive the trip as well as built ones.
    check_round_trip(parse_legacy(text, code_char, hex), code_char, hex);
    check_writers(spans);
    return 0;
}
