// What the component reader gives back for the writer's output of some spans.
#pragma once

#include <algorithm>
#include <vector>

#include "json/json.hpp"

namespace runekit::fuzz {

// Each span comes back unchanged, except that an empty text comes back as nothing, and a text whose
// legacy reading holds a colour comes back as that reading, merged over the span's own colour and flags.
inline std::vector<Span> read_back(const std::vector<Span>& written) {
    std::vector<Span> out;
    for (const Span& s : written) {
        if (s.text.empty()) continue;
        const Runekit legacy = Runekit::parse(s.text);
        if (std::none_of(legacy.spans().begin(), legacy.spans().end(), [](const SpanView& p) { return p.format.color.has_value(); })) {
            out.push_back(s);
            continue;
        }
        for (Span p : legacy.to_spans()) {
            if (!p.format.color) p.format.color = s.format.color;
            p.format.style.bold |= s.format.style.bold;
            p.format.style.italic |= s.format.style.italic;
            p.format.style.underlined |= s.format.style.underlined;
            p.format.style.strikethrough |= s.format.style.strikethrough;
            p.format.style.obfuscated |= s.format.style.obfuscated;
            out.push_back(std::move(p));
        }
    }
    return out;
}

// Writes the spans as JSON and reads them back: the reader must accept the writer's output and give
// read_back(spans); what comes back is written and read back unchanged.
inline const char* check_json_round_trip(const Runekit& t) {
    auto read = try_parse_json_component(to_json(t));
    if (!std::holds_alternative<Runekit>(read)) return "the writer's output is refused";
    const Runekit& back = std::get<Runekit>(read);
    if (back.spans() != read_back(t.to_spans())) return "the spans read back differ";
    auto again = try_parse_json_component(to_json(back));
    if (!std::holds_alternative<Runekit>(again) || std::get<Runekit>(again) != back) return "no fixed point";
    return nullptr;
}

}  // namespace runekit::fuzz
