// Tests of src/json: the strict JSON reader, the component reader and the writer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/utf8.hpp"
#include "json/json.hpp"

namespace {

using namespace runekit;

// The complete list of descriptions an error may carry, without the position that follows them.
// well_formed_error looks messages up here, so a new or reworded reader error fails the corpus and
// mutation tests until it is added.
const std::set<std::string> DESCRIPTIONS = {
    "EOF while parsing a list",
    "EOF while parsing an object",
    "EOF while parsing a string",
    "EOF while parsing a value",
    "expected `:`",
    "expected `,` or `]`",
    "expected `,` or `}`",
    "expected ident",
    "expected value",
    "invalid escape",
    "invalid number",
    "number out of range",
    "invalid unicode code point",
    "control character (\\u0000-\\u001F) found while parsing a string",
    "key must be a string",
    "lone leading surrogate in hex escape",
    "trailing comma",
    "trailing characters",
    "unexpected end of hex escape",
    "recursion limit exceeded",
};

// The reader's message, or "OK" when the input is accepted.
std::string reader_message(std::string_view input) {
    // parse returns either a document or a JsonError. A document is thrown away here, so this
    // helper shows whether the input was accepted and nothing about what was read.
    auto r = JsonDocument::parse(input);
    if (auto* e = std::get_if<JsonError>(&r)) return e->message;
    return "OK";
}

// The component reader's display text, or "OK".
std::string component_error(std::string_view input) {
    auto r = try_parse_json_component(input);
    if (auto* e = std::get_if<ParseError>(&r)) return e->display();
    return "OK";
}

// Reads a component that the test expects to be accepted. An error is recorded as a test failure
// together with the input, and an empty Runekit is returned so that the calling test can go on to
// its other rows. Rows that expect no spans still fail in that case, because the failure has
// already been added.
Runekit component(std::string_view input) {
    auto r = try_parse_json_component(input);
    if (auto* e = std::get_if<ParseError>(&r)) {
        ADD_FAILURE() << "unexpected error for " << input << ": " << e->display();
        return {};
    }
    return std::get<Runekit>(std::move(r));
}

// A second UTF-8 check that does not call the library's own, so a mistake there cannot hide itself
// in the tests that use this one.
bool valid_utf8(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* end = p + s.size();
    while (p < end) {
        unsigned b = *p;
        std::size_t n;
        // These limits apply to the second byte only. They are narrowed for E0 and F0 to refuse
        // overlong forms, for ED to refuse surrogates, and for F4 to refuse code points past
        // U+10FFFF. ED A0 80, for example, fails because A0 is above the limit of 9F.
        unsigned lo = 0x80, hi = 0xBF;
        if (b < 0x80) { ++p; continue; }
        if (b >= 0xC2 && b <= 0xDF) n = 1;
        else if (b >= 0xE0 && b <= 0xEF) { n = 2; if (b == 0xE0) lo = 0xA0; if (b == 0xED) hi = 0x9F; }
        else if (b >= 0xF0 && b <= 0xF4) { n = 3; if (b == 0xF0) lo = 0x90; if (b == 0xF4) hi = 0x8F; }
        else return false;
        for (std::size_t i = 1; i <= n; ++i) {
            // The end is tested before the byte is read, so a character cut off by the end of the
            // text is refused without reading past it.
            if (p + i >= end || p[i] < lo || p[i] > hi) return false;
            // From the third byte on, the whole continuation range is allowed again.
            lo = 0x80;
            hi = 0xBF;
        }
        p += n + 1;
    }
    return true;
}

// Every string (keys included) of the tree is valid UTF-8; counts every value.
bool all_strings_valid(const JsonValue& v, std::size_t& values, int depth = 0) {
    ++values;
    // Containers from the reader nest at most 127 deep, so the innermost value sits at depth 127.
    // Going past 128 means the tree is broken, and the walk ends instead of recursing without a
    // limit.
    if (depth > 128) return false;
    switch (v.kind()) {
        case JsonKind::String: return valid_utf8(v.as_string());
        case JsonKind::Array:
            for (JsonValue e : v.elements()) {
                if (!all_strings_valid(e, values, depth + 1)) return false;
            }
            return true;
        case JsonKind::Object:
            for (auto m : v.members()) {
                if (!valid_utf8(m.key) || !all_strings_valid(m.value, values, depth + 1)) return false;
            }
            return true;
        default: return true;
    }
}

bool well_formed_error(const std::string& message) {
    // Compiled once and shared by the calls, which matters for the 20000 rounds of the mutation
    // test. The first group is greedy and ends at the last place from which the rest still reads
    // as a position.
    static const std::regex FORM("^(.+) at line ([0-9]+) column ([0-9]+)$");
    std::smatch m;
    return std::regex_match(message, m, FORM) && DESCRIPTIONS.count(m[1].str()) == 1;
}

Span span(std::string text, std::optional<TextColor> color = std::nullopt, Style style = {}) {
    return Span{std::move(text), color, style};
}

constexpr TextColor named(NamedColor::Value v) { return TextColor::named(NamedColor(v)); }

Style bold_style() { Style s; s.bold = true; return s; }
Style italic_style() { Style s; s.italic = true; return s; }

// Wraps inner in depth pairs of brackets: a depth of 2 gives [["x"]]. With an empty inner text the
// innermost array has no elements.
std::string nested_arrays(int depth, std::string_view inner = "\"x\"") {
    return std::string(static_cast<std::size_t>(depth), '[') + std::string(inner) + std::string(static_cast<std::size_t>(depth), ']');
}

// "1" followed by `zeros` zeros (built without operator+, which trips a false GCC 12 warning).
std::string one_then_zeros(std::size_t zeros) {
    // one_then_zeros(309) is 10 to the power 309, just past the largest double. It has 310 digits,
    // which is why the error expected for it is at column 310.
    std::string s(zeros + 1, '0');
    s[0] = '1';
    return s;
}

std::string read_file(const std::filesystem::path& path) {
    // Binary mode keeps CR and LF as they are in the file, which the reported lines and columns
    // depend on. A file that cannot be opened reads as an empty string.
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// ---------------------------------------------------------------------------------------------------
// The reader's error texts
// ---------------------------------------------------------------------------------------------------

struct ErrorCase {
    // A std::string rather than a C string, because one row has a zero byte in the middle and its
    // length is given explicitly.
    std::string input;
    std::string message;
};

TEST(JsonReaderErrors, ExactTexts) {
    const std::vector<ErrorCase> cases = {
        // The conventions fixed by the issue.
        {"", "EOF while parsing a value at line 1 column 0"},
        {"x", "expected value at line 1 column 1"},
        {"{}x", "trailing characters at line 1 column 3"},
        {"[", "EOF while parsing a list at line 1 column 1"},
        {"\"abc", "EOF while parsing a string at line 1 column 4"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"tru", "EOF while parsing a value at line 1 column 3"},
        {"trux", "expected ident at line 1 column 4"},
        {"1e999", "number out of range at line 1 column 5"},
        {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        // Whitespace only, and what counts as whitespace.
        {"   ", "EOF while parsing a value at line 1 column 3"},
        {"\n", "EOF while parsing a value at line 2 column 0"},
        {"\x0B" "1", "expected value at line 1 column 1"},
        {"\x0C" "1", "expected value at line 1 column 1"},
        {"\xC2\xA0" "1", "expected value at line 1 column 1"},
        {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        // Literals.
        {"nul", "EOF while parsing a value at line 1 column 3"},
        {"nulL", "expected ident at line 1 column 4"},
        {"fals", "EOF while parsing a value at line 1 column 4"},
        {"falsy", "expected ident at line 1 column 5"},
        {"True", "expected value at line 1 column 1"},
        {"truex", "trailing characters at line 1 column 5"},
        {"NaN", "expected value at line 1 column 1"},
        // Numbers.
        {"-", "EOF while parsing a value at line 1 column 1"},
        {"-x", "invalid number at line 1 column 2"},
        {"- 1", "invalid number at line 1 column 2"},
        {"+1", "expected value at line 1 column 1"},
        {".5", "expected value at line 1 column 1"},
        {"01", "invalid number at line 1 column 2"},
        {"-01", "invalid number at line 1 column 3"},
        {"1.", "EOF while parsing a value at line 1 column 2"},
        {"1.x", "invalid number at line 1 column 3"},
        {"1.e5", "invalid number at line 1 column 3"},
        {"1e", "EOF while parsing a value at line 1 column 2"},
        {"1e+", "EOF while parsing a value at line 1 column 3"},
        {"1ex", "invalid number at line 1 column 3"},
        {"1e+-2", "invalid number at line 1 column 4"},
        {"1x", "trailing characters at line 1 column 2"},
        {"-1e999", "number out of range at line 1 column 6"},
        {"[1.7976931348623159e308]", "number out of range at line 1 column 23"},
        {one_then_zeros(309), "number out of range at line 1 column 310"},
        {"1e99999999999999999999999999", "number out of range at line 1 column 28"},
        // Arrays.
        {"[1,", "EOF while parsing a value at line 1 column 3"},
        {"[1", "EOF while parsing a list at line 1 column 2"},
        {"[,1]", "expected value at line 1 column 2"},
        {"[1,,2]", "expected value at line 1 column 4"},
        {"[1;2]", "expected `,` or `]` at line 1 column 3"},
        {"[1}", "expected `,` or `]` at line 1 column 3"},
        {"]", "expected value at line 1 column 1"},
        {"[]]", "trailing characters at line 1 column 3"},
        {"[] []", "trailing characters at line 1 column 4"},
        // Objects.
        {"{", "EOF while parsing an object at line 1 column 1"},
        {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
        {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
        {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
        {"{\"a\":1,", "EOF while parsing a value at line 1 column 7"},
        {"{\"a\":1,}", "trailing comma at line 1 column 8"},
        {"{\"a\":1,2:3}", "key must be a string at line 1 column 8"},
        {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
        {"{\"a\":1]", "expected `,` or `}` at line 1 column 7"},
        {"{,}", "key must be a string at line 1 column 2"},
        {"{'a':1}", "key must be a string at line 1 column 2"},
        {"{\"a\"::1}", "expected value at line 1 column 6"},
        {"{\"a\":}", "expected value at line 1 column 6"},
        {"{\"a\":1}}", "trailing characters at line 1 column 8"},
        // Strings and escapes.
        {"\"", "EOF while parsing a string at line 1 column 1"},
        {"'a'", "expected value at line 1 column 1"},
        {"\"\\", "EOF while parsing a string at line 1 column 2"},
        {"\"\\q\"", "invalid escape at line 1 column 3"},
        {"\"\\x41\"", "invalid escape at line 1 column 3"},
        {"\"\\U0041\"", "invalid escape at line 1 column 3"},
        {"\"\\u00\"", "invalid escape at line 1 column 6"},
        {"\"\\u12G4\"", "invalid escape at line 1 column 6"},
        {"\"\\u00", "EOF while parsing a string at line 1 column 5"},
        {"\"\\u0041", "EOF while parsing a string at line 1 column 7"},
        {"\"\\\t\"", "invalid escape at line 1 column 3"},
        {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {std::string("\"a\0b\"", 5), "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"\"a\x1F\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"\"\\n\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 4"},
        {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
        // Surrogate escapes: decoded strings are always valid UTF-8.
        {"\"\\uDC00\"", "lone leading surrogate in hex escape at line 1 column 7"},
        {"\"\\uDFFF\"", "lone leading surrogate in hex escape at line 1 column 7"},
        {"\"\\uD800\"", "unexpected end of hex escape at line 1 column 8"},
        {"\"\\uD800x\"", "unexpected end of hex escape at line 1 column 8"},
        {"\"\\uD800\\n\"", "unexpected end of hex escape at line 1 column 9"},
        {"\"\\uD800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
        {"\"\\uD800\\uD800\"", "lone leading surrogate in hex escape at line 1 column 13"},
        {"\"\\uDE00\\uD83D\"", "lone leading surrogate in hex escape at line 1 column 7"},
        {"\"\\uD800", "EOF while parsing a string at line 1 column 7"},
        {"\"\\uD800\\", "EOF while parsing a string at line 1 column 8"},
        {"\"\\uD800\\u", "EOF while parsing a string at line 1 column 9"},
        {"\"\\uD800\\uDC", "EOF while parsing a string at line 1 column 11"},
        // Bytes that are not valid UTF-8 inside a string.
        {"\"\x80\"", "invalid unicode code point at line 1 column 2"},
        {"\"\xBF\"", "invalid unicode code point at line 1 column 2"},
        {"\"\xC0\xAF\"", "invalid unicode code point at line 1 column 2"},
        {"\"\xC1\xBF\"", "invalid unicode code point at line 1 column 2"},
        {"\"\xC3\"", "invalid unicode code point at line 1 column 3"},
        {"\"\xC3", "EOF while parsing a string at line 1 column 2"},
        {"\"\xE0\x80\x80\"", "invalid unicode code point at line 1 column 3"},
        {"\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 3"},
        {"\"\xE2\x82\"", "invalid unicode code point at line 1 column 4"},
        {"\"\xF0\x8F\xBF\xBF\"", "invalid unicode code point at line 1 column 3"},
        {"\"\xF4\x90\x80\x80\"", "invalid unicode code point at line 1 column 3"},
        {"\"\xF5\x80\x80\x80\"", "invalid unicode code point at line 1 column 2"},
        {"\"\xFF\"", "invalid unicode code point at line 1 column 2"},
        {"\"\\n\xFE\"", "invalid unicode code point at line 1 column 4"},
        {"{\"k\xFF\":1}", "invalid unicode code point at line 1 column 4"},
        // Invalid bytes outside strings are simply not JSON.
        {"\xFF", "expected value at line 1 column 1"},
        {"[\xE5]", "expected value at line 1 column 2"},
        {"{}\x80", "trailing characters at line 1 column 3"},
        // Lines and columns: lines end at LF only; columns count bytes, not characters.
        {"[1,\n  2,\n  x]", "expected value at line 3 column 3"},
        {"[1\n", "EOF while parsing a list at line 2 column 0"},
        {"\r\rx", "expected value at line 1 column 3"},
        {"[\r\n1 2]", "expected `,` or `]` at line 2 column 3"},
        {"[\"\xC3\xA9\xC3\xA9\" x]", "expected `,` or `]` at line 1 column 9"},
        {"\n\n\n  {\"a\" : tx }", "expected ident at line 4 column 11"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(reader_message(c.input), c.message) << "input: " << c.input;
        // The table itself is held against DESCRIPTIONS, so a row whose text is missing from the
        // set fails even when the reader agrees with the row.
        EXPECT_TRUE(well_formed_error(c.message)) << c.message;
    }
}

TEST(JsonReaderErrors, ComponentDisplayText) {
    EXPECT_EQ(component_error(""), "invalid JSON: EOF while parsing a value at line 1 column 0");
    EXPECT_EQ(component_error("x"), "invalid JSON: expected value at line 1 column 1");
    EXPECT_EQ(component_error("{}x"), "invalid JSON: trailing characters at line 1 column 3");
    // The bracket that opens level 128 is byte 128, and the error is raised there although the
    // input goes on.
    EXPECT_EQ(component_error(nested_arrays(128)), "invalid JSON: recursion limit exceeded at line 1 column 128");
    // Text with formatting codes gets no fallback in this function. The first byte of the section
    // sign already fails as JSON.
    EXPECT_EQ(component_error("§cHello"), "invalid JSON: expected value at line 1 column 1");

    auto r = try_parse_json_component("[1,]");
    ASSERT_TRUE(std::holds_alternative<ParseError>(r));
    // The message alone has no prefix; display() is what puts "invalid JSON: " in front of it.
    // Other tests compare the message with the reader's own text, so the prefix must stay out of
    // it.
    EXPECT_EQ(std::get<ParseError>(r).message, "trailing comma at line 1 column 4");
    EXPECT_EQ(std::get<ParseError>(r).display(), "invalid JSON: trailing comma at line 1 column 4");
}

TEST(JsonReaderErrors, ValidInputsAfterAnErrorInAnotherCallAreUnaffected) {
    // The failing call stops inside an open array. If depth or position outlived a call, the next
    // one would start from a wrong state.
    EXPECT_NE(reader_message("[1,"), "OK");
    EXPECT_EQ(reader_message("[1]"), "OK");
}

// ---------------------------------------------------------------------------------------------------
// Nesting
// ---------------------------------------------------------------------------------------------------

TEST(JsonReaderNesting, ArraysUpTo127Levels) {
    EXPECT_EQ(reader_message(nested_arrays(127)), "OK");
    EXPECT_EQ(reader_message(nested_arrays(128)), "recursion limit exceeded at line 1 column 128");
    // Reading stops at the 128th bracket, so the length of the rest changes neither the error nor
    // its position.
    EXPECT_EQ(reader_message(std::string(100000, '[')), "recursion limit exceeded at line 1 column 128");
    // Closing a level makes room again: only the depth counts, not the number of containers.
    std::string wide = "[";
    // The outer array is one level and each element adds 126, so every element reaches the limit
    // of 127 exactly. A depth that was not lowered at each closing bracket would fail on the
    // second element.
    for (int i = 0; i < 1000; ++i) wide += nested_arrays(126, "1") + ",";
    wide += "1]";
    EXPECT_EQ(reader_message(wide), "OK");
}

TEST(JsonReaderNesting, ObjectsAndMixedNestingCount) {
    std::string objects;
    for (int i = 0; i < 127; ++i) objects += "{\"a\":";
    EXPECT_EQ(reader_message(objects + "1" + std::string(127, '}')), "OK");
    const std::string deeper = objects + "{\"a\":1" + std::string(128, '}');
    // Each opening is five bytes long, so 127 of them fill 635 bytes and the brace of level 128 is
    // byte 636.
    EXPECT_EQ(reader_message(deeper), "recursion limit exceeded at line 1 column " + std::to_string(127 * 5 + 1));

    std::string mixed;
    for (int i = 0; i < 64; ++i) mixed += "[{\"k\":";
    // Each piece opens an array and an object in six bytes. After 63 pieces, 126 levels are open
    // and 378 bytes are read. The next bracket is level 127 at byte 379, and the brace after it is
    // level 128 at byte 380.
    EXPECT_EQ(reader_message(mixed), "recursion limit exceeded at line 1 column " + std::to_string(63 * 6 + 2));
}

TEST(JsonComponentNesting, DeepComponentsAreReadWithoutOverflow) {
    // Arrays add nothing of their own to the result: 127 of them around one string still give a
    // single unstyled span.
    Runekit text = component(nested_arrays(127, "\"deep\""));
    ASSERT_EQ(text.spans().size(), 1u);
    EXPECT_EQ(text.spans()[0], span("deep"));

    // 63 objects in extra arrays: 126 levels, each level bold or not in turn, colour set at the top.
    std::string json;
    // Each step opens an object and an array. An object's own flag replaces the inherited one, so
    // only the innermost setting decides about the text: 62 is even, which means true.
    for (int i = 0; i < 63; ++i) json += std::string("{\"bold\":") + (i % 2 ? "false" : "true") + ",\"extra\":[";
    json += "\"x\"";
    for (int i = 0; i < 63; ++i) json += "]}";
    Runekit deep = component(json);
    ASSERT_EQ(deep.spans().size(), 1u);
    EXPECT_TRUE(deep.spans()[0].format.style.bold);  // the innermost object (i = 62) is bold
}

// ---------------------------------------------------------------------------------------------------
// The value tree
// ---------------------------------------------------------------------------------------------------

TEST(JsonReaderValues, SixKinds) {
    auto r = JsonDocument::parse(R"( [null, true, false, -12.5e1, "s", [1, [2]], {"k": "v"}] )");
    ASSERT_TRUE(std::holds_alternative<JsonDocument>(r));
    const JsonDocument& doc = std::get<JsonDocument>(r);
    JsonValue root = doc.root();
    ASSERT_TRUE(root.is_array());
    ASSERT_EQ(root.size(), 7u);
    // Elements are reached by iterating; copying them into a vector allows the checks below to use
    // an index.
    std::vector<JsonValue> e(root.elements().begin(), root.elements().end());
    ASSERT_EQ(e.size(), 7u);
    EXPECT_TRUE(e[0].is_null());
    EXPECT_TRUE(e[1].is_bool());
    EXPECT_TRUE(e[1].as_bool());
    EXPECT_TRUE(e[2].is_bool());
    EXPECT_FALSE(e[2].as_bool());
    EXPECT_TRUE(e[3].is_number());
    // The number's source text is kept as written, next to the value computed from it: -12.5 times
    // ten is -125.
    EXPECT_EQ(e[3].number_text(), "-12.5e1");
    EXPECT_DOUBLE_EQ(e[3].as_number(), -125.0);
    EXPECT_TRUE(e[4].is_string());
    EXPECT_EQ(e[4].as_string(), "s");
    EXPECT_TRUE(e[5].is_array());
    EXPECT_EQ(e[5].size(), 2u);
    EXPECT_TRUE(e[6].is_object());
    EXPECT_EQ(e[6].size(), 1u);
    ASSERT_TRUE(e[6].find("k").has_value());
    EXPECT_EQ(e[6].find("k")->as_string(), "v");
    // Looking up a missing key gives an empty optional, and so does a lookup in a value that is no
    // object.
    EXPECT_FALSE(e[6].find("K").has_value());
    EXPECT_FALSE(e[4].find("k").has_value());
    // Accessors of the wrong kind give neutral values.
    EXPECT_EQ(e[4].size(), 0u);
    EXPECT_EQ(e[3].as_string(), "");
    EXPECT_FALSE(e[4].as_bool());
    EXPECT_EQ(e[4].as_number(), 0.0);
}

TEST(JsonReaderValues, ScalarsAtTopLevelWithWhitespace) {
    // Numbers too small for a double are accepted, while numbers too large are an error.
    // 1.7976931348623157e308 is the largest double and passes; the error table has the same number
    // ending in 159, which is refused.
    for (const char* in : {"0", "-0", "1e-999", " \t\r\n\"x\" \t\r\n", "null", "true", "false", "[]", "{}", "[ ]", "{ }",
                           "-0.0e+0", "1E5", "123456789012345678901234567890", "1.7976931348623157e308"}) {
        EXPECT_EQ(reader_message(in), "OK") << in;
    }
    auto r = JsonDocument::parse("1e-999");
    EXPECT_EQ(std::get<JsonDocument>(r).root().as_number(), 0.0);
}

TEST(JsonReaderValues, EscapesAreDecoded) {
    // In a raw string literal the backslashes reach the reader unchanged, so it is the reader and
    // not the compiler that decodes them.
    auto r = JsonDocument::parse(R"(["a\"b\\c\/d\b\f\n\r\t", "\u0041\u00e9\u20AC\uD83D\uDE00", "\u0000", "plain é€😀"])");
    ASSERT_TRUE(std::holds_alternative<JsonDocument>(r));
    std::vector<JsonValue> e;
    for (JsonValue v : std::get<JsonDocument>(r).root().elements()) e.push_back(v);
    ASSERT_EQ(e.size(), 4u);
    EXPECT_EQ(e[0].as_string(), "a\"b\\c/d\b\f\n\r\t");
    // The pair D83D DE00 joins to 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600, which is the four
    // bytes F0 9F 98 80.
    EXPECT_EQ(e[1].as_string(), "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    // The length is given because a zero byte would otherwise end the expected text and leave it
    // empty.
    EXPECT_EQ(e[2].as_string(), std::string_view("\0", 1));
    EXPECT_EQ(e[3].as_string(), "plain é€😀");
}

TEST(JsonReaderValues, RepeatedKeysKeepTheLastValue) {
    auto r = JsonDocument::parse(R"({"a":1,"b":2,"a":{"x":true},"a":"last","t\u0065xt":"escaped key"})");
    ASSERT_TRUE(std::holds_alternative<JsonDocument>(r));
    JsonValue root = std::get<JsonDocument>(r).root();
    ASSERT_TRUE(root.find("a").has_value());
    // find gives the last of three values for the same key, although the earlier ones have other
    // kinds.
    EXPECT_EQ(root.find("a")->as_string(), "last");
    EXPECT_EQ(root.find("b")->number_text(), "2");
    EXPECT_EQ(root.find("text")->as_string(), "escaped key");
    std::vector<std::string> keys;
    for (auto m : root.members()) keys.emplace_back(m.key);
    // members() hides nothing: repeated keys are all listed, in input order. Code that walks
    // members must apply the rule that the last one counts by itself.
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "b", "a", "a", "text"}));
}

TEST(JsonReaderValues, KeysAreComparedExactly) {
    auto r = JsonDocument::parse(R"({"Text":"A","text ":"B","":"C"})");
    JsonValue root = std::get<JsonDocument>(r).root();
    // Neither a capital letter nor a trailing space is forgiven, and the empty string is a key
    // like others.
    EXPECT_FALSE(root.find("text").has_value());
    EXPECT_EQ(root.find("")->as_string(), "C");
}

// ---------------------------------------------------------------------------------------------------
// The test corpus: raw bytes straight into the reader
// ---------------------------------------------------------------------------------------------------

TEST(JsonTestSuite, Corpus) {
    const std::filesystem::path dir = std::filesystem::path(RUNEKIT_SOURCE_DIR) / "tests/data/jsontestsuite/test_parsing";
    ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
    std::size_t accepted = 0, refused = 0, implementation_defined = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        // Files with another extension are skipped before they are counted, so they cannot disturb
        // the totals below.
        if (entry.path().extension() != ".json") continue;
        const std::string bytes = read_file(entry.path());
        auto r = JsonDocument::parse(bytes);
        const auto* error = std::get_if<JsonError>(&r);
        // The component reader must agree with the reader and never crash either.
        auto c = try_parse_json_component(bytes);
        // Both readers see the same bytes and must agree on whether they are JSON. The component
        // reader leaves values out, but that must not let broken input through.
        EXPECT_EQ(std::holds_alternative<ParseError>(c), error != nullptr) << name;
        if (error == nullptr) {
            std::size_t values = 0;
            EXPECT_TRUE(all_strings_valid(std::get<JsonDocument>(r).root(), values)) << name;
            for (SpanView s : std::get<Runekit>(c).spans()) EXPECT_TRUE(valid_utf8(s.text)) << name;
        } else {
            EXPECT_TRUE(well_formed_error(error->message)) << name << ": " << error->message;
            // The message must match to the column, not just in kind.
            EXPECT_EQ(std::get<ParseError>(c).message, error->message) << name;
        }
        // The first letter of the file name is the verdict: y must be accepted, n must be refused,
        // and with other letters either outcome is fine. Files of that last kind still go through
        // the checks above for valid strings or a well-formed error.
        switch (name[0]) {
            case 'y':
                ++accepted;
                EXPECT_EQ(error, nullptr) << name << ": " << (error ? error->message : "");
                break;
            case 'n':
                ++refused;
                EXPECT_NE(error, nullptr) << name << " was accepted";
                break;
            default:
                ++implementation_defined;
                break;
        }
    }
    // Exact totals, 318 files together, make a missing or half-copied corpus fail instead of
    // passing with fewer files. They have to change when the corpus does.
    EXPECT_EQ(accepted, 95u);
    EXPECT_EQ(refused, 188u);
    EXPECT_EQ(implementation_defined, 35u);
}

TEST(JsonTestSuite, SelectedImplementationDefinedOutcomes) {
    EXPECT_EQ(reader_message("[123e-10000000]"), "OK");                                     // underflow reads as 0
    EXPECT_EQ(reader_message("[100000000000000000000]"), "OK");                             // big integer
    // The bracket is column 1 and the number has nine characters, so its last digit is at column
    // 10.
    EXPECT_EQ(reader_message("[1.5e+9999]"), "number out of range at line 1 column 10");
    EXPECT_EQ(reader_message(nested_arrays(500, "")), "recursion limit exceeded at line 1 column 128");
    EXPECT_EQ(reader_message("\xEF\xBB\xBF{}"), "expected value at line 1 column 1");      // no BOM
}

// Random byte mutations of component-like inputs never crash, and every outcome is defined.
TEST(JsonReaderRobustness, MutatedInputs) {
    const std::vector<std::string> seeds = {
        R"({"text":"A","color":"red","extra":[{"text":"B\u00e9\n","bold":true},"C",1.5e3,null,[true,false]]})",
        R"(["\uD83D\uDE00 §cred §lbold", {"translate":"k","color":"#ff0080","italic":false}, -0.0E-2])",
        "{\"a\":\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\",\"b\":[[[[{}]]]]}",
    };
    // Mostly bytes that mean something to a JSON reader: brackets, quotes, backslash, hex digits,
    // the letters of the literals, and whitespace. A few control bytes and single bytes of UTF-8
    // sequences are added, so an edit often leaves a broken character behind.
    const std::string alphabet = "{}[]\":,\\u0123456789abcdefABCDEF-+.eEtrunlsx \t\r\n\x01\x7F\x80\xBF\xC2\xA7\xC3\xED\xF0\xF4\xFF";
    // The fixed seed gives the same sequence on each run, so a failing input can be produced
    // again.
    std::mt19937 rng(12345);
    std::size_t ok = 0, errors = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string in = seeds[static_cast<std::size_t>(round) % seeds.size()];
        const int edits = 1 + static_cast<int>(rng() % 4);
        // An erase can empty the string. The loop then ends, since the remainder by a size of 0 in
        // the next line would be undefined.
        for (int k = 0; k < edits && !in.empty(); ++k) {
            const std::size_t at = rng() % in.size();
            const char c = alphabet[rng() % alphabet.size()];
            // An edit replaces one byte, inserts one, or erases one to three. Near the end, erase
            // takes only what is left.
            switch (rng() % 3) {
                case 0: in[at] = c; break;
                case 1: in.insert(in.begin() + static_cast<std::ptrdiff_t>(at), c); break;
                default: in.erase(at, 1 + rng() % 3); break;
            }
        }
        auto r = JsonDocument::parse(in);
        if (auto* e = std::get_if<JsonError>(&r)) {
            ++errors;
            ASSERT_TRUE(well_formed_error(e->message)) << e->message;
        } else {
            ++ok;
            std::size_t values = 0;
            ASSERT_TRUE(all_strings_valid(std::get<JsonDocument>(r).root(), values)) << in;
        }
        // Truncations of the input are handled too.
        const std::string_view prefix(in.data(), rng() % (in.size() + 1));
        auto t = try_parse_json_component(prefix);
        if (auto* e = std::get_if<ParseError>(&t)) {
            ASSERT_TRUE(well_formed_error(e->message)) << e->message;
        }
    }
    // Both outcomes must have occurred, or the edits would be too harsh or too mild to test one of
    // the two paths.
    EXPECT_GT(ok, 0u);
    EXPECT_GT(errors, 0u);
}

// ---------------------------------------------------------------------------------------------------
// Component semantics
// ---------------------------------------------------------------------------------------------------

struct ComponentCase {
    std::string json;
    // The spans expected in output order, with the format each one has after inheritance.
    std::vector<Span> spans;
};

// A row shows what one object gives: its text, then its translate, then the children in extra,
// whatever order the keys have in the input. Empty text gives no span, but an empty translate
// gives an empty one. Values of the wrong kind count as not set, and numbers, booleans and null as
// components give nothing.
TEST(JsonComponent, EdgeCases) {
    const TextColor red = named(NamedColor::Red);
    const TextColor gold = named(NamedColor::Gold);
    const TextColor blue = named(NamedColor::Blue);
    const TextColor gray = named(NamedColor::Gray);
    Style bold_italic;
    bold_italic.bold = true;
    bold_italic.italic = true;
    // A text is split at its codes only if it has a colour code that leaves some text. "§cRed
    // §lBold" becomes two spans, while "§lBold" and a bare "§c" stay whole, signs included. Inside
    // a split text §r goes back to the inherited format, not to a plain one. Colour names ignore
    // case and allow the grey spelling; a hex colour needs the # and six digits. An unknown name,
    // or "reset", leaves the inherited colour in place.
    const std::vector<ComponentCase> cases = {
        {R"("Hello")", {span("Hello")}},
        {R"({"text":"A","color":"red","extra":[{"text":"B","bold":true},"C"]})",
         {span("A", red), span("B", red, bold_style()), span("C", red)}},
        {R"(["a",{"text":"b","bold":true},"c"])", {span("a"), span("b", std::nullopt, bold_style()), span("c")}},
        {R"({"text":"A","bold":true,"extra":[{"text":"B","bold":false}]})",
         {span("A", std::nullopt, bold_style()), span("B")}},
        {R"({"text":"x","color":"#FF5555"})", {span("x", TextColor::rgb_color(255, 85, 85))}},
        {R"({"text":"x","color":"#ff5555"})", {span("x", TextColor::rgb_color(255, 85, 85))}},
        {R"({"text":"x","color":"RED"})", {span("x", red)}},
        {R"({"text":"x","color":"grey"})", {span("x", gray)}},
        {R"({"text":"x","color":"dark_grey"})", {span("x", named(NamedColor::DarkGray))}},
        {R"({"text":"x","color":"reset"})", {span("x")}},
        {R"({"text":"x","color":"#12345"})", {span("x")}},
        {R"({"text":"x","color":""})", {span("x")}},
        {R"({"text":"x","color":"FF5555"})", {span("x")}},
        {R"({"text":"x","color":5})", {span("x")}},
        {R"({"text":"A","color":"gold","extra":[{"text":"B","color":"nope"}]})", {span("A", gold), span("B", gold)}},
        {R"({"text":"A","color":"gold","extra":[{"text":"B","color":"reset"},{"text":"C","color":"#00ff00"}]})",
         {span("A", gold), span("B", gold), span("C", TextColor::rgb_color(0, 255, 0))}},
        {R"({"text":""})", {}},
        {R"({"translate":""})", {span("")}},
        {R"({"translate":"some.key","color":"blue"})", {span("some.key", blue)}},
        {R"({"translate":"§cnot.read"})", {span("§cnot.read")}},
        {R"({"extra":["B"],"translate":"k","text":"A"})", {span("A"), span("k"), span("B")}},
        {R"({"text":5})", {}},
        {R"({"bold":"true","text":"A"})", {span("A")}},
        {R"({"bold":1,"italic":null,"text":"A"})", {span("A")}},
        {"42", {}},
        {"true", {}},
        {"null", {}},
        {"[]", {}},
        {"{}", {}},
        {R"({"text":"a","text":"b"})", {span("b")}},
        {R"({"text":"a","bold":true,"bold":false})", {span("a")}},
        {R"({"text":"a","color":"red","color":"nope"})", {span("a")}},  // the last value counts, and names no colour
        {R"({"text":"§cRed §lBold"})", {span("Red ", red), span("Bold", red, bold_style())}},
        {R"({"text":"§lBold"})", {span("§lBold")}},
        {R"({"text":"§l§oBold§r"})", {span("§l§oBold§r")}},
        {R"({"text":"§c"})", {span("§c")}},  // no span with non-empty text: the whole text stays
        {R"({"text":"plain §cred","bold":true})", {span("plain ", std::nullopt, bold_style()), span("red", red, bold_style())}},
        {R"({"text":"§9A§rB","color":"gold","italic":true})", {span("A", blue, italic_style()), span("B", gold, italic_style())}},
        {R"({"text":"§cA","color":"blue"})", {span("A", red)}},
        {R"({"text":"§cA§lB","bold":false,"italic":true})", {span("A", red, italic_style()), span("B", red, bold_italic)}},
        {R"({"text":"abc§"})", {span("abc§")}},
        {R"({"extra":"not an array","text":"A"})", {span("A")}},
        {R"({"extra":[1,null,true,"x",[["y"]],{}]})", {span("x"), span("y")}},
        {R"({"text":"A","unknown":{"text":"ignored"},"Text":"no","extra":[]})", {span("A")}},
        {R"([["a",["b"]],{"text":"c"}])", {span("a"), span("b"), span("c")}},
        {R"({"text":"a\nb\"c","color":"#0000FF"})", {span("a\nb\"c", TextColor::rgb_color(0, 0, 255))}},
        {R"({"t\u0065xt":"escaped key","c\u006flor":"gold"})", {span("escaped key", gold)}},
        {R"({"text":"\u00a7cRed"})", {span("Red", red)}},  // an escaped section sign is a section sign
        {R"({"text":"A","underlined":true,"strikethrough":true,"obfuscated":true})",
         {span("A", std::nullopt, Style{false, false, true, true, true})}},
    };
    for (const auto& c : cases) {
        // Whole span lists are compared, so an extra empty span or a wrong order fails as well as
        // a wrong format.
        EXPECT_EQ(component(c.json).spans(), c.spans) << c.json;
    }
}

TEST(JsonComponent, SiblingsNeverSeeEachOther) {
    const TextColor red = named(NamedColor::Red);
    Runekit text = component(
        R"({"text":"root","italic":true,"extra":[{"text":"a","color":"red","bold":true,"extra":["a1"]},"b",{"text":"c","italic":false}]})");
    // Format flows down and never sideways. a1 gets red and bold from a, and italic from root
    // through a. The string b comes after them but has only the italic of root, and c turns that
    // off for itself.
    const std::vector<Span> expected = {span("root", std::nullopt, italic_style()),
                                        span("a", red, Style{true, true, false, false, false}),
                                        span("a1", red, Style{true, true, false, false, false}),
                                        span("b", std::nullopt, italic_style()),
                                        span("c")};
    EXPECT_EQ(text.spans(), expected);
}

TEST(JsonComponent, ExtractSpansTakesTheInheritedState) {
    auto r = JsonDocument::parse(R"(["a",{"text":"b","bold":false,"color":"nope"},42])");
    ASSERT_TRUE(std::holds_alternative<JsonDocument>(r));
    // The list starts with a span already in it, because extract_spans must append to its output
    // and not replace it.
    Runekit out{{span("before")}};
    extract_spans(std::get<JsonDocument>(r).root(), named(NamedColor::Aqua), bold_style(), out);
    // Aqua and bold are handed in from outside. The string takes both. The object switches bold
    // off, and since its colour name is unknown it keeps aqua. The number adds nothing.
    const std::vector<Span> expected = {span("before"), span("a", named(NamedColor::Aqua), bold_style()),
                                        span("b", named(NamedColor::Aqua))};
    EXPECT_EQ(out.spans(), expected);
}

TEST(JsonComponent, PushTextWithInheritance) {
    const TextColor gold = named(NamedColor::Gold);
    const TextColor red = named(NamedColor::Red);
    {
        Runekit out;
        // Empty text adds no span, even when there is a colour and a style to carry.
        push_text_with_inheritance("", gold, bold_style(), out);
        EXPECT_TRUE(out.spans().empty());
    }
    {
        Runekit out;
        push_text_with_inheritance("plain", gold, bold_style(), out);
        EXPECT_EQ(out.spans(), std::vector<Span>{span("plain", gold, bold_style())});
    }
    {
        Runekit out{{span("kept")}};
        // Style codes without a colour code do not split the text: it is added whole, with the
        // codes still in it.
        push_text_with_inheritance("§l§nno colour", gold, italic_style(), out);
        EXPECT_EQ(out.spans(), (std::vector<Span>{span("kept"), span("§l§nno colour", gold, italic_style())}));
    }
    {
        Runekit out{{span("kept")}};
        push_text_with_inheritance("x§cy§rz§lw", gold, italic_style(), out);
        // x comes before the first code and has the inherited format. §c changes the colour and
        // keeps italic, §r returns to gold and italic, and §l then adds bold on top of those two.
        const std::vector<Span> expected = {span("kept"), span("x", gold, italic_style()), span("y", red, italic_style()),
                                            span("z", gold, italic_style()),
                                            span("w", gold, Style{true, true, false, false, false})};
        EXPECT_EQ(out.spans(), expected);
    }
    {
        Runekit out;
        push_text_with_inheritance("§c§", std::nullopt, Style{}, out);
        // A section sign at the very end has no code letter after it, so it stays as text and
        // takes the red set before it.
        EXPECT_EQ(out.spans(), std::vector<Span>{span("§", red)});
    }
}

TEST(JsonComponent, HugeInputsAreLinear) {
    // A 10 MB component text.
    std::string big(10u << 20, 'a');
    // A space in every thousandth place breaks up the run of equal letters without adding anything
    // that needs an escape.
    for (std::size_t i = 0; i < big.size(); i += 1000) big[i] = ' ';
    Runekit one = component("{\"text\":\"" + big + "\",\"color\":\"red\"}");
    ASSERT_EQ(one.spans().size(), 1u);
    EXPECT_EQ(one.spans()[0].text, big);

    // 1,000,000 children in "extra".
    std::string json = "{\"text\":\"root\",\"color\":\"#102030\",\"extra\":[";
    for (int i = 0; i < 1000000; ++i) {
        if (i) json += ',';
        // Three kinds of child take turns: a bare string, an object with a style, and an object
        // whose text starts with an escaped colour code.
        json += (i % 3 == 0) ? "\"s\"" : (i % 3 == 1) ? "{\"text\":\"o\",\"bold\":true}" : "{\"text\":\"\\u00a7cc\"}";
    }
    json += "]}";
    Runekit many = component(json);
    // One span for each child and one for the root's own text.
    ASSERT_EQ(many.spans().size(), 1000001u);
    // #102030 is 16, 32, 48 in decimal. The first two kinds inherit it, and the third has its own
    // colour code, which wins.
    EXPECT_EQ(many.spans()[1], span("s", TextColor::rgb_color(16, 32, 48)));
    EXPECT_EQ(many.spans()[2], span("o", TextColor::rgb_color(16, 32, 48), bold_style()));
    EXPECT_EQ(many.spans()[3], span("c", named(NamedColor::Red)));

    // A failure deep into a big input releases everything and reports the right place.
    EXPECT_EQ(component_error(json.substr(0, json.size() - 2) + "}"),
              "invalid JSON: expected `,` or `]` at line 1 column " + std::to_string(json.size() - 1));
}

// ---------------------------------------------------------------------------------------------------
// What the component reader keeps, and trees built by a caller
// ---------------------------------------------------------------------------------------------------

std::vector<Span> spans_of_full_tree(std::string_view input) {
    auto r = JsonDocument::parse(input);
    Runekit out;
    // The full tree is read with nothing left out and then walked from an unstyled start, which
    // gives the reference for the component reader. Input that does not parse gives an empty list.
    if (auto* doc = std::get_if<JsonDocument>(&r)) extract_spans(doc->root(), std::nullopt, Style{}, out);
    return out.to_spans();
}

TEST(JsonComponentKeep, LeavingValuesOutChangesNoSpanAndNoError) {
    for (const char* in : {
             R"({"bold":true,"bold":1,"text":"a"})",           // a flag of the wrong kind still hides the earlier one
             R"({"text":"a","text":""})",                      // so does an empty text
             R"({"t\u0065xt":"\u00e9","x\n":"\n\n\n\n"})",     // escaped keys; a dropped text's bytes are reused
             R"({"x":"\u0041\u0042\u0043","text":"k\"ept"})",  // the kept text after a dropped escaped one
             R"([1,"",[true,null,"a",[]],{"x":[{"text":"no"}],"extra":[2,"b"]}])",
             R"({"color":"red","extra":[{"translate":"t","extra":[{"text":"§cx§ry"}]}]})",
             R"([{"translate":""},{"text":"","bold":true},"x"])",  // an empty key still gives a span
             R"([{"color":"red","extra":[{"bold":true,"extra":[[{"text":"a"}]]}]}])",  // styles above a text
             R"([{"color":"r\u0065d"},{"text":"\u00e9"},["\u0041",{"x":"\n"}]])",  // bytes of dropped texts reused
             R"({"text":"","extra":[{"color":"red","text":"a","text":""},{"extra":[{"bold":true}]}]})",
         }) {
        // The left side reads with values left out, the right side from the complete tree. The
        // same spans on both sides mean that nothing dropped had an effect.
        EXPECT_EQ(component(in).spans(), spans_of_full_tree(in)) << in;
    }
    // In most of these rows the error lies in a value or element that gives no span. It must still
    // be found and reported at the same position, so leaving a value out cannot mean skipping its
    // syntax check.
    for (const char* in : {R"({"x":[1,})", R"([{"color":"red"},])", R"([[{"bold":true}],{"text":"\ud800"}])",
                           R"({"x":"\uZZZZ"})", R"([1,{"a":"\ud800"}])", R"({"x":{"y":"é)",
                           "[0,{\"x\":\"\x80\"}]", R"({"x":[[[[1e999]]]]})"}) {
        EXPECT_EQ(component_error(in), "invalid JSON: " + reader_message(in)) << in;
    }
}

// parse_json appends an object's spans at its "extra" or its end, as it reads; an object that sets
// something after its "extra", or a value of the wrong kind, must still read as the tree walk reads it.
TEST(JsonComponent, SpansReadAsTheInputIsReadMatchTheTreeWalk) {
    std::string long_input = R"({"text":"\u00e9","extra":[)";
    for (int i = 0; i < 60; ++i) long_input += R"({"text":"\u00e9\n§cx","translate":"\u0041"},)";
    // The colour comes after 61 children have been read, yet it applies to all of them that set no
    // colour of their own.
    long_input += R"("end"],"color":"red"})";
    // The first row shows the difficulty: "a" is read before the object's colour is known, but its
    // span must come out red. Where a key is repeated, the last value decides even if it is of the
    // wrong kind, so "color":"red" followed by "color":5 leaves no colour set.
    for (const std::string& in : {
             std::string(R"({"extra":["a"],"color":"red"})"),  // set after the children
             std::string(R"({"extra":["a"],"bold":true,"text":"b"})"),
             std::string(R"({"extra":["a"],"extra":"x"})"),  // the last extra, not an array, gives none
             std::string(R"({"extra":"x","extra":["a"],"text":"b"})"),
             std::string(R"({"extra":["a"],"x":{"color":"red"},"clickEvent":{}})"),  // unread keys change nothing
             std::string(R"([{"text":"a"},{"extra":[{"extra":["b"],"color":"red"}],"bold":true},"c"])"),
             std::string(R"({"color":"red","bold":true,"extra":[{"color":5,"bold":[],"text":"a"},{"color":{}}]})"),
             std::string(R"({"color":"red","color":5,"bold":true,"bold":1,"text":"a"})"),  // the last value counts
             std::string(R"({"color":"red","color":[],"italic":true,"italic":{},"text":"a","translate":"b","text":{}})"),
             std::string(R"({"text":{"text":"x"},"translate":["y"],"extra":{"text":"z"}})"),
             std::string(R"({"text":"\u00e9a","extra":[{"text":"\n","translate":"\u0041","extra":["\u00e9"]}]})"),
             std::string(R"({"text":"a","extra":[],"extra":["b"]})"),
             long_input,  // its decoded texts outgrow the reader's own room
         }) {
        EXPECT_EQ(component(in).spans(), spans_of_full_tree(in)) << in;
    }
}

// Text known to be valid UTF-8 skips only the UTF-8 check: spans, errors and their positions stay.
TEST(JsonComponent, ValidUtf8ReadsAsCheckedUtf8) {
    // Each of these inputs is valid UTF-8 as a whole, which the second function takes for granted.
    // The failing ones break JSON rules only: a control character, a bad escape, a key that is no
    // string of interest followed by trailing characters, and an array without its end. Their
    // multi-byte characters stand before the error so that columns counted in characters would
    // show.
    for (const char* in : {R"({"text":"Меч §cгероя","extra":["✦ 😀",{"translate":"é\u00e9"}]})",
                           "[\"\xC3\xA9\x01\"]", "[\"\xE4\xB8\xAD\\x\"]", "{\"\xE2\x9C\xA6\":1}\xC3\xA9",
                           "[\"\xF0\x9F\x98\x80\"\n,\"\xC3\xA9"}) {
        const auto checked = try_parse_json_component(in);
        const auto valid = try_parse_json_component_valid_utf8(in);
        if (const auto* error = std::get_if<ParseError>(&checked)) {
            // ASSERT comes before std::get, which would throw if the two functions disagreed about
            // accepting the input.
            ASSERT_TRUE(std::holds_alternative<ParseError>(valid)) << in;
            EXPECT_EQ(std::get<ParseError>(valid).message, error->message) << in;
        } else {
            ASSERT_TRUE(std::holds_alternative<Runekit>(valid)) << in;
            EXPECT_EQ(std::get<Runekit>(valid), std::get<Runekit>(checked)) << in;
        }
    }
}

TEST(JsonComponentKeep, TheTreeHoldsOnlyWhatGivesSpans) {
    auto r = JsonDocument::parse(R"([1,"",null,{"x":[1,2],"text":"a","bold":7},false,"b"])", COMPONENT_KEEP);
    ASSERT_TRUE(std::holds_alternative<JsonDocument>(r));
    const JsonValue root = std::get<JsonDocument>(r).root();
    // Six elements go in and two remain: the object that has a text, and the string "b".
    ASSERT_EQ(root.size(), 2u);
    const JsonValue object = *root.elements().begin();
    std::vector<std::string> keys;
    for (auto m : object.members()) keys.emplace_back(m.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"text", "bold"}));
    // A number is no flag, but the member is kept all the same, because a later value of the wrong
    // kind has to hide an earlier valid one with the same key.
    EXPECT_TRUE(object.find("bold")->is_number());

    // Elements with no text under them go whole, whatever settings they carry.
    auto styled = JsonDocument::parse(
        R"([[true,{"color":"red"}],{"text":"","bold":true},{"translate":""},{"bold":true,"extra":[{"text":"a"}]}])",
        COMPONENT_KEEP);
    ASSERT_TRUE(std::holds_alternative<JsonDocument>(styled));
    const JsonValue kept = std::get<JsonDocument>(styled).root();
    // The array with only a colour in it and the object with empty text are gone. The empty
    // translate stays because it gives a span, and the last object stays because there is a text
    // below it.
    ASSERT_EQ(kept.size(), 2u);
    auto element = kept.elements().begin();
    EXPECT_TRUE((*element).find("translate"));
    ++element;
    EXPECT_TRUE((*element).find("bold")->as_bool());
    EXPECT_EQ(std::get<JsonDocument>(styled).string_values(), 1u);

    // An array in an array needs no record: its elements stand in its place.
    auto nested = JsonDocument::parse(R"([["a",[[],["b"]]],{"extra":[["c"]]},"d"])", COMPONENT_KEEP);
    ASSERT_TRUE(std::holds_alternative<JsonDocument>(nested));
    std::vector<std::string> texts;
    for (JsonValue e : std::get<JsonDocument>(nested).root().elements()) {
        // The object's extra was an array within an array. If the inner one had not been
        // dissolved, its first element would be an array, and as_string would give an empty text
        // instead of "c".
        if (e.is_object()) e = *e.find("extra")->elements().begin();
        texts.emplace_back(e.as_string());
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"a", "b", "c", "d"}));

    // Every key read comes back by its name, escaped or not.
    const std::vector<std::string> names = {"color", "bold", "italic", "underlined", "strikethrough",
                                            "obfuscated", "text", "translate", "extra"};
    // The first key is not read by components and must vanish. The second decodes to text, so it
    // has to be recognised although its bytes differ from the plain name.
    std::string all = R"({"other":1,"te\u0078t":2)";
    for (const std::string& n : names) all += ",\"" + n + "\":0";
    auto every = JsonDocument::parse(all + "}", COMPONENT_KEEP);
    ASSERT_TRUE(std::holds_alternative<JsonDocument>(every));
    keys.clear();
    for (auto m : std::get<JsonDocument>(every).root().members()) keys.emplace_back(m.key);
    // The escaped key leads the list, followed by the nine plain names, text among them again: ten
    // members, in input order.
    std::vector<std::string> expected = {"text"};
    expected.insert(expected.end(), names.begin(), names.end());
    EXPECT_EQ(keys, expected);

    // A key with a known key's length and first and last bytes is still another key, whichever byte
    // differs.
    auto near = JsonDocument::parse(
        R"({"tixt":"a","colXr":"red","iXalic":true,"undeXlined":true,"strikeXhrough":true,"bold":true})",
        COMPONENT_KEEP);
    ASSERT_TRUE(std::holds_alternative<JsonDocument>(near));
    keys.clear();
    for (auto m : std::get<JsonDocument>(near).root().members()) keys.emplace_back(m.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"bold"}));
}

// Records are small; strings and arrays too long for one keep their sizes aside, also when an element
// holding one is left out again.
TEST(JsonComponentKeep, LongStringsAndArraysKeepTheirSizes) {
    const std::string long_text(5u << 20, 'y');
    // The first element holds a colour of 5 MiB with no text beside it, so it is dropped after its
    // long string was read. The size kept for that string must go with it, or the text after it
    // could be given the wrong length.
    const Runekit read = component(R"([[{"color":")" + std::string(5u << 20, 'x') + R"("}],{"text":")" +
                                   long_text + R"("},"z"])");
    ASSERT_EQ(read.span_count(), 2u);
    EXPECT_EQ(read.span(0).text, long_text);
    EXPECT_EQ(read.span(1).text, "z");

    std::string many = "[";
    for (int i = 0; i < (5 << 20); ++i) many += "0,";
    many += "\"end\"]";
    auto r = JsonDocument::parse(many);
    ASSERT_TRUE(std::holds_alternative<JsonDocument>(r));
    const JsonValue root = std::get<JsonDocument>(r).root();
    // The 5242880 zeros are followed by one string, which accounts for the extra element.
    EXPECT_EQ(root.size(), (5u << 20) + 1);
    std::size_t seen = 0;
    // Walking the array shows that iteration reaches as many elements as size() claims. The
    // closing string is no number, so the count stays one below the size.
    for (JsonValue e : root.elements()) seen += e.is_number() ? 1 : 0;
    EXPECT_EQ(seen, 5u << 20);
}
TEST(JsonBuilder, BuiltTreesReadLikeParsedOnes) {
    const char* json = R"({"text":"a","bold":true,"n":-1.5e3,"z":null,"extra":["b",{"text":"c","color":"#00ff00"}]})";
    JsonBuilder b;
    b.begin_object();
    // Inside an object a value follows the key it belongs to; the comma operator only keeps the
    // two calls on one line.
    b.key("text"), b.string("a");
    b.key("bold"), b.boolean(true);
    // A number is handed over as text, and its value is worked out when asked for: -1.5e3 reads as
    // -1500 below.
    b.key("n"), b.number("-1.5e3");
    b.key("z"), b.null();
    b.key("extra"), b.begin_array();
    b.string("b");
    b.begin_object(), b.key("text"), b.string("c"), b.key("color"), b.string("#00ff00"), b.end();
    // end() closes the container opened last. The object with "c" was closed on its own line, so
    // this call closes extra and the next one the root. After that the document is complete and
    // can be finished.
    b.end();
    b.end();
    const JsonDocument doc = b.finish();
    const JsonValue root = doc.root();
    EXPECT_EQ(root.size(), 5u);
    EXPECT_EQ(root.find("n")->as_number(), -1500.0);
    EXPECT_TRUE(root.find("z")->is_null());
    EXPECT_EQ(root.find("extra")->size(), 2u);
    Runekit built;
    extract_spans(root, std::nullopt, Style{}, built);
    // Keys that mean nothing to a component, n and z here, are passed over on both sides, so the
    // spans are the same.
    EXPECT_EQ(built, component(json));
}

// ---------------------------------------------------------------------------------------------------
// The writer
// ---------------------------------------------------------------------------------------------------

Runekit text_of(const std::vector<Span>& spans) { return Runekit(spans); }

// Three shapes come out. No spans give one object with an empty text, a single span gives its
// object alone, and several give an array that starts with an object of empty text and no format.
// Colour follows the text, flags that are set follow in a fixed order, and flags that are off are
// not written at all.
TEST(JsonWriter, ExactForms) {
    const TextColor red = named(NamedColor::Red);
    Style all{true, true, true, true, true};
    Style bold_italic{true, true, false, false, false};
    struct WriterCase {
        std::vector<Span> spans;
        std::string json;
    };
    const std::vector<WriterCase> cases = {
        {{}, R"({"text":""})"},
        {{span("Hello")}, R"({"text":"Hello"})"},
        {{span("Hi", red, bold_italic)}, R"({"text":"Hi","color":"red","bold":true,"italic":true})"},
        {{span("x", std::nullopt, all)},
         R"({"text":"x","bold":true,"italic":true,"underlined":true,"strikethrough":true,"obfuscated":true})"},
        {{span("x", red, all)},
         R"({"text":"x","color":"red","bold":true,"italic":true,"underlined":true,"strikethrough":true,"obfuscated":true})"},
        {{span("x", std::nullopt, Style{false, false, true, false, true})}, R"({"text":"x","underlined":true,"obfuscated":true})"},
        {{span("x", TextColor::rgb_color(255, 0, 128))}, R"({"text":"x","color":"#ff0080"})"},
        {{span("x", TextColor::rgb_color(0, 10, 171))}, R"({"text":"x","color":"#000aab"})"},
        {{span("x", named(NamedColor::DarkPurple))}, R"({"text":"x","color":"dark_purple"})"},
        {{span("x", named(NamedColor::LightPurple))}, R"({"text":"x","color":"light_purple"})"},
        {{span("A", red), span("B", std::nullopt, bold_style())},
         R"([{"text":""},{"text":"A","color":"red"},{"text":"B","bold":true}])"},
        {{span("\"\\\n\t")}, R"({"text":"\"\\\n\u0009"})"},
        {{span("é§€😀/\x7F")}, "{\"text\":\"é§€😀/\x7F\"}"},
        {{span(std::string("\0\x01\x1F\r\b\f", 6))}, R"({"text":"\u0000\u0001\u001f\u000d\u0008\u000c"})"},
        {{span("", red)}, R"({"text":"","color":"red"})"},
        {{span("a"), span("", red), span("b")}, R"([{"text":""},{"text":"a"},{"text":"","color":"red"},{"text":"b"}])"},
        {{span(""), span("")}, R"([{"text":""},{"text":""},{"text":""}])"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_json(text_of(c.spans)), c.json);
        // With a single span there is no array around it, so span_to_json has to give the same
        // text as to_json.
        if (c.spans.size() == 1) {
            EXPECT_EQ(span_to_json(c.spans[0]), c.json);
        }
    }
    // Long texts with escapes far apart (the vectorised scan and its tail).
    std::string long_text(100, 'a');
    long_text[17] = '"';
    long_text[50] = '\x02';
    long_text[99] = '\\';
    // The pieces between the escapes are bytes 0 to 16, 18 to 49 and 51 to 98, that is 17, 32 and
    // 48 long. The last escape stands for the final byte, so nothing follows it.
    std::string expected_text = long_text.substr(0, 17) + "\\\"" + long_text.substr(18, 32) + "\\u0002" +
                                long_text.substr(51, 48) + "\\\\";
    EXPECT_EQ(span_to_json(span(long_text)), "{\"text\":\"" + expected_text + "\"}");
    std::string appended = "prefix";
    // The function adds to the string it is given and leaves what is already there.
    append_span_json(appended, span("x", red));
    EXPECT_EQ(appended, R"(prefix{"text":"x","color":"red"})");
}

// ---------------------------------------------------------------------------------------------------
// Round trip writer -> reader
// ---------------------------------------------------------------------------------------------------

TEST(JsonRoundTrip, WriterOutputReadsBack) {
    // These texts read back unchanged because none is empty and none holds a colour code. "§l kept
    // whole" has only a style code, which does not split a text by itself.
    const std::vector<std::vector<Span>> texts = {
        {span("Hello")},
        {span("Hi", named(NamedColor::Red), Style{true, true, false, false, false})},
        {span("A", named(NamedColor::Red)), span("B", std::nullopt, bold_style()), span("C", TextColor::rgb_color(1, 2, 255))},
        {span("quote \" back \\ nl \n tab \t nul ", named(NamedColor::White), Style{false, false, true, true, true}),
         span(std::string("\0\x1F\x7F", 3)), span("é§€😀")},
        {span("§l kept whole", named(NamedColor::Gold))},
    };
    for (const auto& spans : texts) {
        const std::string json = to_json(text_of(spans));
        EXPECT_EQ(component(json).spans(), spans) << json;
    }
    // Spans with empty text are not read back; colour codes in texts are split by the reader.
    const std::string json = to_json(text_of({span("a"), span("", named(NamedColor::Red)), span("x§cy")}));
    // Three spans go in and three come out, but not the same ones: the empty red one is lost, and
    // "x§cy" becomes x and a red y.
    EXPECT_EQ(component(json).spans(), (std::vector<Span>{span("a"), span("x"), span("y", named(NamedColor::Red))}));
}

TEST(JsonRoundTrip, RandomTexts) {
    std::mt19937 rng(777);
    // No piece starts with a hex digit or an r, so a section sign is never followed by a colour or
    // reset code. That must stay so when pieces are added: a text with such a code would be split
    // on reading and the comparison would fail.
    const std::vector<std::string> pieces = {"x", "Z", " ", "\"", "\\", "\n", "\t", std::string(1, '\0'), "\x1F", "\x7F",
                                             "é", "€", "😀", "/", "{", "}", "[", "]", ":", ",", "§", "§l"};
    for (int round = 0; round < 2000; ++round) {
        std::vector<Span> spans;
        // Between none and four spans, so the three shapes of output all occur. The form for no
        // spans has an empty text, which reads back as no spans again.
        const int n = static_cast<int>(rng() % 5);
        for (int i = 0; i < n; ++i) {
            std::string text;
            // At least one piece keeps the text from being empty, since a span with empty text is
            // not read back.
            const int len = 1 + static_cast<int>(rng() % 12);
            for (int k = 0; k < len; ++k) text += pieces[rng() % pieces.size()];
            std::optional<TextColor> color;
            switch (rng() % 3) {
                case 0: break;
                case 1: color = named(static_cast<NamedColor::Value>(rng() % 16)); break;
                default: color = TextColor::rgb_color(rng() & 255, rng() & 255, rng() & 255); break;
            }
            // Five random bits, one for each flag of the style.
            const unsigned f = rng() & 31;
            spans.push_back(span(text, color, Style{(f & 1) != 0, (f & 2) != 0, (f & 4) != 0, (f & 8) != 0, (f & 16) != 0}));
        }
        const std::string json = to_json(text_of(spans));
        // Neighbouring spans that happen to share a format must come back as separate spans;
        // joining them would break this comparison.
        ASSERT_EQ(component(json).spans(), spans) << json;
        // Line breaks and tabs are always escaped, so the output is one line without tabs.
        ASSERT_EQ(json.find_first_of("\n\r\t"), std::string::npos) << json;
    }
}

}  // namespace
