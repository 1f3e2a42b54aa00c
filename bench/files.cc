// The file writers on a real set: the classes of h, t, tdg, cx on 3 qubits up to 4 gates from a fixed seed,
// and the prover built from them, encoded in memory and written to a file in each format. Writers check
// every gate once more before they open a file (a gate whose text an earlier gate holds is refused), so
// these figures show what writing costs with that check in place:
//   build/release/bench_files
// The prover's content differs from run to run (its tables are keyed at random), so compare its figures per
// byte written.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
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

/// One file format: its in-memory encoding of the value (returned, so its size is known) and its file writer.
struct Format {
    const char* name;
    std::function<std::size_t()> encode;
    std::function<void(const std::string&)> dump;
};

const Format kFormats[] = {
    {"EccsPostcard", [] { return eccs_to_postcard(eccs()).size(); },
     [](const std::string& path) { dump_eccs_postcard(eccs(), path); }},
    {"QuartzJson", [] { return as_quartz(eccs()).size(); }, [](const std::string& path) { dump_quartz(eccs(), path); }},
    {"ProverPostcard", [] { return prover_to_postcard(prover()).size(); },
     [](const std::string& path) { dump_prover_postcard(prover(), path); }},
};

/// Encodes in memory (`to_file` false) or writes the file once per iteration; reports bytes per second.
void run(benchmark::State& state, const Format& f, bool to_file) {
    const std::size_t bytes = f.encode();
    const std::string path = to_file ? test_support::temp_path(std::string("bench_") + f.name) : "";
    for (auto _ : state) {
        if (to_file)
            f.dump(path);
        else
            benchmark::DoNotOptimize(f.encode());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
    if (to_file) std::remove(path.c_str());
}

}  // namespace
}  // namespace tolvane

// The set and the prover are made before any benchmark runs, so that in a profile the writers' own calls
// (valgrind --tool=callgrind, then the inclusive cost per call of eccs_to_postcard, as_quartz and
// prover_to_postcard) count writing and nothing else.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    std::fprintf(stderr, "%zu classes, %zu prover file bytes\n", tolvane::eccs().eccs.size(),
                 tolvane::prover_to_postcard(tolvane::prover()).size());
    for (const tolvane::Format& f : tolvane::kFormats) {
        benchmark::RegisterBenchmark((std::string("Encode/") + f.name).c_str(), tolvane::run, f, false)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("Write/") + f.name).c_str(), tolvane::run, f, true)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
