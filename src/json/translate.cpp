#include "json/translate.hpp"

#include <algorithm>
#include <limits>

namespace runekit {

namespace {

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The argument a place at `at` (just past its '%') names, and the place's length; length 0 when the
// '%' starts no place. "%%" is reported with argument npos.
struct Place {
    std::size_t length = 0;
    std::size_t argument = 0;
};
constexpr std::size_t ARGUMENT_CEILING = std::size_t{1} << 32;
constexpr std::size_t PERCENT = std::numeric_limits<std::size_t>::max();

Place read_place(std::string_view t, std::size_t at, std::size_t next_argument) {
    if (at >= t.size()) return {};
    if (t[at] == '%') return {1, PERCENT};
    if (t[at] == 's') return {1, next_argument};
    std::size_t end = at;
    std::size_t number = 0;
    while (end < t.size() && is_digit(t[end])) {
        // Past any possible argument count the number only has to stay past it.
        number = std::min(number * 10 + static_cast<std::size_t>(t[end] - '0'), ARGUMENT_CEILING);
        ++end;
    }
    if (end == at || number == 0 || end + 1 >= t.size() || t[end] != '$' || t[end + 1] != 's') return {};
    return {end + 2 - at, number - 1};
}

}  // namespace

bool TemplateReader::next(TemplatePiece& piece) {
    if (pos_ >= text_.size()) return false;
    literal_.clear();
    std::size_t run = pos_;  // start of the literal bytes not yet copied
    while (pos_ < text_.size()) {
        const std::size_t percent = text_.find('%', pos_);
        if (percent == std::string_view::npos) {
            pos_ = text_.size();
            break;
        }
        const Place place = read_place(text_, percent + 1, next_argument_);
        if (place.length == 0) {
            pos_ = percent + 1;
            continue;
        }
        if (place.argument == PERCENT) {
            literal_.append(text_, run, percent + 1 - run);
            pos_ = run = percent + 2;
            continue;
        }
        if (percent > run || !literal_.empty()) {
            // The literal before this place comes first; the place is read again on the next call.
            pos_ = percent;
            piece = TemplatePiece{false, 0, literal(run, percent)};
            return true;
        }
        if (text_[percent + 1] == 's') ++next_argument_;
        pos_ = percent + 1 + place.length;
        piece = TemplatePiece{true, place.argument, {}};
        return true;
    }
    piece = TemplatePiece{false, 0, literal(run, pos_)};
    return true;
}

std::string_view TemplateReader::literal(std::size_t run, std::size_t end) {
    if (literal_.empty()) return text_.substr(run, end - run);
    literal_.append(text_, run, end - run);
    return literal_;
}

}  // namespace runekit
