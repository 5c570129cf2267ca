// The section-sign codes read over whole blocks: counting, stripping and the legacy reader, for UTF-8
// and Latin-1 text.
#include <optional>
#include <type_traits>

#include "core/interrupt.hpp"
#include "text/code_blocks.hpp"
#include "text/text.hpp"

namespace runekit {

// Changes format in place, so the order of codes matters: a colour clears the style flags set
// before it, while a style code adds to whatever is already there. Capital letters act as their
// small ones, and a code that matches nothing leaves format as it was.
void apply_legacy_code(char32_t code, Format& format) {
    if (code >= U'A' && code <= U'Z') code += U'a' - U'A';
    if (auto named = NamedColor::from_code(code)) {
        format.color = TextColor::named(*named);
        format.style = Style{};
        return;
    }
    if (code == U'r') {
        format.color.reset();
        format.style = Style{};
        return;
    }
    for (const StyleFlag& flag : STYLE_FLAGS) {
        if (code == flag.code) format.style.*flag.field = true;
    }
}


namespace {

using codes::BlockCodes;

// The length returned with the character tells Parse how far to step over the code; only in UTF-8
// can it be more than one unit.
Utf8Char code_char(codes::Utf8, const char* p, const char* end) { return decode_utf8(p, end); }
Utf8Char code_char(codes::Latin1, const char* p, const char*) { return {static_cast<unsigned char>(*p), 1}; }
template <class Unit>
Utf8Char code_char(codes::Units<Unit>, const Unit* p, const Unit*) { return {static_cast<char32_t>(*p), 1}; }


bool ends_with_sign(codes::Utf8, std::string_view t) { return t.size() >= 2 && t.substr(t.size() - 2) == "\xC2\xA7"; }
bool ends_with_sign(codes::Latin1, std::string_view t) { return !t.empty() && t.back() == SECTION_SIGN_TRAIL; }
template <class Unit>
bool ends_with_sign(codes::Units<Unit>, std::basic_string_view<Unit> t) { return !t.empty() && t.back() == 0xA7; }

// The UTF-8 bytes of the kept units beyond one each.
template <class Isa>
std::size_t extra_utf8_bytes(codes::Utf8, const char*, std::uint64_t) { return 0; }
// A Latin-1 byte from 0x80 up takes two bytes in UTF-8, so each high byte kept adds one.
template <class Isa>
std::size_t extra_utf8_bytes(codes::Latin1, const char* bytes, std::uint64_t kept) {
    return static_cast<std::size_t>(blocks::popcount(kept & Isa::high(bytes)));
}
template <class Isa, class Unit>
std::size_t extra_utf8_bytes(codes::Units<Unit>, const Unit* units, std::uint64_t kept) {
    // Each threshold passed adds one byte: U+20AC is above 0x80 and 0x800, so it counts two extra
    // and three in all. Only 32-bit units can reach the third threshold.
    std::size_t n = static_cast<std::size_t>(blocks::popcount(kept & Isa::at_least(units, Unit{0x80})) +
                                             blocks::popcount(kept & Isa::at_least(units, Unit{0x800})));
    if constexpr (sizeof(Unit) == 4) n += static_cast<std::size_t>(blocks::popcount(kept & Isa::at_least(units, Unit{0x10000})));
    return n;
}

// Visible characters and whether the text holds a surrogate, which only a str's code units can.
template <class Encoding>
struct CountVisible {
    template <class Isa>
    struct Job {
        // A sign's second byte and a code character's later bytes are continuation bytes, which count
        // nothing anyway: only the first bytes of codes are taken off.
        static std::optional<std::size_t> run(std::basic_string_view<typename Encoding::Unit> text) {
            std::size_t n = 0;
            std::uint64_t surrogates = 0;
            codes::scan<Isa, Encoding, false>(text, [&](const auto* units, std::size_t, const BlockCodes& b) {
                // A final sign without a code character is among b.signs too, so it is not counted
                // here, although Parse keeps it as text.
                std::uint64_t chars = b.valid & ~(b.signs | b.codes);
                // Leaves one bit for each character, its first byte. For the bytes C2 A7 61 C3 A9
                // the sign takes off bit 0, the code bit 2 and this line bits 1 and 4, so bit 3
                // alone is counted.
                if constexpr (Encoding::sign_size == 2) chars &= ~Isa::continuation(units);
                // Looks at the whole block, so a surrogate standing as a code character is found
                // as well.
                if constexpr (!std::is_same_v<typename Encoding::Unit, char>) surrogates |= Isa::surrogate(units);
                n += static_cast<std::size_t>(blocks::popcount(chars));
            });
            if (surrogates != 0) return std::nullopt;
            return n;
        }
    };
};

// Writes the kept code units straight into out; returns the OR of them, which tells the widest.
template <class Unit>
struct StripUnits {
    template <class Isa>
    struct Job {
        static std::uint32_t run(std::basic_string_view<Unit> units, Unit* out) {
            std::uint32_t bits = 0;
            // Every code character is one unit here, so the first unit of each is already the
            // whole of it and whole_codes is not needed.
            codes::scan<Isa, codes::Units<Unit>, false>(units, [&](const Unit* block, std::size_t, const BlockCodes& b) {
                out = blocks::compact_units(block, b.valid & ~b.dropped, out, bits);
            });
            return bits;
        }
    };
};

template <class Encoding>
struct Strip {
    template <class Isa>
    struct Job {
        static char* run(std::string_view text, char* dst) {
            // Needs whole_codes: without it the later bytes of a multi-byte code character would
            // stay in the output as stray continuation bytes.
            codes::scan<Isa, Encoding, true>(text, [&](const char* bytes, std::size_t, const BlockCodes& b) {
                dst = Isa::compact(bytes, b.valid & ~b.dropped, dst);
            });
            return dst;
        }
    };
};

template <class Encoding>
std::string strip_into_string(std::string_view text) {
    // The stripped text is never longer than the input. The slack gives the block writer room past
    // the end, and the resize then cuts the string back to the end pointer that Strip returns.
    std::string out(text.size() + blocks::COMPACT_SLACK, '\0');
    out.resize(static_cast<std::size_t>(blocks::dispatch<Strip<Encoding>::template Job>(text, out.data()) - out.data()));
    return out;
}

void append_span(codes::Utf8, Runekit& out, std::string_view bytes, const Format& format) {
    out.append(bytes, format);
}
void append_span(codes::Latin1, Runekit& out, std::string_view bytes, const Format& format) {
    out.append_latin1(bytes, format);
}
// The tag picks the append that matches the encoding, so that Parse can be written once for all of
// them.
template <class Unit>
void append_span(codes::Units<Unit>, Runekit& out, std::basic_string_view<Unit> units, const Format& format) {
    out.append_units(units, format);
}

// The most units one block of a scan holds.
constexpr std::size_t SHORT_TEXT = 64;

template <class Encoding>
struct Parse {
    template <class Isa>
    struct Job {
        using Text = std::basic_string_view<typename Encoding::Unit>;
        struct Room {
            std::size_t spans;
            std::size_t text_bytes;
            bool surrogate;
        };

        // Spans are the runs of text between codes, plus a final lone sign kept as text: counted first,
        // with the bytes of their texts, so that nothing is reserved for a span that cannot exist.
        static Room room(Text text) {
            const bool lone_sign = ends_with_sign(Encoding{}, text);
            // The section sign takes two bytes in UTF-8, whatever the encoding of the input.
            Room room{lone_sign, lone_sign ? std::size_t{2} : 0, false};
            std::uint64_t kept_before = 0, surrogates = 0;
            codes::scan<Isa, Encoding, true>(text, [&](const auto* units, std::size_t, const BlockCodes& b) {
                const std::uint64_t kept = b.valid & ~b.dropped;
                // Counts the kept units whose predecessor was not kept, which are the starts of
                // runs: kept bits 0110111 leave 0010001, two spans. kept_before carries the last
                // bit of the previous block, so a run that crosses a block edge is counted once.
                room.spans += static_cast<std::size_t>(blocks::popcount(kept & ~(kept << 1 | kept_before)));
                room.text_bytes += static_cast<std::size_t>(blocks::popcount(kept)) + extra_utf8_bytes<Isa>(Encoding{}, units, kept);
                if constexpr (!std::is_same_v<typename Encoding::Unit, char>) surrogates |= Isa::surrogate(units);
                kept_before = kept >> 63;
            });
            room.surrogate = surrogates != 0;
            return room;
        }

        // False, with out untouched, when the text holds a surrogate. UTF-8 or Latin-1 text of one
        // block is read without counting first: there the count costs about what the reading does,
        // and the few spans it would reserve are grown to as cheaply.
        static bool run(Text text, Runekit& out) {
            if (!std::is_same_v<typename Encoding::Unit, char> || text.size() > SHORT_TEXT) {
                const Room wanted = room(text);
                if (wanted.surrogate) return false;
                out.reserve(wanted.spans, wanted.text_bytes);
            }
            const auto* const begin = text.data();
            const auto* const end = begin + text.size();
            Format format;
            // Between two codes the pending text is always one contiguous slice of the input.
            std::size_t pending = 0;
            // Reads the code of the sign at `sign`; false at a final lone sign, which stays as text.
            const auto read_code = [&](std::size_t sign) {
                const std::size_t code_at = sign + Encoding::sign_size;
                if (code_at == text.size()) return false;
                const Utf8Char code = code_char(Encoding{}, begin + code_at, end);
                if (sign > pending) append_span(Encoding{}, out, text.substr(pending, sign - pending), format);
                apply_legacy_code(code.cp, format);
                pending = code_at + code.len;
                return true;
            };
            // A short text is searched in place: its one block copied aside was read back at once, and
            // those reads stalled.
            const bool short_text = text.size() <= SHORT_TEXT;
            if (short_text) {
                codes::each_sign<Encoding>(text, read_code);
            } else {
                codes::scan<Isa, Encoding, false>(text, [&](const auto*, std::size_t offset, const BlockCodes& b) {
                    for (std::uint64_t signs = b.signs; signs != 0; signs &= signs - 1) {
                        if (!read_code(offset + static_cast<std::size_t>(__builtin_ctzll(signs)))) break;
                    }
                });
            }
            // A stopped scan leaves the rest unread: it is no final span. A short text is never
            // polled for, so it is read whole.
            if (text.size() > pending && (short_text || !interrupt::stopped())) {
                append_span(Encoding{}, out, text.substr(pending), format);
            }
            return true;
        }
    };
};

}  // namespace

// No value means that the units hold a surrogate; an empty text gives 0.
std::optional<std::size_t> count_visible_chars_units(std::u16string_view units) {
    return blocks::dispatch<CountVisible<codes::Units<char16_t>>::Job>(units);
}
std::optional<std::size_t> count_visible_chars_units(std::u32string_view units) {
    return blocks::dispatch<CountVisible<codes::Units<char32_t>>::Job>(units);
}
// Returns the OR of the kept units, not their number. The OR is below 0x100 exactly when every
// kept unit is: 0x41 and 0x20AC give 0x20ED.
std::uint32_t strip_codes_units(std::u16string_view units, char16_t* out) {
    return blocks::dispatch<StripUnits<char16_t>::Job>(units, out);
}
std::uint32_t strip_codes_units(std::u32string_view units, char32_t* out) {
    return blocks::dispatch<StripUnits<char32_t>::Job>(units, out);
}

std::size_t count_visible_chars(std::string_view text) {
    // The value is always there, because the surrogate test is compiled only for units other than
    // char. The same holds for Latin-1 below.
    return *blocks::dispatch<CountVisible<codes::Utf8>::Job>(text);
}
std::size_t count_visible_chars_latin1(std::string_view bytes) {
    return *blocks::dispatch<CountVisible<codes::Latin1>::Job>(bytes);
}

std::string strip_codes(std::string_view text) { return strip_into_string<codes::Utf8>(text); }
std::string strip_codes_latin1(std::string_view bytes) { return strip_into_string<codes::Latin1>(bytes); }
// The overload below writes into a buffer of the caller's, so the public slack must not be smaller
// than what the block writer needs.
static_assert(STRIP_SLACK >= blocks::COMPACT_SLACK);
// Returns the end of what was written, from which the caller gets the length.
char* strip_codes_latin1(std::string_view bytes, char* out) {
    return blocks::dispatch<Strip<codes::Latin1>::Job>(bytes, out);
}

// The result of the job can be ignored: for char text it is always true. out is not cleared first.
void Runekit::parse_into(std::string_view text, Runekit& out) { blocks::dispatch<Parse<codes::Utf8>::Job>(text, out); }

Runekit Runekit::parse(std::string_view text) {
    Runekit result;
    parse_into(text, result);
    return result;
}

void Runekit::parse_latin1_into(std::string_view bytes, Runekit& out) {
    blocks::dispatch<Parse<codes::Latin1>::Job>(bytes, out);
}

Runekit Runekit::parse_latin1(std::string_view bytes) {
    Runekit result;
    parse_latin1_into(bytes, result);
    return result;
}

std::optional<Runekit> Runekit::parse_units(std::u16string_view units) {
    Runekit result;
    // A refused text leaves result untouched, and it is dropped here.
    if (!blocks::dispatch<Parse<codes::Units<char16_t>>::Job>(units, result)) return std::nullopt;
    return result;
}
std::optional<Runekit> Runekit::parse_units(std::u32string_view units) {
    Runekit result;
    if (!blocks::dispatch<Parse<codes::Units<char32_t>>::Job>(units, result)) return std::nullopt;
    return result;
}

}  // namespace runekit
