#include "json/number_text.hpp"

#include <charconv>
#include <cmath>
#include <cstring>

namespace runekit {

namespace {

char* put(char* out, const char* text) {
    const std::size_t n = std::strlen(text);
    std::memcpy(out, text, n);
    return out + n;
}

}  // namespace

char* write_float_text(double v, char* out) {
    if (std::isnan(v)) return put(out, "NaN");
    if (std::isinf(v)) return put(out, v > 0 ? "Infinity" : "-Infinity");
    // The shortest digits that read back to v, laid out by Python's rule: positional when the decimal
    // point falls within 16 places after the first digit or 4 before it, else with an exponent.
    char sci[FLOAT_TEXT_MAX];
    const char* const sci_end = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific).ptr;
    const char* p = sci;
    if (*p == '-') *out++ = *p++;
    char digits[20];
    std::size_t count = 0;
    for (; *p != 'e'; ++p) {
        if (*p != '.') digits[count++] = *p;
    }
    int exponent = 0;
    std::from_chars(p + (p[1] == '+' ? 2 : 1), sci_end, exponent);
    const int point = exponent + 1;  // digits before the decimal point
    if (point > -4 && point <= 16) {
        if (point <= 0) {
            out = put(out, "0.");
            for (int i = point; i < 0; ++i) *out++ = '0';
            std::memcpy(out, digits, count);
            return out + count;
        }
        const auto whole = static_cast<std::size_t>(point);
        if (whole >= count) {
            std::memcpy(out, digits, count);
            out += count;
            for (std::size_t i = count; i < whole; ++i) *out++ = '0';
            return put(out, ".0");
        }
        std::memcpy(out, digits, whole);
        out += whole;
        *out++ = '.';
        std::memcpy(out, digits + whole, count - whole);
        return out + (count - whole);
    }
    *out++ = digits[0];
    if (count > 1) {
        *out++ = '.';
        std::memcpy(out, digits + 1, count - 1);
        out += count - 1;
    }
    *out++ = 'e';
    *out++ = exponent < 0 ? '-' : '+';
    const int magnitude = exponent < 0 ? -exponent : exponent;
    if (magnitude < 10) *out++ = '0';
    return std::to_chars(out, out + 4, magnitude).ptr;
}

}  // namespace runekit
