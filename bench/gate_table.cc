// Registering gates: 4,000 one-qubit phase gates, each with a new matrix and a name of its own, into a table
// that only grows, so the case runs once per process (a repetition would find every matrix registered) and
// its figure is the time for all 4,000. Each registration hashes every earlier entry's matrix, so the cost
// grows with the table. Compare whole runs:
//   build/release/bench_gate_table
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/circ/gate.h"

namespace tolvane {
namespace {

constexpr std::size_t kGates = 4000;

void Register(benchmark::State& state) {
    std::vector<std::string> names;
    std::vector<GateMatrix> matrices;
    for (std::size_t k = 0; k < kGates; ++k) {
        GateMatrix m(2, 2);
        const double theta = 0.001 + 1e-4 * static_cast<double>(k);
        m.at(0, 0) = {1.0, 0.0};
        m.at(1, 1) = {std::cos(theta), std::sin(theta)};
        matrices.push_back(std::move(m));
        names.push_back(fmt::format("g{}", k));
    }
    (void)Gate16::from_name("h");  // the built-in table, made before the timing
    for (auto _ : state)
        for (std::size_t k = 0; k < kGates; ++k) benchmark::DoNotOptimize(Gate16::create(names[k], {}, matrices[k]));
    state.SetItemsProcessed(static_cast<int64_t>(kGates));
}
BENCHMARK(Register)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tolvane

BENCHMARK_MAIN();
