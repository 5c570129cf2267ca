// The legacy reader and writer and the two code-aware string functions, on any bytes.
#include <algorithm>
#include <cstdint>

#include "common.hpp"

using namespace runekit;

namespace {

// The definition of the visible characters, walked one character at a time: a section sign hides
// itself and the character after it; a final lone section sign is hidden by strip_codes but kept by
// parse as text.
struct Walk {
    std::size_t visible = 0;
    bool lone_final_sign = false;
};

Walk walk(std::string_view s) {
    Walk w;
    const char* p = s.data();
    const char* const end = p + s.size();
    while (p < end) {
        const Utf8Char c = decode_utf8(p, end);
        p += c.len;
        if (c.cp != SECTION_SIGN) {
            ++w.visible;
        } else if (p == end) {
            w.lone_final_sign = true;
        } else {
            p += decode_utf8(p, end).len;
        }
    }
    return w;
}

struct CharState {
    std::optional<TextColor> color;
    Style style;
};

// The colour and style in force for every byte of the plain text.
std::vector<CharState> states_of(const Runekit& t) {
    std::vector<CharState> out;
    for (SpanView s : t.spans()) out.insert(out.end(), s.text.size(), CharState{s.format.color, s.format.style});
    return out;
}

bool covers(const Style& a, const Style& b) {
    return (a.bold || !b.bold) && (a.italic || !b.italic) && (a.underlined || !b.underlined) &&
           (a.strikethrough || !b.strikethrough) && (a.obfuscated || !b.obfuscated);
}

void check_reader(std::string_view s) {
    const Runekit t = Runekit::parse(s);
    for (SpanView span : t.spans()) FUZZ_CHECK(!span.text.empty());

    const Walk w = walk(s);
    const std::string stripped = strip_codes(s);
    FUZZ_CHECK(stripped.size() <= s.size());
    FUZZ_CHECK(t.plain_text() == (w.lone_final_sign ? stripped + "\u00A7" : stripped));
    FUZZ_CHECK(t.is_empty() == t.plain_text().empty());

    // Appending to spans that are already there leaves them alone.
    const Runekit before(std::vector<Span>(1, Span{"x", std::nullopt, Style{}}));
    Runekit appended = before;
    Runekit::parse_into(s, appended);
    FUZZ_CHECK(appended == Runekit(before).concat(Runekit(t)));
}

// Counting and round trips through to_legacy, for text as Python passes it (invalid bytes are counted
// by a rule of their own).
void check_well_formed(std::string_view s) {
    const std::size_t count = count_visible_chars(s);
    FUZZ_CHECK(count == walk(s).visible && count == fuzz::count_decoded_chars(strip_codes(s)), "count %zu", count);

    const Runekit t = Runekit::parse(s);
    const Runekit once = Runekit::parse(t.to_legacy());
    FUZZ_CHECK(once.plain_text() == t.plain_text());
    // The writer never resets, so a span without a colour takes the colour of what precedes it and
    // can only gain flags; a span with a named colour is restored exactly.
    const std::vector<CharState> before = states_of(t), after = states_of(once);
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (before[i].color) {
            FUZZ_CHECK(after[i].color == before[i].color && after[i].style == before[i].style, "byte %zu", i);
        } else {
            FUZZ_CHECK(covers(after[i].style, before[i].style), "byte %zu", i);
            FUZZ_CHECK(after[i].color == (i == 0 ? std::nullopt : after[i - 1].color), "byte %zu", i);
        }
    }
    // What the writer wrote once, it reads back exactly.
    FUZZ_CHECK(Runekit::parse(once.to_legacy()) == once);
}

// Latin-1 bytes read as their transcoded text.
void check_latin1(std::string_view bytes) {
    const std::string utf8 = latin1_to_utf8(bytes);
    FUZZ_CHECK(count_visible_chars_latin1(bytes) == count_visible_chars(utf8));
    FUZZ_CHECK(latin1_to_utf8(strip_codes_latin1(bytes)) == strip_codes(utf8));
    FUZZ_CHECK(Runekit::parse_latin1(bytes) == Runekit::parse(utf8));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view raw(reinterpret_cast<const char*>(data), size);
    check_reader(raw);
    const std::string text = fuzz::well_formed(raw);
    if (text != raw) check_reader(text);
    check_well_formed(text);
    FUZZ_CHECK(is_valid_utf8(raw) == fuzz::valid_utf8(raw));
    check_latin1(raw);
    return 0;
}
