/*
 * Answers whole-text questions about UTF-8 and converts Latin-1 by passing its bytes as 8-bit code
 * units to the unit templates, measuring first and writing second.
 */
#include "core/utf8.hpp"

#include "core/utf8_units.hpp"

namespace runekit {

std::size_t count_lead_bytes(std::string_view bytes) {
    std::size_t count = 0;
    for (char c : bytes) count += !is_continuation_byte(c);
    return count;
}

bool is_valid_utf8(std::string_view bytes) {
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    while (p < end) {
        const std::size_t len = check_utf8(p, end).len;
        // Advancing by a zero length would loop here forever.
        if (len == 0) return false;
        p += len;
    }
    return true;
}

// No early exit: a branch-free OR over every byte vectorises.
bool is_ascii(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    unsigned char high = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) high |= p[i];
    // Bit 7 survives the OR if any byte had it: 0x41 | 0xC3 is 0xC3, so false; empty text gives
    // true.
    return (high & 0x80) == 0;
}

std::size_t latin1_utf8_size(std::string_view latin1) {
    return units_utf8_size(reinterpret_cast<const std::uint8_t*>(latin1.data()), latin1.size());
}

char* latin1_to_utf8(std::string_view latin1, char* out) {
    // Eight-bit units can't be surrogates, so npos never reaches this sum.
    return out + units_to_utf8(reinterpret_cast<const std::uint8_t*>(latin1.data()), latin1.size(), out);
}

std::string latin1_to_utf8(std::string_view latin1) {
    // Sized exactly beforehand, as the writer never grows the string: byte 0xE9 takes two.
    std::string out(latin1_utf8_size(latin1), '\0');
    latin1_to_utf8(latin1, out.data());
    return out;
}

}  // namespace runekit
