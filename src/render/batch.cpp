/*
 * Spreads a list of texts over threads that share one Batch on the caller's stack. Workers claim
 * indices from an atomic counter and write each image into that text's own slot, while the caller
 * sleeps on a condition variable and turns should_stop into the shared stop flag. A failure raises
 * the same flag, and the outcome is read only after the workers have been joined.
 */
#include "render/batch.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <limits>
#include <mutex>
#include <thread>

#ifdef __linux__
#include <sched.h>
#endif

namespace runekit {
namespace {

// How often the waiting thread asks whether to stop: well inside the half second a user waits for Ctrl-C.
constexpr std::chrono::milliseconds WAIT{20};

struct Batch {
    const FontSystem& fonts;
    const BatchJob& job;
    std::vector<RenderResult> images;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};

    std::mutex mutex;  // guards what follows
    std::condition_variable ended;
    unsigned running = 0;
    std::size_t failed_at = std::numeric_limits<std::size_t>::max();
    std::exception_ptr failure;  // null for a text without a size

    Batch(const FontSystem& f, const BatchJob& j) : fonts(f), job(j), images(j.texts.size()) {}

    void fail(std::size_t index, std::exception_ptr e) {
        std::lock_guard lock(mutex);
        // The lowest failing index wins whatever order the workers report in, and failure is
        // replaced along with it, even by null. If text 5 throws and text 3 then has no size,
        // failed_at is 3 and nothing is rethrown.
        if (index < failed_at) failed_at = index, failure = std::move(e);
        stop.store(true, std::memory_order_relaxed);
    }

    // One text; false when it failed.
    bool make(std::size_t i) {
        const Runekit& text = *job.texts[i];
        TextSize size;
        if (job.size) {
            size = *job.size;
        } else if (const auto measured = text_size(fonts, text, job.settings, job.origin, job.marks)) {
            size = *measured;
        } else {
            fail(i, nullptr);
            return false;
        }
        images[i] = render(fonts, text, size.width, size.height, job.settings, job.origin, job.marks);
        return true;
    }

    void work() {
        // The core's own polls reach the shared flag, so a worker stops inside a long text too.
        interrupt::Scope scope([](void* self) { return static_cast<Batch*>(self)->stop.load(std::memory_order_relaxed); },
                               this);
        while (!stop.load(std::memory_order_relaxed)) {
            const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
            if (i >= images.size()) break;
            try {
                if (!make(i) || interrupt::stopped()) break;
            } catch (...) {
                // An exception leaving a thread's function would end the process, so it is kept
                // for the caller to rethrow.
                fail(i, std::current_exception());
                break;
            }
        }
        std::lock_guard lock(mutex);
        --running;
        ended.notify_one();
    }
};

}  // namespace

unsigned usable_cores() {
#ifdef __linux__
    cpu_set_t set;
    // The affinity mask may allow fewer cores than the machine has.
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
#endif
    return std::max(1u, std::thread::hardware_concurrency());
}

BatchResult render_batch(const FontSystem& fonts, const BatchJob& job, unsigned threads,
                         interrupt::Checker should_stop, void* context) {
    Batch batch(fonts, job);
    std::vector<std::thread> workers;
    // No more workers than texts: 8 threads for 3 texts start 3, and an empty job starts none, so
    // the wait below ends at once.
    const auto count = static_cast<unsigned>(std::min<std::size_t>(std::max(threads, 1u), job.texts.size()));
    workers.reserve(count);
    bool stopped = false;
    {
        // Held while threads start: a worker that finishes early blocks before its decrement, so
        // running cannot drop before that worker is counted.
        std::unique_lock lock(batch.mutex);
        try {
            for (unsigned i = 0; i < count; ++i) {
                workers.emplace_back([&batch] { batch.work(); });
                ++batch.running;
            }
        } catch (...) {
            // No thread to be had: the ones started end at their next poll.
            batch.stop.store(true, std::memory_order_relaxed);
            // Workers take the mutex to finish, so joining with it held would deadlock.
            lock.unlock();
            for (std::thread& w : workers) w.join();
            throw;
        }
        while (!batch.ended.wait_for(lock, WAIT, [&] { return batch.running == 0; })) {
            if (stopped) continue;
            // A slow should_stop must not hold up workers that are finishing.
            lock.unlock();
            stopped = should_stop(context);
            lock.lock();
            if (stopped) batch.stop.store(true, std::memory_order_relaxed);
        }
    }
    for (std::thread& w : workers) w.join();
    if (batch.failure) std::rethrow_exception(batch.failure);
    BatchResult out;
    out.stopped = stopped;
    if (batch.failed_at < job.texts.size()) out.unsized = batch.failed_at;
    if (!stopped && !out.unsized) out.images = std::move(batch.images);
    return out;
}

}  // namespace runekit
