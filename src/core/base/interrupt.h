#pragma once
/// Stopping long work on request (Ctrl-C). The caller of a long operation installs an `InterruptScope` with a
/// hook for the duration of the call; the core calls `interrupt_point()` at its progress points. On the thread
/// that installed the scope, every `kInterruptInterval`-th point asks the hook; when the hook reports a pending
/// interrupt, the scope's stop flag is raised and `Interrupted` is thrown. Worker threads never call the hook:
/// the parallel helpers hand them the caller's stop flag, so their points throw as soon as it is raised and
/// no new work starts. Operations make their changes only after their last point (or build their result
/// locally), so an interrupted call leaves nothing half-changed.
#include <atomic>
#include <cstdint>
#include <exception>

namespace tolvane {

/// The current operation was interrupted. When the hook reported it, the hook's own error state (for the
/// binding: the Python exception the signal handler raised) is what the caller should report.
class Interrupted : public std::exception {
  public:
    const char* what() const noexcept override { return "interrupted"; }
};

/// Asked on the installing thread only: true when the running operation must stop now. It may run code that
/// takes time (the binding runs the interpreter's signal handlers) but must not throw.
using InterruptHook = bool (*)(void* context) noexcept;

/// Progress points between two calls of the hook on the installing thread (worker threads look at the stop
/// flag, a single relaxed load, at the same rate). Points sit where one step costs at least about a
/// microsecond, so this keeps the hook's cost out of sight and still reacts within milliseconds.
inline constexpr uint32_t kInterruptInterval = 16;

namespace interrupt_detail {
struct ThreadState {
    InterruptHook hook = nullptr;
    void* context = nullptr;
    std::atomic<bool>* stop = nullptr;  ///< the running operation's stop flag, shared with its workers
    uint32_t countdown = kInterruptInterval;
};
extern thread_local ThreadState state;
[[gnu::cold]] void slow_check();
}  // namespace interrupt_detail

/// Installs `hook` for the calling thread until destruction (scopes nest: the previous one comes back). The
/// first point inside the scope asks the hook, then every `kInterruptInterval`-th.
/// Every scope has its own stop flag, so one interrupted operation never stops another.
class InterruptScope {
  public:
    InterruptScope(InterruptHook hook, void* context) noexcept;
    ~InterruptScope();
    InterruptScope(const InterruptScope&) = delete;
    InterruptScope& operator=(const InterruptScope&) = delete;

  private:
    interrupt_detail::ThreadState saved_;
    std::atomic<bool> stop_{false};
};

/// A progress point: throws `Interrupted` when the current operation has to stop. A counter decrement in
/// the common case; no allocation, no lock.
inline void interrupt_point() {
    if (--interrupt_detail::state.countdown == 0) interrupt_detail::slow_check();
}

/// `interrupt_point()` for a loop that stays on one thread (a sort's comparisons, a task's subsets): the
/// thread's state is looked up once, so each point costs a decrement even where thread-local access is a call.
class InterruptPoints {
  public:
    void operator()() const {
        if (--state_.countdown == 0) interrupt_detail::slow_check();
    }

  private:
    interrupt_detail::ThreadState& state_ = interrupt_detail::state;
};

/// The stop flag of the operation running on this thread (null outside any scope and on idle workers).
inline std::atomic<bool>* current_stop_flag() { return interrupt_detail::state.stop; }

/// Makes a worker thread's points follow `stop` for the lifetime of the binding (restores the previous flag).
/// Throws `Interrupted` at once when the flag is already raised, so no new work starts after a stop.
class StopFlagBinding {
  public:
    explicit StopFlagBinding(std::atomic<bool>* stop) : saved_(interrupt_detail::state.stop) {
        if (stop != nullptr && stop->load(std::memory_order_relaxed)) throw Interrupted();
        interrupt_detail::state.stop = stop;
    }
    ~StopFlagBinding() { interrupt_detail::state.stop = saved_; }
    StopFlagBinding(const StopFlagBinding&) = delete;
    StopFlagBinding& operator=(const StopFlagBinding&) = delete;

  private:
    std::atomic<bool>* saved_;
};

}  // namespace tolvane
