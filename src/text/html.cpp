#include "text/html.hpp"

#include "text/escape.hpp"
#include "core/interrupt.hpp"
#include "text/span_access.hpp"

namespace runekit {

namespace {

constexpr TextEscapes HTML_ESCAPES = TextEscapes("\t\n\r")
                                         .with('&', "&amp;")
                                         .with('<', "&lt;")
                                         .with('>', "&gt;")
                                         .with('"', "&quot;")
                                         .with('\'', "&#39;");

void append_style_attribute(std::string& out, const std::optional<TextColor>& color, const Style& style) {
    if (!color && !style.bold && !style.italic && !style.underlined && !style.strikethrough) return;
    out += " style=\"";
    bool first = true;
    auto declare = [&](std::string_view declaration) {
        if (!first) out += ';';
        out += declaration;
        first = false;
    };
    if (color) {
        declare("color:");
        out += color->to_hex();
    }
    if (style.bold) declare("font-weight:bold");
    if (style.italic) declare("font-style:italic");
    if (style.underlined && style.strikethrough) declare("text-decoration:underline line-through");
    else if (style.underlined) declare("text-decoration:underline");
    else if (style.strikethrough) declare("text-decoration:line-through");
    out += '"';
}

}  // namespace

std::string to_html(const Runekit& text) {
    const SpanTotals totals = span_totals(text);
    std::string out;
    // Room for the markup of a coloured, bold and underlined run.
    out.reserve(totals.text_bytes + totals.spans * 80);
    for_each_span(text, [&](std::string_view span_text, const std::optional<TextColor>& color, const Style& style) {
        // A stopped writer passes over the remaining spans; its output is discarded.
        if (span_text.empty() || interrupt::poll(interrupt::piece_work(span_text.size()))) return;
        if (!color && style == Style{}) {
            HTML_ESCAPES.append(out, span_text);
            return;
        }
        out += "<span";
        if (style.obfuscated) out += " class=\"obfuscated\"";
        append_style_attribute(out, color, style);
        out += '>';
        HTML_ESCAPES.append(out, span_text);
        out += "</span>";
    });
    return out;
}

}  // namespace runekit
