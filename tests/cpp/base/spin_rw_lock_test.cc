#include "core/base/spin_rw_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "../test_support.h"

namespace tolvane {
namespace {

using test_support::panic_text;

TEST(SpinRwLock, ReaderBoundPanicsAndLeavesTheCountAsItWas) {
    // The gate table's bound is a quarter of 2^63; a lock with a bound of 2 shows the same arithmetic.
    EXPECT_EQ(SpinRwLock::kMaxReaders, (uint64_t{1} << 63) / 4);
    BasicSpinRwLock<2> lock;
    const std::string refused = "Too many lock readers, cannot safely proceed";
    for (int i = 0; i < 3; ++i) lock.lock_shared();  // the bound is passed only beyond 2 readers held
    EXPECT_EQ(panic_text([&] { lock.lock_shared(); }), refused);
    EXPECT_EQ(panic_text([&] { lock.lock_shared(); }), refused);
    // The refused readers left no count behind: with one reader gone, exactly one more gets in.
    lock.unlock_shared();
    lock.lock_shared();
    EXPECT_EQ(panic_text([&] { lock.lock_shared(); }), refused);
    for (int i = 0; i < 3; ++i) lock.unlock_shared();
    lock.lock();  // and a writer then finds the lock free
    lock.unlock();
}

/// A thread that takes `lock` in one mode, raises `got` and lets go again; it runs until it got in.
class Taker {
  public:
    Taker(SpinRwLock& lock, bool shared)
        : thread_([this, &lock, shared] {
              shared ? lock.lock_shared() : lock.lock();
              got_ = true;
              shared ? lock.unlock_shared() : lock.unlock();
          }) {}
    /// Whether it got in within a short wait.
    bool got_in_soon() {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return got_.load();
    }
    /// Waits for it to get in.
    bool join() {
        thread_.join();
        return got_.load();
    }

  private:
    std::atomic<bool> got_{false};
    std::thread thread_;
};

TEST(SpinRwLock, WriterExcludesReaders) {
    SpinRwLock lock;
    lock.lock();
    Taker reader(lock, true);
    EXPECT_FALSE(reader.got_in_soon());
    lock.unlock();
    EXPECT_TRUE(reader.join());
}

TEST(SpinRwLock, ReadersShareAndDoNotWaitForAWaitingWriter) {
    SpinRwLock lock;
    lock.lock_shared();
    Taker writer(lock, false);
    EXPECT_FALSE(writer.got_in_soon());  // the writer waits for the reader
    lock.lock_shared();                  // while a second reader gets in past the waiting writer
    EXPECT_FALSE(writer.got_in_soon());
    lock.unlock_shared();
    lock.unlock_shared();
    EXPECT_TRUE(writer.join());
}

}  // namespace
}  // namespace tolvane
