#include "color/color.hpp"

#include "core/hex.hpp"

namespace runekit {

// Row order is load-bearing: row i must hold the colour whose enum value is i, because rgb(),
// code() and name() index by value without a search. A row out of place would give one colour
// another's channels and name.
const std::array<NamedColorRow, 16> NAMED_COLOR_TABLE = {{
    {"black", U'0', NamedColor::Black, 0, 0, 0},
    {"dark_blue", U'1', NamedColor::DarkBlue, 0, 0, 170},
    {"dark_green", U'2', NamedColor::DarkGreen, 0, 170, 0},
    {"dark_aqua", U'3', NamedColor::DarkAqua, 0, 170, 170},
    {"dark_red", U'4', NamedColor::DarkRed, 170, 0, 0},
    {"dark_purple", U'5', NamedColor::DarkPurple, 170, 0, 170},
    {"gold", U'6', NamedColor::Gold, 255, 170, 0},
    {"gray", U'7', NamedColor::Gray, 170, 170, 170},
    {"dark_gray", U'8', NamedColor::DarkGray, 85, 85, 85},
    {"blue", U'9', NamedColor::Blue, 85, 85, 255},
    {"green", U'a', NamedColor::Green, 85, 255, 85},
    {"aqua", U'b', NamedColor::Aqua, 85, 255, 255},
    {"red", U'c', NamedColor::Red, 255, 85, 85},
    {"light_purple", U'd', NamedColor::LightPurple, 255, 85, 255},
    {"yellow", U'e', NamedColor::Yellow, 255, 255, 85},
    {"white", U'f', NamedColor::White, 255, 255, 255},
}};

const std::array<NamedColor, 16> ALL_NAMED_COLORS = {
    NamedColor::Black, NamedColor::DarkBlue, NamedColor::DarkGreen, NamedColor::DarkAqua,
    NamedColor::DarkRed, NamedColor::DarkPurple, NamedColor::Gold, NamedColor::Gray,
    NamedColor::DarkGray, NamedColor::Blue, NamedColor::Green, NamedColor::Aqua,
    NamedColor::Red, NamedColor::LightPurple, NamedColor::Yellow, NamedColor::White,
};

Rgb NamedColor::rgb() const {
    const auto& row = NAMED_COLOR_TABLE[value_];
    return {row.r, row.g, row.b};
}

char32_t NamedColor::code() const { return NAMED_COLOR_TABLE[value_].code; }

std::string_view NamedColor::name() const { return NAMED_COLOR_TABLE[value_].name; }

// Takes the code in either case and turns it into a table index: 'C' becomes 'c', then 2 + 10 =
// 12, which is Red. Style codes such as 'l' fall outside both ranges and give nothing.
std::optional<NamedColor> NamedColor::from_code(char32_t c) {
    if (c >= U'A' && c <= U'Z') c += U'a' - U'A';
    if (c >= U'0' && c <= U'9') return NamedColor(static_cast<Value>(c - U'0'));
    if (c >= U'a' && c <= U'f') return NamedColor(static_cast<Value>(c - U'a' + 10));
    return std::nullopt;
}

namespace {

constexpr std::size_t LONGEST_NAME = 12;  // "light_purple"

// Lower-cases a candidate name into `out`; false when it cannot be a colour name. The full Unicode
// lower-case mapping sends exactly two non-ASCII characters to text that could still equal an ASCII
// colour name: KELVIN SIGN to 'k', and U+0130 to "i" plus a combining dot (which then never matches).
// Every other non-ASCII character maps to non-ASCII text, so it can only fail to match.
bool lower_case_name(std::string_view in, char (&out)[LONGEST_NAME], std::size_t& length) {
    length = 0;
    for (std::size_t i = 0; i < in.size(); ++i) {
        // Checked before each character is stored, so a thirteenth one is refused instead of being
        // written past the buffer.
        if (length == LONGEST_NAME) return false;
        unsigned char b = static_cast<unsigned char>(in[i]);
        if (b < 0x80) {
            out[length++] = b >= 'A' && b <= 'Z' ? static_cast<char>(b + 32) : static_cast<char>(b);
        } else if (b == 0xE2 && i + 2 < in.size() && static_cast<unsigned char>(in[i + 1]) == 0x84 &&
                   static_cast<unsigned char>(in[i + 2]) == 0xAA) {
            out[length++] = 'k';  // U+212A KELVIN SIGN
            // The sign takes three bytes; the loop's own increment accounts for the third.
            i += 2;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

// Looks for an exact match first, then retries with the name lower-cased and the British spellings
// replaced, so "Dark_Grey" ends up as DarkGray.
std::optional<NamedColor> NamedColor::from_name(std::string_view name) {
    // Names are nearly always written as the table has them, which needs no lower-casing.
    for (const auto& row : NAMED_COLOR_TABLE) {
        if (row.name == name) return row.color;
    }
    char buffer[LONGEST_NAME];
    std::size_t length = 0;
    if (!lower_case_name(name, buffer, length)) return std::nullopt;
    // The buffer has no terminating zero, so the view must carry the length.
    std::string_view lowered(buffer, length);
    if (lowered == "grey") lowered = "gray";
    else if (lowered == "dark_grey") lowered = "dark_gray";
    for (const auto& row : NAMED_COLOR_TABLE) {
        if (row.name == lowered) return row.color;
    }
    return std::nullopt;
}

std::optional<TextColor> TextColor::from_hex(std::string_view s) {
    if (!s.empty() && s.front() == '#') s.remove_prefix(1);
    if (s.size() != 6) return std::nullopt;
    int digits[6];
    for (int i = 0; i < 6; ++i) digits[i] = HEX_DIGIT_VALUES[static_cast<unsigned char>(s[i])];
    // A byte that is no digit is negative.
    if ((digits[0] | digits[1] | digits[2] | digits[3] | digits[4] | digits[5]) < 0) return std::nullopt;
    const auto channel = [&](int i) { return static_cast<std::uint8_t>(digits[2 * i] << 4 | digits[2 * i + 1]); };
    return rgb_color(channel(0), channel(1), channel(2));
}

Rgb TextColor::rgb() const { return is_named_ ? named_.rgb() : rgb_; }

// Divides each channel by four, rounding down: gold (255, 170, 0) gets the shadow (63, 42, 0).
Rgb TextColor::shadow_rgb() const {
    Rgb c = rgb();
    return {static_cast<std::uint8_t>(c.r >> 2), static_cast<std::uint8_t>(c.g >> 2), static_cast<std::uint8_t>(c.b >> 2)};
}

std::string TextColor::to_hex() const {
    const Rgb c = rgb();
    // Starts as seven '#' characters; the first stays as the prefix and the three byte writes
    // replace the other six, giving "#FFAA00" for gold.
    std::string out(7, '#');
    write_hex_byte(&out[1], c.r, UPPER_HEX_DIGITS);
    write_hex_byte(&out[3], c.g, UPPER_HEX_DIGITS);
    write_hex_byte(&out[5], c.b, UPPER_HEX_DIGITS);
    return out;
}

}  // namespace runekit
