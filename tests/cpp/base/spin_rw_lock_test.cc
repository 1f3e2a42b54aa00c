#include "core/base/spin_rw_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "../test_support.h"

namespace tolvane {
namespace {

using test_support::panic_text;

TEST(SpinRwLock, ReaderBoundPanics) {
    SpinRwLock lock;
    lock.add_readers_for_test(SpinRwLock::kMaxReaders + 1);
    EXPECT_EQ(panic_text([&] { lock.lock_shared(); }), "Too many lock readers, cannot safely proceed");
    SpinRwLock ok;
    ok.add_readers_for_test(SpinRwLock::kMaxReaders - 1);
    ok.lock_shared();  // just below the bound still works
    ok.unlock_shared();
}

TEST(SpinRwLock, WriterExcludesReaders) {
    SpinRwLock lock;
    lock.lock();
    std::atomic<bool> read{false};
    std::thread reader([&] {
        lock.lock_shared();
        read = true;
        lock.unlock_shared();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(read.load());
    lock.unlock();
    reader.join();
    EXPECT_TRUE(read.load());
}

}  // namespace
}  // namespace tolvane
