// Cooperative stopping of long core calls. The core never reaches out to its host: a host installs a
// checker on its own thread for the length of one call (Scope), and long loops poll with an estimate of
// the work they did since their last poll. About every millisecond of work the checker is asked whether
// to stop; once it says yes, every later poll on that thread says yes until the scope ends, so nested
// loops all unwind. A stopped call returns early with whatever it has made, and the host discards it.
//
// Loops poll once per chunk, not per byte: a unit is roughly a nanosecond of work (a byte scanned or
// written, a glyph measured, a pixel drawn), and a chunk of a few thousand units keeps the cost lost in
// the noise. Without a scope on the thread poll() only counts and never stops.
#pragma once

#include <cstddef>
#include <cstdint>

namespace runekit::interrupt {

// Asked from inside a core loop on the thread that installed it; true means stop.
using Checker = bool (*)(void* context);

namespace detail {
struct State {
    Checker checker;
    void* context;
    std::uint64_t pending;    // units polled since the clock was last read
    std::uint64_t last_ns;    // when the checker was last asked (0: not yet this scope)
    std::uint64_t interval_ns;
    bool stopped;
};
extern thread_local constinit State state;
// Units between two readings of the clock; the checker runs when a millisecond has passed.
inline constexpr std::uint64_t clock_units = 1u << 14;
bool poll_slow();
}  // namespace detail

// poll() for a loop on one thread that polls very often: it finds the thread's state once, as reaching
// a thread-local from a shared object costs a call.
class Poller {
public:
    Poller() : s_(detail::state) {}
    bool poll(std::size_t units) {
        s_.pending += units;
        if (s_.pending < detail::clock_units) return s_.stopped;
        return detail::poll_slow();
    }

private:
    detail::State& s_;
};

// Counts `units` of work done; true when the call must stop now.
inline bool poll(std::size_t units) { return Poller().poll(units); }

// The work of handling one piece of text (a span, a value) of `bytes` bytes: its bytes and a fixed cost.
constexpr std::size_t piece_work(std::size_t bytes) { return bytes + 32; }

// True once the checker has said stop during the current scope.
inline bool stopped() { return detail::state.stopped; }

// Installs a checker for this thread until destroyed; the previous one (if any) comes back after. The
// checker is asked at most once per interval of work (tests pass 0 to have it asked at every chance).
class Scope {
public:
    Scope(Checker checker, void* context, std::uint64_t interval_ns = 1'000'000);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
    // stopped(), for the thread that made the scope, without finding its state again.
    bool stopped() const { return state_.stopped; }

private:
    detail::State& state_;
    detail::State saved_;
};

}  // namespace runekit::interrupt
