// What MiniMessage arguments may hold and which characters make a legacy code, shared by the reader
// and the writer, which must write nothing the reader refuses.
#pragma once

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "color/color.hpp"
#include "core/hex.hpp"

namespace runekit::minimessage {

// Whether a section sign before c starts a legacy code, which strict mode refuses in text.
constexpr bool is_legacy_code(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || (c >= 'k' && c <= 'o') ||
           (c >= 'K' && c <= 'O') || c == 'r' || c == 'R';
}

// A decimal number: an optional sign, digits with an optional fraction. No exponents, no names.
inline std::optional<double> decimal(std::string_view s) {
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t digits = 0;
    bool point = false;
    for (std::size_t j = i; j < s.size(); ++j) {
        if (s[j] >= '0' && s[j] <= '9') ++digits;
        else if (s[j] == '.' && !point) point = true;
        else return std::nullopt;
    }
    if (digits == 0) return std::nullopt;
    // from_chars wants a digit before the point and no '+'.
    std::string text;
    if (s[0] == '-') text += '-';
    if (s[i] == '.') text += '0';
    text.append(s.substr(i));
    double v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return v;
}

// A 32-bit int: an optional sign and digits.
inline std::optional<std::int32_t> integer(std::string_view s) {
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    if (s.empty() || s[0] == '+') return std::nullopt;
    std::int32_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

// A colour as <color> takes it: a name of either case, or '#' and six hex digits.
inline std::optional<TextColor> color_argument(std::string_view s) {
    if (!s.empty() && s[0] == '#') return TextColor::from_hex(s);
    if (auto named = NamedColor::from_name(s)) return TextColor::named(*named);
    return std::nullopt;
}

inline bool key_chars(std::string_view s, bool path) {
    return std::all_of(s.begin(), s.end(), [&](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '-' || (path && c == '/');
    });
}

// A resource location from one argument ("stone", "ns:path") or two ("ns", "path"); "minecraft:" is
// added when there is no namespace.
inline std::optional<std::string> resource(std::string_view first, const std::string* second) {
    std::string_view ns = "minecraft", path = first;
    if (second != nullptr) {
        ns = first;
        path = *second;
    } else if (const std::size_t colon = first.find(':'); colon != std::string_view::npos) {
        ns = first.substr(0, colon);
        path = first.substr(colon + 1);
    }
    if (ns.empty() || path.empty() || !key_chars(ns, false) || !key_chars(path, true)) return std::nullopt;
    return std::string(ns) + ":" + std::string(path);
}

inline bool is_uuid(std::string_view s) {
    if (s.size() != 36) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? s[i] != '-' : hex_digit_value(s[i]) < 0) return false;
    }
    return true;
}

}  // namespace runekit::minimessage
