#include "core/interrupt.hpp"

#include <chrono>

namespace runekit::interrupt {

namespace detail {

thread_local constinit State state{nullptr, nullptr, 0, 0, 0, false};

namespace {

std::uint64_t now_ns() {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

bool poll_slow() {
    State& s = state;
    s.pending = 0;
    if (s.stopped || s.checker == nullptr) return s.stopped;
    const std::uint64_t now = now_ns();
    // The first reading of a scope starts its clock, so calls shorter than an interval never ask.
    if (s.last_ns == 0) s.last_ns = now;
    if (now - s.last_ns < s.interval_ns) return false;
    s.last_ns = now;
    s.stopped = s.checker(s.context);
    return s.stopped;
}

}  // namespace detail

Scope::Scope(Checker checker, void* context, std::uint64_t interval_ns) : state_(detail::state), saved_(state_) {
    state_ = detail::State{checker, context, 0, 0, interval_ns, false};
}

Scope::~Scope() { state_ = saved_; }

}  // namespace runekit::interrupt
