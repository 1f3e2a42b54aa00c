// The file writers on a real set: the classes of h, t, tdg, cx on 3 qubits up to 4 gates from a fixed seed,
// and the prover built from them, encoded in memory and written to a file in each format. Writers check
// every gate once more before they open a file (a gate whose text an earlier gate holds is refused), so
// these figures show what writing costs with that check in place:
//   build/release/bench_files
// The prover's content differs from run to run (its tables are keyed at random), so compare its figures per
// byte written.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../tests/cpp/test_support.h"
#include "core/circ/gate.h"
#include "core/prove/prover.h"
#include "core/prove/prover_postcard.h"
#include "core/search/bfs.h"
#include "core/search/eccs_postcard.h"
#include "core/search/quartz_json.h"
#include "core/search/raw_eccs.h"

namespace tolvane {
namespace {

const ECCs& eccs() {
    static const ECCs e = [] {
        using namespace gates;
        const Evaluator ev = test_support::seeded_evaluator(3, 7);
        return bfs_generate(ev, {H, T, TDG, CX}, 4).first.simplify();
    }();
    return e;
}

const IdentityProver& prover() {
    static const IdentityProver p = IdentityProver::build(eccs());
    return p;
}

/// Runs `write` once per iteration and reports the bytes it produced per second.
template <class F>
void run(benchmark::State& state, std::size_t bytes, F&& write) {
    for (auto _ : state) write();
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}

void BM_EccsToPostcard(benchmark::State& state) {
    const std::size_t n = eccs_to_postcard(eccs()).size();
    run(state, n, [] { benchmark::DoNotOptimize(eccs_to_postcard(eccs())); });
}

void BM_DumpEccsPostcard(benchmark::State& state) {
    const std::string path = test_support::temp_path("bench_eccs_postcard");
    run(state, eccs_to_postcard(eccs()).size(), [&] { dump_eccs_postcard(eccs(), path); });
    std::remove(path.c_str());
}

void BM_AsQuartz(benchmark::State& state) {
    const std::size_t n = as_quartz(eccs()).size();
    run(state, n, [] { benchmark::DoNotOptimize(as_quartz(eccs())); });
}

void BM_DumpQuartz(benchmark::State& state) {
    const std::string path = test_support::temp_path("bench_quartz");
    run(state, as_quartz(eccs()).size(), [&] { dump_quartz(eccs(), path); });
    std::remove(path.c_str());
}

void BM_ProverToPostcard(benchmark::State& state) {
    const std::size_t n = prover_to_postcard(prover()).size();
    run(state, n, [] { benchmark::DoNotOptimize(prover_to_postcard(prover())); });
}

void BM_DumpProverPostcard(benchmark::State& state) {
    const std::string path = test_support::temp_path("bench_prover_postcard");
    run(state, prover_to_postcard(prover()).size(), [&] { dump_prover_postcard(prover(), path); });
    std::remove(path.c_str());
}

BENCHMARK(BM_EccsToPostcard)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DumpEccsPostcard)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AsQuartz)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DumpQuartz)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProverToPostcard)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DumpProverPostcard)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tolvane

// The set and the prover are made before any benchmark runs, so that a profile of the benchmarks alone
// (valgrind --tool=callgrind --toggle-collect='*BM_*') counts writing and nothing else.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    std::fprintf(stderr, "%zu classes, %zu prover file bytes\n", tolvane::eccs().eccs.size(),
                 tolvane::prover_to_postcard(tolvane::prover()).size());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
