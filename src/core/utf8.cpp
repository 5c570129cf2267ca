/*
 * Answers whole-string questions about bytes and widens Latin-1 to UTF-8 in two passes, sizing
 * then filling, which must agree on the bytes that take two.
 */
#include "core/utf8.hpp"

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
        if (len == 0) return false;
        // len is at least 1 and stays within end, so the walk terminates and check_utf8 always
        // gets p < end.
        p += len;
    }
    return true;
}

// No early exit: a branch-free OR over every byte vectorises.
bool is_ascii(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    unsigned char high = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) high |= p[i];
    return (high & 0x80) == 0;
}

std::size_t latin1_utf8_size(std::string_view latin1) {
    std::size_t size = latin1.size();
    // Adds 1 for a byte from 0x80 up, 0 for ASCII.
    for (char c : latin1) size += static_cast<unsigned char>(c) >> 7;
    return size;
}

char* latin1_to_utf8(std::string_view latin1, char* out) {
    for (char c : latin1) {
        const auto b = static_cast<unsigned char>(c);
        // From 0x80 up the bits split 2 and 6: E9 becomes C3 A9.
        if (b < 0x80) {
            *out++ = c;
        } else {
            *out++ = static_cast<char>(0xC0 | (b >> 6));
            *out++ = static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return out;
}

std::string latin1_to_utf8(std::string_view latin1) {
    // The writer never grows the string, so it needs its full size first.
    std::string out(latin1_utf8_size(latin1), '\0');
    latin1_to_utf8(latin1, out.data());
    return out;
}

}  // namespace runekit
