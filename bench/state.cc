// Hot state operations: gate kernels, general matrices, qubit relabelling, phase canonicalisation,
// canonical qubit order and the stable hash, on the state sizes the search and the checks use.
#include <benchmark/benchmark.h>

#include <utility>
#include <vector>

#include "../tests/cpp/test_support.h"
#include "core/state/apply.h"
#include "core/state/order_info.h"
#include "core/state/scratch.h"

namespace tolvane {
namespace {

StateVec bench_state(uint32_t n) {
    test_support::SeededRng rng(42);
    return StateVec::from_random(rng, n);
}

/// A dense 2-qubit gate without a kernel, registered once.
Gate16 dense_two_qubit_gate() {
    static const Gate16 g = [] {
        std::vector<Qcplx> rows(16);
        const double c = 0.5;
        const double h[4][4] = {{c, c, c, c}, {c, -c, c, -c}, {c, c, -c, -c}, {c, -c, -c, c}};
        for (std::size_t r = 0; r < 4; ++r)
            for (std::size_t k = 0; k < 4; ++k) rows[r * 4 + k] = Qcplx{h[r][k], 0.0};
        return Gate16::create("bench_h2", {}, GateMatrix::from_rows(4, 4, rows));
    }();
    return g;
}

template <int Which>
void BM_apply(benchmark::State& st) {
    const uint32_t n = static_cast<uint32_t>(st.range(0));
    StateVec s = bench_state(n);
    const uint8_t q1[] = {static_cast<uint8_t>(n - 1)};
    const uint8_t q2[] = {static_cast<uint8_t>(n - 1), 0};
    Gate16 g = Which == 0 ? gates::H : Which == 1 ? gates::T : Which == 2 ? gates::CX : dense_two_qubit_gate();
    const Qargs qs = Which <= 1 ? Qargs(q1) : Qargs(q2);
    for (auto _ : st) {
        apply(s, qs, g);
        benchmark::DoNotOptimize(s.re());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_apply<0>)->Name("apply/h")->Arg(3)->Arg(5)->Arg(10);
BENCHMARK(BM_apply<1>)->Name("apply/t")->Arg(3)->Arg(5)->Arg(10);
BENCHMARK(BM_apply<2>)->Name("apply/cx")->Arg(3)->Arg(5)->Arg(10);
BENCHMARK(BM_apply<3>)->Name("apply/dense2")->Arg(3)->Arg(5)->Arg(10);

void BM_apply_permutation(benchmark::State& st) {
    const uint32_t n = static_cast<uint32_t>(st.range(0));
    StateVec s = bench_state(n);
    reserve_state_vec_cache(n);
    std::vector<uint8_t> vals(n);
    for (uint32_t i = 0; i < n; ++i) vals[i] = static_cast<uint8_t>((i + 1) % n);
    const Permut32 p = Permut32::from_iter(vals);
    for (auto _ : st) {
        apply_permutation(s, p);
        benchmark::DoNotOptimize(s.re());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_apply_permutation)->Name("apply_permutation")->Arg(3)->Arg(5);

void BM_normalize_arg(benchmark::State& st) {
    StateVec s = bench_state(static_cast<uint32_t>(st.range(0)));
    for (auto _ : st) {
        s.normalize_arg();
        benchmark::DoNotOptimize(s.re());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_normalize_arg)->Name("normalize_arg")->Arg(3)->Arg(5);

void BM_get_orderinfo(benchmark::State& st) {
    StateVec s = bench_state(static_cast<uint32_t>(st.range(0)));
    for (auto _ : st) benchmark::DoNotOptimize(get_orderinfo(s));
}
BENCHMARK(BM_get_orderinfo)->Name("get_orderinfo")->Arg(3)->Arg(5);

void BM_hash_value(benchmark::State& st) {
    StateVec s = bench_state(static_cast<uint32_t>(st.range(0)));
    for (auto _ : st) benchmark::DoNotOptimize(s.hash_value());
}
BENCHMARK(BM_hash_value)->Name("hash_value")->Arg(3)->Arg(5);

// Copying and moving states: the evaluator copies its start state for every circuit, and vectors of
// states move them when they grow. 5 qubits is the largest inline state, 10 a heap one.
void BM_copy(benchmark::State& st) {
    const StateVec s = bench_state(static_cast<uint32_t>(st.range(0)));
    for (auto _ : st) {
        StateVec c = s;
        benchmark::DoNotOptimize(c.re());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_copy)->Name("copy")->Arg(3)->Arg(5)->Arg(10);

void BM_copy_assign(benchmark::State& st) {
    const StateVec s = bench_state(static_cast<uint32_t>(st.range(0)));
    StateVec c = s;
    for (auto _ : st) {
        c = s;
        benchmark::DoNotOptimize(c.re());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_copy_assign)->Name("copy_assign")->Arg(3)->Arg(5)->Arg(10);

void BM_move_round_trip(benchmark::State& st) {
    StateVec a = bench_state(static_cast<uint32_t>(st.range(0)));
    StateVec b;
    for (auto _ : st) {
        b = std::move(a);
        a = std::move(b);
        benchmark::DoNotOptimize(a.re());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_move_round_trip)->Name("move_round_trip")->Arg(3)->Arg(5)->Arg(10);

}  // namespace
}  // namespace tolvane

BENCHMARK_MAIN();
