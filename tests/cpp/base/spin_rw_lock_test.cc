#include "core/base/spin_rw_lock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "../test_support.h"

namespace tolvane {
namespace {

using test_support::Contender;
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

// How long a contender gets to pass a held lock: it passes in microseconds when the lock lets it, and a lock
// that should keep it out keeps it out however long it waits. Awaiting one that must get in takes as long as it
// needs, up to kLongWait.
constexpr std::chrono::milliseconds kShortWait{100};
constexpr std::chrono::milliseconds kLongWait{10000};

TEST(SpinRwLock, WriterExcludesReaders) {
    SpinRwLock lock;
    lock.lock();
    Contender reader([&] {
        lock.lock_shared();
        lock.unlock_shared();
    });
    EXPECT_FALSE(reader.done_within(kShortWait));
    lock.unlock();
    EXPECT_TRUE(reader.done_within(kLongWait));
}

TEST(SpinRwLock, ReadersShareAndDoNotWaitForAWaitingWriter) {
    SpinRwLock lock;
    lock.lock_shared();
    Contender writer([&] {
        lock.lock();
        lock.unlock();
    });
    EXPECT_FALSE(writer.done_within(kShortWait));  // the writer waits for the reader
    lock.lock_shared();                            // while a second reader gets in past the waiting writer
    EXPECT_FALSE(writer.done_within(kShortWait));
    lock.unlock_shared();
    lock.unlock_shared();
    EXPECT_TRUE(writer.done_within(kLongWait));
}

/// Holds a fresh lock through `Held` while another thread takes it through `Taking`: whether that thread got
/// in within `wait` while the guard was held. Either way it must get in once the guard lets go.
template <class Held, class Taking>
bool gets_in_while_held(std::chrono::milliseconds wait) {
    SpinRwLock lock;
    std::optional<Held> held(std::in_place, lock);
    Contender other([&] { Taking taken(lock); });
    const bool got_in = other.done_within(wait);
    held.reset();
    EXPECT_TRUE(other.done_within(kLongWait)) << "no way in after the guard let go";
    return got_in;
}

TEST(SpinRwLock, GuardsShareOrExcludeByKind) {
    // Through the guards the gate table takes, not the lock's own calls: a guard that took the wrong mode
    // would let a writer in beside a reader, or a reader beside a writer.
    EXPECT_TRUE((gets_in_while_held<ReadGuard, ReadGuard>(kLongWait))) << "readers share";
    EXPECT_FALSE((gets_in_while_held<ReadGuard, WriteGuard>(kShortWait))) << "a held read guard keeps writers out";
    EXPECT_FALSE((gets_in_while_held<WriteGuard, ReadGuard>(kShortWait))) << "a held write guard keeps readers out";
    EXPECT_FALSE((gets_in_while_held<WriteGuard, WriteGuard>(kShortWait))) << "and other writers";
}

}  // namespace
}  // namespace tolvane
