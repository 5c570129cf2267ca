// The keys of a component object: one table of every key the readers know, what each holds and which
// readers read it, and the lookup from a key's text.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/short_text.hpp"
#include "text/text.hpp"

namespace runekit {

// How a reader reads the value under a key of a component object; values of another kind under a read
// key count as absent.
enum class FieldKind : std::uint8_t {
    Ignored,
    String,
    Boolean,      // a bool (as the game reads components: also the int 0 or 1)
    Components,   // an array of components
    Score,        // an object read by score_field
    Shown,        // a string or a number, shown as it is
    Component,    // any component value
    ShadowColor,  // an int, or a list of four numbers
    Data,         // any value, read whole (the events)
};

enum ComponentKey : std::uint8_t {
    KEY_TEXT, KEY_TRANSLATE, KEY_COLOR, KEY_BOLD, KEY_ITALIC, KEY_UNDERLINED, KEY_STRIKETHROUGH, KEY_OBFUSCATED,
    KEY_EXTRA, KEY_WITH, KEY_FALLBACK, KEY_SCORE, KEY_SELECTOR, KEY_KEYBIND, KEY_TYPE, KEY_FONT,
    KEY_SHADOW_COLOR, KEY_INSERTION, KEY_CLICK_EVENT, KEY_HOVER_EVENT, KEY_OLD_CLICK_EVENT, KEY_OLD_HOVER_EVENT,
    KEY_WRAPPED, KEY_COUNT, KEY_OTHER = KEY_COUNT
};

struct ComponentKeyRow {
    ComponentKey name;
    std::string_view key;
    FieldKind kind;
    bool parse_json;  // read by parse_json too, not only as the game reads components
};

inline constexpr ComponentKeyRow COMPONENT_KEYS[KEY_COUNT] = {
    {KEY_TEXT, "text", FieldKind::String, true},
    {KEY_TRANSLATE, "translate", FieldKind::String, true},
    {KEY_COLOR, "color", FieldKind::String, true},
    {KEY_BOLD, STYLE_FLAGS[0].key, FieldKind::Boolean, true},
    {KEY_ITALIC, STYLE_FLAGS[1].key, FieldKind::Boolean, true},
    {KEY_UNDERLINED, STYLE_FLAGS[2].key, FieldKind::Boolean, true},
    {KEY_STRIKETHROUGH, STYLE_FLAGS[3].key, FieldKind::Boolean, true},
    {KEY_OBFUSCATED, STYLE_FLAGS[4].key, FieldKind::Boolean, true},
    {KEY_EXTRA, "extra", FieldKind::Components, true},
    {KEY_WITH, "with", FieldKind::Components, false},
    {KEY_FALLBACK, "fallback", FieldKind::String, false},
    {KEY_SCORE, "score", FieldKind::Score, false},
    {KEY_SELECTOR, "selector", FieldKind::String, false},
    {KEY_KEYBIND, "keybind", FieldKind::String, false},
    {KEY_TYPE, "type", FieldKind::String, false},
    {KEY_FONT, "font", FieldKind::String, false},
    {KEY_SHADOW_COLOR, "shadow_color", FieldKind::ShadowColor, false},
    {KEY_INSERTION, "insertion", FieldKind::String, false},
    {KEY_CLICK_EVENT, "click_event", FieldKind::Data, false},
    {KEY_HOVER_EVENT, "hover_event", FieldKind::Data, false},
    {KEY_OLD_CLICK_EVENT, "clickEvent", FieldKind::Data, false},
    {KEY_OLD_HOVER_EVENT, "hoverEvent", FieldKind::Data, false},
    // A compound whose only key is empty stands for its value: NBT wraps the elements of mixed lists so.
    {KEY_WRAPPED, "", FieldKind::Component, false},
};

// The flag keys, in STYLE_FLAGS order.
inline constexpr ComponentKey FLAG_KEYS[5] = {KEY_BOLD, KEY_ITALIC, KEY_UNDERLINED, KEY_STRIKETHROUGH, KEY_OBFUSCATED};

namespace component_keys_detail {

// A hash that tells every known key apart, so a lookup is one hash and one comparison.
constexpr std::size_t hash(std::string_view k) {
    if (k.empty()) return 0;
    return (k.size() * 8 + static_cast<unsigned char>(k.front()) * 33 + static_cast<unsigned char>(k.back())) % 64;
}

constexpr std::array<ComponentKey, 64> slots() {
    std::array<ComponentKey, 64> s{};
    s.fill(KEY_OTHER);
    for (const ComponentKeyRow& row : COMPONENT_KEYS) s[hash(row.key)] = row.name;
    return s;
}

constexpr bool table_in_order() {
    for (std::size_t i = 0; i < KEY_COUNT; ++i) {
        if (COMPONENT_KEYS[i].name != i) return false;
    }
    for (std::size_t i = 0; i < 5; ++i) {
        if (COMPONENT_KEYS[FLAG_KEYS[i]].key != STYLE_FLAGS[i].key) return false;
    }
    return true;
}

constexpr bool hash_tells_keys_apart() {
    const std::array<ComponentKey, 64> s = slots();
    for (const ComponentKeyRow& row : COMPONENT_KEYS) {
        if (s[hash(row.key)] != row.name) return false;
    }
    return true;
}

static_assert(table_in_order(), "COMPONENT_KEYS lists the keys in ComponentKey order");
static_assert(hash_tells_keys_apart(), "two component keys share a hash: change the hash's multipliers");
static_assert(std::ranges::all_of(COMPONENT_KEYS, [](const ComponentKeyRow& row) { return row.key.size() <= 16; }),
              "component_key compares keys of at most 16 bytes");

inline constexpr std::array<ComponentKey, 64> SLOTS = slots();

// The keys parse_json reads, numbered from 1 in table order: a document keeps each as its number.
constexpr std::size_t parse_json_key_count() {
    std::size_t n = 0;
    for (const ComponentKeyRow& row : COMPONENT_KEYS) n += row.parse_json ? 1 : 0;
    return n;
}

}  // namespace component_keys_detail

// Inline: it runs for every key of every object read. The keys are short, so two words from each
// beat a call or a byte loop.
inline ComponentKey component_key(std::string_view k) {
    const ComponentKey found = component_keys_detail::SLOTS[component_keys_detail::hash(k)];
    if (found == KEY_OTHER) return KEY_OTHER;
    const std::string_view known = COMPONENT_KEYS[found].key;
    if (!is_short_text(k, known)) return KEY_OTHER;
    return found;
}

inline constexpr std::size_t PARSE_JSON_KEYS = component_keys_detail::parse_json_key_count();

// The kinds a component's "type" names; Unnamed when absent or unknown.
enum class ContentKind : std::uint8_t { Unnamed, Text, Translatable, Score, Selector, Keybind, Nbt, Object };
ContentKind content_kind(std::string_view type);

// What a click event needs beyond its action: one field of some type, or every field as given.
enum class ClickField : std::uint8_t { Text, Page, AsGiven };
struct ClickAction {
    std::string_view action;
    std::string_view field;  // its key since 1.21.5; before, every action kept its field in "value"
    ClickField type;
};
inline constexpr ClickAction CLICK_ACTIONS[] = {
    {"open_url", "url", ClickField::Text},
    {"run_command", "command", ClickField::Text},
    {"suggest_command", "command", ClickField::Text},
    {"change_page", "page", ClickField::Page},
    {"open_file", "path", ClickField::Text},
    {"copy_to_clipboard", "value", ClickField::Text},
    {"show_dialog", {}, ClickField::AsGiven},
    {"custom", {}, ClickField::AsGiven},
};
const ClickAction* click_action(std::string_view action);

// How from_component reads the value under a key (KEY_OTHER: ignored).
constexpr FieldKind key_kind(ComponentKey k) { return k == KEY_OTHER ? FieldKind::Ignored : COMPONENT_KEYS[k].kind; }

}  // namespace runekit
