/*
 * Reads and writes formatting codes behind a chosen sign. The reader jumps from sign to sign,
 * keeps a running format and the start of the text not yet appended, and closes a span at each
 * code it accepts. The writer goes the other way: it remembers the colour and flags last written
 * and emits only what changes. Both rest on one rule of the dialect, that a colour code clears the
 * flags, so a colour has to come before its flags.
 */
#include "text/legacy_dialect.hpp"

#include <cstring>

#include "color/nearest.hpp"
#include "core/interrupt.hpp"

namespace runekit {

namespace {

constexpr char32_t fold_case(char32_t c) { return c >= U'A' && c <= U'Z' ? c + (U'a' - U'A') : c; }

// The colours Bedrock Edition adds to the sixteen, by their code characters; m and n among them, which
// Bedrock does not read as flags.
struct BedrockColor {
    char32_t code;
    Rgb rgb;
};
constexpr BedrockColor BEDROCK_COLORS[] = {
    {U'g', {0xDD, 0xD6, 0x05}}, {U'h', {0xE3, 0xD4, 0xD1}}, {U'i', {0xCE, 0xCA, 0xCA}}, {U'j', {0x44, 0x3A, 0x3B}},
    {U'm', {0x97, 0x16, 0x07}}, {U'n', {0xB4, 0x68, 0x4D}}, {U'p', {0xDE, 0xB1, 0x2D}}, {U'q', {0x47, 0xA0, 0x36}},
    {U's', {0x2C, 0xBA, 0xA8}}, {U't', {0x21, 0x49, 0x7B}}, {U'u', {0x9A, 0x5C, 0xC6}}, {U'v', {0xEB, 0x71, 0x14}},
};

std::optional<TextColor> bedrock_color(char32_t folded) {
    for (const BedrockColor& c : BEDROCK_COLORS) {
        if (c.code == folded) return TextColor::rgb_color(c.rgb.r, c.rgb.g, c.rgb.b);
    }
    return std::nullopt;
}

// Expects a character already folded to lower case. The letter x and the hash count as codes only
// when RGB forms are wanted.
constexpr bool is_code_char(char32_t folded, bool hex, bool bedrock) {
    if (bedrock) {
        for (const BedrockColor& c : BEDROCK_COLORS) {
            if (c.code == folded) return true;
        }
    }
    return (folded >= U'0' && folded <= U'9') || (folded >= U'a' && folded <= U'f') ||
           (folded >= U'k' && folded <= U'o') || folded == U'r' || (hex && (folded == U'x' || folded == U'#'));
}

struct RgbForm {
    TextColor color;
    const char* end;
};

// The six digits after code_char 'x', each behind its own code_char.
std::optional<RgbForm> read_x_form(const char* p, const char* end, std::string_view sign) {
    char digits[6];
    for (char& d : digits) {
        // Asks for the sign and at least one byte after it, so the digit read below stays inside
        // the input. With '&' as the sign, &x&f&f&0&0&0&0 collects ff0000. Whether the six bytes
        // are hex digits is left to from_hex.
        if (static_cast<std::size_t>(end - p) <= sign.size() || std::memcmp(p, sign.data(), sign.size()) != 0) {
            return std::nullopt;
        }
        p += sign.size();
        d = *p++;
    }
    const auto color = TextColor::from_hex(std::string_view(digits, 6));
    return color ? std::optional(RgbForm{*color, p}) : std::nullopt;
}

// The six digits right after code_char '#'.
std::optional<RgbForm> read_hash_form(const char* p, const char* end) {
    if (end - p < 6) return std::nullopt;
    const auto color = TextColor::from_hex(std::string_view(p, 6));
    return color ? std::optional(RgbForm{*color, p + 6}) : std::nullopt;
}

std::size_t count_occurrences(std::string_view text, std::string_view sign) {
    std::size_t n = 0;
    for (std::size_t at = text.find(sign); at != std::string_view::npos; at = text.find(sign, at + sign.size())) ++n;
    return n;
}

void append_flags(std::string& out, std::string_view sign, const Style& flags) {
    for (const StyleFlag& flag : STYLE_FLAGS) {
        if (!(flags.*flag.field)) continue;
        out += sign;
        out += static_cast<char>(flag.code);
    }
}

// True when a has every flag that b has, so going from b to a needs no flag switched off.
bool includes(const Style& a, const Style& b) {
    for (const StyleFlag& flag : STYLE_FLAGS) {
        if (b.*flag.field && !(a.*flag.field)) return false;
    }
    return true;
}

Style added_flags(const Style& now, const Style& before) {
    Style added;
    for (const StyleFlag& flag : STYLE_FLAGS) added.*flag.field = now.*flag.field && !(before.*flag.field);
    return added;
}

// No colour is written as the reset code, which clears colour and flags together. An RGB colour
// takes seven codes: with '&', a red channel of 0xAB begins &x&a&b, the high nibble first.
void append_color(std::string& out, std::string_view sign, const std::optional<TextColor>& color) {
    out += sign;
    if (!color) {
        out += 'r';
    } else if (color->is_named()) {
        out += static_cast<char>(color->named_color().code());
    } else {
        out += 'x';
        const Rgb c = color->rgb();
        for (const std::uint8_t channel : {c.r, c.g, c.b}) {
            for (const unsigned nibble : {unsigned(channel) >> 4u, unsigned(channel) & 15u}) {
                out += sign;
                out += "0123456789abcdef"[nibble];
            }
        }
    }
}

}  // namespace

Runekit parse_legacy(std::string_view utf8, char32_t code_char, bool hex, bool bedrock) {
    std::string sign;
    append_utf8(sign, code_char);
    // After a section sign every character is a code; after any other sign only the code characters are.
    const bool every_follower = code_char == SECTION_SIGN;
    Runekit out;
    // Each sign ends at most one span and the text after the last adds one more, so this count is
    // an upper bound.
    out.reserve(count_occurrences(utf8, sign) + 1, utf8.size());

    const char* const begin = utf8.data();
    const char* const end = begin + utf8.size();
    Format format;
    // Nothing is taken out between two codes, so the pending text is one slice of the input.
    const char* pending = begin;
    std::size_t from = 0;
    for (std::size_t at; (at = utf8.find(sign, from)) != std::string_view::npos;) {
        if (interrupt::poll(interrupt::piece_work(at - from))) break;
        const char* code_at = begin + at + sign.size();
        if (code_at == end) break;  // a final sign stays as text
        const Utf8Char code = decode_utf8(code_at, end);
        const char32_t folded = fold_case(code.cp);
        if (!every_follower && !is_code_char(folded, hex, bedrock)) {
            // Searching resumes at the follower, not after it, because the follower may itself be
            // a sign: in &&a the first '&' stays text and the second starts a code.
            from = static_cast<std::size_t>(code_at - begin);
            continue;
        }
        const char* next = code_at + code.len;
        std::optional<RgbForm> form;
        // An incomplete or invalid RGB form leaves form empty, and the character is then handled
        // like any other code.
        if (hex && folded == U'x') form = read_x_form(next, end, sign);
        if (hex && folded == U'#') form = read_hash_form(next, end);
        if (bedrock && !form) {
            if (const auto color = bedrock_color(folded)) form = RgbForm{*color, next};
        }

        // The text before the code must go out before the format changes, as it still belongs to
        // the old one. Two codes in a row leave nothing pending and add no span.
        if (begin + at > pending) out.append(std::string_view(pending, begin + at - pending), format);
        if (form) {
            format.color = form->color;
            format.style = Style{};
            next = form->end;
        } else {
            apply_legacy_code(folded, format);
        }
        pending = next;
        from = static_cast<std::size_t>(next - begin);
    }
    // A stopped read leaves the rest unread: it is no final span.
    if (end > pending && !interrupt::stopped()) out.append(std::string_view(pending, end - pending), format);
    return out;
}

std::string to_legacy_with(const Runekit& text, char32_t code_char, bool hex) {
    std::string sign;
    append_utf8(sign, code_char);
    // At most a colour of seven codes and five flags per span.
    std::string out;
    // Seven colour codes and five flags make twelve, each the sign's bytes and one character.
    out.reserve(text.text().size() + text.span_count() * 12 * (sign.size() + 1));

    // Starts as plain text does, without colour or flags, so leading plain text is written with no
    // code.
    std::optional<TextColor> color;
    Style style;
    for (const auto& [span_text, span_format] : text.spans()) {
        if (span_text.empty()) continue;
        const Style& span_style = span_format.style;
        // A stopped writer leaves the rest; its output is discarded.
        if (interrupt::poll(interrupt::piece_work(span_text.size()))) break;
        std::optional<TextColor> wanted = span_format.color;
        // Done before the comparison below, so two RGB colours with the same nearest named colour
        // need no code between them.
        if (wanted && !wanted->is_named() && !hex) wanted = TextColor::named(nearest_named(wanted->rgb()));
        // Flags can be added on their own but only a colour code or reset takes one away. Bold to
        // bold italic writes just the italic code, while bold to plain in the same colour writes
        // the colour again.
        if (wanted == color && includes(span_style, style)) {
            append_flags(out, sign, added_flags(span_style, style));
        } else {
            append_color(out, sign, wanted);
            append_flags(out, sign, span_style);
        }
        color = wanted;
        style = span_style;
        out += span_text;
    }
    return out;
}

}  // namespace runekit
