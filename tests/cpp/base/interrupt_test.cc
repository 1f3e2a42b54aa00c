#include "core/base/interrupt.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "core/base/parallel.h"

namespace tolvane {
namespace {

/// A hook that reports an interrupt from its `fire_at`-th call on, and records who called it.
struct CountingHook {
    uint64_t fire_at = UINT64_MAX;
    std::atomic<uint64_t> calls{0};
    std::atomic<bool> foreign_thread{false};
    std::thread::id owner = std::this_thread::get_id();

    static bool call(void* self) noexcept {
        auto* h = static_cast<CountingHook*>(self);
        if (std::this_thread::get_id() != h->owner) h->foreign_thread = true;
        return ++h->calls >= h->fire_at;
    }
};

TEST(Interrupt, PointsOutsideAScopeNeverStop) {
    EXPECT_EQ(current_stop_flag(), nullptr);
    for (int i = 0; i < 100000; ++i) interrupt_point();
}

TEST(Interrupt, HookIsAskedOncePerIntervalAndAStopThrowsWithinOneInterval) {
    CountingHook quiet;
    {
        InterruptScope scope(&CountingHook::call, &quiet);
        EXPECT_NE(current_stop_flag(), nullptr);
        for (uint32_t i = 0; i < 100 * kInterruptInterval; ++i) interrupt_point();
    }
    EXPECT_EQ(quiet.calls, 100u);             // the first point, then every interval
    EXPECT_EQ(current_stop_flag(), nullptr);  // the scope took its hook and flag with it

    CountingHook hook;
    hook.fire_at = 3;
    InterruptScope scope(&CountingHook::call, &hook);
    uint64_t points = 0;
    EXPECT_THROW(
        for (;;) {
            ++points;
            interrupt_point();
        },
        Interrupted);
    EXPECT_EQ(points, 2u * kInterruptInterval + 1);
    EXPECT_TRUE(current_stop_flag()->load());
    // Once stopped, the operation stays stopped: its next point throws without asking the hook.
    const uint64_t calls = hook.calls;
    EXPECT_THROW(for (uint32_t i = 0; i < kInterruptInterval; ++i) interrupt_point(), Interrupted);
    EXPECT_EQ(hook.calls, calls);
}

TEST(Interrupt, NestedScopeStopsOnlyItsOwnOperation) {
    CountingHook outer;
    InterruptScope outer_scope(&CountingHook::call, &outer);
    std::atomic<bool>* outer_flag = current_stop_flag();
    {
        CountingHook inner;
        inner.fire_at = 1;
        InterruptScope inner_scope(&CountingHook::call, &inner);
        EXPECT_NE(current_stop_flag(), outer_flag);
        EXPECT_THROW(for (uint32_t i = 0; i <= kInterruptInterval; ++i) interrupt_point(), Interrupted);
    }
    EXPECT_EQ(current_stop_flag(), outer_flag);
    EXPECT_FALSE(outer_flag->load());
    for (uint32_t i = 0; i < 10 * kInterruptInterval; ++i) interrupt_point();
    EXPECT_GT(outer.calls, 0u);  // the outer hook is back in charge
}

// Every chunk spins on progress points for far longer than the test allows; only the stop flag can end
// the workers' chunks, and only the calling thread may ask the hook.
TEST(Interrupt, StopFlagEndsParallelWorkAndNoNewChunkStarts) {
    CountingHook hook;
    hook.fire_at = 50;
    const std::size_t chunks = 4 * worker_count() + 4;
    std::atomic<std::size_t> started{0};
    const auto t0 = std::chrono::steady_clock::now();
    {
        InterruptScope scope(&CountingHook::call, &hook);
        EXPECT_THROW(parallel_for_chunks(chunks, 1,
                                         [&](std::size_t, std::size_t) {
                                             ++started;
                                             for (uint64_t i = 0; i < (uint64_t{1} << 40); ++i) interrupt_point();
                                         }),
                     Interrupted);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(seconds, 5.0);
    EXPECT_FALSE(hook.foreign_thread);
    EXPECT_GE(hook.calls, 50u);
    // A chunk that never started never runs: at most one per worker was running when the flag went up.
    EXPECT_LE(started, worker_count());

    // The workers dropped the flag with the operation: later work outside any scope runs in full.
    std::atomic<std::size_t> done{0};
    parallel_for_chunks(chunks, 1, [&](std::size_t, std::size_t) {
        for (uint32_t i = 0; i < 4 * kInterruptInterval; ++i) interrupt_point();
        ++done;
    });
    EXPECT_EQ(done, chunks);
}

}  // namespace
}  // namespace tolvane
