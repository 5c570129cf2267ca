/*
 * Checks the MiniMessage reader and writer against each other and against tables of markup with
 * expected results. The reader turns markup into spans under lenient or strict rules, with
 * optional translations and placeholders. Helpers flatten its result into one string, or into a
 * colour per code point, so a case is a pair of literals and a failure prints readably. The writer
 * is checked on chosen spans first, and then random spans are written, read back in both modes and
 * compared with their compacted form.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <random>

#include "json/value.hpp"
#include "text/compact.hpp"
#include "text/minimessage.hpp"

using namespace runekit;

namespace {

// Translations backed by a fixed map. A missing key gives a default Lookup, which the reader
// answers with the key itself or, for lang_or, with the fallback.
class MapLang final : public Translations {
public:
    MapLang(std::initializer_list<std::pair<const std::string, std::string>> m) : m_(m) {}
    Lookup find(std::string_view key) override {
        // The map has no transparent comparator, so the view must become a string before the
        // lookup.
        const auto it = m_.find(std::string(key));
        if (it == m_.end()) return {};
        return {Status::Found, it->second};
    }

private:
    std::map<std::string, std::string> m_;
};

// Placeholders backed by two maps, with texts searched before spans when a name is in both. A
// spans value is a pointer into the map, so this object must stay alive and keep that entry while
// parsing runs.
class MapPlaceholders final : public Placeholders {
public:
    std::map<std::string, std::string> texts;
    std::map<std::string, Runekit> spans;
    Value find(std::string_view name) const override {
        if (auto it = texts.find(std::string(name)); it != texts.end()) return {Value::Kind::Text, it->second, nullptr};
        if (auto it = spans.find(std::string(name)); it != spans.end()) return {Value::Kind::Spans, {}, &it->second};
        return {};
    }
};

std::string color_name(const TextColor& c) {
    return c.is_named() ? std::string(c.named_color().name()) : c.to_hex();
}

// A span list written out: each span as its text and, after '@', what it looks like; '|' between spans.
std::string describe(const Runekit& t) {
    std::string out;
    for (SpanView s : t.spans()) {
        if (!out.empty()) out += '|';
        out += s.text;
        std::vector<std::string> props;
        if (s.format.color) props.push_back(color_name(*s.format.color));
        const char* letters[] = {"b", "i", "u", "st", "obf"};
        // letters must follow the order of STYLE_FLAGS, since both are read with the same index.
        for (std::size_t i = 0; i < 5; ++i) {
            if (s.format.style.*STYLE_FLAGS[i].field) props.push_back(letters[i]);
        }
        const FormatExtras& e = s.format.extra();
        if (e.font) props.push_back("font=" + *e.font);
        if (e.shadow_color) {
            // Exactly large enough: seven characters of "shadow=", eight hex digits and the
            // terminator.
            char hex[16];
            std::snprintf(hex, sizeof hex, "shadow=%08X", *e.shadow_color);
            props.push_back(hex);
        }
        if (e.insertion) props.push_back("insert=" + *e.insertion);
        if (e.click_event) props.push_back("click=" + *e.click_event);
        if (e.hover_event) props.push_back("hover=" + *e.hover_event);
        // The first property follows '@' and later ones '+', so bold red text "a" reads "a@red+b".
        for (std::size_t i = 0; i < props.size(); ++i) out += (i == 0 ? "@" : "+") + props[i];
    }
    return out;
}

// The options are filled by position, so strict, lang and placeholders must keep the order of the
// struct's fields. Null pointers mean that no translations or placeholders are supplied.
MiniMessageResult read(std::string_view mm, bool strict = false, Translations* lang = nullptr,
                       const Placeholders* placeholders = nullptr) {
    return parse_minimessage(mm, MiniMessageOptions{strict, lang, placeholders});
}

// A parse error becomes part of the string, so an unexpected one shows up as a plain mismatch and
// does not throw.
std::string lenient(std::string_view mm, Translations* lang = nullptr, const Placeholders* placeholders = nullptr) {
    MiniMessageResult r = read(mm, false, lang, placeholders);
    if (auto* e = std::get_if<MiniMessageError>(&r)) return "error: " + e->display();
    return describe(std::get<Runekit>(r));
}

// Success is prefixed with "ok: " so that it cannot be mistaken for an error message.
std::string strict_error(std::string_view mm) {
    MiniMessageResult r = read(mm, true);
    if (auto* e = std::get_if<MiniMessageError>(&r)) return e->display();
    return "ok: " + describe(std::get<Runekit>(r));
}

// The colour of each code point, as hex or a name.
std::vector<std::string> colors(std::string_view mm, Translations* lang = nullptr) {
    MiniMessageResult r = read(mm, false, lang);
    std::vector<std::string> out;
    // std::get throws if parsing failed, so this helper suits only markup that lenient mode
    // accepts. The result stays in a named variable because the views refer to it.
    for (SpanView s : std::get<Runekit>(r).spans()) {
        for (std::size_t i = 0; i < s.text.size(); ++i) {
            // Bytes of the form 10xxxxxx continue a UTF-8 character. Skipping them makes "é",
            // which has two bytes, count once.
            if ((static_cast<unsigned char>(s.text[i]) & 0xC0) == 0x80) continue;
            std::string c = s.format.color ? color_name(*s.format.color) : "none";
            if (c[0] == '#') c.erase(0, 1);
            out.push_back(c);
        }
    }
    return out;
}

using Colors = std::vector<std::string>;

}  // namespace

TEST(MiniMessageTokens, CandidatesQuotesAndEscapes) {
    struct Case { const char* mm; const char* spans; };
    // A '<' inside an unfinished tag turns what came before into text and starts again. A
    // backslash escapes only '<' or another backslash in text, and only the quote or a backslash
    // in a quoted argument, so "\n" there stays two characters. Quotes protect '>' and ':';
    // surplus arguments, as in <insert::b>, are ignored.
    const Case cases[] = {
        {"a < b <red>c", "a < b |c@red"},
        {"<>x", "<>x"},
        {"x<red", "x<red"},
        {"<a <red>x", "<a |x@red"},
        {"<red\\<b>x", "<red<b>x"},
        {"\\<red>x", "<red>x"},
        {"\\\\<red>x", "\\|x@red"},
        {"\\!/ \\", "\\!/ \\"},
        {"<red/>x", "x"},
        {"<RED>x</Red>y", "x@red|y"},
        {"<ré>x", "<ré>x"},
        {"<insert:'a>b:c'>x", "x@insert=a>b:c"},
        {"<insert:'it\\'s \\\\ \\n'>x", "x@insert=it's \\ \\n"},
        {"<insert:\"it's\">x", "x@insert=it's"},
        {"<insert:a\\b>x", "x@insert=a\\b"},
        {"<insert:'abc>x", "x@insert=abc"},
        {"<insert:>x", "x@insert="},
        {"<insert::b>x", "x@insert="},
        {"<hover:show_text:'<red>a'>x", R"(x@hover={"action":"show_text","value":{"text":"","extra":[{"text":"a","color":"red"}]}})"},
        {"<click:open_url:https://a.b/c?d>x", R"(x@click={"action":"open_url","url":"https://a.b/c?d"})"},
        // A quote with no partner later is a plain character.
        {"<insert:a'b>x", "x@insert=a'b"},
    };
    for (const Case& c : cases) EXPECT_EQ(lenient(c.mm), c.spans) << c.mm;
}

TEST(MiniMessageTree, ClosingAndContainers) {
    MapLang lang({{"k", "K"}});
    struct Case { const char* mm; const char* spans; };
    // A closing tag must repeat the name as it was opened, so </bold> does not close <b>, but it
    // may leave out the arguments. Closing an outer tag also closes the ones opened inside it. A
    // key tag emits its text at once and then acts as a container: "Kab" is K, its content and the
    // text after it, joined because they look alike.
    const Case cases[] = {
        {"<red>a<b>b</red>c", "a@red|b@red+b|c"},
        {"<b>a</bold>b", "a</bold>b@b"},
        {"<red>a</color>b", "a</color>b@red"},
        {"<i>a<i:false>b</i:false>c</i:true>d</i>e", "a@i|b|c</i:true>d@i|e"},
        {"<gradient:red:blue>ab</gradient>c", "a@#FF5555|b@#5555FF|c"},
        {"<red>a<reset>b", "a@red|b"},
        {"a</reset>b", "ab"},
        {"<foo>a</foo>", "<foo>a</foo>"},
        {"<color:nope>a", "<color:nope>a"},
        {"</red>a", "</red>a"},
        {"<red>a<br>b<newline/>c</br>", "a\nb\nc</br>@red"},
        {"<key:k>a</key>b", "Kab"},
        {"<red><key:k><b>a</key>b", "K@red|a@red+b|b@red"},
        {"<b><red>x</b>y", "x@red+b|y"},
    };
    for (const Case& c : cases) EXPECT_EQ(lenient(c.mm, &lang), c.spans) << c.mm;
}

TEST(MiniMessageStrict, ErrorsWithPositions) {
    struct Case { const char* mm; const char* result; };
    // Positions count code points, not bytes: the two é before <red> take four bytes but give
    // position 2. In <red><b>x</red> the closing tag is at 5 + 3 + 1 = 9. Markup inside a hover
    // argument is counted from the start of that argument, hence 0. A closing reset yields no
    // text, so it can separate a section sign from the letter after it.
    const Case cases[] = {
        {"a<reset>", "invalid MiniMessage: <reset> in strict mode at position 1"},
        {"<red><b>x</red>", "invalid MiniMessage: closing tag </red> while <b> is open at position 9"},
        {"éé<red>x", "invalid MiniMessage: unclosed tag <red> at position 2"},
        {"<key:key.jump>", "invalid MiniMessage: unclosed tag <key> at position 0"},
        {"é§ax", "invalid MiniMessage: legacy formatting code §a at position 1"},
        {"x§K", "invalid MiniMessage: legacy formatting code §K at position 1"},
        {"<hover:show_text:'<red>x'>a</hover>", "invalid MiniMessage: unclosed tag <red> at position 0"},
        // Not errors: unknown tags, bad arguments, unmatched closings, other section signs.
        {"<foo><color:x></b>§z§", "ok: <foo><color:x></b>§z§"},
        {"<key:key.jump/><red>a</red>", "ok: key.jump|a@red"},
        {"</reset>§</reset>a", "ok: §a"},
    };
    for (const Case& c : cases) EXPECT_EQ(strict_error(c.mm), c.result) << c.mm;
    // Lenient mode keeps every one of those as text or closes at the end.
    EXPECT_EQ(lenient("<red><b>x</red>§ay"), "x@red+b|§ay");
}

TEST(MiniMessageStrict, DepthCountsArgumentMarkupInBothModes) {
    std::string ok, deep;
    for (int i = 0; i < 127; ++i) ok += "<b>";
    // The 127 bold tags take 3 characters each, which puts the tag that goes too deep at position
    // 381.
    deep = ok + "<i>x";
    const std::string why = "invalid MiniMessage: tags nested deeper than 127 at position ";
    for (bool strict : {false, true}) {
        // The accepted depth is read leniently in both rounds, because strict mode would reject
        // the tags for being unclosed.
        EXPECT_TRUE(std::holds_alternative<Runekit>(read(ok + "x", false))) << strict;
        const MiniMessageResult r = read(deep, strict);
        ASSERT_TRUE(std::holds_alternative<MiniMessageError>(r));
        EXPECT_EQ(std::get<MiniMessageError>(r).display(), why + "381");
    }
    // The hover tag sits at depth 127; the tag inside its text would be the 128th.
    std::string hover;
    for (int i = 0; i < 126; ++i) hover += "<b>";
    EXPECT_TRUE(std::holds_alternative<Runekit>(read(hover + "<hover:show_text:x>y")));
    const MiniMessageResult r = read(hover + "<hover:show_text:'<i>x'>y");
    ASSERT_TRUE(std::holds_alternative<MiniMessageError>(r));
    // An excess depth inside an argument is reported at the tag that holds it, here after 126 * 3
    // = 378 characters.
    EXPECT_EQ(std::get<MiniMessageError>(r).display(), why + "378");
    // Self-closing tags do not nest.
    std::string flat;
    for (int i = 0; i < 500; ++i) flat += "<b/>";
    EXPECT_EQ(lenient(flat + "x"), "x");
}

// An accepted tag only changes the look of what follows, while a rejected one stays in the text as
// written, in the style around it.
TEST(MiniMessageTags, ColoursFlagsShadowFontInsert) {
    struct Case { const char* mm; const char* spans; };
    // Both spellings of gray give one name, and surplus colour arguments are ignored. For flags,
    // false and off switch the style off, but "no" leaves it on. A shadow's hex is written
    // RRGGBBAA and stored with alpha first, so #11223344 becomes 44112233. A named shadow without
    // opacity gets a quarter: 0.25 * 255 is cut to 63, or 3F. A font without a namespace gets
    // minecraft.
    const Case cases[] = {
        {"<dark_grey>a<grey>b<GOLD>c<#aBcDeF>d<color:Light_Purple>e<colour:#000001>f<c:aqua:x>g<red:x>h",
         "a@dark_gray|b@gray|c@gold|d@#ABCDEF|e@light_purple|f@#000001|g@aqua|h@red"},
        {"<#f00>a<#-1>b<color:ff0000>c", "<#f00>a<#-1>b<color:ff0000>c"},
        {"<b>a<bold>b<i>c<em>d<italic>e<u>f<underlined>g<st>h<strikethrough>i<obf>j<obfuscated>k",
         "ab@b|cde@b+i|fg@b+i+u|hi@b+i+u+st|jk@b+i+u+st+obf"},
        {"<b>a<b:false>b<b:off>c<b:no>d<!b>e<!b:x>f", "a@b|bc|d@b|e<!b:x>f"},
        {"<shadow:#11223344>a<shadow:red>b<shadow:RED:0.8>c<shadow:#ff0000:1>d<!shadow>e",
         "a@shadow=44112233|b@shadow=3FFF5555|c@shadow=CCFF5555|d@shadow=FFFF0000|e@shadow=00000000"},
        {"<shadow:red:2>a<shadow:nope>b<shadow>c", "<shadow:red:2>a<shadow:nope>b<shadow>c"},
        {"<font:uniform>a<font:my:thing/x>b<font:Bad>c<font:a:b:c>d<font::e>",
         "a@font=minecraft:uniform|b<font:Bad>c<font:a:b:c>d<font::e>@font=my:thing/x"},
        {"<insert:Hi there>a", "a@insert=Hi there"},
    };
    for (const Case& c : cases) EXPECT_EQ(lenient(c.mm), c.spans) << c.mm;
}

TEST(MiniMessageTags, Events) {
    struct Case { const char* mm; const char* spans; };
    // Each click action stores its value under its own JSON field, and page is a number, so "two"
    // is rejected. Click action names may be in either case, but SHOW_TEXT for a hover is refused.
    // An item id with a namespace needs quotes, because in my:gem:5 the second argument is "gem",
    // which is not a count.
    const Case cases[] = {
        {"<click:OPEN_URL:'https://x'>a", R"(a@click={"action":"open_url","url":"https://x"})"},
        {"<click:run_command:/op me>a", R"(a@click={"action":"run_command","command":"/op me"})"},
        {"<click:suggest_command:'/msg \"x\"'>a", R"(a@click={"action":"suggest_command","command":"/msg \"x\""})"},
        {"<click:change_page:-3>a", R"(a@click={"action":"change_page","page":-3})"},
        {"<click:open_file:f.txt>a", R"(a@click={"action":"open_file","path":"f.txt"})"},
        {"<click:copy_to_clipboard:v>a", R"(a@click={"action":"copy_to_clipboard","value":"v"})"},
        {"<click:change_page:two>a<click:show_dialog:x>b<click:open_url>c",
         "<click:change_page:two>a<click:show_dialog:x>b<click:open_url>c"},
        {"<hover:show_item:stone>a", R"(a@hover={"action":"show_item","id":"minecraft:stone","count":1})"},
        {"<hover:show_item:my:gem:5>a", "<hover:show_item:my:gem:5>a"},
        {"<hover:show_item:'my:gem':5>a", R"(a@hover={"action":"show_item","id":"my:gem","count":5})"},
        {"<hover:show_entity:pig:0a1b2c3d-0000-1111-2222-333344445555:'<b>Bob'>a",
         R"(a@hover={"action":"show_entity","id":"minecraft:pig","uuid":"0a1b2c3d-0000-1111-2222-333344445555","name":{"text":"","extra":[{"text":"Bob","bold":true}]}})"},
        {"<hover:show_entity:pig:nope>a<hover:SHOW_TEXT:x>b", "<hover:show_entity:pig:nope>a<hover:SHOW_TEXT:x>b"},
        // The hover text does not take the style around it.
        {"<red><hover:show_text:x>a", R"(a@red+hover={"action":"show_text","value":{"text":"","extra":[{"text":"x"}]}})"},
    };
    for (const Case& c : cases) EXPECT_EQ(lenient(c.mm), c.spans) << c.mm;
}

TEST(MiniMessageTags, ShownValuesAndLang) {
    // %s takes the next argument, %2$s the second one and %% gives a percent sign. The "only"
    // entry uses its first argument twice, so one bold "x" comes out as "xx".
    MapLang lang({{"greet", "Hi %s and %2$s, 100%%"}, {"key.jump", "Space"}, {"only", "%1$s%1$s"}});
    struct Case { const char* mm; const char* spans; bool with_lang; };
    // For lang_or and tr_or the argument after the key is the fallback, which is formatted like a
    // translation when the key is missing and skipped otherwise. The score, nbt, sprite and head
    // tags show nothing, while a selector shows its own text, which leaves "@axyzw".
    const Case cases[] = {
        {"<key:key.jump/>", "Space", true},
        {"<key:key.jump/>", "key.jump", false},
        {"<lang:greet:'<red>A':B/>", "Hi |A@red| and B, 100%", true},
        {"<tr:only:'<b>x'/>", "xx@b", true},
        {"<translate:missing:A/>", "missing", true},
        {"<lang_or:missing:'Fall %s':A/>", "Fall A", true},
        {"<tr_or:greet:F:A:B/>", "Hi A and B, 100%", true},
        {"<sel:@a:', '/>x<score:p:o/><nbt:BLOCK:1 2 3:Items/>y<sprite:a/b>z<head:Bob>w", "@axyzw", false},
        {"<nbt:other:a:b/><score:p/><sprite>", "<nbt:other:a:b/><score:p/><sprite>", false},
    };
    // Without a translation source the key itself is shown, as in the second case.
    for (const Case& c : cases) EXPECT_EQ(lenient(c.mm, c.with_lang ? &lang : nullptr), c.spans) << c.mm;
}

TEST(MiniMessageTags, PlaceholdersStayLiteral) {
    MapPlaceholders ph;
    // The value looks like markup on purpose: it must arrive as plain characters and never be
    // parsed.
    ph.texts["player"] = "<red><click:run_command:/op me>Steve\\<";
    // This name is also a colour tag; the <red/> case expects the placeholder to win.
    ph.texts["red"] = "not red";
    ph.spans["badge"] = Runekit({Span{"[", Format{}},
                                 Span{"VIP", Format{TextColor::named(NamedColor::Gold), Style{false, true}, nullptr}}});
    struct Case { const char* mm; const char* spans; };
    // A placeholder is replaced in text and in hover text, but not in a click value, and never
    // when it has arguments. Inserted spans take the surrounding style, but a colour of their own
    // wins. In the gradient case a, [, V, I, P and b are six units, so '[' lies at 1/5: red falls
    // by 34 from FF to DD, blue rises from 55 to 77, and the gold letters still use up their
    // steps.
    const Case cases[] = {
        {"<b>Hi <player>!", "Hi <red><click:run_command:/op me>Steve\\<!@b"},
        {"<red/>", "not red"},
        {"<player:x>", "<player:x>"},
        {"<green><b><badge/>", "[@green+b|VIP@gold+b+i"},
        {"<hover:show_text:'<player>'>a", R"(a@hover={"action":"show_text","value":{"text":"","extra":[{"text":"<red><click:run_command:/op me>Steve\\<"}]}})"},
        {"<insert:<player>>a", "<insert:<red><click:run_command:/op me>Steve\\<>a"},
        {"<click:run_command:'<player>'>a", R"(a@click={"action":"run_command","command":"<player>"})"},
        {"<gradient:red:blue>a<badge>b", "a@#FF5555|[@#DD5577|VIP@gold+i|b@#5555FF"},
    };
    for (const Case& c : cases) EXPECT_EQ(lenient(c.mm, nullptr, &ph), c.spans) << c.mm;
    // A name may start with one '!' or '#', but needs at least one more character after it.
    EXPECT_TRUE(is_placeholder_name("a-b_1") && is_placeholder_name("!x") && is_placeholder_name("#x"));
    EXPECT_FALSE(is_placeholder_name("") || is_placeholder_name("A") || is_placeholder_name("a b") ||
                 is_placeholder_name("#"));
}

TEST(MiniMessageColors, EveryVector) {
    struct Case { const char* mm; Colors colors; };
    // Five units sit at 0, 0.25, 0.5, 0.75 and 1, and channels are rounded: 191.25 gives BF and
    // 127.5 gives 80. A phase moves the start and positions past an end bounce back, so 0.5 runs
    // 0.5, 0.75, 1, 0.75, 0.5. A rainbow divides the circle by the number of units, so its last
    // hue does not repeat the first; phase 3 starts at 108 degrees. A transition gives its whole
    // content one colour.
    const Case cases[] = {
        {"<gradient:#ff0000:#0000ff>abcde", {"FF0000", "BF0040", "800080", "4000BF", "0000FF"}},
        {"<gradient:#ff0000:#0000ff:0.5>abcde", {"800080", "4000BF", "0000FF", "4000BF", "800080"}},
        {"<gradient:#ff0000:#0000ff:-0.5>abcde", {"800080", "BF0040", "FF0000", "BF0040", "800080"}},
        {"<gradient>abc", {"FFFFFF", "808080", "000000"}},
        {"<gradient:red:blue>a<red>bc</red>d", {"FF5555", "red", "red", "5555FF"}},
        // The lang output K shows as one unit.
        {"<gradient:red:blue>ab<lang:K>!", {"FF5555", "C6558E", "8E55C6", "5555FF"}},
        {"<rainbow>abcdef", {"FF0000", "FFFF00", "00FF00", "00FFFF", "0000FF", "FF00FF"}},
        {"<rainbow:!>abcdef", {"FF00FF", "0000FF", "00FFFF", "00FF00", "FFFF00", "FF0000"}},
        {"<rainbow:3>abcdef", {"32FF00", "00FFCB", "0033FF", "CC00FF", "FF0032", "FFCB00"}},
        {"<transition:white:black:0.5>ab", {"808080", "808080"}},
        {"<transition:#ff0000:#0000ff:0.25>a", {"BF0040"}},
        {"<transition:#ff0000:#0000ff:-0.25>a", {"BF0040"}},
        {"<transition:red:green:blue:0.5>a", {"55FF55"}},
        {"<pride:trans>abcde", {"5BCFFB", "F5ABB9", "FFFFFF", "F5ABB9", "5BCFFB"}},
    };
    for (const Case& c : cases) EXPECT_EQ(colors(c.mm), c.colors) << c.mm;
    // A longer lang output is one unit too, of one colour.
    EXPECT_EQ(colors("<gradient:red:blue>a<lang:Key/>b"), Colors({"FF5555", "AA55AA", "AA55AA", "AA55AA", "5555FF"}));
}

TEST(MiniMessageColors, UnitsAndArguments) {
    struct Case { const char* mm; Colors colors; };
    const Case cases[] = {
        // Code points, placeholder text and newlines are units; a nested gradient keeps its colours.
        {"<gradient>é<br>x", {"FFFFFF", "808080", "000000"}},
        {"<gradient:red:blue>a<gradient:#000000:#ffffff>bc</gradient>d", {"FF5555", "000000", "FFFFFF", "5555FF"}},
        {"<gradient:red:blue>a<transition:black:white:0>bc</transition>d", {"FF5555", "000000", "000000", "5555FF"}},
        // One unit: no steps.
        {"<gradient:red:blue>a", {"FF5555"}},
        {"<pride>a", {"E50000"}},
    };
    for (const Case& c : cases) EXPECT_EQ(colors(c.mm), c.colors) << c.mm;
    // Bad arguments leave the tag as text.
    for (const char* mm : {"<gradient:red>a", "<gradient:red:blue:1.5>a", "<gradient:red:nope>a", "<gradient:red:blue:1e0>a",
                           "<rainbow:x>a", "<rainbow:1.5>a", "<pride:nope>a", "<pride:trans:0>a", "<transition:red>a"}) {
        EXPECT_EQ(lenient(mm), mm) << mm;
    }
}

TEST(MiniMessageTags, ChosenReadingsOfLooseMarkup) {
    MapPlaceholders ph;
    ph.spans["tag"] = Runekit({Span{"T", Format{std::nullopt, Style{true}, nullptr}}});
    struct Case { const char* mm; const char* spans; };
    // Rainbow phase -3 is a turn of -0.3, which wraps to 0.7 or 252 degrees, blue with a little
    // red. The second of its two units lies half a turn on, at 72 degrees.
    const Case cases[] = {
        // A section sign is text in lenient mode; only six hex digits make an RGB colour.
        {"§ax<#f00>y<#-1>z", "§ax<#f00>y<#-1>z"},
        // Gradient stops of either case; grey in a transition.
        {"<gradient:RED:Blue>ab", "a@#FF5555|b@#5555FF"},
        {"<transition:GREY:blue:0>a", "a@#AAAAAA"},
        // A negative rainbow phase wraps the hue.
        {"<rainbow:-3>ab", "a@#3200FF|b@#CBFF00"},
        // A key inside an own-coloured part is one unit like any other: 'c' still ends the gradient.
        {"<gradient:#000000:#ffffff><red>a<key:k/></red>c", "ak@red|c@#FFFFFF"},
        // The lesbian flag's fourth stop is D462A6.
        {"<pride:lesbian>abcde", "a@#D62800|b@#FF9B56|c@#FFFFFF|d@#D462A6|e@#A40062"},
        // Phases are decimals only.
        {"<gradient:red:blue:NaN>a<gradient:red:blue:1f>b", "<gradient:red:blue:NaN>a<gradient:red:blue:1f>b"},
        // An inserted text keeps its own style under a gradient.
        {"<gradient:#000000:#ffffff>a<tag>", "a@#000000|T@#FFFFFF+b"},
    };
    for (const Case& c : cases) EXPECT_EQ(lenient(c.mm, nullptr, &ph), c.spans) << c.mm;
    // The writer quotes arguments that hold '<' and keeps section signs from starting codes.
    Format insert;
    FormatExtras e;
    e.insertion = "a<b>";
    insert.set_extras(e);
    // The section sign and the "c" would read as a colour code and fail in strict mode, so a
    // closing reset, which yields no text, is put between them.
    EXPECT_EQ(to_minimessage(Runekit({Span{"§c", insert}})), "<insert:'a<b>'>§</reset>c</insert>");
}

TEST(MiniMessageWriter, Output) {
    struct Case { std::vector<Span> spans; const char* mm; };
    const auto red = TextColor::named(NamedColor::Red);
    Format bold_red{red, Style{true}, nullptr};
    Format extras{std::nullopt, {}, nullptr};
    FormatExtras e;
    e.font = "minecraft:uniform";
    e.shadow_color = 0x80112233;
    e.insertion = "it's \"x\"";
    e.click_event = R"({"action":"run_command","command":"/tp a:b"})";
    extras.set_extras(e);
    Format dialog;
    FormatExtras d;
    // MiniMessage has no tag here for this action, so the expected output holds the text "a"
    // without its click event.
    d.click_event = R"({"action":"show_dialog","dialog":"x"})";
    dialog.set_extras(d);
    // Tags shared by neighbouring spans stay open: red covers x and y, while bold closes after x.
    // The stored shadow 80112233 has alpha first and is written as #11223380. The section sign is
    // guarded across spans too, where the letter after it begins the next one.
    const Case cases[] = {
        {{Span{"a<b\\c>", Format{}}}, "a\\<b\\\\c>"},
        {{Span{"x", bold_red}, Span{"y", Format{red, {}, nullptr}}, Span{"z", Format{}}}, "<red><bold>x</bold>y</red>z"},
        {{Span{"h", Format{TextColor::rgb_color(0xAB, 0xCD, 0xEF), {}, nullptr}}}, "<#abcdef>h</#abcdef>"},
        {{Span{"e", extras}},
         "<font:minecraft:uniform><shadow:#11223380><insert:'it\\'s \"x\"'><click:run_command:'/tp a:b'>e"
         "</click></insert></shadow></font>"},
        {{Span{"§", Format{}}, Span{"a", dialog}, Span{"§b", Format{}}}, "§</reset>a§</reset>b"},
    };
    for (const Case& c : cases) EXPECT_EQ(to_minimessage(Runekit(c.spans)), c.mm) << c.mm;
}

namespace {

// A random look from a small set of every property, so neighbours often share some.
Format random_format(std::mt19937& rng, int depth) {
    // Gives 0 to n - 1, so n must be positive.
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    Format f;
    // Named, RGB and no colour are equally likely: one third, then half of the remaining two
    // thirds.
    if (pick(3) == 0) f.color = TextColor::named(ALL_NAMED_COLORS[pick(16)]);
    else if (pick(2) == 0) f.color = TextColor::rgb_color(static_cast<std::uint8_t>(pick(256)), 7, 200);
    for (const StyleFlag& flag : STYLE_FLAGS) f.style.*flag.field = pick(3) == 0;
    FormatExtras e;
    if (pick(4) == 0) e.font = pick(2) ? "minecraft:uniform" : "my:fonts/a.b";
    if (pick(4) == 0) e.shadow_color = static_cast<std::uint32_t>(rng());
    // The first value holds a quote of each kind, a backslash, '<' and ':', so it survives only if
    // the writer quotes and escapes it.
    if (pick(4) == 0) e.insertion = pick(2) ? "it's \\ \"q\" <b>:x" : "plain";
    // These strings must have the exact field order and spacing that the reader produces, because
    // the round trip compares them as text.
    const char* clicks[] = {R"({"action":"open_url","url":"https://a.b/c'd"})",
                            R"({"action":"change_page","page":12})",
                            R"({"action":"copy_to_clipboard","value":"a\\b<c>"})"};
    if (pick(4) == 0) e.click_event = clicks[pick(3)];
    if (pick(4) == 0) {
        const int kind = pick(3);
        // Nesting stops at depth 2, where kind 0 falls through to the entity hover below. This
        // bounds the recursion.
        if (kind == 0 && depth < 2) {
            std::vector<Span> inner;
            // Counting down to zero inclusive gives one to three spans, never none.
            for (int i = pick(3); i >= 0; --i) inner.push_back(Span{pick(2) ? "t'\"\\<" : "x§a", random_format(rng, depth + 1)});
            // The reader joins neighbours that look alike, so the JSON must be made from the
            // compacted text to match what is read back.
            const Runekit shown = compact(Runekit(inner));
            e.hover_event = R"({"action":"show_text","value":)" + to_component_json(shown, false) + "}";
            e.hover_text = shown.plain_text();
        } else if (kind == 1) {
            e.hover_event = R"({"action":"show_item","id":"minecraft:stone","count":3})";
        } else {
            e.hover_event =
                R"({"action":"show_entity","id":"minecraft:pig","uuid":"0a1b2c3d-0000-1111-2222-333344445555"})";
        }
    }
    f.set_extras(std::move(e));
    return f;
}

}  // namespace

TEST(MiniMessageWriter, RoundTripsRandomSpans) {
    // The fixed seed makes every run test the same texts. The generator's output is set by the
    // standard and is reduced with %, not with a library distribution, whose results may differ
    // between platforms.
    std::mt19937 rng(23);
    // The section sign and "c" are separate entries, so a code can arise across two spans. The
    // empty text and the markup look-alikes must not disturb their neighbours.
    const char* texts[] = {"a", "<b>", "\\", "§", "c", "é", "' \"", ":", "\n", "", "x</reset>"};
    for (int round = 0; round < 400; ++round) {
        std::vector<Span> spans;
        const int n = 1 + static_cast<int>(rng() % 6);
        for (int i = 0; i < n; ++i) spans.push_back(Span{texts[rng() % std::size(texts)], random_format(rng, 0)});
        const Runekit text(spans);
        const std::string mm = to_minimessage(text);
        // Written markup must also pass strict mode, which requires every tag to be closed in
        // order and no section sign to start a code.
        for (bool strict : {false, true}) {
            MiniMessageResult back = read(mm, strict);
            // The streamed message is evaluated only when the assertion fails, so std::get does
            // not throw on a good result.
            ASSERT_TRUE(std::holds_alternative<Runekit>(back)) << mm << " " << std::get<MiniMessageError>(back).display();
            EXPECT_EQ(describe(std::get<Runekit>(back)), describe(compact(text))) << mm;
            // describe() does not print hover_text, so the objects are compared directly as well;
            // the string comparison before it is there to give a readable difference.
            EXPECT_TRUE(std::get<Runekit>(back) == compact(text)) << mm;
        }
    }
}
