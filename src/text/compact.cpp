#include "text/compact.hpp"

namespace runekit {

Runekit compact(const Runekit& text) {
    // Sized before copying: growing by doubling held up to three times the result at its peak.
    std::size_t spans = 0;
    std::size_t last = 0;
    for (std::size_t i = 0; i < text.span_count(); ++i) {
        const SpanView s = text.span(i);
        if (s.text.empty()) continue;
        if (spans == 0 || !(s.format == text.span(last).format)) ++spans;
        last = i;
    }
    Runekit out;
    out.reserve(spans, text.text().size());
    for (SpanView s : text.spans()) {
        if (!s.text.empty()) out.append_merged(s.text, s.format);
    }
    return out;
}

}  // namespace runekit
