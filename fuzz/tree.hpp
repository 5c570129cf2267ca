// A value tree written out in one canonical form, checking the accessors on the way: what the JSON,
// SNBT and NBT targets compare trees by.
#pragma once

#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include "common.hpp"
#include "json/value.hpp"

namespace runekit::fuzz {

inline void escape_into(std::string& out, std::string_view s) {
    static constexpr char HEX[] = "0123456789abcdef";
    out.push_back('"');
    for (char c : s) {
        const auto b = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(c);
        } else if (b < 0x20) {
            out += "\\u00";
            out.push_back(HEX[b >> 4]);
            out.push_back(HEX[b & 15]);
        } else {
            out.push_back(c);
        }
    }
    out.push_back('"');
}

// Numbers must be finite, unless `names_as_strings`: then NaN and the infinities, which binary NBT can
// hold, are written as the strings of their names, as the SNBT writer writes them.
inline void canonical(const JsonValue& v, std::string& out, bool names_as_strings = false) {
    switch (v.kind()) {
        case JsonKind::Null: out += "null"; return;
        case JsonKind::Bool: out += v.as_bool() ? "true" : "false"; return;
        case JsonKind::Number:
            if (!std::isfinite(v.as_number())) {
                FUZZ_CHECK(names_as_strings);
                escape_into(out, v.number_text());
                return;
            }
            out += v.number_text();
            return;
        case JsonKind::String:
            FUZZ_CHECK(well_formed(v.as_string()) == v.as_string(), "a decoded string is not UTF-8");
            escape_into(out, v.as_string());
            return;
        case JsonKind::Array: {
            std::size_t n = 0;
            out.push_back('[');
            for (JsonValue e : v.elements()) {
                if (n++ > 0) out.push_back(',');
                canonical(e, out, names_as_strings);
            }
            out.push_back(']');
            FUZZ_CHECK(n == v.size());
            return;
        }
        case JsonKind::Object: {
            std::size_t n = 0;
            out.push_back('{');
            for (const JsonValue::Member m : v.members()) {
                if (n++ > 0) out.push_back(',');
                escape_into(out, m.key);
                out.push_back(':');
                canonical(m.value, out, names_as_strings);
                const std::optional<JsonValue> found = v.find(m.key);
                FUZZ_CHECK(found && found->index() >= m.value.index(), "find() misses the last occurrence");
            }
            out.push_back('}');
            FUZZ_CHECK(n == v.size());
            return;
        }
    }
    FUZZ_CHECK(false, "unknown kind");
}

inline std::string canonical_of(const JsonValue& v, bool names_as_strings = false) {
    std::string out;
    canonical(v, out, names_as_strings);
    return out;
}

}  // namespace runekit::fuzz
