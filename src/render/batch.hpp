// Rendering many texts at once, on worker threads of the call's own.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "core/interrupt.hpp"
#include "render/render.hpp"

namespace runekit {

struct BatchJob {
    std::span<const Runekit* const> texts;
    LayoutSettings settings;
    Origin origin;
    MarkOptions marks;
    std::optional<TextSize> size;  // every image's; none gives each text the size text_size finds for it
};

struct BatchResult {
    std::vector<RenderResult> images;  // render of each text, in order; empty unless every one was made
    std::optional<std::size_t> unsized;  // the first text text_size found no size for
    bool stopped = false;                // should_stop said so
};

// The threads this process may run on at once (at least 1).
unsigned usable_cores();

// Renders every text of the job on `threads` worker threads (at least 1), started and joined here; the
// font system serves them all at once. The calling thread only waits, asking should_stop(context) every
// few milliseconds. A stop, a text without a size or an exception from one text stops every worker at its
// next poll; the exception of the first such text is rethrown here once they have all ended.
BatchResult render_batch(const FontSystem& fonts, const BatchJob& job, unsigned threads,
                         interrupt::Checker should_stop, void* context);

}  // namespace runekit
