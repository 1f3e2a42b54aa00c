#include "core/base/interrupt.h"

namespace tolvane {

namespace interrupt_detail {

thread_local ThreadState state;

void slow_check() {
    state.countdown = kInterruptInterval;
    std::atomic<bool>* stop = state.stop;
    if (stop != nullptr && stop->load(std::memory_order_relaxed)) throw Interrupted();
    if (state.hook != nullptr && state.hook(state.context)) {
        // Raised before throwing: workers of this operation stop at their next point instead of finishing
        // their share of a step whose result will be dropped.
        if (stop != nullptr) stop->store(true, std::memory_order_relaxed);
        throw Interrupted();
    }
}

}  // namespace interrupt_detail

InterruptScope::InterruptScope(InterruptHook hook, void* context) noexcept : saved_(interrupt_detail::state) {
    interrupt_detail::ThreadState& s = interrupt_detail::state;
    s.hook = hook;
    s.context = context;
    s.stop = &stop_;
    // The first point asks at once: an interrupt that arrived just before the call stops it right away,
    // and a short operation gets asked at least once.
    s.countdown = 1;
}

InterruptScope::~InterruptScope() { interrupt_detail::state = saved_; }

}  // namespace tolvane
