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
        std::vector<Instr32> is;
        for (int i = 0; i < len; ++i) {
            uint8_t a = uint8_t(rng() % nq);
            if (rng() % 2) {
                uint8_t b = uint8_t(rng() % (nq - 1));
                if (b >= a) ++b;
                is.push_back(Instr32::create(two[rng() % 2], {a, b}));
            } else {
                is.push_back(Instr32::create(one[rng() % 6], {a}));
            }
        }
        auto row = Permut32::all(nq);
        pool.push_back(Circ::create(std::move(is), row[rng() % row.size()]));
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
