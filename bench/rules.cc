// Rule application on a real rule table: the prover built from the classes of h, x, t, tdg, cx on
// 3 qubits up to 4 gates, applied to canonical identities of 6 to 12 instructions (a random circuit
// followed by its inverse), and the whole prover build. The worker count comes from RAYON_NUM_THREADS, so
// compare runs:
//   RAYON_NUM_THREADS=1 build/<dir>/bench_rules    and    RAYON_NUM_THREADS=8 build/<dir>/bench_rules
#include "core/prove/rules.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "../tests/cpp/test_support.h"
#include "core/base/parallel.h"
#include "core/circ/gate.h"
#include "core/prove/prover.h"
#include "core/search/bfs.h"
#include "core/search/evaluator.h"
#include "core/search/raw_eccs.h"

namespace tolvane {
namespace {

const ECCs& eccs() {
    static const ECCs e = [] {
        using namespace gates;
        const Evaluator ev = Evaluator::from_os_random(3);
        auto [raw, counters] = bfs_generate(ev, {H, X, T, TDG, CX}, 4);
        (void)counters;
        return raw.simplify();
    }();
    return e;
}

const IdentityProver& prover() {
    static const IdentityProver p = IdentityProver::build(eccs());
    return p;
}

/// Identities of exactly `len` instructions (len even), fixed seed so every run sees the same ones.
std::vector<IdentityCirc> identities(std::size_t len) {
    using namespace gates;
    test_support::SeededRng rng(len);
    const Gate16 one[] = {H, X, T, TDG};
    const Gate16 two[] = {CX};
    std::vector<IdentityCirc> out;
    while (out.size() < 16) {
        const Circ c = test_support::random_circuit(rng, 3, len / 2, one, two, 3);
        IdentityCirc id = rotate_representative(c + c.inverse());
        if (id.len() == len) out.push_back(std::move(id));  // cancellations may shorten it
    }
    return out;
}

void BM_ParApplyRules(benchmark::State& state) {
    const IdentityProver& p = prover();
    const auto ids = identities(static_cast<std::size_t>(state.range(0)));
    std::size_t i = 0, produced = 0;
    for (auto _ : state) {
        auto out = p.par_apply_rules(ids[i++ % ids.size()], 2);
        produced += out.size();
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    state.counters["rewrites/call"] = static_cast<double>(produced) / static_cast<double>(state.iterations());
    state.counters["workers"] = static_cast<double>(worker_count());
}
BENCHMARK(BM_ParApplyRules)->DenseRange(6, 12, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ParTransitionPairs(benchmark::State& state) {
    const IdentityProver& p = prover();
    const auto ids = identities(static_cast<std::size_t>(state.range(0)));
    std::size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(p.par_transition_pairs(ids[i++ % ids.size()], 0));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_ParTransitionPairs)->DenseRange(6, 12, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole prover build from the same classes: nearly all of it is rule application, one call per
// identity the bounded searches expand, so it shows how the per-call parallelism adds up.
void BM_BuildProver(benchmark::State& state) {
    const ECCs& classes = eccs();
    for (auto _ : state) benchmark::DoNotOptimize(IdentityProver::build(classes));
    state.counters["workers"] = static_cast<double>(worker_count());
}
BENCHMARK(BM_BuildProver)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace
}  // namespace tolvane

BENCHMARK_MAIN();
