// The file readers and writers on real sets from fixed seeds, at two sizes:
//   small: the classes of h, t, tdg, cx on 3 qubits up to 4 gates (1,448 classes, 56 KB), and the prover
//          built from them (about 150 KB);
//   large: the classes of h, x, t, tdg, cx on 3 qubits up to 6 gates (108,224 classes, 3.8 MB), and the
//          prover built from the classes up to 5 gates (about 2.8 MB).
// Each format is encoded in memory and written to a file; the two postcard formats are also decoded from
// memory and read from a file. Readers look every gate text up by name, writers check every gate they name.
//   build/release/bench_files                          all cases (the large prover takes seconds to build)
//   build/release/bench_files --benchmark_filter=small
// The prover's byte order differs from run to run (its tables are keyed at random), never its size.
#include <benchmark/benchmark.h>

#include <cstdint>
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

ECCs search(std::vector<Gate16> gates, std::size_t max_size) {
    const Evaluator ev = test_support::seeded_evaluator(3, 7);
    return bfs_generate(ev, std::move(gates), max_size).first.simplify();
}

const ECCs& small_eccs() {
    static const ECCs e = search({gates::H, gates::T, gates::TDG, gates::CX}, 4);
    return e;
}

const IdentityProver& small_prover() {
    static const IdentityProver p = IdentityProver::build(small_eccs());
    return p;
}

const ECCs& large_eccs() {
    static const ECCs e = search({gates::H, gates::X, gates::T, gates::TDG, gates::CX}, 6);
    return e;
}

const IdentityProver& large_prover() {
    static const IdentityProver p =
        IdentityProver::build(search({gates::H, gates::X, gates::T, gates::TDG, gates::CX}, 5));
    return p;
}

/// One file format over one value: its in-memory encoding, its file writer and, for the postcard files, its
/// decoder from memory and its file reader.
struct Format {
    const char* name;
    std::function<std::vector<uint8_t>()> encode;
    std::function<void(const std::string&)> dump;
    std::function<void(const std::vector<uint8_t>&)> decode;  // empty for write-only formats
    std::function<void(const std::string&)> load;
};

std::vector<uint8_t> bytes_of(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

template <const ECCs& (*Set)()>
Format eccs_postcard(const char* name) {
    return {name, [] { return eccs_to_postcard(Set()); }, [](const std::string& p) { dump_eccs_postcard(Set(), p); },
            [](const std::vector<uint8_t>& b) { benchmark::DoNotOptimize(eccs_from_postcard(b)); },
            [](const std::string& p) { benchmark::DoNotOptimize(load_eccs_postcard(p)); }};
}

template <const ECCs& (*Set)()>
Format quartz_json(const char* name) {
    return {name, [] { return bytes_of(as_quartz(Set())); }, [](const std::string& p) { dump_quartz(Set(), p); },
            nullptr, nullptr};
}

template <const IdentityProver& (*Prover)()>
Format prover_postcard(const char* name) {
    return {name, [] { return prover_to_postcard(Prover()); },
            [](const std::string& p) { dump_prover_postcard(Prover(), p); },
            [](const std::vector<uint8_t>& b) { benchmark::DoNotOptimize(prover_from_postcard(b)); },
            [](const std::string& p) { benchmark::DoNotOptimize(load_prover_postcard(p)); }};
}

const Format kFormats[] = {
    eccs_postcard<small_eccs>("EccsPostcard/small"),       quartz_json<small_eccs>("QuartzJson/small"),
    prover_postcard<small_prover>("ProverPostcard/small"), eccs_postcard<large_eccs>("EccsPostcard/large"),
    quartz_json<large_eccs>("QuartzJson/large"),           prover_postcard<large_prover>("ProverPostcard/large"),
};

enum class Op { Encode, Write, Decode, Read };

/// Runs one operation per iteration and reports the file's bytes per second; its size is the label.
void run(benchmark::State& state, const Format& f, Op op) {
    const std::vector<uint8_t> bytes = f.encode();
    const test_support::TempDir dir("bench_files");
    const std::string path = dir / "file";
    if (op == Op::Read) test_support::write_file(path, bytes);
    for (auto _ : state) {
        switch (op) {
            case Op::Encode:
                benchmark::DoNotOptimize(f.encode());
                break;
            case Op::Write:
                f.dump(path);
                break;
            case Op::Decode:
                f.decode(bytes);
                break;
            case Op::Read:
                f.load(path);
                break;
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
    state.SetLabel(std::to_string(bytes.size()) + " bytes");
}

}  // namespace
}  // namespace tolvane

// Every value is made when its first case starts, before that case's timing, so in a profile
// (valgrind --tool=callgrind, then the inclusive cost per call of eccs_to_postcard, eccs_from_postcard,
// load_eccs_postcard, prover_to_postcard, ...) the readers' and writers' own calls count reading and
// writing and nothing else.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    using tolvane::Op;
    const std::pair<const char*, Op> ops[] = {
        {"Encode/", Op::Encode}, {"Write/", Op::Write}, {"Decode/", Op::Decode}, {"Read/", Op::Read}};
    for (const tolvane::Format& f : tolvane::kFormats)
        for (auto [prefix, op] : ops) {
            if ((op == Op::Decode || op == Op::Read) && !f.decode) continue;
            benchmark::RegisterBenchmark((std::string(prefix) + f.name).c_str(), tolvane::run, f, op)
                ->Unit(benchmark::kMillisecond);
        }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
