#pragma once
/// A reader-writer lock that never sleeps (the gate table's lock): a thread that cannot take it yields and
/// retries. Any number of readers share it, up to a bound; a writer holds it alone.
#include <atomic>
#include <cstdint>
#include <limits>
#include <mutex>
#include <shared_mutex>
#include <thread>

namespace tolvane {

/// Throws the stop of a read lock taken past the reader bound: "Too many lock readers, cannot safely proceed".
[[noreturn]] void panic_too_many_readers();

/// The lock, with `MaxReaders` the number of readers beyond which taking a read lock panics. A writer gets it
/// only when no reader and no writer holds it; readers arriving while a writer holds it wait for its release,
/// but readers do not wait for writers that are themselves still waiting.
template <uint64_t MaxReaders>
class BasicSpinRwLock {
  public:
    static constexpr uint64_t kMaxReaders = MaxReaders;

    /// Read lock; panics past the reader bound, leaving the lock as it was.
    void lock_shared() {
        for (;;) {
            const uint64_t prev = state_.fetch_add(kReader, std::memory_order_acquire);
            if (prev > kMaxReaders * kReader) {
                state_.fetch_sub(kReader, std::memory_order_relaxed);
                panic_too_many_readers();
            }
            if ((prev & kWriter) == 0) return;
            state_.fetch_sub(kReader, std::memory_order_relaxed);
            while (state_.load(std::memory_order_relaxed) & kWriter) std::this_thread::yield();
        }
    }
    void unlock_shared() { state_.fetch_sub(kReader, std::memory_order_release); }

    void lock() {
        for (;;) {
            uint64_t expected = 0;
            if (state_.compare_exchange_weak(expected, kWriter, std::memory_order_acquire, std::memory_order_relaxed))
                return;
            std::this_thread::yield();
        }
    }
    void unlock() { state_.fetch_and(~kWriter, std::memory_order_release); }

  private:
    // One word: the writer bit, then the reader count in units of kReader.
    static constexpr uint64_t kWriter = 1;
    static constexpr uint64_t kReader = 4;
    static_assert(kMaxReaders < std::numeric_limits<uint64_t>::max() / kReader, "the reader count must fit the word");
    std::atomic<uint64_t> state_{0};
};

/// The gate table's lock: at most a quarter of 2^63 readers.
using SpinRwLock = BasicSpinRwLock<(uint64_t{1} << 63) / 4>;

/// Scoped holds of the gate table's lock: the standard guards serve, since the lock is shared-lockable.
using ReadGuard = std::shared_lock<SpinRwLock>;
using WriteGuard = std::lock_guard<SpinRwLock>;

}  // namespace tolvane
