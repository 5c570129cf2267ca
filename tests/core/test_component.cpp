// Tests of reading components as the game shows them: translation templates, translations, scores,
// selectors and key bindings, numbers as text, format codes, and the bound on repeated arguments.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "json/json.hpp"
#include "json/translate.hpp"

namespace {

using namespace runekit;

// Templates as pieces: literals as themselves, argument places as "<N>".
std::vector<std::string> pieces(std::string_view text) {
    std::vector<std::string> out;
    TemplateReader reader(text);
    TemplatePiece piece;
    while (reader.next(piece)) {
        char place[32];
        std::snprintf(place, sizeof place, "<%zu>", piece.argument);
        out.emplace_back(piece.is_argument ? std::string_view(place) : piece.text);
    }
    return out;
}

TEST(TranslationTemplate, Pieces) {
    using P = std::vector<std::string>;
    const std::vector<std::pair<std::string, P>> cases = {
        {"", P{}},
        {"plain", P{"plain"}},
        {"%s and %s", P{"<0>", " and ", "<1>"}},
        {"%2$s %1$s %s %s", P{"<1>", " ", "<0>", " ", "<0>", " ", "<1>"}},  // %N$s does not move the count
        {"%s%s", P{"<0>", "<1>"}},
        {"100%% sure %s", P{"100% sure ", "<0>"}},
        {"%%s", P{"%s"}},
        {"%d %0$s %$s %1$d %x", P{"%d %0$s %$s %1$d %x"}},
        {"end %", P{"end %"}},
        {"%12$s", P{"<11>"}},
        {"%99999999999999999999$s", P{"<4294967295>"}},  // far past any argument, without wrapping
        {"a%%%sb", P{"a%", "<0>", "b"}},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(pieces(text), expected) << text;
}

// A lang table that counts its lookups; keys starting with "!" fail.
class TableTranslations final : public Translations {
public:
    std::map<std::string, std::string, std::less<>> table;
    std::vector<std::string> asked;

    Lookup find(std::string_view key) override {
        asked.emplace_back(key);
        if (!key.empty() && key[0] == '!') return {Status::Failed, {}};
        auto it = table.find(key);
        if (it == table.end()) return {Status::Missing, {}};
        return {Status::Found, it->second};
    }
};

JsonDocument document(std::string_view json) {
    auto parsed = JsonDocument::parse(json);
    EXPECT_TRUE(std::holds_alternative<JsonDocument>(parsed)) << json;
    return std::get<JsonDocument>(std::move(parsed));
}

ComponentResult read(std::string_view json, Translations* lang = nullptr) {
    const JsonDocument doc = document(json);
    return from_component(doc.root(), lang);
}

std::vector<Span> spans(std::string_view json, Translations* lang = nullptr) {
    ComponentResult r = read(json, lang);
    if (auto* e = std::get_if<ComponentError>(&r)) {
        ADD_FAILURE() << json << ": " << e->message;
        return {};
    }
    return std::get<Runekit>(r).to_spans();
}

// "text|color|flags" per span, flags as the letters of the legacy codes.
std::string describe(const std::vector<Span>& list) {
    std::string out;
    for (const Span& s : list) {
        if (!out.empty()) out += ' ';
        out += s.text + "|" + (s.format.color ? s.format.color->to_hex() : "-") + "|";
        if (s.format.style.bold) out += 'l';
        if (s.format.style.italic) out += 'o';
        if (s.format.style.underlined) out += 'n';
        if (s.format.style.strikethrough) out += 'm';
        if (s.format.style.obfuscated) out += 'k';
    }
    return out;
}

TEST(GameComponent, Shown) {
    TableTranslations lang;
    lang.table = {{"greet", "Hello %s, %s!"}, {"key.jump", "Space"}, {"coded", "§cred %s"}};
    const std::vector<std::pair<std::string, std::string>> cases = {
        // Templates: lang first, then a str fallback, then the key itself.
        {R"({"translate":"greet","with":["A",{"text":"B","bold":true}],"color":"blue"})",
         "Hello |#5555FF| A|#5555FF| , |#5555FF| B|#5555FF|l !|#5555FF|"},
        {R"({"translate":"nope %s","fallback":"fb %s","with":["X"]})", "fb |-| X|-|"},
        {R"({"translate":"nope %s","fallback":7,"with":["X"]})", "nope |-| X|-|"},
        {R"({"translate":"greet"})", "Hello |-| , |-| !|-|"},  // missing arguments give nothing
        {R"({"translate":"%s","with":"not a list"})", ""},
        // A code in a literal piece does not colour the argument.
        {R"({"translate":"coded","with":["arg"],"italic":true})", "red |#FF5555|o arg|-|o"},
        // Text before translation before extra, as parse_json orders them.
        {R"({"extra":["E"],"translate":"%s","with":["W"],"text":"T"})", "T|-| W|-| E|-|"},
        // Score, selector and key binding only without text or translate; the first present wins.
        {R"({"score":{"name":"@p","value":42},"selector":"@a"})", "42|-|"},
        {R"({"score":{"value":"§c7"},"color":"gold"})", "§c7|#FFAA00|"},  // taken as it is
        {R"({"score":{"value":1.5e300}})", "1.5e300|-|"},
        {R"({"score":{"value":true},"selector":"@a"})", ""},
        {R"({"score":"not an object","selector":"@a"})", "@a|-|"},
        {R"({"selector":5,"keybind":"key.jump"})", "Space|-|"},
        {R"({"keybind":"key.unknown"})", "key.unknown|-|"},
        {R"({"text":"T","selector":"@a"})", "T|-|"},
        {R"({"translate":"","selector":"@a"})", ""},
        {R"({"nbt":"Items","extra":["x"]})", "x|-|"},
        // Numbers and booleans as components are text; null is nothing.
        {R"([1,-2.5e3,true,false,null,{"extra":[0]}])", "1|-| -2.5e3|-| true|-| false|-| 0|-|"},
        // Format codes are read even when no colour is set.
        {R"({"text":"§lHi §rthere","italic":true})", "Hi |-|lo there|-|o"},
        {R"({"text":"§l"})", ""},
    };
    for (const auto& [json, expected] : cases) EXPECT_EQ(describe(spans(json, &lang)), expected) << json;
}

TEST(GameComponent, ArgumentsInheritTheTranslationAndNest) {
    const std::string json =
        R"({"translate":"<%s>","color":"red","with":[{"translate":"%s|%s","bold":true,"with":["a",{"text":"b","color":"green"}]}]})";
    EXPECT_EQ(describe(spans(json)), "<|#FF5555| a|#FF5555|l ||#FF5555|l b|#55FF55|l >|#FF5555|");
}

TEST(GameComponent, RepeatedArgumentsAreReadOnce) {
    TableTranslations lang;
    lang.table = {{"k", "v"}};
    const auto got = spans(R"({"translate":"%1$s-%1$s-%1$s","with":[{"translate":"k","color":"red"}]})", &lang);
    EXPECT_EQ(describe(got), "v|#FF5555| -|-| v|#FF5555| -|-| v|#FF5555|");
    EXPECT_EQ(lang.asked, (std::vector<std::string>{"%1$s-%1$s-%1$s", "k"}));
}

TEST(GameComponent, LookupsOnlyWhenNeeded) {
    TableTranslations lang;
    spans(R"([{"selector":"@a","keybind":"kb1"},{"text":"t","keybind":"kb2"},{"keybind":"kb3"},{"translate":5}])",
          &lang);
    EXPECT_EQ(lang.asked, (std::vector<std::string>{"kb3"}));
}

TEST(GameComponent, AFailedLookupStopsTheReading) {
    TableTranslations lang;
    for (const char* json : {R"(["a",{"translate":"!bad"},{"keybind":"later"}])", R"({"keybind":"!bad"})"}) {
        lang.asked.clear();
        ComponentResult r = read(json, &lang);
        ASSERT_TRUE(std::holds_alternative<ComponentError>(r)) << json;
        EXPECT_EQ(std::get<ComponentError>(r).kind, ComponentError::Kind::LookupFailed);
        EXPECT_EQ(lang.asked.size(), 1u) << json;
    }
}

// Each level uses its one argument twice, so the text doubles with every level.
std::string doubling_nest(int levels) {
    std::string json = R"("xxxxxxxxxxxxxxxx")";
    for (int i = 0; i < levels; ++i) json = R"({"translate":"%1$s%1$s","with":[)" + json + "]}";
    return json;
}

TEST(GameComponent, RepeatedArgumentsAreBounded) {
    EXPECT_EQ(spans(doubling_nest(10)).size(), 1024u);
    ComponentResult r = read(doubling_nest(60));
    ASSERT_TRUE(std::holds_alternative<ComponentError>(r));
    EXPECT_EQ(std::get<ComponentError>(r).kind, ComponentError::Kind::TooLarge);
    EXPECT_EQ(std::get<ComponentError>(r).message,
              "component too large: repeated translation arguments copy more than 256 MiB");
}

TEST(GameComponent, FieldKinds) {
    EXPECT_EQ(component_field("color"), FieldKind::String);
    EXPECT_EQ(component_field("fallback"), FieldKind::String);
    EXPECT_EQ(component_field("bold"), FieldKind::Boolean);
    EXPECT_EQ(component_field("with"), FieldKind::Components);
    EXPECT_EQ(component_field("extra"), FieldKind::Components);
    EXPECT_EQ(component_field("score"), FieldKind::Score);
    EXPECT_EQ(component_field("shadow_color"), FieldKind::ShadowColor);
    EXPECT_EQ(component_field("hoverEvent"), FieldKind::Data);
    EXPECT_EQ(component_field("click_event"), FieldKind::Data);
    EXPECT_EQ(component_field(""), FieldKind::Component);
    for (const char* ignored : {"nbt", "interpret", "Text", "clickevent", "value", "fonts"}) {
        EXPECT_EQ(component_field(ignored), FieldKind::Ignored) << ignored;
    }
    EXPECT_EQ(score_field("value"), FieldKind::Shown);
    EXPECT_EQ(score_field("name"), FieldKind::Ignored);
}

}  // namespace
