#pragma once
/// A reader-writer lock that never sleeps (the gate table's lock): a thread that cannot take it yields and
/// retries. Any number of readers share it, up to a bound; a writer holds it alone.
#include <atomic>
#include <cstdint>

namespace tolvane {

/// A writer gets the lock only when no reader and no writer holds it; readers arriving while a writer holds
/// it wait for its release, but readers do not wait for writers that are themselves still waiting.
class SpinRwLock {
  public:
    SpinRwLock() = default;
    /// Read lock; panics "Too many lock readers, cannot safely proceed" past the reader bound.
    void lock_shared();
    void unlock_shared() { state_.fetch_sub(kReader, std::memory_order_release); }
    void lock();
    void unlock() { state_.fetch_and(~kWriter, std::memory_order_release); }

    /// The number of readers beyond which taking a read lock panics (a quarter of 2^63).
    static constexpr uint64_t kMaxReaders = (uint64_t{1} << 63) / 4;
    /// Only for tests of the reader bound: pretend `n` readers hold the lock.
    void add_readers_for_test(uint64_t n) { state_.fetch_add(n * kReader, std::memory_order_relaxed); }

  private:
    static constexpr uint64_t kWriter = 1;
    static constexpr uint64_t kReader = 4;
    std::atomic<uint64_t> state_{0};
};

/// RAII guards for SpinRwLock.
class ReadGuard {
  public:
    explicit ReadGuard(SpinRwLock& l) : l_(l) { l_.lock_shared(); }
    ~ReadGuard() { l_.unlock_shared(); }
    ReadGuard(const ReadGuard&) = delete;
    ReadGuard& operator=(const ReadGuard&) = delete;

  private:
    SpinRwLock& l_;
};
class WriteGuard {
  public:
    explicit WriteGuard(SpinRwLock& l) : l_(l) { l_.lock(); }
    ~WriteGuard() { l_.unlock(); }
    WriteGuard(const WriteGuard&) = delete;
    WriteGuard& operator=(const WriteGuard&) = delete;

  private:
    SpinRwLock& l_;
};

}  // namespace tolvane
