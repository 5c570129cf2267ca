// The binary NBT reader on any bytes, and the SNBT writer on every tree it reads.
#include <cstdint>
#include <string>

#include "common.hpp"
#include "json/json.hpp"
#include "json/nbt.hpp"
#include "json/snbt.hpp"
#include "tree.hpp"

using namespace runekit;

namespace {

constexpr std::string_view DESCRIPTIONS[] = {
    "truncated ", "unknown tag type ", "negative length ", "list of end tags", "invalid string",
    "nested deeper than 127 levels", "trailing bytes",
};

// "DESCRIPTION at byte N" with a known description and N inside the input (or at its end).
void check_error(std::size_t size, const std::string& message) {
    const std::size_t at = message.rfind(" at byte ");
    FUZZ_CHECK(at != std::string::npos, "message: %s", message.c_str());
    bool known = false;
    for (std::string_view d : DESCRIPTIONS) known = known || message.compare(0, d.size(), d) == 0;
    FUZZ_CHECK(known, "message: %s", message.c_str());
    FUZZ_CHECK(std::stoull(message.substr(at + 9)) <= size, "message: %s", message.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto read = read_nbt(input);
    if (const auto* error = std::get_if<NbtError>(&read)) {
        check_error(size, error->message);
        return 0;
    }
    const JsonDocument& doc = std::get<JsonDocument>(read);
    const std::string canon = fuzz::canonical_of(doc.root(), true);

    // A tag is self-delimiting: every shorter input ends inside it.
    for (const std::size_t cut : {size - 1, size / 2}) {
        const auto part = read_nbt(input.substr(0, cut));
        FUZZ_CHECK(std::holds_alternative<NbtError>(part) &&
                       std::get<NbtError>(part).message.compare(0, 10, "truncated ") == 0,
                   "a prefix of %zu bytes was not refused as truncated", cut);
    }

    // Written as SNBT it reads back to the same tree, NaN and the infinities as their names.
    const std::optional<std::string> written = write_snbt(doc.root());
    FUZZ_CHECK(written.has_value());
    const auto reread = read_snbt(*written);
    FUZZ_CHECK(std::holds_alternative<JsonDocument>(reread), "%s refused: %s", written->c_str(),
               std::get<SnbtError>(reread).message.c_str());
    FUZZ_CHECK(fuzz::canonical_of(std::get<JsonDocument>(reread).root()) == canon, "%s read back otherwise",
               written->c_str());

    const ComponentResult shown = from_component(doc.root(), nullptr);
    if (const auto* text = std::get_if<Runekit>(&shown)) {
        for (SpanView s : text->spans()) FUZZ_CHECK(fuzz::well_formed(s.text) == s.text);
    }
    return 0;
}
