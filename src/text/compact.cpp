#include "text/compact.hpp"

#include "text/span_access.hpp"

namespace runekit {

Runekit compact(const Runekit& text) {
    RunekitBuilder out;
    for_each_span(text, [&](std::string_view span_text, const std::optional<TextColor>& color, const Style& style) {
        if (!span_text.empty()) out.add_merged(span_text, color, style);
    });
    return std::move(out).finish();
}

}  // namespace runekit
