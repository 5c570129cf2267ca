// The MiniMessage reader: one pass over the input that finds tags, keeps a stack of the open ones and
// appends pieces of text in the format the stack gives; colour effects recolour their pieces when they
// close. Markup inside arguments (hover texts, lang arguments) is read by a reader of its own, one
// level deeper, so nesting stays bounded by the depth limit.
#include "text/minimessage.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "core/interrupt.hpp"
#include "json/component_walk.hpp"
#include "json/translate.hpp"
#include "text/minimessage_args.hpp"
#include "text/minimessage_colors.hpp"

namespace runekit {

// A size error has no meaningful position, so its message stands alone. Positions count code
// points, not bytes.
std::string MiniMessageError::display() const {
    if (kind == Kind::TooLarge) return why;
    return "invalid MiniMessage: " + why + " at position " + std::to_string(position);
}

namespace {

using minimessage::Stops;
using minimessage::color_argument;
using minimessage::decimal;
using minimessage::integer;
using minimessage::is_legacy_code;
using minimessage::is_uuid;
using minimessage::resource;

// Owner of text that brought its own colour from an inserted value. As the largest number it
// compares as further in than the serials of open tags, so recolor() leaves such text alone.
constexpr std::uint32_t OWN_COLOR = std::numeric_limits<std::uint32_t>::max();

// Capitals are missing on purpose: tag() lowercases a name before it is tested.
bool is_name_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-'; }

// One leading '!', '?' or '#' is allowed. A lone prefix and an empty name pass as well, so callers
// that mind must test for them.
bool is_tag_name(std::string_view name) {
    if (!name.empty() && (name[0] == '!' || name[0] == '?' || name[0] == '#')) name.remove_prefix(1);
    return std::all_of(name.begin(), name.end(), is_name_char);
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Continuation bytes have the form 10xxxxxx. ASCII bytes count as leads, so counting leads gives
// the number of code points: C3 A9 counts as one.
bool is_utf8_lead(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

std::size_t code_points(std::string_view s) { return static_cast<std::size_t>(std::count_if(s.begin(), s.end(), is_utf8_lead)); }

struct FlagName {
    std::string_view name;
    bool Style::*field;
};
constexpr FlagName FLAG_NAMES[] = {
    {"b", &Style::bold},           {"bold", &Style::bold},
    {"i", &Style::italic},         {"em", &Style::italic},
    {"italic", &Style::italic},    {"u", &Style::underlined},
    {"underlined", &Style::underlined}, {"st", &Style::strikethrough},
    {"strikethrough", &Style::strikethrough}, {"obf", &Style::obfuscated},
    {"obfuscated", &Style::obfuscated},
};

bool Style::*flag_named(std::string_view name) {
    for (const FlagName& f : FLAG_NAMES) {
        if (f.name == name) return f.field;
    }
    return nullptr;
}

// A piece of the output. A text piece counts one colour unit per code point; a whole piece is one unit
// with the joined pieces after it (a lang, key or selector output).
struct Piece {
    std::string text;
    Format format;
    std::uint32_t owner;  // the tag that gave the colour (a later serial is further in), 0 for none
    bool whole = false;
    bool joined = false;
};

enum class Effect : std::uint8_t { None, Gradient, Rainbow };

// An open tag. Its format and owner start as copies of the surroundings, so a tag states only what
// it changes, and popping it brings the old state back with nothing to undo.
struct Open {
    std::string name;
    std::vector<std::string> args;
    std::size_t start;  // the byte offset of its '<'
    Format format;      // what its content looks like
    // Equal to serial only when this tag sets a colour itself; otherwise inherited from around it.
    std::uint32_t owner;
    // Grows with each opened tag, so of two open tags the inner one has the larger serial.
    std::uint32_t serial;
    // The content of the tag is the pieces from this index to the end of the list, which is what
    // recolor() rewrites.
    std::size_t first_piece;
    Effect effect = Effect::None;
    Stops stops;
    int rainbow_phase = 0;
    bool rainbow_reversed = false;
};

// Where a candidate that starts at a '<' ends.
struct Scan {
    enum Kind { Tag, Restart, Text };
    Kind kind;
    std::size_t at;  // Tag: just past its '>'; Restart: the '<' it restarts at
};

// What one reading has produced, shared with the readers of hover texts and lang arguments inside it.
struct Spent {
    std::size_t copied = 0;    // bytes of repeated lang arguments
    std::size_t produced = 0;  // text bytes, and VALUE_COST a piece: a placeholder used often is bounded too
};

// Used once: call read(), and take() only if it gave no error. The reader holds a view of the
// input and references to the options and to the shared budget, so all three must outlive it.
class Reader {
public:
    Reader(std::string_view in, const MiniMessageOptions& options, std::size_t depth, Spent& spent)
        : in_(in), options_(options), depth_(depth), spent_(spent) {
        // Found once here, so that opens_quote() needs no search of its own.
        last_quote_[0] = in.rfind('\'');
        last_quote_[1] = in.rfind('"');
    }

    // Returns the first error, or nothing. Nothing also comes back when the work was stopped, so a
    // caller that must tell the two apart asks interrupt::stopped() as nested() does.
    std::optional<MiniMessageError> read() {
        // text_from trails pos: it moves only when a complete tag has been handled, so escapes and
        // failed candidates stay part of one pending text.
        std::size_t pos = 0, text_from = 0;
        while (pos < in_.size() && !error_ && !stop_) {
            const char c = in_[pos];
            // Steps over the pair so an escaped '<' starts no tag. The backslash is still in the
            // pending text and text() removes it. Before any other character a backslash is
            // ordinary.
            if (c == '\\' && pos + 1 < in_.size() && (in_[pos + 1] == '<' || in_[pos + 1] == '\\')) {
                pos += 2;
                continue;
            }
            if (c != '<') {
                ++pos;
                continue;
            }
            const Scan scan = candidate(pos);
            // A second '<' outside quotes came before any '>', so the first one is text and
            // reading goes on from the second.
            if (scan.kind == Scan::Restart) {
                pos = scan.at;
                continue;
            }
            // Only the '<' itself is passed, since a later one within the same stretch may still
            // begin a tag.
            if (scan.kind == Scan::Text) {
                ++pos;
                continue;
            }
            // Must come before the tag is carried out: the text belongs to the format in force
            // until now, and the tag may change the stack.
            text(text_from, pos);
            if (error_) break;
            if (poll(scan.at - pos)) break;
            // A tag nobody accepts is shown as it was written, in the current format.
            if (!tag(pos, scan.at) && !error_) raw(pos, scan.at);
            pos = text_from = scan.at;
        }
        if (!error_ && !stop_) text(text_from, in_.size());
        if (stop_) return std::nullopt;
        // The innermost open tag is the one reported, at the place where it was opened.
        if (!error_ && options_.strict && !stack_.empty()) {
            fail("unclosed tag <" + stack_.back().name + ">", position(stack_.back().start));
        }
        // Tags left open are closed here and not just dropped, because gradients and rainbows give
        // their colours on closing.
        if (!error_) close_to(0);
        return std::move(error_);
    }

    // Empty pieces, which only hold a place in a colour effect, disappear here, and neighbours of
    // equal format that were kept apart while reading are joined.
    Runekit take() {
        Runekit out;
        for (const Piece& p : pieces_) {
            if (!p.text.empty()) out.append_merged(p.text, p.format);
        }
        return out;
    }

private:
    // ---- Tokens ----

    // A candidate that ends as text is read again from the '<' after its own, and may walk the same
    // stretch again; where one walk ended as text, any walk that comes to the same place in the same
    // state (outside quotes, or inside either quote) ends so too. Such walks mark what they passed, so
    // no stretch is walked twice for nothing.
    Scan candidate(std::size_t start) {
        const Scan scan = walk(start, false);
        // Marks may be set only once the outcome is known, hence the second walk. Marking during
        // the first would also mark stretches that turn out to be tags.
        if (scan.kind == Scan::Text) walk(start, true);
        return scan;
    }

    Scan walk(std::size_t start, bool mark) {
        // Allocated at the first candidate that fails, so input whose candidates all end at a '>'
        // or another '<' does without it.
        if (mark && ends_as_text_.empty()) ends_as_text_.assign(in_.size(), 0);
        const bool marked = !ends_as_text_.empty();
        char quote = 0;
        std::size_t j = start + 1;
        while (j < in_.size()) {
            if (marked) {
                // One bit for each state: 1 outside quotes, 2 inside single quotes, 4 inside
                // double quotes. The same byte may be hopeless in one state and still lead to a
                // tag in another.
                const std::uint8_t state = quote == 0 ? 1 : quote == '\'' ? 2 : 4;
                std::uint8_t& seen = ends_as_text_[j];
                if (seen & state) return {Scan::Text, start};
                if (mark) seen |= state;
            }
            const char c = in_[j];
            const bool escape = c == '\\' && j + 1 < in_.size();
            if (quote != 0) {
                // Inside quotes a backslash escapes only that quote or another backslash. Both '<'
                // and '>' are ordinary there.
                if (escape && (in_[j + 1] == quote || in_[j + 1] == '\\')) ++j;
                else if (c == quote) quote = 0;
                ++j;
                continue;
            }
            if (c == '\'' || c == '"') {
                // Without a later partner the quote is a plain character, so an apostrophe as in
                // it's does not swallow the closing '>' of its tag.
                if (opens_quote(j)) quote = c;
            } else if (c == '>') {
                return {Scan::Tag, j + 1};
            } else if (c == '<') {
                return {Scan::Restart, j};
            } else if (escape && in_[j + 1] == '<') {
                // An escaped '<' outside quotes cannot be part of a tag, so the whole candidate
                // fails.
                return {Scan::Text, start};
            } else if (escape && in_[j + 1] == '\\') {
                // Passes both backslashes, so that the second is not taken for the start of
                // another escape.
                ++j;
            }
            ++j;
        }
        return {Scan::Text, start};
    }

    // A quote opens a quoted stretch only if the same character comes later.
    bool opens_quote(std::size_t at) const {
        // The comparison picks the slot: 0 for the single quote, 1 for the double.
        const std::size_t last = last_quote_[in_[at] == '"'];
        return last != std::string_view::npos && last > at;
    }

    // The closing quote of a stretch that starts at `from`.
    std::optional<std::size_t> quote_end(char quote, std::size_t from) const {
        // Follows the same escape rule as walk(); if the two differed, a tag could end at one
        // place and its arguments be cut at another.
        for (std::size_t k = from; k < in_.size(); ++k) {
            if (in_[k] == '\\' && k + 1 < in_.size() && (in_[k + 1] == quote || in_[k + 1] == '\\')) ++k;
            else if (in_[k] == quote) return k;
        }
        return std::nullopt;
    }

    // The parts of a tag's inside: split at ':' outside quotes but not before "//"; quoted parts lose
    // their quotes and the backslashes that escape them.
    std::vector<std::string> split(std::size_t from, std::size_t to) {
        // There is at least one part, even for an empty inside, because the last finish() always
        // runs; tag() relies on that when it reads parts[0]. The inside hover:show_text:'a:b'
        // gives hover, show_text and a:b.
        std::vector<std::string> parts;
        std::size_t part = from, j = from;
        auto finish = [&](std::size_t end) {
            std::string_view p = in_.substr(part, end - part);
            if (!p.empty() && (p[0] == '\'' || p[0] == '"')) {
                const char q = p[0];
                p.remove_prefix(1);
                if (!p.empty() && p.back() == q) p.remove_suffix(1);
                std::string out;
                for (std::size_t i = 0; i < p.size(); ++i) {
                    // Drops the backslash only before the part's own quote or another backslash,
                    // so \n stays two characters.
                    if (p[i] == '\\' && i + 1 < p.size() && (p[i + 1] == q || p[i + 1] == '\\')) ++i;
                    out += p[i];
                }
                parts.push_back(std::move(out));
            } else {
                parts.emplace_back(p);
            }
        };
        while (j < to) {
            const char c = in_[j];
            if (c == '\'' || c == '"') {
                if (opens_quote(j)) {
                    // The closing quote must lie within this tag. One that comes after its end
                    // protects nothing here, and colons go on splitting.
                    if (const std::optional<std::size_t> close = quote_end(c, j + 1); close && *close < to) {
                        j = *close + 1;
                        continue;
                    }
                }
            } else if (c == ':' && in_.substr(j + 1, 2) != "//") {
                // The colon of a web address is followed by two slashes and skipped by the test
                // above, so an unquoted address stays one argument.
                finish(j);
                part = j + 1;
            }
            ++j;
        }
        finish(to);
        return parts;
    }

    // ---- Text ----

    std::size_t position(std::size_t byte) const { return code_points(in_.substr(0, byte)); }

    void fail(std::string why, std::size_t position) {
        // The first error wins, so a later failure caused by it cannot hide the cause.
        if (!error_) error_ = MiniMessageError{MiniMessageError::Kind::Invalid, std::move(why), position};
    }

    // Strict mode refuses a section sign that starts a legacy code.
    bool legacy_checked(std::size_t from, std::size_t to) {
        if (!options_.strict) return true;
        const std::string_view run = in_.substr(from, to - from);
        // The section sign is two bytes in UTF-8, so the code is the byte at i + 2. A sign at the
        // very end of the run has no code and is accepted.
        for (std::size_t i = run.find("\xC2\xA7"); i != std::string_view::npos && i + 2 < run.size();
             i = run.find("\xC2\xA7", i + 2)) {
            if (is_legacy_code(run[i + 2])) {
                fail(std::string("legacy formatting code \xC2\xA7") + run[i + 2], position(from + i));
                return false;
            }
        }
        return true;
    }

    // Counts work done; true once the call must stop, and from then on.
    bool poll(std::size_t bytes) { return stop_ = stop_ || poller_.poll(interrupt::piece_work(bytes)); }

    // Text between tags: "\<" gives '<' and "\\" gives '\'.
    void text(std::size_t from, std::size_t to) {
        // The legacy check looks at the bytes as written, before escapes are removed, so that the
        // position it reports fits the input.
        if (from >= to || poll(to - from) || !legacy_checked(from, to)) return;
        std::string out;
        out.reserve(to - from);
        for (std::size_t i = from; i < to; ++i) {
            if (in_[i] == '\\' && i + 1 < to && (in_[i + 1] == '<' || in_[i + 1] == '\\')) ++i;
            out += in_[i];
        }
        emit(out);
    }

    // A tag that stays text, as written.
    void raw(std::size_t from, std::size_t to) {
        // Unlike text(), this leaves backslashes in place.
        if (legacy_checked(from, to)) emit(in_.substr(from, to - from));
    }

    const Format& format() const { return stack_.empty() ? base_format_ : stack_.back().format; }
    // Serials start at 1, so the 0 given outside all tags is lower than any tag's and such text
    // counts as uncoloured.
    std::uint32_t owner() const { return stack_.empty() ? 0 : stack_.back().owner; }

    void emit(std::string_view text, const Format& f, std::uint32_t owner) {
        // The cost is added before anything is stored, and an empty piece pays as well. The
        // counter is shared with nested readers, so the limit holds for the whole call and not for
        // each argument.
        if ((spent_.produced += text.size() + VALUE_COST) > EXPANSION_LIMIT) {
            if (!error_) {
                error_ = MiniMessageError{MiniMessageError::Kind::TooLarge,
                                          "MiniMessage expands to more than " +
                                              std::to_string(EXPANSION_LIMIT >> 20) + " MiB of text",
                                          0};
            }
            return;
        }
        // While a one-unit value is being shown, pieces are never merged or dropped. The first is
        // marked whole and the rest joined: a translation of three pieces is one whole and two
        // joined, and takes one step of a gradient.
        if (unit_ != NO_UNIT) {
            pieces_.push_back(Piece{std::string(text), f, owner, pieces_.size() == unit_, pieces_.size() > unit_});
            return;
        }
        if (text.empty()) return;
        // Merging into a piece below the floor would put a tag's first text outside its own range,
        // and a gradient would miss it. The floor is not lowered when a tag closes; that costs at
        // most some merges, which take() makes up for.
        if (pieces_.size() > merge_floor_) {
            Piece& last = pieces_.back();
            // Equal format is not enough: the owner decides whether an effect may recolour the
            // text, so text of different owners stays apart until take().
            if (!last.whole && !last.joined && last.owner == owner && last.format == f) {
                last.text += text;
                return;
            }
        }
        pieces_.push_back(Piece{std::string(text), f, owner});
    }
    void emit(std::string_view text) { emit(text, format(), owner()); }

    // Spans of a text given whole: each keeps what it sets and takes the rest from around.
    bool insert(const Runekit& text) {
        for (SpanView span : text.spans()) {
            if (poll(span.text.size())) return false;
            const Format& around = format();
            Format f = around;
            if (span.format.color) f.color = span.format.color;
            f.style = merged_flags(span.format.style, around.style);
            if (span.format.extras) {
                const FormatExtras& own = *span.format.extras;
                // Starts from the surrounding extras and overwrites only what the span sets, so a
                // span with its own font keeps, for example, the click event around it.
                FormatExtras e = around.extra();
                if (own.font) e.font = own.font;
                if (own.shadow_color) e.shadow_color = own.shadow_color;
                if (own.insertion) e.insertion = own.insertion;
                if (own.click_event) e.click_event = own.click_event;
                // The event and its plain text move as a pair; replacing one alone would leave the
                // text of another event beside it.
                if (own.hover_event) {
                    e.hover_event = own.hover_event;
                    e.hover_text = own.hover_text;
                }
                f.set_extras(std::move(e));
            }
            // A span with a colour keeps it inside a gradient, while one without is recoloured
            // like ordinary text.
            emit(span.text, f, span.format.color ? OWN_COLOR : owner());
        }
        return true;
    }

    // ---- Tags ----

    // Reads a tag; false when it stays text.
    bool tag(std::size_t start, std::size_t end) {
        // Leaves out the '<' and the '>'. A slash at the front makes a closing tag, and only if
        // there is none is a slash at the end read as self-closing.
        std::size_t from = start + 1, to = end - 1;
        const bool closing = from < to && in_[from] == '/';
        bool self_closing = false;
        if (closing) ++from;
        else if (from < to && in_[to - 1] == '/') {
            self_closing = true;
            --to;
        }
        std::vector<std::string> parts = split(from, to);
        const std::string name = lower(parts[0]);
        // Rejects, among others, names with spaces, so an ordinary comparison written between
        // angle brackets stays text.
        if (name.empty() || !is_tag_name(name)) return false;
        parts.erase(parts.begin());
        // Comes before the placeholders: they open nothing, so a closing tag is matched against
        // the stack alone.
        if (closing) return close(name, parts, start);
        if (options_.placeholders) {
            // Placeholders are looked up before the built-in tags, so one named red takes the
            // place of the colour. With arguments it stays text and does not fall back to the
            // built-in tag.
            const Placeholders::Value v = options_.placeholders->find(name);
            if (v.kind != Placeholders::Value::Kind::Missing) {
                if (!parts.empty()) return false;
                // The value is emitted as it is, so markup inside it is not read.
                if (v.kind == Placeholders::Value::Kind::Text) emit(v.text);
                else insert(*v.spans);
                return true;
            }
        }
        return open(name, std::move(parts), start, self_closing);
    }

    bool close(const std::string& name, const std::vector<std::string>& args, std::size_t start) {
        // Reset is never on the stack, so its closing tag is accepted and does nothing.
        if (name == "reset") return true;
        // Searches from the innermost tag out. The name must be spelled as in the opening tag, so
        // closing bold does not close b, and arguments given here must match the first ones of the
        // opening tag.
        for (std::size_t k = stack_.size(); k-- > 0;) {
            const Open& o = stack_[k];
            if (o.name != name || args.size() > o.args.size() || !std::equal(args.begin(), args.end(), o.args.begin()))
                continue;
            // Strict mode allows only the innermost tag to be closed. Otherwise the tags inside
            // the matched one are closed along with it.
            if (options_.strict && k + 1 != stack_.size()) {
                fail("closing tag </" + name + "> while <" + stack_.back().name + "> is open", position(start));
                return true;
            }
            close_to(k);
            return true;
        }
        return false;
    }

    // Closes the open tags from index k on, innermost first.
    void close_to(std::size_t k) {
        while (stack_.size() > k) {
            // Recolouring needs the tag's data and so comes before the pop. Going from the inside
            // out lets an inner effect claim its pieces before an outer one sees them.
            recolor(stack_.back());
            stack_.pop_back();
        }
    }

    // A new open tag whose content starts as the surroundings; nullptr past the depth limit.
    Open* push(const std::string& name, std::vector<std::string> args, std::size_t start) {
        // Counts the tags around this reader's text, those open here and the new one, so markup
        // nested in arguments cannot get round the limit.
        if (depth_ + stack_.size() + 1 > MINIMESSAGE_MAX_DEPTH) {
            fail("tags nested deeper than " + std::to_string(MINIMESSAGE_MAX_DEPTH), position(start));
            return nullptr;
        }
        Open o;
        o.name = name;
        o.args = std::move(args);
        o.start = start;
        o.format = format();
        o.owner = owner();
        o.serial = next_serial_++;
        // Both are set to the current end of the list: the content begins there, and text emitted
        // from now on may not join an earlier piece.
        o.first_piece = merge_floor_ = pieces_.size();
        stack_.push_back(std::move(o));
        // The pointer is good only until the stack changes, so callers use it at once.
        return &stack_.back();
    }

    template <class F>
    static void change_extras(Format& format, F&& change) {
        // Works on a copy and installs it whole, so the change stays with this tag's format and is
        // gone when the tag closes.
        FormatExtras e = format.extra();
        change(e);
        format.set_extras(std::move(e));
    }

    // What a tag does to its content. Each handler checks the arguments first (false: text) and then
    // opens the tag, unless it closes at once.
    bool open(const std::string& name, std::vector<std::string> args, std::size_t start, bool self_closing) {
        // Opens with the content's format changed by `set` (null: unchanged).
        auto styled = [&](auto&& set) {
            // A self-closing style has no content to act on. It has passed its argument checks, so
            // it is swallowed and not shown as text.
            if (self_closing) return true;
            Open* o = push(name, std::move(args), start);
            if (o) set(*o);
            return true;
        };
        auto colored = [&](TextColor c) {
            return styled([&](Open& o) {
                o.format.color = c;
                // Claims the content's colour for this tag, which keeps effects further out from
                // recolouring it.
                o.owner = o.serial;
            });
        };
        if (name == "reset") {
            // The result is still true in strict mode: the error is already set and the tag must
            // not be shown as text as well.
            if (options_.strict) fail("<reset> in strict mode", position(start));
            else close_to(0);
            return true;
        }
        if (name == "newline" || name == "br") {
            emit("\n");
            return true;
        }
        if (name[0] == '#') {
            const auto c = TextColor::from_hex(name);
            if (!c) return false;
            return colored(*c);
        }
        if (const auto named = NamedColor::from_name(name)) return colored(TextColor::named(*named));
        if (name == "color" || name == "colour" || name == "c") {
            const auto c = args.empty() ? std::nullopt : color_argument(args[0]);
            if (!c) return false;
            return colored(*c);
        }
        if (bool Style::*field = flag_named(name)) {
            // Any argument other than false or off leaves the flag on; bold:false switches it off
            // inside an outer bold.
            const bool set = args.empty() || (args[0] != "false" && args[0] != "off");
            return styled([&](Open& o) { o.format.style.*field = set; });
        }
        if (name[0] == '!') {
            if (!args.empty()) return false;
            const std::string_view bare = std::string_view(name).substr(1);
            if (bare == "shadow") {
                // Zero is written explicitly, as alpha 0, instead of clearing the field: an empty
                // field would not say that the shadow is off.
                return styled([&](Open& o) { change_extras(o.format, [](FormatExtras& e) { e.shadow_color = 0; }); });
            }
            bool Style::*field = flag_named(bare);
            if (!field) return false;
            return styled([&](Open& o) { o.format.style.*field = false; });
        }
        if (name == "shadow") return shadow(args, styled);
        if (name == "font") {
            if (args.empty() || args.size() > 2) return false;
            auto font = resource(args[0], args.size() == 2 ? &args[1] : nullptr);
            if (!font) return false;
            return styled([&](Open& o) { change_extras(o.format, [&](FormatExtras& e) { e.font = std::move(font); }); });
        }
        if (name == "insert") {
            if (args.empty()) return false;
            std::string insertion = args[0];
            return styled([&](Open& o) { change_extras(o.format, [&](FormatExtras& e) { e.insertion = insertion; }); });
        }
        if (name == "click") {
            auto event = click(args);
            if (!event) return false;
            return styled([&](Open& o) { change_extras(o.format, [&](FormatExtras& e) { e.click_event = event; }); });
        }
        if (name == "hover") {
            std::optional<std::string> shown;
            auto event = hover(args, start, shown);
            // An error from the nested text has been recorded already, so the tag counts as
            // handled.
            if (error_) return true;
            if (!event) return false;
            return styled([&](Open& o) {
                change_extras(o.format, [&](FormatExtras& e) {
                    e.hover_event = std::move(event);
                    e.hover_text = std::move(shown);
                });
            });
        }
        if (name == "gradient" || name == "pride") {
            auto stops = name == "gradient" ? gradient_stops(args) : pride_stops(args);
            if (!stops) return false;
            // Neither the content's format nor its owner changes here. Text inherits the outer
            // owner, whose serial is lower, and so is recoloured when this tag closes.
            return styled([&](Open& o) {
                o.effect = Effect::Gradient;
                o.stops = std::move(*stops);
            });
        }
        if (name == "rainbow") {
            bool reversed = false;
            int phase = 0;
            if (!args.empty()) {
                // The argument is an optional '!' and then an optional whole number: !2 is
                // reversed with phase 2, ! alone is reversed with phase 0.
                std::string_view a = args[0];
                if (!a.empty() && a[0] == '!') {
                    reversed = true;
                    a.remove_prefix(1);
                }
                if (!a.empty()) {
                    const auto p = integer(a);
                    if (!p) return false;
                    phase = *p;
                }
            }
            return styled([&](Open& o) {
                o.effect = Effect::Rainbow;
                o.rainbow_phase = phase;
                o.rainbow_reversed = reversed;
            });
        }
        if (name == "transition") {
            auto stops = gradient_stops(args);
            if (!stops) return false;
            // One fixed colour worked out from the stops and the phase, so from here on the tag
            // behaves like a plain colour tag.
            const Rgb c = minimessage::transition_color(*stops);
            return colored(TextColor::rgb_color(c.r, c.g, c.b));
        }
        // Accepted with an argument but shows nothing and opens nothing; without one it stays
        // text.
        if (name == "sprite" || name == "head") return !args.empty();
        return shown(name, args, start, self_closing);
    }

    template <class Styled>
    bool shadow(const std::vector<std::string>& args, Styled& styled) {
        if (args.empty()) return false;
        const std::string& c = args[0];
        std::uint32_t argb = 0;
        if (c.size() == 9 && c[0] == '#') {
            // Checked first because stoul throws when it finds no digits and stops quietly at a
            // bad one. Eight hex digits fit in 32 bits.
            for (std::size_t i = 1; i < 9; ++i) {
                if (hex_digit_value(c[i]) < 0) return false;
            }
            const std::uint32_t rgba = static_cast<std::uint32_t>(std::stoul(c.substr(1), nullptr, 16));
            // Moves alpha from the lowest byte to the highest: 0x11223380 becomes 0x80112233.
            argb = rgba >> 8 | rgba << 24;
        } else {
            const auto color = color_argument(c);
            if (!color) return false;
            float alpha = 0.25f;
            if (args.size() > 1) {
                const auto a = decimal(args[1]);
                if (!a || *a < 0 || *a > 1) return false;
                alpha = static_cast<float>(*a);
            }
            const Rgb rgb = color->rgb();
            // Truncates and does not round: the default 0.25 gives 63.75 and so 63, or 0x3F.
            const auto byte = static_cast<std::uint32_t>(alpha * 255.0f);
            argb = byte << 24 | std::uint32_t{rgb.r} << 16 | std::uint32_t{rgb.g} << 8 | rgb.b;
        }
        return styled([&](Open& o) { change_extras(o.format, [&](FormatExtras& e) { e.shadow_color = argb; }); });
    }

    // ---- Events ----

    static std::optional<std::string> click(const std::vector<std::string>& args) {
        if (args.size() < 2) return std::nullopt;
        const ClickAction* action = click_action(lower(args[0]));
        // An unknown action, or one whose field is taken as given, makes the tag stay text.
        if (action == nullptr || action->type == ClickField::AsGiven) return std::nullopt;
        std::string out = R"({"action":)";
        // Writes the action's name from the table and not the argument, whose case may differ.
        append_json_string(out, action->action);
        out += ',';
        append_json_string(out, action->field);
        out += ':';
        if (action->type == ClickField::Page) {
            // The page goes out as a JSON number, so it has to be an integer; the other values are
            // quoted and escaped.
            const auto page = integer(args[1]);
            if (!page) return std::nullopt;
            out += std::to_string(*page);
        } else {
            append_json_string(out, args[1]);
        }
        out += '}';
        return out;
    }

    std::optional<std::string> hover(const std::vector<std::string>& args, std::size_t start,
                                     std::optional<std::string>& shown) {
        if (args.size() < 2) return std::nullopt;
        // Compared exactly, with no lowercasing, unlike the action of a click.
        const std::string& action = args[0];
        std::string out = R"({"action":)";
        append_json_string(out, action);
        if (action == "show_text") {
            const std::optional<Runekit> text = nested(args[1], start);
            if (!text) return std::nullopt;
            out += R"(,"value":)";
            out += to_component_json(*text, false);
            out += '}';
            // Only show_text leaves a plain text beside the event; for items and entities the
            // caller's optional stays empty.
            shown = text->plain_text();
            return out;
        }
        if (action == "show_item") {
            const auto id = resource(args[1], nullptr);
            // Defaults to one item. A count that is given but is no integer empties the optional
            // and the tag stays text.
            std::optional<std::int32_t> count = 1;
            if (args.size() > 2) count = integer(args[2]);
            if (!id || !count) return std::nullopt;
            out += R"(,"id":)";
            append_json_string(out, *id);
            out += R"(,"count":)" + std::to_string(*count) + "}";
            return out;
        }
        if (action == "show_entity") {
            if (args.size() < 3 || !is_uuid(args[2])) return std::nullopt;
            const auto type = resource(args[1], nullptr);
            if (!type) return std::nullopt;
            out += R"(,"id":)";
            append_json_string(out, *type);
            out += R"(,"uuid":)";
            append_json_string(out, args[2]);
            if (args.size() > 3) {
                const std::optional<Runekit> name = nested(args[3], start);
                if (!name) return std::nullopt;
                out += R"(,"name":)";
                out += to_component_json(*name, false);
            }
            out += '}';
            return out;
        }
        return std::nullopt;
    }

    // Markup inside an argument, read with the same settings one level deeper; its errors are the
    // tag's, at the tag's position.
    std::optional<Runekit> nested(std::string_view markup, std::size_t start) {
        // The tag that holds the argument is not on the stack yet, and the added one stands for
        // it.
        Reader inner(markup, options_, depth_ + stack_.size() + 1, spent_);
        if (std::optional<MiniMessageError> e = inner.read()) {
            // The inner position counts within the argument, whose quotes and escapes are gone, so
            // it would point to the wrong place in this text.
            if (e->kind == MiniMessageError::Kind::Invalid) e->position = position(start);
            error_ = std::move(e);
            return std::nullopt;
        }
        // A stopped inner read reports no error, so it has to be asked for; otherwise half an
        // argument would be used as a whole one.
        if (interrupt::stopped()) {
            stop_ = true;
            return std::nullopt;
        }
        return inner.take();
    }

    // ---- Colour effects ----

    // Colours and an optional phase in -1..1 as the last argument; white to black when no colour is given.
    static std::optional<Stops> gradient_stops(const std::vector<std::string>& args) {
        Stops stops;
        std::size_t colors = args.size();
        if (!args.empty()) {
            // Only the last argument can be the phase. For red, blue and 0.5 it is taken off and
            // two colours remain; a number in any other place is read as a colour.
            if (const auto phase = decimal(args.back())) {
                if (*phase < -1 || *phase > 1) return std::nullopt;
                stops.phase = *phase;
                --colors;
            }
        }
        for (std::size_t i = 0; i < colors; ++i) {
            const auto c = color_argument(args[i]);
            if (!c) return std::nullopt;
            stops.colors.push_back(c->rgb());
        }
        // A gradient needs two ends, so one colour is refused, while none at all gets the default
        // pair.
        if (stops.colors.size() == 1) return std::nullopt;
        if (stops.colors.empty()) stops.colors = {Rgb{255, 255, 255}, Rgb{0, 0, 0}};
        return stops;
    }

    static std::optional<Stops> pride_stops(const std::vector<std::string>& args) {
        Stops stops;
        std::string flag = "pride";
        if (args.size() > 1) return std::nullopt;
        if (args.size() == 1) {
            // The one argument is the phase if it is a number and the flag's name if not, so a
            // named flag cannot have a phase here.
            if (const auto phase = decimal(args[0])) {
                if (*phase < -1 || *phase > 1) return std::nullopt;
                stops.phase = *phase;
            } else {
                flag = lower(args[0]);
            }
        }
        const std::span<const Rgb> colors = minimessage::pride_flag(flag);
        if (colors.empty()) return std::nullopt;
        stops.colors.assign(colors.begin(), colors.end());
        return stops;
    }

    // Colours the units of a closing gradient or rainbow that nothing inside coloured.
    void recolor(const Open& o) {
        if (o.effect == Effect::None) return;
        std::size_t units = 0;
        for (std::size_t i = o.first_piece; i < pieces_.size(); ++i) {
            const Piece& p = pieces_[i];
            // Units coloured from inside are counted too, so the gradient runs on beneath them:
            // for ab, a red c and then d there are four units, and d gets the last colour.
            if (!p.joined) units += p.whole ? 1 : code_points(p.text);
        }
        if (units == 0) return;
        auto color_of = [&](std::size_t k) {
            const Rgb c = o.effect == Effect::Gradient ? minimessage::gradient_color(o.stops, k, units)
                                                       : minimessage::rainbow_color(o.rainbow_phase, o.rainbow_reversed, k, units);
            return TextColor::rgb_color(c.r, c.g, c.b);
        };
        std::vector<Piece> out;
        out.reserve(pieces_.size() - o.first_piece);
        std::size_t k = 0;
        std::optional<TextColor> unit_color;
        for (std::size_t i = o.first_piece; i < pieces_.size(); ++i) {
            Piece& p = pieces_[i];
            // Pieces may already have been moved out when this returns; a stopped reading's output
            // is not meant to be used.
            if (poll(p.text.size())) return;
            // A higher owner means the colour came from a tag opened inside this one, or from an
            // inserted span.
            const bool inside = p.owner > o.serial;
            if (p.whole || p.joined) {
                // The step is taken even if the piece keeps its own colour. Joined pieces reuse
                // the colour of the whole piece before them, which is in the same range because no
                // tag opens in the middle of a unit.
                if (!p.joined) unit_color = color_of(k++);
                if (!inside) {
                    p.format.color = unit_color;
                    // Now owned by this tag, so an effect further out treats the piece as already
                    // coloured.
                    p.owner = o.serial;
                }
                out.push_back(std::move(p));
                continue;
            }
            if (inside) {
                k += code_points(p.text);
                out.push_back(std::move(p));
                continue;
            }
            for (std::size_t b = 0; b < p.text.size();) {
                // Takes in the continuation bytes, so a multi-byte character is never cut in two.
                std::size_t e = b + 1;
                while (e < p.text.size() && !is_utf8_lead(p.text[e])) ++e;
                Piece unit{p.text.substr(b, e - b), p.format, o.serial};
                unit.format.color = color_of(k++);
                out.push_back(std::move(unit));
                b = e;
            }
        }
        // Keeps the pieces from before the tag and puts the recoloured ones in place of its
        // content.
        pieces_.resize(o.first_piece);
        std::move(out.begin(), out.end(), std::back_inserter(pieces_));
    }

    // ---- Shown values: key, lang, selector, score, nbt ----

    // The translation of `key`: an empty inner optional when missing, nothing when the lookup failed.
    std::optional<std::optional<std::string_view>> look_up(std::string_view key) {
        // Having no language table counts as a missing key, not as a failure, so the caller uses
        // its fallback.
        if (options_.lang == nullptr) return std::optional<std::string_view>();
        const Translations::Lookup found = options_.lang->find(key);
        if (found.status == Translations::Status::Found) return std::optional<std::string_view>(found.text);
        if (found.status == Translations::Status::Missing) return std::optional<std::string_view>();
        error_ = MiniMessageError{MiniMessageError::Kind::LookupFailed, {}, 0};
        return std::nullopt;
    }

    // Shows a value as one colour unit and then opens a tag that changes no format, so that a
    // matching closing tag has something to close. False leaves the tag as text.
    bool shown(const std::string& name, std::vector<std::string>& args, std::size_t start, bool self_closing) {
        enum class Kind { Key, Lang, LangOr, Selector, Nothing };
        Kind kind;
        std::size_t needed = 1;
        if (name == "key") kind = Kind::Key;
        else if (name == "lang" || name == "tr" || name == "translate") kind = Kind::Lang;
        else if (name == "lang_or" || name == "tr_or" || name == "translate_or") kind = Kind::LangOr, needed = 2;
        else if (name == "sel") kind = Kind::Selector;
        else if (name == "score") kind = Kind::Nothing, needed = 2;
        else if (name == "nbt") {
            // Score and nbt cannot be resolved here; their arguments are checked and the output is
            // empty.
            kind = Kind::Nothing, needed = 3;
            const std::string type = args.empty() ? std::string() : lower(args[0]);
            if (type != "block" && type != "entity" && type != "storage") return false;
        } else {
            return false;
        }
        if (args.size() < needed) return false;

        // Arguments are read before anything is shown, so an error in one leaves nothing half made.
        std::vector<Runekit> arguments;
        if (kind == Kind::Lang || kind == Kind::LangOr) {
            for (std::size_t i = needed; i < args.size(); ++i) {
                std::optional<Runekit> a = nested(args[i], start);
                // True also here: the error or the stop is already recorded, and the tag must not
                // appear as text too.
                if (!a) return true;
                arguments.push_back(std::move(*a));
            }
        }
        std::string_view shown_text;
        if (kind == Kind::Key || kind == Kind::Lang || kind == Kind::LangOr) {
            const auto found = look_up(args[0]);
            if (!found) return true;
            // Prefers the translation, then the fallback argument for the kinds that have one, and
            // last the key itself.
            shown_text = *found ? **found : kind == Kind::LangOr ? std::string_view(args[1]) : std::string_view(args[0]);
        } else if (kind == Kind::Selector) {
            shown_text = args[0];
        }

        // From here until the reset below, emit() treats everything as one unit, including the
        // spans inserted by arguments.
        unit_ = pieces_.size();
        if (kind == Kind::Lang || kind == Kind::LangOr) fill(shown_text, arguments);
        else emit(shown_text);
        // A pattern that yields nothing still takes its one unit, so it is given an empty piece.
        if (pieces_.size() == unit_) emit("");
        // Has to be reset before reading goes on, or the text that follows would join the unit.
        unit_ = NO_UNIT;
        if (!self_closing && !error_) push(name, std::move(args), start);
        return true;
    }

    // A template with its arguments in place.
    void fill(std::string_view pattern, const std::vector<Runekit>& arguments) {
        std::vector<bool> used(arguments.size());
        TemplateReader reader(pattern);
        TemplatePiece piece;
        while (!error_ && reader.next(piece)) {
            if (!piece.is_argument) {
                emit(piece.text);
                continue;
            }
            // A pattern may ask for more arguments than the tag gave; the place then stays empty.
            if (piece.argument >= arguments.size()) continue;
            const Runekit& a = arguments[piece.argument];
            if (used[piece.argument]) {
                // The first use of an argument is free and repeats are charged, so one used three
                // times counts twice. Spans are charged as well, since many short ones cost more
                // memory than their text.
                spent_.copied += a.text().size() + a.span_count() * sizeof(Piece);
                if (spent_.copied > ARGUMENT_COPY_LIMIT) {
                    error_ = MiniMessageError{MiniMessageError::Kind::TooLarge, too_large_error().message, 0};
                    return;
                }
            }
            used[piece.argument] = true;
            if (!insert(a)) return;
        }
    }

    static constexpr std::size_t NO_UNIT = std::numeric_limits<std::size_t>::max();

    std::string_view in_;
    const MiniMessageOptions& options_;
    const std::size_t depth_;  // tags open around this text
    Spent& spent_;
    // Offsets of the last single and the last double quote in the input, npos when there is none.
    std::size_t last_quote_[2];
    std::vector<std::uint8_t> ends_as_text_;  // per byte, the walk states from which a candidate ends as text
    const Format base_format_{};
    std::vector<Open> stack_;
    std::vector<Piece> pieces_;
    std::uint32_t next_serial_ = 1;
    // Raised by push() and compared in emit().
    std::size_t merge_floor_ = 0;  // text goes into no piece before this: an open tag's pieces start there
    std::size_t unit_ = NO_UNIT;  // where the pieces of the one-unit output being shown start
    std::optional<MiniMessageError> error_;
    bool stop_ = false;
    interrupt::Poller poller_;
};

}  // namespace

// Capitals are refused because tag() lowercases the name before the lookup, so such a placeholder
// could not be found. The lone prefixes that is_tag_name() lets through are excluded too.
bool is_placeholder_name(std::string_view name) {
    return !name.empty() && is_tag_name(name) && name != "!" && name != "?" && name != "#";
}

MiniMessageResult parse_minimessage(std::string_view text, const MiniMessageOptions& options) {
    // One budget for the whole call, passed by reference to each nested reader.
    Spent spent;
    Reader reader(text, options, 0, spent);
    if (std::optional<MiniMessageError> e = reader.read()) return std::move(*e);
    // A stopped read arrives here too and yields a text and not an error, so the caller has to ask
    // whether the work was stopped.
    return reader.take();
}

}  // namespace runekit
