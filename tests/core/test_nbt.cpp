// Tests of the SNBT and binary NBT readers, the SNBT writer and the number texts they give.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "json/json.hpp"
#include "json/nbt.hpp"
#include "json/number_text.hpp"
#include "json/snbt.hpp"

namespace {

using namespace runekit;

// Turns either result of a reader into one string, so that a single table can compare values and
// failures alike. A failure becomes "error: " plus the reader's message. A document is written
// back as compact JSON, which keeps key order and repeated keys visible in the comparison.
template <class Error>
std::string outcome(const std::variant<JsonDocument, Error>& read) {
    if (const auto* e = std::get_if<Error>(&read)) return "error: " + e->message;
    std::string out;
    append_json_value(out, std::get<JsonDocument>(read).root());
    return out;
}

// The view made from a C string ends at the first zero byte, so table inputs spell U+0000 as an
// escape and hold no raw zero.
std::string snbt(std::string_view text) { return outcome(read_snbt(text)); }
// The reader takes characters, so the bytes are viewed in place through a cast, without a copy.
// The length comes from the vector, which lets zero bytes through, and the vector outlives the
// call because it is bound by reference.
std::string nbt(const std::vector<std::uint8_t>& bytes) {
    return outcome(read_nbt(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
}

// The writer fills a caller's buffer, which must hold FLOAT_TEXT_MAX characters. Its return value
// marks where the text ends, so no terminating zero is relied on.
std::string float_text(double v) {
    char out[FLOAT_TEXT_MAX];
    return std::string(out, write_float_text(v, out));
}

struct Case {
    const char* input;
    const char* expected;
};

// Comparing texts instead of doubles matters here: NaN is unequal to itself, and -0.0 equals 0.0,
// so a comparison of values would miss a lost sign. The pairs 1e15 and 1e16, and 0.0001 and
// 0.00001, sit on both sides of the switch between plain and exponent form. double(0.1f) shows the
// digits a float gains once widened.
TEST(NumberText, FloatsAsPythonsRepr) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.0, "0.0"}, {-0.0, "-0.0"}, {1.0, "1.0"}, {0.1, "0.1"}, {double(0.1f), "0.10000000149011612"},
        {1e16, "1e+16"}, {1e15, "1000000000000000.0"}, {123456789012345678.0, "1.2345678901234568e+17"},
        {0.0001, "0.0001"}, {0.00001, "1e-05"}, {1.5e-5, "1.5e-05"}, {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e+308"}, {-2.5, "-2.5"}, {1e100, "1e+100"},
        {std::nan(""), "NaN"}, {std::numeric_limits<double>::infinity(), "Infinity"},
        {-std::numeric_limits<double>::infinity(), "-Infinity"},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, and the streamed value tells which row
    // failed.
    for (const auto& c : cases) EXPECT_EQ(float_text(c.value), c.text) << c.value;
}

// Each row pairs an SNBT text with the JSON expected from it. Since JSON has one kind of number,
// the width of an integer shows only through wrapping and range: 255ub fits an unsigned byte and
// comes out as the signed byte -1, whereas plain 255 would stay 255.
TEST(Snbt, ReadsTheGrammar) {
    // Some rows look alike but take different paths. In 0xFFb the b is a hex digit, giving 0xFFB =
    // 4091, while in 0xFFub the u ends the digits and the result is an unsigned byte, -1. Hex is
    // unsigned unless told otherwise, so 0xFFFFFFFF is -1 and -0x80 needs the suffix sb. 0b is a
    // zero byte, not an empty binary number. Too small a float sinks to zero and keeps its sign,
    // as -1e-400 does, and 3.4028234e38f is rounded to a float before it is widened.
    const Case cases[] = {
        // Compounds, lists and arrays; trailing commas; every key kept, in order.
        {R"({text:"Hi",color:"red",bold:1b})", R"({"text":"Hi","color":"red","bold":1})"},
        {"{}", "{}"},
        {"[]", "[]"},
        {"[1,2,]", "[1,2]"},
        {"{a:1,}", R"({"a":1})"},
        {"{a:1,a:2}", R"({"a":1,"a":2})"},
        {R"({"a b":1,'c':2,1a:3,-x.y+:4,"":5})", R"({"a b":1,"c":2,"1a":3,"-x.y+":4,"":5})"},
        {R"([{a:1},"b",[c],[B]])", R"([{"a":1},"b",["c"],["B"]])"},
        {"[B;1b,2,-3B]", "[1,2,-3]"},
        {"[I; 1, 2i ,]", "[1,2]"},
        {"[L;1l,-9223372036854775808L]", "[1,-9223372036854775808]"},
        {"[B;0xFF,255ub]", "[-1,-1]"},
        {"[I;]", "[]"},
        // Whitespace as Java's: ASCII controls 9-13 and 28-31, and Unicode spaces but the no-break ones.
        {" \t\n\v\f\r\x1C{ a : 1 }\xE3\x80\x80\xE2\x80\xA8", R"({"a":1})"},
        // Integers: decimal, hex and binary, '_' between digits, suffixes and their signedness.
        {"0", "0"}, {"-0", "0"}, {"+5", "5"}, {"1_000_000", "1000000"}, {"1__0", "10"},
        {"2147483647", "2147483647"}, {"-2147483648", "-2147483648"},
        {"127b", "127"}, {"-128B", "-128"}, {"32767s", "32767"}, {"1ss", "1"}, {"5I", "5"},
        {"9223372036854775807l", "9223372036854775807"},
        {"255ub", "-1"}, {"65535us", "-1"}, {"4294967295ui", "-1"}, {"18446744073709551615ul", "-1"},
        {"0xFF", "255"}, {"0xFFb", "4091"}, {"0xFFub", "-1"}, {"0x7fffffff", "2147483647"}, {"0xFFFFFFFF", "-1"},
        {"0x8000_0000", "-2147483648"}, {"0xFFFFFFFFFFFFFFFFL", "-1"}, {"-0x80sb", "-128"}, {"0x1f", "31"},
        {"0b101", "5"}, {"0B1111_1111ub", "-1"}, {"-0b1sb", "-1"}, {"0b", "0"}, {"0B", "0"}, {"0s", "0"},
        // Floats: a '.', an exponent or a suffix; doubles by default; as Python's repr of the double.
        {"1.5", "1.5"}, {"1.", "1.0"}, {".5", "0.5"}, {"-.5", "-0.5"}, {"1e3", "1000.0"}, {"1E-3", "0.001"},
        {"1e+2", "100.0"}, {"1f", "1.0"}, {"1d", "1.0"}, {"0.1f", "0.10000000149011612"}, {"0.1F", "0.10000000149011612"},
        {"0.1", "0.1"}, {"1e20", "1e+20"}, {"-0.0", "-0.0"}, {"1_0.2_5", "10.25"}, {"01.5", "1.5"}, {"00e0", "0.0"},
        {"1e-50f", "0.0"}, {"-1e-400", "-0.0"}, {"1e-310", "1e-310"}, {"3.4028234e38f", "3.4028234663852886e+38"},
        {"1.5e0000000000000000000001", "15.0"},
        // Words: true and false in any case are bytes; other unquoted words are strings.
        {"true", "1"}, {"FALSE", "0"}, {"True", "1"}, {"truex", R"("truex")"}, {"abc", R"("abc")"}, {"_1", R"("_1")"},
        {"a-b.c+d", R"("a-b.c+d")"},
        // Quoted strings and their escapes.
        {R"('a"b')", R"("a\"b")"}, {R"("a\'b")", R"("a'b")"}, {R"('it\'s')", R"("it's")"},
        {R"("\\\"\n\t\b\f\r\s")", R"("\\\"\n\u0009\u0008\u000c\u000d ")"},
        {R"("\x41\u00e9\U0001F600")", "\"A\xC3\xA9\xF0\x9F\x98\x80\""},
        {R"("\ud83d\ude00 \uD83D\U0000DE00")", "\"\xF0\x9F\x98\x80 \xF0\x9F\x98\x80\""},
        {"\"caf\xC3\xA9\n\"", "\"caf\xC3\xA9\\n\""},
    };
    for (const Case& c : cases) EXPECT_EQ(snbt(c.input), c.expected) << c.input;
    // The input holds a backslash, an x and two digits, not a zero byte, and the JSON writer has
    // to escape the resulting U+0000 again.
    EXPECT_EQ(snbt(R"("\x00")"), R"("\u0000")");
}

// Positions count code points, not bytes. In the row with é, € and an emoji before \q, the opening
// quote is 0, the three characters are 1 to 3, the backslash is 4 and the q is 5, though the q is
// the twelfth byte.
TEST(Snbt, RefusesWithThePositionInCharacters) {
    // Which place is reported depends on the kind of error. A number out of range is reported at
    // its first character, a misplaced '_' at the '_' itself, and a leading zero at the digit
    // after it, so -00 gives 2. An escape that is malformed points at the offending character, but
    // one naming a bad code point points at its backslash. 1a and 1e read the 1 as a whole value
    // and leave the letter as trailing characters.
    const Case cases[] = {
        {"", "expected a value at position 0"},
        {"   ", "expected a value at position 3"},
        {"{", "expected a key at position 1"},
        {"{,}", "expected a key at position 1"},
        {"{a}", "expected ':' at position 2"},
        {"{a:1", "expected ',' or '}' at position 4"},
        {"{a:1 b:2}", "expected ',' or '}' at position 5"},
        {"[1 2]", "expected ',' or ']' at position 3"},
        {"[,]", "expected a value at position 1"},
        {"[1,,]", "expected a value at position 3"},
        {"{a:minecraft:stone}", "expected ',' or '}' at position 12"},
        {"1 2", "trailing characters at position 2"},
        {"1a", "trailing characters at position 1"},
        {"1e", "trailing characters at position 1"},
        {"\xC2\xA0" "1", "expected a value at position 0"},
        {"\"abc", "unterminated string at position 4"},
        {"'abc\"", "unterminated string at position 5"},
        {"\"\\", "unterminated string at position 2"},
        {R"("\q")", "invalid escape at position 2"},
        {"\"\xC3\xA9\\q\"", "invalid escape at position 3"},
        {"\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\\q\"", "invalid escape at position 5"},
        {R"("\x4g")", "invalid escape at position 4"},
        {R"("\u12")", "invalid escape at position 5"},
        {R"("\N{SNOWMAN}")", "unsupported escape \\N{...} at position 1"},
        {R"("\ud800")", "invalid code point at position 1"},
        {R"("\ud800\u0041")", "invalid code point at position 1"},
        {R"("\udc00")", "invalid code point at position 1"},
        {R"("\U00110000")", "invalid code point at position 1"},
        {"\"\xFF\"", "invalid UTF-8 at position 1"},
        {"\"\xE2\x82\"", "invalid UTF-8 at position 2"},
        {"bool(1)", "unsupported operation at position 0"},
        {"[uuid (\"x\")]", "unsupported operation at position 1"},
        {"-", "invalid number at position 1"},
        {".", "invalid number at position 1"},
        {"+x", "invalid number at position 1"},
        {"-abc", "invalid number at position 1"},
        {"0x", "invalid number at position 2"},
        {"0xg", "invalid number at position 2"},
        {"1_", "'_' not between digits at position 1"},
        {"0x_1", "'_' not between digits at position 2"},
        {"1._5", "'_' not between digits at position 2"},
        {"1e_5", "'_' not between digits at position 2"},
        {"01", "leading zero at position 1"},
        {"-00", "leading zero at position 2"},
        {"128b", "number out of range at position 0"},
        {"-129b", "number out of range at position 0"},
        {"32768s", "number out of range at position 0"},
        {"2147483648", "number out of range at position 0"},
        {"9223372036854775808L", "number out of range at position 0"},
        {"99999999999999999999999L", "number out of range at position 0"},
        {"256ub", "number out of range at position 0"},
        {"0x100ub", "number out of range at position 0"},
        {"0x1_0000_0000", "number out of range at position 0"},
        {"-0x1", "negative unsigned number at position 0"},
        {"-1ub", "negative unsigned number at position 0"},
        {"1e39f", "number out of range at position 0"},
        {"-1e309", "number out of range at position 0"},
        {"[B;1s]", "array element of another type at position 3"},
        {"[I;1.5]", "array element of another type at position 3"},
        {"[L; 1, 2f]", "array element of another type at position 7"},
        {"[B;128]", "number out of range at position 3"},
        {"[B;a]", "expected an integer at position 3"},
        {"[B;1,", "expected an integer at position 5"},
        {"[B;1 2]", "expected ',' or ']' at position 5"},
    };
    // The table leaves out the prefix that outcome adds. It is made a std::string first because
    // two C strings cannot be joined with +.
    for (const Case& c : cases) EXPECT_EQ(snbt(c.input), std::string("error: ") + c.expected) << c.input;
}

// The limit counts every container, an empty one and a typed array included. The cases therefore
// stand exactly on the limit and one level past it, for lists, compounds and arrays.
TEST(Snbt, NestsAsDeepAsJson) {
    for (const char* inner : {"[]", "{}", "[B;]"}) {
        // The inner container is a level of its own, so only JSON_MAX_DEPTH - 1 brackets go around
        // it: 126 + 1 = 127 levels.
        const std::string deepest = std::string(JSON_MAX_DEPTH - 1, '[') + inner + std::string(JSON_MAX_DEPTH - 1, ']');
        // Six characters are enough to tell success from failure, since a failure would begin with
        // "error:".
        EXPECT_EQ(snbt(deepest).substr(0, 6), "[[[[[[") << inner;
        // One more bracket puts 127 of them before the inner container, which makes that container
        // level 128 and its opening character position 127.
        const std::string deeper = "[" + deepest + "]";
        EXPECT_EQ(snbt(deeper), "error: nested deeper than 127 levels at position 127") << inner;
    }
    std::string compounds;
    // Each round adds three characters, so 127 rounds make 381, the position at which the extra {}
    // below is refused.
    for (int i = 0; i < JSON_MAX_DEPTH; ++i) compounds += "{a:";
    // The number 1 adds no level, so 127 compounds around it are still accepted.
    EXPECT_EQ(snbt(compounds + "1" + std::string(JSON_MAX_DEPTH, '}')).substr(0, 5), "{\"a\":");
    EXPECT_EQ(snbt(compounds + "{}"), "error: nested deeper than 127 levels at position 381");
}

// The round trip is checked in both directions: first the exact SNBT written, then the JSON that
// comes from reading it again. SNBT has no booleans or null, so the two ends differ in known ways.
TEST(Snbt, WritesWhatItReadsBack) {
    // std::get throws if the parse failed, so a mistake in a JSON literal fails the test here and
    // not in a later comparison.
    auto json = [](std::string_view text) { return std::get<JsonDocument>(JsonDocument::parse(text)); };
    // The values cover each branch of the writer: control characters, booleans, null, an integer
    // past 32 bits, one past 64 bits, doubles, and keys that do or do not need quotes.
    const JsonDocument doc = json(
        R"({"text":"a\"b\\\n\t\u0001\u007f'é","bold":true,"italic":false,"none":null,"i":-5,"big":3000000000,)"
        R"("huge":123456789012345678901234,"f":1.5,"e":1e+20,"1k":1,"a-b":2,"":3,"_x":[1,"x",{},[]],"n":-0.0})");
    const std::optional<std::string> written = write_snbt(doc.root());
    // ASSERT_TRUE leaves the test when nothing was written, which the dereferences below depend
    // on.
    ASSERT_TRUE(written);
    // The suffix follows from the value. 3000000000 exceeds 2147483647 and gets L, the 24-digit
    // integer fits no integer type and gets d, and floats get d as well. The key 1k is quoted
    // because it starts with a digit, and the empty key because it would vanish otherwise, while
    // a-b and _x stay bare.
    EXPECT_EQ(*written,
              R"({text:"a\"b\\\n\t\x01\x7F'é",bold:1b,italic:0b,none:"",i:-5,big:3000000000L,)"
              R"(huge:123456789012345678901234d,f:1.5d,e:1e+20d,"1k":1,a-b:2,"":3,_x:[1,"x",{},[]],n:-0.0d})");
    // What SNBT cannot hold has changed: true is now 1, null is an empty string, and the huge
    // integer has been rounded to a double. The 0x7F byte sits in an ordinary literal because raw
    // strings do not process escapes.
    EXPECT_EQ(snbt(*written),
              R"({"text":"a\"b\\\n\u0009\u0001)" "\x7F" R"('é","bold":1,"italic":0,"none":"","i":-5,"big":3000000000,)"
              R"("huge":1.2345678901234569e+23,"f":1.5,"e":1e+20,"1k":1,"a-b":2,"":3,"_x":[1,"x",{},[]],"n":-0.0})");

    // Trees of Python's numbers come back as they went.
    for (const char* text : {R"({"a":[1,-2147483649,9223372036854775807,0.1,1e-05,-3.5e+300],"b":{"c":"d"}})",
                             R"(["",[[]],{"":""}])", R"("plain")", "7"}) {
        // These trees hold only strings, containers and numbers that SNBT can carry, so nothing
        // may change. -2147483649 is one below the 32-bit range and survives only if it is written
        // as a long.
        const JsonDocument tree = json(text);
        std::string expected;
        // The expected text goes through the same JSON writer as outcome uses, so a difference can
        // only come from the trip through SNBT.
        append_json_value(expected, tree.root());
        EXPECT_EQ(snbt(*write_snbt(tree.root())), expected) << text;
    }
    // The builder takes the text of a number directly, which puts the non-finite values into a
    // tree without parsing any JSON.
    JsonBuilder odd;
    odd.begin_array();
    odd.number("NaN");
    odd.number("-Infinity");
    odd.end();
    // They are written as quoted strings, so reading this back gives strings and not numbers.
    EXPECT_EQ(*write_snbt(odd.finish().root()), R"(["NaN","-Infinity"])");
}

TEST(Snbt, WritesTextAsItsComponentData) {
    // The two codes before Hi become the color and bold fields of one component, and the reset
    // gives the rest a component without either. The literal is split after \xA7 because a hex
    // escape takes in every hex digit that follows, and the c would be read as one.
    EXPECT_EQ(*to_snbt(Runekit::parse("\xC2\xA7" "c\xC2\xA7lHi\xC2\xA7r \"x\"")),
              R"({text:"",extra:[{text:"Hi",color:"red",bold:1b},{text:" \"x\""}]})");
    // Empty text gives a lone component, with no extra list.
    EXPECT_EQ(*to_snbt(Runekit{}), R"({text:""})");
}

// NBT built byte by byte: a tag type, then its payload with no name.
using Bytes = std::vector<std::uint8_t>;

// The left operand is taken by value and extended, so chained additions leave their named operands
// unchanged. Argument-dependent lookup would search only std for a vector, so the operator has to
// be declared in a scope the tests can see.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A name or string: the two-byte length and the bytes.
Bytes str(std::string_view s) {
    // The high byte comes first: "Hi" gives 00 02 48 69. Lengths above 65535 would lose their
    // upper bits, so names and strings here must stay below that.
    Bytes out{static_cast<std::uint8_t>(s.size() >> 8), static_cast<std::uint8_t>(s.size())};
    for (char c : s) out.push_back(static_cast<std::uint8_t>(c));
    return out;
}

// Numbers are big-endian and signed, so FF FF FF FE is -2. In a compound each entry is a type, a
// name and a payload, and a 0 byte closes it. In the second row the final 1, 0 is thus the value
// of bold followed by the end of the compound.
TEST(Nbt, ReadsEveryTag) {
    // A list gives its element type and a four-byte count once, then bare payloads. In the list of
    // two compounds, 10 is the type and 2 the count, after which each compound starts directly
    // with its first entry and ends with its own 0. Type 0 is accepted for an empty list.
    const struct {
        Bytes bytes;
        const char* expected;
    } cases[] = {
        {Bytes{8} + str("Hi"), R"("Hi")"},
        {Bytes{10, 8} + str("text") + str("Hi") + Bytes{1} + str("bold") + Bytes{1, 0},
         R"({"text":"Hi","bold":1})"},
        {Bytes{10, 0}, "{}"},
        {Bytes{1, 0x80}, "-128"},
        {Bytes{2, 0x80, 0}, "-32768"},
        {Bytes{3, 0xFF, 0xFF, 0xFF, 0xFE}, "-2"},
        {Bytes{4, 0x80, 0, 0, 0, 0, 0, 0, 0}, "-9223372036854775808"},
        {Bytes{5, 0x3D, 0xCC, 0xCC, 0xCD}, "0.10000000149011612"},
        {Bytes{6, 0x3F, 0xB9, 0x99, 0x99, 0x99, 0x99, 0x99, 0x9A}, "0.1"},
        {Bytes{5, 0x7F, 0xC0, 0, 0}, "NaN"},
        {Bytes{6, 0xFF, 0xF0, 0, 0, 0, 0, 0, 0}, "-Infinity"},
        {Bytes{9, 3, 0, 0, 0, 2, 0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF}, "[1,-1]"},
        {Bytes{9, 0, 0, 0, 0, 0}, "[]"},
        {Bytes{9, 10, 0, 0, 0, 2, 8} + str("") + str("a") + Bytes{0, 3} + str("") + Bytes{0, 0, 0, 7, 0},
         R"([{"":"a"},{"":7}])"},
        {Bytes{9, 9, 0, 0, 0, 1, 8, 0, 0, 0, 1} + str("x"), R"([["x"]])"},
        {Bytes{7, 0, 0, 0, 2, 0x80, 0x7F}, "[-128,127]"},
        {Bytes{11, 0, 0, 0, 1, 0x80, 0, 0, 0}, "[-2147483648]"},
        {Bytes{12, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 5}, "[5]"},
        {Bytes{12, 0, 0, 0, 0}, "[]"},
        // Modified UTF-8: U+0000 as C0 80 (or a zero byte), two- and three-byte forms, and a character past
        // U+FFFF as the surrogate pair D83D DE00, three bytes each.
        {Bytes{8, 0, 4, 'a', 0xC0, 0x80, 'b'}, R"("a\u0000b")"},
        {Bytes{8, 0, 1, 0}, R"("\u0000")"},
        {Bytes{8, 0, 5, 0xC3, 0xA9, 0xE2, 0x82, 0xAC}, "\"\xC3\xA9\xE2\x82\xAC\""},
        {Bytes{8, 0, 6, 0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80}, "\"\xF0\x9F\x98\x80\""},
        {Bytes{10, 8, 0, 2, 0xC3, 0xA9} + str("k") + Bytes{0}, "{\"\xC3\xA9\":\"k\"}"},
    };
    for (const auto& c : cases) EXPECT_EQ(nbt(c.bytes), c.expected) << c.expected;
}

// The offset is that of the item that could not be read, not of the end of the input. A short
// string is reported at its length, a short list at its element type, and a negative list length
// at the count, one byte later. Bad text is reported inside the string: in 8, 0, 4, 'a', ED A0 BD
// the lone surrogate starts at byte 4.
TEST(Nbt, RefusesWithWhatAndTheByteOffset) {
    // Lengths bind even when more bytes follow: with length 1, C3 is incomplete although A9 comes
    // next. An element type is checked before the count matters, so type 13 is refused for an
    // empty list too.
    const struct {
        Bytes bytes;
        const char* expected;
    } cases[] = {
        {Bytes{}, "truncated tag type at byte 0"},
        {Bytes{0}, "unknown tag type 0 at byte 0"},
        {Bytes{13}, "unknown tag type 13 at byte 0"},
        {Bytes{10}, "truncated tag type at byte 1"},
        {Bytes{10, 14}, "unknown tag type 14 at byte 1"},
        {Bytes{10, 1} + str("a"), "truncated byte at byte 5"},
        {Bytes{10, 1, 0}, "truncated string at byte 2"},
        {Bytes{10, 2} + str("a") + Bytes{0}, "truncated short at byte 5"},
        {Bytes{3, 0, 0}, "truncated int at byte 1"},
        {Bytes{4, 0, 0, 0, 0}, "truncated long at byte 1"},
        {Bytes{5, 0}, "truncated float at byte 1"},
        {Bytes{6}, "truncated double at byte 1"},
        {Bytes{8, 0}, "truncated string at byte 1"},
        {Bytes{8, 0, 5, 'a'}, "truncated string at byte 1"},
        {Bytes{8, 0xFF, 0xFF}, "truncated string at byte 1"},
        {Bytes{9, 3, 0, 0}, "truncated list at byte 1"},
        {Bytes{9, 3, 0, 0, 0, 2, 0, 0, 0, 1}, "truncated list at byte 1"},
        {Bytes{9, 3, 0x7F, 0xFF, 0xFF, 0xFF}, "truncated list at byte 1"},
        {Bytes{9, 9, 0, 0, 0, 1, 3, 0, 0, 0, 1}, "truncated list at byte 6"},
        {Bytes{9, 3, 0xFF, 0xFF, 0xFF, 0xFF}, "negative length -1 at byte 2"},
        {Bytes{9, 0, 0, 0, 0, 1}, "list of end tags at byte 1"},
        {Bytes{9, 13, 0, 0, 0, 0}, "unknown tag type 13 at byte 1"},
        {Bytes{7, 0x7F, 0xFF, 0xFF, 0xFF}, "truncated byte array at byte 1"},
        {Bytes{7, 0x80, 0, 0, 0}, "negative length -2147483648 at byte 1"},
        {Bytes{11, 0, 0, 0, 2, 0, 0, 0, 1}, "truncated int array at byte 1"},
        {Bytes{12, 0, 0, 0, 1, 0, 0, 0, 0}, "truncated long array at byte 1"},
        {Bytes{12, 0, 0}, "truncated long array at byte 1"},
        {Bytes{8, 0, 1, 0x80}, "invalid string at byte 3"},
        {Bytes{8, 0, 1, 0xF0}, "invalid string at byte 3"},
        {Bytes{8, 0, 2, 0xC3, 0x41}, "invalid string at byte 4"},
        {Bytes{8, 0, 1, 0xC3, 0xA9}, "invalid string at byte 3"},
        {Bytes{8, 0, 4, 'a', 0xED, 0xA0, 0xBD}, "invalid string at byte 4"},
        {Bytes{8, 0, 3, 0xED, 0xB8, 0x80}, "invalid string at byte 3"},
        {Bytes{8, 0, 6, 0xED, 0xA0, 0xBD, 0xE2, 0x82, 0xAC}, "invalid string at byte 3"},
        {Bytes{10, 8, 0, 1, 0xFF}, "invalid string at byte 4"},
        {Bytes{1, 5, 0}, "trailing bytes at byte 2"},
        {Bytes{10, 0, 0}, "trailing bytes at byte 2"},
    };
    for (const auto& c : cases) EXPECT_EQ(nbt(c.bytes), std::string("error: ") + c.expected) << c.expected;
}

TEST(Nbt, NestsAsDeepAsJson) {
    // Lists of one list each, the innermost empty.
    auto lists = [](int count) {
        // The first 9 is the type of the root. Every list but the innermost then adds five bytes,
        // the element type 9 and a count of 1, and the innermost adds type 0 and count 0. lists(2)
        // is 9, 9 0 0 0 1, 0 0 0 0 0, which reads as [[]].
        Bytes out{9};
        for (int i = 1; i < count; ++i) out = out + Bytes{9, 0, 0, 0, 1};
        return out + Bytes{0, 0, 0, 0, 0};
    };
    EXPECT_EQ(nbt(lists(JSON_MAX_DEPTH)).substr(0, 4), "[[[[");
    // List 128 is refused where its payload starts: one byte for the root type and five for each
    // of the 127 lists around it, 1 + 5 * 127 = 636.
    EXPECT_EQ(nbt(lists(JSON_MAX_DEPTH + 1)), "error: nested deeper than 127 levels at byte 636");
    // The root compound has no name, while each of the 126 inside it takes three bytes, its type
    // and an empty name. That leaves 127 open compounds in 1 + 126 * 3 = 379 bytes.
    Bytes compounds{10};
    for (int i = 1; i < JSON_MAX_DEPTH; ++i) compounds = compounds + Bytes{10} + str("");
    // Even an empty int array counts as a level. Its type and empty name fill bytes 379 to 381, so
    // the refusal below falls on its length at byte 382.
    const Bytes array = Bytes{11} + str("") + Bytes{0, 0, 0, 0};
    // Parentheses, not braces, make this a run of 127 zero bytes, one end tag for each open
    // compound.
    EXPECT_EQ(nbt(compounds + Bytes(JSON_MAX_DEPTH, 0)).substr(0, 5), "{\"\":{");
    EXPECT_EQ(nbt(compounds + array + Bytes(JSON_MAX_DEPTH, 0)), "error: nested deeper than 127 levels at byte 382");
}

}  // namespace
