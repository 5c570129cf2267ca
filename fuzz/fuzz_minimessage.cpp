// The MiniMessage reader on any markup, with and without strict mode, translations and placeholders,
// and the writer's round trip: what it writes for the spans read (and for fuzzed spans) reads back,
// lenient and strict, to the same compacted spans.
#include <map>

#include "common.hpp"
#include "text/compact.hpp"
#include "text/minimessage.hpp"

using namespace runekit;

namespace {

// Two keys have a pattern; any other key gets a value-initialised Lookup, so markup can also reach
// the reader's path for a key with no entry here.
class FixedLang final : public Translations {
public:
    Lookup find(std::string_view key) override {
        // Mixes a sequential argument, two indexed ones in reverse order and a doubled percent
        // sign, between angle brackets that look like a tag.
        if (key == "k") return {Status::Found, "<%s|%2$s|%1$s%%>"};
        if (key == "twice") return {Status::Found, "%1$s%1$s"};
        return {};
    }
};

class FixedPlaceholders final : public Placeholders {
public:
    FixedPlaceholders() {
        Format gold{TextColor::named(NamedColor::Gold), Style{true}, nullptr};
        FormatExtras e;
        e.insertion = "ins";
        e.click_event = R"({"action":"run_command","command":"/x"})";
        gold.set_extras(e);
        // Built once here because find hands out a pointer to it: this object must outlive every
        // read that uses it.
        badge_ = Runekit({Span{"[", Format{}}, Span{"VIP", gold}});
    }
    Value find(std::string_view name) const override {
        // The value itself holds a tag, an escape and a section sign, so inserted text that
        // resembles markup is exercised too.
        if (name == "p") return {Value::Kind::Text, "<red>\\<§a", nullptr};
        if (name == "badge") return {Value::Kind::Spans, {}, &badge_};
        return {};
    }

private:
    Runekit badge_;
};

void check_compacted(const Runekit& t) {
    for (std::size_t i = 0; i < t.span_count(); ++i) {
        FUZZ_CHECK(!t.span(i).text.empty());
        // Neighbours of equal format would have been merged by compacting; the first span has no
        // neighbour to compare with.
        if (i > 0) FUZZ_CHECK(!(t.span(i).format == t.span(i - 1).format));
    }
}

void check_round_trip(const Runekit& text) {
    const std::string mm = to_minimessage(text);
    const Runekit expected = compact(text);
    for (bool strict : {false, true}) {
        MiniMessageResult back = parse_minimessage(mm, MiniMessageOptions{strict, nullptr, nullptr});
        // Reported here with the markup and the reader's message, before std::get would throw
        // without either.
        if (auto* e = std::get_if<MiniMessageError>(&back)) {
            FUZZ_CHECK(false, "written: %s\nerror: %s", mm.c_str(), e->display().c_str());
        }
        FUZZ_CHECK(std::get<Runekit>(back) == expected, "written: %s", mm.c_str());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    // Bit 3 selects the round trip of fuzzed spans; otherwise bits 0, 1 and 2 turn on strict mode,
    // translations and placeholders. A mode of 5 is strict with placeholders and no translations.
    const auto mode = in.ConsumeIntegral<std::uint8_t>();
    if (mode & 8) {
        const std::vector<Span> spans = fuzz::fuzzed_spans(in, 8, 16);
        if (fuzz::verbose()) fuzz::print_spans(spans);
        check_round_trip(Runekit(spans));
        return 0;
    }
    const std::string markup = fuzz::well_formed(in.ConsumeRemainingBytesAsString());
    FixedLang lang;
    FixedPlaceholders placeholders;
    const MiniMessageOptions options{(mode & 1) != 0, (mode & 2) ? &lang : nullptr, (mode & 4) ? &placeholders : nullptr};
    MiniMessageResult read = parse_minimessage(markup, options);
    if (auto* e = std::get_if<MiniMessageError>(&read)) {
        // The fixed lookups answer from constants, so a failed lookup is not an acceptable
        // outcome.
        FUZZ_CHECK(e->kind != MiniMessageError::Kind::LookupFailed);
        // The position counts characters, not bytes, and may equal the count when the error is at
        // the end.
        if (e->kind == MiniMessageError::Kind::Invalid) FUZZ_CHECK(e->position <= fuzz::count_decoded_chars(markup));
        return 0;
    }
    const Runekit& text = std::get<Runekit>(read);
    check_compacted(text);
    // Strict mode refuses more, never reads differently.
    if (options.strict == false) {
        // A strict refusal is accepted without a check; only a successful strict read has to equal
        // the lenient one.
        MiniMessageResult strict = parse_minimessage(markup, MiniMessageOptions{true, options.lang, options.placeholders});
        if (auto* t = std::get_if<Runekit>(&strict)) FUZZ_CHECK(*t == text);
    }
    check_round_trip(text);
    return 0;
}
