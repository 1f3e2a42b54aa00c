#include "core/base/parallel.h"

#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <thread>

#include <tbb/global_control.h>

namespace tolvane {

namespace {

// A decimal integer as a size: optional '+', digits only, no overflow; anything else is no value.
bool parse_count(const char* s, std::size_t& out) {
    if (s == nullptr) return false;
    if (*s == '+') ++s;
    if (*s == '\0') return false;
    std::size_t v = 0;
    for (; *s; ++s) {
        if (*s < '0' || *s > '9') return false;
        const std::size_t d = static_cast<std::size_t>(*s - '0');
        if (v > (SIZE_MAX - d) / 10) return false;
        v = v * 10 + d;
    }
    out = v;
    return true;
}

struct Pool {
    std::size_t workers;
    std::unique_ptr<tbb::global_control> limit;
    tbb::task_arena arena;

    explicit Pool(std::size_t n)
        : workers(n),
          // Without this TBB caps the workers at the hardware count even when more are asked for.
          limit(std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism, n)),
          arena(static_cast<int>(n)) {}
};

// An absurd request (say RAYON_NUM_THREADS=1000000000) would exhaust the process; keep it bounded.
constexpr std::size_t kMaxWorkers = 1024;

Pool& pool() {
    static Pool p(std::min(kMaxWorkers, worker_count_from_env(std::getenv("RAYON_NUM_THREADS"),
                                                              std::getenv("RAYON_RS_NUM_CPUS"), available_cpus())));
    return p;
}

}  // namespace

std::size_t available_cpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        int n = CPU_COUNT(&set);
        if (n > 0) return static_cast<std::size_t>(n);
    }
    unsigned h = std::thread::hardware_concurrency();
    return h > 0 ? h : 1;
}

std::size_t worker_count_from_env(const char* rayon_num_threads, const char* rayon_rs_num_cpus,
                                  std::size_t default_count) {
    std::size_t v = 0;
    if (parse_count(rayon_num_threads, v)) {
        if (v > 0) return v;
        return default_count;  // an explicit 0 asks for the default
    }
    if (parse_count(rayon_rs_num_cpus, v) && v > 0) return v;
    return default_count;
}

std::size_t worker_count() { return pool().workers; }

tbb::task_arena& global_arena() { return pool().arena; }

}  // namespace tolvane
