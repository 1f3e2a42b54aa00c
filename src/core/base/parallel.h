#pragma once
/// The worker pool: one global TBB arena, created on first use, sized from RAYON_NUM_THREADS (a positive
/// integer), else RAYON_RS_NUM_CPUS, else the CPUs this process may run on. Every helper collects its
/// results by input index, so results never depend on scheduling. An exception thrown by `fn` in a
/// worker stops new work from starting and is rethrown on the calling thread (the first one wins). Workers
/// follow the calling thread's interrupt stop flag (interrupt.h): once it is raised no chunk starts.
#include <atomic>
#include <cstddef>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>

#include "core/base/interrupt.h"

namespace tolvane {

/// The number of workers of the pool (at least 1).
std::size_t worker_count();

/// The worker count the environment asks for: RAYON_NUM_THREADS when it is a positive integer (0 means
/// the default), else RAYON_RS_NUM_CPUS when positive, else `default_count`. Exposed for tests.
std::size_t worker_count_from_env(const char* rayon_num_threads, const char* rayon_rs_num_cpus,
                                  std::size_t default_count);

/// The CPUs available to this process (affinity mask, else hardware concurrency, else 1).
std::size_t available_cpus();

/// The global arena (created on first call).
tbb::task_arena& global_arena();

/// Calls fn(begin, end) on consecutive index chunks of at most `chunk` indices (0 is taken as 1), in
/// parallel. Once a call throws, no new chunk starts; the first exception is rethrown here.
template <class F>
void parallel_for_chunks(std::size_t n, std::size_t chunk, F&& fn) {
    if (n == 0) return;
    if (chunk == 0) chunk = 1;
    std::atomic<bool>* stop = current_stop_flag();
    global_arena().execute([&] {
        tbb::parallel_for(
            tbb::blocked_range<std::size_t>(0, n, chunk),
            [&](const tbb::blocked_range<std::size_t>& r) {
                StopFlagBinding follow(stop);
                fn(r.begin(), r.end());
            },
            tbb::simple_partitioner());
    });
}

}  // namespace tolvane
