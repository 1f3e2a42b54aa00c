#include "core/base/spin_rw_lock.h"

#include <thread>

#include "core/base/error.h"

namespace tolvane {

void SpinRwLock::lock_shared() {
    for (;;) {
        uint64_t prev = state_.fetch_add(kReader, std::memory_order_acquire);
        if (prev > kMaxReaders * kReader) {
            state_.fetch_sub(kReader, std::memory_order_relaxed);
            throw Panic("Too many lock readers, cannot safely proceed");
        }
        if ((prev & kWriter) == 0) return;
        state_.fetch_sub(kReader, std::memory_order_relaxed);
        while (state_.load(std::memory_order_relaxed) & kWriter) std::this_thread::yield();
    }
}

void SpinRwLock::lock() {
    for (;;) {
        uint64_t expected = 0;
        if (state_.compare_exchange_weak(expected, kWriter, std::memory_order_acquire, std::memory_order_relaxed))
            return;
        std::this_thread::yield();
    }
}

}  // namespace tolvane
