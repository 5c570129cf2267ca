/*
 * Checks how a running operation is interrupted: a Scope installs a checker, code calls poll as it
 * works, and once the checker answers true the work is given up early. The first two tests call
 * poll directly, to pin how often the checker is asked, how long the stopped state lasts and what
 * happens with no scope. The last runs each operation twice on the same large input, first freely
 * and then under a checker that stops at once, and compares the amounts. Its inputs are built
 * before the stopping scope opens, since they could otherwise be cut short.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/interrupt.hpp"
#include "json/json.hpp"
#include "json/nbt.hpp"
#include "json/snbt.hpp"
#include "system/system.hpp"
#include "text/ansi.hpp"
#include "text/html.hpp"
#include "text/legacy_dialect.hpp"

using namespace runekit;

namespace {

bool always_stop(void*) { return true; }

struct CountingChecker {
    int calls = 0;
    // Must be given at construction; check counts the current call before it compares, so stop_at
    // 2 answers true on the second call.
    int stop_at;
    static bool check(void* self) {
        auto* c = static_cast<CountingChecker*>(self);
        return ++c->calls >= c->stop_at;
    }
};

// piece repeated to at least `bytes`, between an opening and a closing text.
std::string repeated(std::string_view piece, std::size_t bytes, std::string_view open = "", std::string_view close = "") {
    // The opening text counts towards the size, and the last piece may overshoot it; piece must
    // not be empty, or the loop could run forever.
    std::string out(open);
    while (out.size() < bytes) out += piece;
    out += close;
    return out;
}

}  // namespace

TEST(Interrupt, StopsOnTheCheckersWordAndStaysStoppedUntilTheScopeEnds) {
    CountingChecker outer{0, 1000000};
    interrupt::Scope outer_scope(&CountingChecker::check, &outer);
    {
        CountingChecker inner{0, 2};
        interrupt::Scope scope(&CountingChecker::check, &inner);
        while (!interrupt::poll(1000)) {
        }
        EXPECT_EQ(inner.calls, 2);
        EXPECT_TRUE(interrupt::stopped());
        EXPECT_TRUE(interrupt::poll(0));
        EXPECT_EQ(inner.calls, 2);  // a stopped scope asks no more
    }
    EXPECT_FALSE(interrupt::stopped());
    // The inner stop does not leak out; the outer checker would need a million calls to say stop.
    EXPECT_FALSE(interrupt::poll(1u << 20));
}

TEST(Interrupt, WithoutAScopeNothingStops) {
    for (int i = 0; i < 100000; ++i) ASSERT_FALSE(interrupt::poll(1u << 16));
}

// Each long loop, told to stop at its first chance, does less than the whole job, and says so.
TEST(Interrupt, EveryLongLoopStopsEarly) {
    constexpr std::size_t size = std::size_t{1} << 21;
    // The literal is split after \xA7 because a hex escape takes in every hex digit that follows,
    // and c, a and b are hex digits.
    const std::string legacy = repeated("\xC2\xA7" "cab\xC2\xA7lcd ", size);
    const std::string ampersand = repeated("&cab&lcd ", size);
    const std::string components = repeated(R"({"text":"a\u00a7cb","bold":true},)", size, "[", "1]");
    const std::string numbers = repeated("1,", size, "[", "1]");
    const std::string snbt = repeated("{text:'ab',bold:1b},", size, "[", "1]");
    // The length 6 is given because the bytes contain zeros, at which a plain literal would end.
    std::string nbt("\x09\x01\x00\x20\x00\x00", 6);  // a list of 2**21 bytes
    nbt.resize(nbt.size() + size, 'a');
    const auto tree = std::get<JsonDocument>(JsonDocument::parse(components));
    const Runekit parsed = Runekit::parse(legacy);
    const auto fonts = FontSystem::legacy();
    const struct {
        const char* name;
        std::function<double()> amount;
    } cases[] = {
        {"parse", [&] { return double(Runekit::parse(legacy).span_count()); }},
        {"strip_codes", [&] { return double(strip_codes(legacy).size()); }},
        {"count_visible_chars", [&] { return double(count_visible_chars(legacy)); }},
        {"parse_legacy", [&] { return double(parse_legacy(ampersand, U'&', false).span_count()); }},
        {"components", [&] {
             auto r = try_parse_json_component(components);
             // An error counts as -1, below any span count.
             return std::holds_alternative<Runekit>(r) ? double(std::get<Runekit>(r).span_count()) : -1.0;
         }},
        {"numbers", [&] { return std::holds_alternative<Runekit>(try_parse_json_component(numbers)) ? 1.0 : 0.0; }},
        {"read_snbt", [&] { return std::holds_alternative<JsonDocument>(read_snbt(snbt)) ? 1.0 : 0.0; }},
        {"read_nbt", [&] { return std::holds_alternative<JsonDocument>(read_nbt(nbt)) ? 1.0 : 0.0; }},
        {"write_snbt", [&] { return write_snbt(tree.root()) ? 1.0 : 0.0; }},
        {"to_snbt", [&] { return to_snbt(parsed) ? 1.0 : 0.0; }},
        {"to_json", [&] { return double(to_json(parsed).size()); }},
        {"to_legacy_with", [&] { return double(to_legacy_with(parsed, U'&', true).size()); }},
        {"to_ansi", [&] { return double(to_ansi(parsed, AnsiColors::Truecolor).size()); }},
        {"to_html", [&] { return double(to_html(parsed).size()); }},
        {"measure_text", [&] { return double(fonts->measure_text(legacy, 9.0f)); }},
        {"measure_text_family", [&] { return double(fonts->measure_text_family(legacy, 9.0f, FontFamily::Minecraft)); }},
    };
    for (const auto& c : cases) {
        const double whole = c.amount();
        interrupt::Scope scope(&always_stop, nullptr, 0);
        // Strictly less is needed: cases that only tell success from failure must go from 1 to 0.
        EXPECT_LT(c.amount(), whole) << c.name;
        EXPECT_TRUE(interrupt::stopped()) << c.name;
    }
}
