#include "core/base/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../test_support.h"
#include "core/base/error.h"

namespace tolvane {
namespace {

using namespace test_support;

/// The present values of fn(0..n) (fn returns std::optional<R>), in index order: each index fills its
/// own slot on the pool, one index a chunk.
template <class F>
auto parallel_filter_map(std::size_t n, F&& fn)
    -> std::vector<typename std::decay_t<decltype(fn(std::size_t{}))>::value_type> {
    std::vector<std::decay_t<decltype(fn(std::size_t{}))>> slots(n);
    parallel_for_chunks(n, 1, [&](std::size_t b, std::size_t e) {
        for (std::size_t i = b; i < e; ++i) slots[i] = fn(i);
    });
    std::vector<typename std::decay_t<decltype(fn(std::size_t{}))>::value_type> out;
    for (auto& s : slots)
        if (s) out.push_back(std::move(*s));
    return out;
}

TEST(Parallel, WorkerCountFromEnvironment) {
    struct Case {
        const char* num_threads;
        const char* rs_num_cpus;
        std::size_t expected;
    } cases[] = {
        {nullptr, nullptr, 6}, {"3", nullptr, 3}, {"+3", nullptr, 3},
        {"3", "5", 3},         {"0", "5", 6},  // an explicit 0 means the default, not the second variable
        {"x", "5", 5},         {"", "5", 5},      {" 3", nullptr, 6},
        {"-2", nullptr, 6},    {"3.5", "0", 6},   {"99999999999999999999999", "2", 2},  // overflow is no number
        {nullptr, "4", 4},     {nullptr, "0", 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.num_threads ? c.num_threads : "<unset>") + " / " +
                     (c.rs_num_cpus ? c.rs_num_cpus : "<unset>"));
        EXPECT_EQ(worker_count_from_env(c.num_threads, c.rs_num_cpus, 6), c.expected);
    }
    EXPECT_GE(available_cpus(), 1u);
    EXPECT_GE(worker_count(), 1u);
    EXPECT_EQ(static_cast<std::size_t>(global_arena().max_concurrency()), worker_count());

    // No more threads than workers ever run the pool's work.
    std::mutex m;
    std::set<std::thread::id> ids;
    parallel_for_chunks(20000, 1, [&](std::size_t, std::size_t) {
        std::lock_guard<std::mutex> g(m);
        ids.insert(std::this_thread::get_id());
    });
    EXPECT_LE(ids.size(), worker_count());
}

TEST(Parallel, ResultsAreInIndexOrder) {
    const std::size_t n = 5000;
    // Uneven work so that workers finish out of order.
    auto work = [](std::size_t i) {
        uint64_t x = i;
        for (std::size_t k = 0; k < (i % 17) * 50; ++k) x = x * 6364136223846793005ULL + 1442695040888963407ULL;
        return std::make_pair(i, x);
    };
    const auto mapped =
        parallel_filter_map(n, [&](std::size_t i) { return std::optional<std::pair<std::size_t, uint64_t>>(work(i)); });
    ASSERT_EQ(mapped.size(), n);
    for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(mapped[i], work(i));

    const auto odd = parallel_filter_map(n, [](std::size_t i) -> std::optional<std::string> {
        if (i % 2 == 0) return std::nullopt;
        return std::to_string(i);
    });
    ASSERT_EQ(odd.size(), n / 2);
    for (std::size_t k = 0; k < odd.size(); ++k) EXPECT_EQ(odd[k], std::to_string(2 * k + 1));

    EXPECT_TRUE(parallel_filter_map(0, [](std::size_t i) { return std::optional<std::size_t>(i); }).empty());
}

TEST(Parallel, ChunksCoverEveryIndexOnce) {
    for (std::size_t chunk : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{1000}}) {
        std::vector<std::atomic<int>> seen(997);
        parallel_for_chunks(seen.size(), chunk, [&](std::size_t b, std::size_t e) {
            EXPECT_LE(e - b, chunk == 0 ? 1 : chunk);
            for (std::size_t i = b; i < e; ++i) seen[i].fetch_add(1);
        });
        for (std::size_t i = 0; i < seen.size(); ++i)
            ASSERT_EQ(seen[i].load(), 1) << "chunk " << chunk << " index " << i;
    }
}

TEST(Parallel, WorkerPanicReachesCallerAndStopsNewChunks) {
    std::atomic<std::size_t> started{0};
    const std::size_t n = 100000;
    EXPECT_EQ(panic_text([&] {
                  parallel_for_chunks(n, 1, [&](std::size_t b, std::size_t) {
                      started.fetch_add(1);
                      if (b == 10) throw Panic("index out of bounds: the len is 3 but the index is 10");
                      std::this_thread::sleep_for(std::chrono::microseconds(20));
                  });
              }),
              "index out of bounds: the len is 3 but the index is 10");
    EXPECT_LT(started.load(), n);

    // The ordered helper rethrows too, and the pool is usable afterwards.
    EXPECT_NE(panic_text([] {
                  parallel_filter_map(1000, [](std::size_t i) -> std::optional<int> {
                      if (i == 999) throw Panic("late");
                      return 1;
                  });
              }),
              "<no panic>");
    EXPECT_EQ(parallel_filter_map(3, [](std::size_t i) { return std::optional<std::size_t>(i * 2); }),
              (std::vector<std::size_t>{0, 2, 4}));
}

TEST(Parallel, NestedCallsComplete) {
    const auto sums = parallel_filter_map(20, [](std::size_t i) {
        const auto inner = parallel_filter_map(i, [](std::size_t j) { return std::optional<std::size_t>(j); });
        std::size_t s = 0;
        for (std::size_t v : inner) s += v;
        return std::optional<std::size_t>(s);
    });
    for (std::size_t i = 0; i < 20; ++i) EXPECT_EQ(sums[i], i * (i == 0 ? 0 : i - 1) / 2);
}

}  // namespace
}  // namespace tolvane
