// The section-sign codes read over whole blocks: counting, stripping and the legacy reader, for UTF-8
// and Latin-1 text.
#include <algorithm>
#include <optional>

#include "text/code_blocks.hpp"
#include "text/text.hpp"

namespace runekit {

void apply_legacy_code(char32_t code, std::optional<TextColor>& color, Style& style) {
    if (code >= U'A' && code <= U'Z') code += U'a' - U'A';
    if (auto named = NamedColor::from_code(code)) {
        color = TextColor::named(*named);
        style = Style{};
        return;
    }
    switch (code) {
        case U'k': style.obfuscated = true; break;
        case U'l': style.bold = true; break;
        case U'm': style.strikethrough = true; break;
        case U'n': style.underlined = true; break;
        case U'o': style.italic = true; break;
        case U'r': color.reset(); style = Style{}; break;
        default: break;
    }
}


namespace {

using codes::BlockCodes;

Utf8Char code_char(codes::Utf8, const char* p, const char* end) { return decode_utf8(p, end); }
Utf8Char code_char(codes::Latin1, const char* p, const char*) { return {static_cast<unsigned char>(*p), 1}; }

std::string span_text(codes::Utf8, std::string_view bytes) { return std::string(bytes); }
std::string span_text(codes::Latin1, std::string_view bytes) { return latin1_to_utf8(bytes); }

bool ends_with_sign(codes::Utf8, std::string_view t) { return t.size() >= 2 && t.substr(t.size() - 2) == "\xC2\xA7"; }
bool ends_with_sign(codes::Latin1, std::string_view t) { return !t.empty() && t.back() == SECTION_SIGN_TRAIL; }

template <class Encoding>
struct CountVisible {
    template <class Isa>
    struct Job {
        // A sign's second byte and a code character's later bytes are continuation bytes, which count
        // nothing anyway: only the first bytes of codes are taken off.
        static std::size_t run(std::string_view text) {
            std::size_t n = 0;
            codes::scan<Isa, Encoding, false>(text, [&](const char* bytes, std::size_t, const BlockCodes& b) {
                std::uint64_t chars = b.valid & ~(b.signs | b.codes);
                if constexpr (Encoding::sign_size == 2) chars &= ~Isa::continuation(bytes);
                n += static_cast<std::size_t>(blocks::popcount(chars));
            });
            return n;
        }
    };
};

template <class Encoding>
struct Strip {
    template <class Isa>
    struct Job {
        static std::string run(std::string_view text) {
            std::string out(text.size() + blocks::COMPACT_SLACK, '\0');
            char* dst = out.data();
            codes::scan<Isa, Encoding, true>(text, [&](const char* bytes, std::size_t, const BlockCodes& b) {
                dst = Isa::compact(bytes, b.valid & ~b.dropped, dst);
            });
            out.resize(static_cast<std::size_t>(dst - out.data()));
            return out;
        }
    };
};

template <class Encoding>
struct Parse {
    template <class Isa>
    struct Job {
        // Spans are the runs of text between codes, plus a final lone sign kept as text: counted first,
        // so that no slot is reserved for a span that cannot exist.
        static std::size_t spans(std::string_view text) {
            std::size_t runs = ends_with_sign(Encoding{}, text);
            std::uint64_t kept_before = 0;
            codes::scan<Isa, Encoding, true>(text, [&](const char*, std::size_t, const BlockCodes& b) {
                const std::uint64_t kept = b.valid & ~b.dropped;
                runs += static_cast<std::size_t>(blocks::popcount(kept & ~(kept << 1 | kept_before)));
                kept_before = kept >> 63;
            });
            return runs;
        }

        static void run(std::string_view text, std::vector<Span>& out) {
            // Growing at least geometrically keeps appends to a shared list linear.
            if (const std::size_t wanted = out.size() + spans(text); wanted > out.capacity()) {
                out.reserve(std::max(wanted, 2 * out.capacity()));
            }
            const char* const begin = text.data();
            const char* const end = begin + text.size();
            std::optional<TextColor> color;
            Style style;
            // Between two codes the pending text is always one contiguous slice of the input.
            std::size_t pending = 0;
            codes::scan<Isa, Encoding, false>(text, [&](const char*, std::size_t offset, const BlockCodes& b) {
                for (std::uint64_t signs = b.signs; signs != 0; signs &= signs - 1) {
                    const std::size_t sign = offset + static_cast<std::size_t>(__builtin_ctzll(signs));
                    const std::size_t code_at = sign + Encoding::sign_size;
                    if (code_at == text.size()) break;  // a final lone section sign stays as text
                    const Utf8Char code = code_char(Encoding{}, begin + code_at, end);
                    if (sign > pending) out.push_back(Span{span_text(Encoding{}, text.substr(pending, sign - pending)), color, style});
                    apply_legacy_code(code.cp, color, style);
                    pending = code_at + code.len;
                }
            });
            if (text.size() > pending) out.push_back(Span{span_text(Encoding{}, text.substr(pending)), color, style});
        }
    };
};

}  // namespace

std::size_t count_visible_chars(std::string_view text) {
    return blocks::dispatch<CountVisible<codes::Utf8>::Job>(text);
}
std::size_t count_visible_chars_latin1(std::string_view bytes) {
    return blocks::dispatch<CountVisible<codes::Latin1>::Job>(bytes);
}

std::string strip_codes(std::string_view text) { return blocks::dispatch<Strip<codes::Utf8>::Job>(text); }
std::string strip_codes_latin1(std::string_view bytes) { return blocks::dispatch<Strip<codes::Latin1>::Job>(bytes); }

void Runekit::parse_into(std::string_view text, std::vector<Span>& out) {
    blocks::dispatch<Parse<codes::Utf8>::Job>(text, out);
}

Runekit Runekit::parse(std::string_view text) {
    Runekit result;
    parse_into(text, result.spans);
    return result;
}

Runekit Runekit::parse_latin1(std::string_view bytes) {
    Runekit result;
    blocks::dispatch<Parse<codes::Latin1>::Job>(bytes, result.spans);
    return result;
}

}  // namespace runekit
