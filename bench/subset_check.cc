// The subset check of a searched map against itself, on the largest of a few real searches (seeded
// evaluators, so every run sees the same map) on which the check passes. The worker count comes from
// RAYON_NUM_THREADS, fixed per process; bench/subset_check.py runs this binary with 1, 2, 4 and 8
// workers and prints the speed-ups:
//   /usr/bin/python3 bench/subset_check.py build/<dir>/bench_subset_check
#include <benchmark/benchmark.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "../tests/cpp/test_support.h"
#include "core/base/error.h"
#include "core/base/parallel.h"
#include "core/circ/gate.h"
#include "core/search/bfs.h"
#include "core/search/evaluator.h"
#include "core/search/queries.h"
#include "core/search/raw_eccs.h"

namespace tolvane {
namespace {

struct Searched {
    Evaluator evaluator;
    RawECCs map;
    std::string name;
};

/// The first candidate, largest first, whose check passes.
const Searched& searched() {
    static const Searched chosen = [] {
        using namespace gates;
        struct Candidate {
            std::size_t nqubits;
            std::vector<Gate16> gates;
            std::size_t max_size;
            const char* name;
        };
        const std::vector<Candidate> candidates = {
            {2, {H, X, T, CX}, 8, "2 qubits, h x t cx, 8 gates"},
            {2, {H, X, T, CX}, 7, "2 qubits, h x t cx, 7 gates"},
            {1, {H, T}, 24, "1 qubit, h t, 24 gates"},
            {2, {H, T, CX}, 7, "2 qubits, h t cx, 7 gates"},
        };
        for (const Candidate& c : candidates) {
            for (uint8_t seed = 1; seed <= 3; ++seed) {
                Evaluator ev = test_support::seeded_evaluator(c.nqubits, seed);
                RawECCs map = bfs_generate(ev, c.gates, c.max_size).first;
                try {
                    check_identity_subset(map, map, ev);
                } catch (const Panic&) {
                    std::fprintf(stderr, "skipped %s (seed %u): the check stops\n", c.name, seed);
                    continue;
                }
                std::string name = std::string(c.name) + ", seed " + std::to_string(seed);
                std::fprintf(stderr, "map: %s, %zu classes, %zu workers\n", name.c_str(), map.len(), worker_count());
                return Searched{std::move(ev), std::move(map), std::move(name)};
            }
        }
        throw Panic("no candidate map passes the subset check");
    }();
    return chosen;
}

void BM_CheckIdentitySubset(benchmark::State& state) {
    const Searched& s = searched();
    for (auto _ : state) check_identity_subset(s.map, s.map, s.evaluator);
    state.counters["classes"] = static_cast<double>(s.map.len());
    state.counters["workers"] = static_cast<double>(worker_count());
    state.counters["classes_per_s"] =
        benchmark::Counter(static_cast<double>(s.map.len()), benchmark::Counter::kIsIterationInvariantRate);
    state.SetLabel(s.name);
}
BENCHMARK(BM_CheckIdentitySubset)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tolvane

BENCHMARK_MAIN();
