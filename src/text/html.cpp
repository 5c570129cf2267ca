/*
 * Turns formatted text into HTML in one pass over its spans, appending to a single string. Each
 * span that has text may get an anchor, then a span element when it has a colour, a flag or a
 * hover text, and its characters go through an escape table on the way out. Two tables exist, one
 * for element content and one for attribute values, and they differ only in how a line feed is
 * written.
 */
#include "text/html.hpp"

#include <optional>
#include <string>
#include <variant>

#include "core/interrupt.hpp"
#include "json/value.hpp"
#include "text/escape.hpp"

namespace runekit {

namespace {

constexpr TextEscapes HTML_ESCAPES = TextEscapes("\t\r")
                                         .with('\n', "<br>")
                                         .with('&', "&amp;")
                                         .with('<', "&lt;")
                                         .with('>', "&gt;")
                                         .with('"', "&quot;")
                                         .with('\'', "&#39;");
// In an attribute a line feed stays a line feed.
constexpr TextEscapes ATTRIBUTE_ESCAPES = HTML_ESCAPES.with('\n', "&#10;");

void append_style_attribute(std::string& out, const std::optional<TextColor>& color, const Style& style) {
    if (!color && !style.bold && !style.italic && !style.underlined && !style.strikethrough) return;
    out += " style=\"";
    bool first = true;
    auto declare = [&](std::string_view declaration) {
        if (!first) out += ';';
        out += declaration;
        first = false;
    };
    // The value is added straight to the output, since a second call of declare would put a
    // semicolon between the property and its colour.
    if (color) {
        declare("color:");
        out += color->to_hex();
    }
    if (style.bold) declare("font-weight:bold");
    if (style.italic) declare("font-style:italic");
    // Both lines must share one declaration: a second text-decoration in the same style would
    // replace the first.
    if (style.underlined && style.strikethrough) declare("text-decoration:underline line-through");
    else if (style.underlined) declare("text-decoration:underline");
    else if (style.strikethrough) declare("text-decoration:line-through");
    out += '"';
}

// Only web links become links: any other scheme a player could give (javascript:, data:) stays text.
std::optional<std::string> link_of(const FormatExtras& extras) {
    if (!extras.click_event) return std::nullopt;
    const auto parsed = JsonDocument::parse(*extras.click_event);
    const JsonDocument* doc = std::get_if<JsonDocument>(&parsed);
    if (doc == nullptr) return std::nullopt;
    const auto action = doc->root().find("action");
    const auto url = doc->root().find("url");
    if (!action || action->as_string() != "open_url" || !url) return std::nullopt;
    std::string link(url->as_string());
    std::string scheme = link.substr(0, 8);
    for (char& c : scheme) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    if (scheme.rfind("http://", 0) != 0 && scheme.rfind("https://", 0) != 0) return std::nullopt;
    return link;
}

}  // namespace

std::string to_html(const Runekit& text) {
    std::string out;
    // Room for the markup of a coloured, bold and underlined run.
    out.reserve(text.text().size() + text.span_count() * 80);
    for (const auto& [span_text, format] : text.spans()) {
        if (span_text.empty()) continue;
        const auto& [color, style, extras] = format;
        // A stopped writer leaves the rest; its output is discarded.
        if (interrupt::poll(interrupt::piece_work(span_text.size()))) break;
        const FormatExtras& e = format.extra();
        const std::optional<std::string> link = link_of(e);
        if (link) {
            out += "<a href=\"";
            ATTRIBUTE_ESCAPES.append(out, *link);
            out += "\" rel=\"nofollow noopener\">";
        }
        // Extras such as a font or an insertion have no HTML form here, so a run with nothing else
        // stays bare.
        if (!color && style == Style{} && !e.hover_text) {
            HTML_ESCAPES.append(out, span_text);
        } else {
            out += "<span";
            if (style.obfuscated) out += " class=\"obfuscated\"";
            append_style_attribute(out, color, style);
            if (e.hover_text) {
                out += " title=\"";
                ATTRIBUTE_ESCAPES.append(out, *e.hover_text);
                out += '"';
            }
            out += '>';
            HTML_ESCAPES.append(out, span_text);
            out += "</span>";
        }
        if (link) out += "</a>";
    }
    return out;
}

}  // namespace runekit
