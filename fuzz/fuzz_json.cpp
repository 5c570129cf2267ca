// The strict JSON reader and the component reader, on any bytes.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "common.hpp"
#include "core/utf8.hpp"
#include "json_model.hpp"
#include "tree.hpp"

using namespace runekit;

namespace {

constexpr const char* DESCRIPTIONS[] = {
    "EOF while parsing a list", "EOF while parsing an object", "EOF while parsing a string",
    "EOF while parsing a value", "expected `:`", "expected `,` or `]`", "expected `,` or `}`", "expected ident",
    "expected value", "invalid escape", "invalid number", "number out of range", "invalid unicode code point",
    "control character (\\u0000-\\u001F) found while parsing a string", "key must be a string",
    "lone leading surrogate in hex escape", "trailing comma", "trailing characters", "unexpected end of hex escape",
    "recursion limit exceeded",
};

// Reads a decimal number without sign or leading zeros from the front of s.
bool take_number(std::string_view& s, std::size_t& value) {
    std::size_t n = 0;
    while (n < s.size() && s[n] >= '0' && s[n] <= '9') ++n;
    if (n == 0 || n > 18 || (n > 1 && s[0] == '0')) return false;
    value = 0;
    for (std::size_t i = 0; i < n; ++i) value = value * 10 + static_cast<std::size_t>(s[i] - '0');
    s.remove_prefix(n);
    return true;
}

struct Position {
    std::string_view description;
    std::size_t line, column;
};

// "DESCRIPTION at line L column C" with a known description and a position inside the input: line L
// exists and C is at most its length in bytes (its line feed not counted).
Position check_error(std::string_view input, std::string_view message) {
    const std::size_t at = message.rfind(" at line ");
    FUZZ_CHECK(at != std::string_view::npos, "message: %.*s", static_cast<int>(message.size()), message.data());
    Position pos{message.substr(0, at), 0, 0};
    FUZZ_CHECK(std::find(std::begin(DESCRIPTIONS), std::end(DESCRIPTIONS), pos.description) != std::end(DESCRIPTIONS),
               "message: %.*s", static_cast<int>(message.size()), message.data());
    std::string_view rest = message.substr(at + 9);
    FUZZ_CHECK(take_number(rest, pos.line) && rest.substr(0, 8) == " column ");
    rest.remove_prefix(8);
    FUZZ_CHECK(take_number(rest, pos.column) && rest.empty());
    FUZZ_CHECK(pos.line >= 1);
    std::size_t line_start = 0;
    for (std::size_t l = 1; l < pos.line; ++l) {
        const std::size_t nl = input.find('\n', line_start);
        FUZZ_CHECK(nl != std::string_view::npos, "line %zu does not exist", pos.line);
        line_start = nl + 1;
    }
    const std::size_t line_end = std::min(input.find('\n', line_start), input.size());
    FUZZ_CHECK(pos.column <= line_end - line_start, "column %zu past line %zu", pos.column, pos.line);
    return pos;
}

std::string canonical_of(std::string_view input) {
    auto parsed = JsonDocument::parse(input);
    FUZZ_CHECK(std::holds_alternative<JsonDocument>(parsed), "canonical form refused: %s",
               std::get<JsonError>(parsed).message.c_str());
    std::string out;
    fuzz::canonical(std::get<JsonDocument>(parsed).root(), out);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const JsonComponentResult result = try_parse_json_component(input);
    auto document = JsonDocument::parse(input);

    // A str's bytes skip the UTF-8 check and read as the checked bytes do.
    if (is_valid_utf8(input)) {
        const JsonComponentResult unchecked = try_parse_json_component_valid_utf8(input);
        FUZZ_CHECK(unchecked.index() == result.index());
        if (const auto* error = std::get_if<ParseError>(&result)) {
            FUZZ_CHECK(std::get<ParseError>(unchecked).message == error->message);
        } else {
            FUZZ_CHECK(std::get<Runekit>(unchecked) == std::get<Runekit>(result));
        }
    }

    if (const auto* error = std::get_if<ParseError>(&result)) {
        FUZZ_CHECK(std::holds_alternative<JsonError>(document));
        FUZZ_CHECK(std::get<JsonError>(document).message == error->message);
        FUZZ_CHECK(error->display() == "invalid JSON: " + error->message);
        check_error(input, error->message);
        return 0;
    }
    FUZZ_CHECK(std::holds_alternative<JsonDocument>(document));
    const Runekit& text = std::get<Runekit>(result);
    for (SpanView s : text.spans()) FUZZ_CHECK(fuzz::well_formed(s.text) == s.text);

    // The component reader's pared-down tree gives the spans of the full one.
    Runekit from_full;
    extract_spans(std::get<JsonDocument>(document).root(), std::nullopt, Style{}, from_full);
    FUZZ_CHECK(from_full == text, "the component tree left out a value that gives spans");

    // Read as the game shows it, the same tree gives well-formed texts, or stops at the copy limit.
    const ComponentResult shown = from_component(std::get<JsonDocument>(document).root(), nullptr);
    if (const auto* game = std::get_if<Runekit>(&shown)) {
        for (SpanView s : game->spans()) FUZZ_CHECK(fuzz::well_formed(s.text) == s.text);
    } else {
        FUZZ_CHECK(std::get<ComponentError>(shown).kind == ComponentError::Kind::TooLarge);
    }

    const std::string canon = canonical_of(input);
    FUZZ_CHECK(canonical_of(canon) == canon);

    // Whitespace after the value changes nothing; anything else after it is refused at its own position.
    const auto reread = try_parse_json_component(std::string(input) + " \t\r\n");
    FUZZ_CHECK(std::holds_alternative<Runekit>(reread) && std::get<Runekit>(reread) == text);
    const std::string after = std::string(input) + "\nx";
    const auto trailing = try_parse_json_component(after);
    FUZZ_CHECK(std::holds_alternative<ParseError>(trailing));
    const std::string& message = std::get<ParseError>(trailing).message;
    const Position pos = check_error(after, message);
    const auto line = 2 + static_cast<std::size_t>(std::count(input.begin(), input.end(), '\n'));
    FUZZ_CHECK(pos.description == "trailing characters" && pos.line == line && pos.column == 1, "%s, not line %zu",
               message.c_str(), line);

    if (const char* fault = fuzz::check_json_round_trip(text)) FUZZ_CHECK(false, "%s", fault);
    return 0;
}
