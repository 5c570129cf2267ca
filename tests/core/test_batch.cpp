/*
 * Checks that a batch gives exactly the images that rendering each text alone gives, and that a
 * batch which cannot finish gives none. The helpers build the texts, a list of pointers to them
 * and the settings, and each test packs these into a job for render_batch. Three early ends are
 * covered: a text without a size, an exception from the workers and a stop asked for by the
 * callback.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "render/batch.hpp"

namespace runekit {
namespace {

// Built on the first call and kept until the program ends, so the tests calling it share one font
// system and its caches.
const FontSystem& fonts() {
    static const std::unique_ptr<FontSystem> f = FontSystem::modern();
    return *f;
}

bool never(void*) { return false; }

LayoutSettings shadowed(float size) {
    LayoutSettings s;
    s.size = size;
    s.shadow = true;
    return s;
}

// Texts of every face, colour and mark, each different, so that the workers meet glyphs at once.
std::vector<Runekit> sample_texts(int count) {
    std::vector<Runekit> texts;
    for (int i = 0; i < count; ++i) {
        // The string holds 16 colour codes and 5 style codes, so i % 21 stays on a letter: 15
        // picks 'f', 16 picks 'l', 21 starts again at '0'.
        const std::string code = std::string("\xc2\xa7") + "0123456789abcdeflmnok"[i % 21];
        texts.push_back(Runekit::parse(code + "Line " + std::to_string(i) + " \xc3\xa9\xe4\xb8\x80\n\xc2\xa7r" +
                                       std::string(static_cast<std::size_t>(i % 7), 'W') + "gj|"));
    }
    return texts;
}

// The pointers lead into the caller's vector, which must outlive the list and must not grow while
// the list is in use.
std::vector<const Runekit*> pointers(const std::vector<Runekit>& texts) {
    std::vector<const Runekit*> out;
    for (const Runekit& t : texts) out.push_back(&t);
    return out;
}

bool same_bytes(const RenderResult& a, const RenderResult& b) {
    return a.width == b.width && a.height == b.height &&
           std::equal(a.data.data(), a.data.data() + a.data.size(), b.data.data(), b.data.data() + b.data.size());
}

TEST(Batch, EveryImageIsTheOneRenderMakes) {
    const std::vector<Runekit> texts = sample_texts(120);
    const std::vector<const Runekit*> list = pointers(texts);
    const MarkOptions marks{true, 42};
    // Without a size each image takes its text's own measure; with one, all images are 90 by 30
    // whatever the text needs.
    for (const std::optional<TextSize> size : {std::optional<TextSize>{}, std::optional<TextSize>{{90, 30}}}) {
        for (unsigned threads : {1u, 3u, 8u}) {
            // A fresh font system each round, so that the workers fill its caches together.
            const auto fresh = FontSystem::modern();
            const BatchJob job{list, shadowed(13.5f), Origin{1.5f, 0.25f}, marks, size};
            const BatchResult got = render_batch(*fresh, job, threads, never, nullptr);
            ASSERT_FALSE(got.stopped || got.unsized);
            ASSERT_EQ(got.images.size(), texts.size());
            for (std::size_t i = 0; i < texts.size(); ++i) {
                // The expected image comes from the shared fonts, not from the fresh ones, so a
                // cache the workers spoiled could not spoil both sides alike.
                const TextSize want = size ? *size : *text_size(fonts(), texts[i], job.settings, job.origin, marks);
                const RenderResult one = render(fonts(), texts[i], want.width, want.height, job.settings, job.origin, marks);
                ASSERT_TRUE(same_bytes(got.images[i], one)) << i << " with " << threads << " threads";
            }
        }
    }
    EXPECT_TRUE(render_batch(fonts(), BatchJob{{}, shadowed(16), {}, {}, {}}, 4, never, nullptr).images.empty());
}

TEST(Batch, AFailureStopsTheWorkersAndLeavesNoImages) {
    std::vector<Runekit> texts;
    for (int i = 0; i < 40; ++i) texts.push_back(Runekit::parse("one line " + std::to_string(i)));
    texts[25] = Runekit::parse("A\nB");  // the only one an infinite line spacing puts out of reach
    LayoutSettings spaced = shadowed(16);
    spaced.line_spacing = std::numeric_limits<float>::infinity();
    const std::vector<const Runekit*> list = pointers(texts);
    const BatchResult unsized = render_batch(fonts(), BatchJob{list, spaced, {}, {}, {}}, 4, never, nullptr);
    // The result names the failing text by its index in the list, whichever worker met it.
    EXPECT_EQ(unsized.unsized, std::optional<std::size_t>{25});
    EXPECT_TRUE(unsized.images.empty());
    // An image too large to exist throws in every worker; one of them is rethrown.
    const TextSize huge{std::numeric_limits<std::uint32_t>::max(), std::numeric_limits<std::uint32_t>::max()};
    // The list still holds the text that had no size above, yet with a size given the outcome must
    // be the exception.
    EXPECT_THROW(render_batch(fonts(), BatchJob{list, spaced, {}, {}, huge}, 4, never, nullptr), FatalError);
}

TEST(Batch, AStopEndsEveryWorkerSoon) {
    // Each text takes far longer than the wait: a huge shadowed glyph into a large image.
    std::vector<Runekit> texts(16, Runekit::parse(std::string(200, 'W')));
    const std::vector<const Runekit*> list = pointers(texts);
    std::atomic<int> asked{0};
    const auto start = std::chrono::steady_clock::now();
    const BatchResult got = render_batch(
        fonts(), BatchJob{list, shadowed(400), {}, {}, TextSize{4000, 4000}}, 4,
        [](void* n) { return ++*static_cast<std::atomic<int>*>(n) >= 3; }, &asked);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(got.stopped);
    EXPECT_TRUE(got.images.empty());
    // The callback says stop on its third call, so a count of exactly 3 also shows that it is not
    // asked again afterwards.
    EXPECT_EQ(asked.load(), 3);
    EXPECT_LT(took, std::chrono::milliseconds(400));
}

}  // namespace
}  // namespace runekit
