// The SNBT reader on any bytes, the SNBT writer on every tree it reads, and the two ways a text is written
// back (to_snbt and to_component) on the text each tree gives.
#include <algorithm>
#include <cstdint>
#include <iterator>

#include "common.hpp"
#include "core/utf8.hpp"
#include "json/json.hpp"
#include "json/snbt.hpp"
#include "text/compact.hpp"
#include "tree.hpp"

using namespace runekit;

namespace {

constexpr std::string_view DESCRIPTIONS[] = {
    "expected a value", "expected a key", "expected ':'", "expected ',' or ']'", "expected ',' or '}'",
    "expected an integer", "unterminated string", "invalid escape", "unsupported escape \\N{...}",
    "invalid code point", "invalid UTF-8", "invalid number", "'_' not between digits", "leading zero",
    "number out of range", "negative unsigned number", "array element of another type", "unsupported operation",
    "nested deeper than 127 levels", "trailing characters",
};

// "DESCRIPTION at position N" with a known description and N within the input's characters.
void check_error(std::string_view input, const std::string& message) {
    const std::size_t at = message.rfind(" at position ");
    FUZZ_CHECK(at != std::string::npos, "message: %s", message.c_str());
    const std::string_view description = std::string_view(message).substr(0, at);
    FUZZ_CHECK(std::find(std::begin(DESCRIPTIONS), std::end(DESCRIPTIONS), description) != std::end(DESCRIPTIONS),
               "message: %s", message.c_str());
    const std::string digits = message.substr(at + 13);
    FUZZ_CHECK(!digits.empty() && digits.size() < 19 && std::all_of(digits.begin(), digits.end(), [](char c) {
        return c >= '0' && c <= '9';
    }), "message: %s", message.c_str());
    FUZZ_CHECK(std::stoull(digits) <= count_lead_bytes(input), "message: %s", message.c_str());
}

// The game's reading of a tree, compared by its spans (or both stopping at the copy limit).
bool same_spans(const JsonValue& a, const JsonValue& b) {
    const ComponentResult x = from_component(a, nullptr), y = from_component(b, nullptr);
    if (x.index() != y.index()) return false;
    return !std::holds_alternative<Runekit>(x) || std::get<Runekit>(x) == std::get<Runekit>(y);
}

// The text as the game reads `tree`, or nothing when the reading stops at its limit.
std::optional<Runekit> game_text(const JsonValue& tree) {
    ComponentResult read = from_component(tree, nullptr);
    if (auto* text = std::get_if<Runekit>(&read)) return std::move(*text);
    return std::nullopt;
}

bool holds_section_sign(const Runekit& text) {
    for (SpanView s : text.spans()) {
        if (s.text.find("\xC2\xA7") != std::string_view::npos) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto read = read_snbt(input);
    if (const auto* error = std::get_if<SnbtError>(&read)) {
        check_error(input, error->message);
        return 0;
    }
    const JsonDocument& doc = std::get<JsonDocument>(read);
    const std::string canon = fuzz::canonical_of(doc.root());

    // Whitespace around the value changes nothing.
    const auto padded = read_snbt(" \t\n" + std::string(input) + "\r\n ");
    FUZZ_CHECK(std::holds_alternative<JsonDocument>(padded));
    FUZZ_CHECK(fuzz::canonical_of(std::get<JsonDocument>(padded).root()) == canon);

    // What the writer writes reads back to the same tree, and is written the same again.
    const std::optional<std::string> written = write_snbt(doc.root());
    FUZZ_CHECK(written.has_value());
    const auto reread = read_snbt(*written);
    FUZZ_CHECK(std::holds_alternative<JsonDocument>(reread), "%s refused: %s", written->c_str(),
               std::get<SnbtError>(reread).message.c_str());
    const JsonDocument& again = std::get<JsonDocument>(reread);
    FUZZ_CHECK(fuzz::canonical_of(again.root()) == canon, "%s read back otherwise", written->c_str());
    FUZZ_CHECK(write_snbt(again.root()) == written);
    FUZZ_CHECK(same_spans(doc.root(), again.root()));

    // Written back through to_snbt and parse_snbt, a text reads as through to_component and from_component,
    // and as itself but for empty spans and merged neighbours (when no code in a text is read again).
    const std::optional<Runekit> text = game_text(doc.root());
    if (!text) return 0;
    const std::optional<std::string> snbt = to_snbt(*text);
    FUZZ_CHECK(snbt.has_value());
    const auto snbt_tree = read_snbt(*snbt);
    FUZZ_CHECK(std::holds_alternative<JsonDocument>(snbt_tree), "%s refused", snbt->c_str());
    const std::string json = to_component_json(*text, false);
    const auto json_tree = JsonDocument::parse(json);
    FUZZ_CHECK(std::holds_alternative<JsonDocument>(json_tree));
    const std::optional<Runekit> via_snbt = game_text(std::get<JsonDocument>(snbt_tree).root());
    const std::optional<Runekit> via_json = game_text(std::get<JsonDocument>(json_tree).root());
    FUZZ_CHECK(via_snbt && via_json && *via_snbt == *via_json, "%s reads otherwise than its JSON", snbt->c_str());
    if (!holds_section_sign(*text)) FUZZ_CHECK(compact(*via_snbt) == compact(*text), "%s", snbt->c_str());
    return 0;
}
