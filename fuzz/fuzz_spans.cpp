// The writers over any spans the builder can make: RGB colours, empty texts, section signs and
// control characters in texts.
#include <cstdint>

#include "common.hpp"
#include "json_model.hpp"

using namespace runekit;

namespace {

// Counts the format codes the legacy writer should emit for one span. An RGB colour adds nothing,
// since only the sixteen named colours have a code. A gold, bold span counts 2, while an RGB, bold
// one counts 1.
std::size_t codes_written(const SpanView& s) {
    const Style& st = s.format.style;
    return (s.format.color && s.format.color->is_named() ? 1 : 0) + st.bold + st.italic + st.underlined + st.strikethrough +
           st.obfuscated;
}

// The writer puts no whitespace and no raw control byte anywhere, inside strings or out.
void check_compact(std::string_view json) {
    bool in_string = false;
    for (std::size_t i = 0; i < json.size(); ++i) {
        const auto b = static_cast<unsigned char>(json[i]);
        FUZZ_CHECK(b >= 0x20 && (in_string || b != ' '), "byte %zu of %s", i, std::string(json).c_str());
        if (in_string && b == '\\') ++i;
        else if (b == '"') in_string = !in_string;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    Runekit first{fuzz::fuzzed_spans(in, 12, 64)};
    Runekit second{fuzz::fuzzed_spans(in, 4, 16)};

    const std::string json = to_json(first);
    check_compact(json);
    if (first.spans().empty()) FUZZ_CHECK(json == R"({"text":""})");
    if (first.spans().size() == 1) FUZZ_CHECK(json == span_to_json(first.spans()[0]));
    // With two or more spans the array opens with an empty text, so that no real span becomes the
    // parent whose format the later elements would inherit.
    if (first.spans().size() >= 2) FUZZ_CHECK(json.rfind(R"([{"text":""},{"text":")", 0) == 0 && json.back() == ']');
    if (const char* fault = fuzz::check_json_round_trip(first)) FUZZ_CHECK(false, "%s: %s", fault, json.c_str());

    std::size_t legacy_size = 0;
    bool empty = true;
    for (SpanView s : first.spans()) {
        // Each code costs three bytes: the section sign is two bytes in UTF-8 and the code
        // character is one.
        legacy_size += s.text.size() + 3 * codes_written(s);
        empty = empty && s.text.empty();
    }
    FUZZ_CHECK(first.to_legacy().size() == legacy_size);
    FUZZ_CHECK(first.is_empty() == empty);

    // The expected spans are simply appended, so concat may neither merge equal neighbours nor
    // drop empty spans.
    std::vector<Span> joined = first.to_spans();
    for (SpanView s : second.spans()) joined.push_back(Span{std::string(s.text), s.format});
    const std::string plain = first.plain_text() + second.plain_text();
    const Runekit both = Runekit(first).concat(Runekit(second));
    FUZZ_CHECK(both.spans() == joined && both.plain_text() == plain);
    return 0;
}
