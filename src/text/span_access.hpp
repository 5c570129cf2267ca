// How the format readers and writers reach a Runekit's spans: the only place they touch its storage.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

#include "text/text.hpp"

namespace runekit {

// Calls f(text, color, style) for every span in order.
template <class F>
void for_each_span(const Runekit& t, F&& f) {
    for (const Span& s : t.spans) f(std::string_view(s.text), s.color, s.style);
}

struct SpanTotals {
    std::size_t spans = 0;
    std::size_t text_bytes = 0;
};

inline SpanTotals span_totals(const Runekit& t) {
    SpanTotals totals{t.spans.size(), 0};
    for (const Span& s : t.spans) totals.text_bytes += s.text.size();
    return totals;
}

// Builds a Runekit one span at a time.
class RunekitBuilder {
public:
    void reserve(std::size_t spans) { result_.spans.reserve(spans); }

    void add(std::string_view text, const std::optional<TextColor>& color, const Style& style) {
        result_.spans.push_back(Span{std::string(text), color, style});
    }

    // Extends the last span when it has this colour and style, else adds one.
    void add_merged(std::string_view text, const std::optional<TextColor>& color, const Style& style) {
        if (!result_.spans.empty()) {
            Span& last = result_.spans.back();
            if (last.color == color && last.style == style) {
                last.text += text;
                return;
            }
        }
        add(text, color, style);
    }

    Runekit finish() && { return std::move(result_); }

private:
    Runekit result_;
};

}  // namespace runekit
