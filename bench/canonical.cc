// Throughput of the canonical representative (a minimum over every relabelling of the qubits).
#include <benchmark/benchmark.h>

#include <vector>

#include "../tests/cpp/test_support.h"
#include "core/circ/canonical.h"

using namespace tolvane;
using test_support::SeededRng;

namespace {

// A fixed pool of random circuits on `nq` qubits with `len` instructions (no SWAP gates, so every
// instruction survives to the relabelling search).
std::vector<Circ> circuit_pool(uint8_t nq, int len) {
    SeededRng rng(1000u * nq + unsigned(len));
    const Gate16 one[] = {gates::H, gates::X, gates::T, gates::TDG, gates::S, gates::Z};
    const Gate16 two[] = {gates::CX, gates::CZ};
    std::vector<Circ> pool;
    for (int k = 0; k < 64; ++k) {
        Circ c = test_support::random_circuit(rng, nq, std::size_t(len), one, two, 2);
        c.perm = test_support::random_perm(rng, nq);
        pool.push_back(std::move(c));
    }
    return pool;
}

void BM_Representative(benchmark::State& state) {
    const auto pool = circuit_pool(uint8_t(state.range(0)), int(state.range(1)));
    std::size_t k = 0;
    for (auto _ : state) {
        Circ r = pool[k++ % pool.size()].representative();
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_RepresentativeWithPerm(benchmark::State& state) {
    const auto pool = circuit_pool(uint8_t(state.range(0)), int(state.range(1)));
    std::size_t k = 0;
    for (auto _ : state) {
        auto r = pool[k++ % pool.size()].representative_with_perm();
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

}  // namespace

BENCHMARK(BM_Representative)->ArgsProduct({{3, 4, 5}, {6, 8, 10}});
BENCHMARK(BM_RepresentativeWithPerm)->ArgsProduct({{3, 5}, {10}});

BENCHMARK_MAIN();
