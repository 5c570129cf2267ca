#include "text/compact.hpp"


namespace runekit {

Runekit compact(const Runekit& text) {
    Runekit out;
    for (SpanView s : text.spans()) {
        if (!s.text.empty()) out.append_merged(s.text, s.format);
    }
    return out;
}

}  // namespace runekit
