// Translation templates: literal text and argument places, as the game fills them in.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace runekit {

// One piece of a template: a run of literal text, or the place of one argument (counted from 0).
struct TemplatePiece {
    bool is_argument = false;
    std::size_t argument = 0;
    std::string_view text;  // valid until the next piece is read
};

// Reads a template piece by piece. "%s" is the next argument, "%N$s" argument N (from 1) without moving
// that count, "%%" one '%'; any other '%' is text. Literal text runs from one argument place to the next.
class TemplateReader {
public:
    explicit TemplateReader(std::string_view text) : text_(text) {}
    // False once the template is used up.
    bool next(TemplatePiece& piece);

private:
    // The literal so far followed by the template's bytes from `run` to `end`.
    std::string_view literal(std::size_t run, std::size_t end);

    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t next_argument_ = 0;
    std::string literal_;  // the current literal with each "%%" made one '%'
};

}  // namespace runekit
