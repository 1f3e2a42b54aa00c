#include "core/search/bfs.h"

#include <fmt/format.h>

#include <algorithm>
#include <deque>

#include "core/base/error.h"
#include "core/base/fmt_join.h"
#include "core/base/interrupt.h"
#include "core/base/progress.h"
#include "core/search/evaluator.h"
#include "core/search/raw_eccs.h"

namespace tolvane {

namespace {

template <bool Naive>
std::pair<RawECCs, SearchCounters> run_search(const Evaluator& evaluator, std::span<const Instr32> instrs,
                                              std::size_t max_size) {
    RawECCs map(evaluator);
    std::deque<InstrList> queue;
    queue.push_back(InstrList());
    std::vector<Instr32> instr_vec;
    // The size limit may be any count (a huge one just means "no limit"): reserve for typical lengths and
    // let the buffer grow, which it does at most a few times in a search.
    instr_vec.reserve(std::min<std::size_t>(std::max<std::size_t>(max_size, 1), 64) + 1);
    SearchCounters counters;
    PermPairs perms;
    Permut32 identity;
    if constexpr (Naive)
        identity = Permut32::identity(static_cast<uint8_t>(std::min<std::size_t>(evaluator.nqubits(), 255)));

    while (!queue.empty()) {
        interrupt_point();  // the map is local: an interrupted search leaves nothing behind
        InstrList circ = queue.front();
        queue.pop_front();
        circ.to_vec(instr_vec);

        // Straight to file descriptor 1: Python's sys.stdout, and any capture of it, never sees the line.
        if (counters.pops % 400 == 0)
            write_stdout(progress_line(counters.pops, instr_vec, queue.size(), map.len(), counters.evaluations,
                                       counters.entries));

        for (const Instr32& instr : instrs) {
            instr_vec.push_back(instr);
            uint64_t key;
            if constexpr (Naive) {
                key = evaluator.naive_key(instr_vec);
                perms.clear();
                perms.push_back(PermPair{identity, identity});
            } else {
                key = evaluator.key_multiple(instr_vec, perms);
            }
            for (const PermPair& pp : perms) {
                std::optional<InstrList> opened = map.add_entry(key, pp.front_perm, pp.back_perm, circ, instr_vec);
                if (opened && instr_vec.size() < max_size) queue.push_back(*opened);
                ++counters.entries;
            }
            instr_vec.pop_back();
            ++counters.evaluations;
        }
        ++counters.pops;
    }
    return {std::move(map), counters};
}

}  // namespace

std::string progress_line(std::size_t pops, const std::vector<Instr32>& circ, std::size_t queued, std::size_t classes,
                          std::size_t evaluations, std::size_t entries) {
    return fmt::format("#{} Exploring {} ({} queued, {} ECCs, {} circs, {} circs perm)\n", pops, fjoin(circ, ' '),
                       queued, classes, evaluations, entries);
}

void complete_with_adjoints(std::vector<Gate16>& gates) {
    if (gates.empty()) return;
    std::vector<Gate16> adjoint_gates;
    adjoint_gates.reserve(gates.size());
    for (Gate16 g : gates) adjoint_gates.push_back(g.adjoint());
    for (Gate16 a : adjoint_gates)
        if (std::find(gates.begin(), gates.end(), a) == gates.end()) gates.push_back(a);
    std::vector<std::pair<std::size_t, Gate16>> keyed;
    keyed.reserve(gates.size());
    for (Gate16 g : gates) keyed.emplace_back(g.nqargs(), g);
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first : a.second < b.second;
    });
    for (std::size_t i = 0; i < gates.size(); ++i) gates[i] = keyed[i].second;
}

std::vector<Instr32> expand_instructions(const std::vector<Gate16>& gates, std::size_t nqubits) {
    std::vector<Instr32> out;
    for (Gate16 g : gates) {
        std::size_t k = g.nqargs();
        if (k == 1) {
            for (std::size_t q = 0; q < nqubits; ++q)
                out.emplace_back(g, QArgs16(static_cast<uint8_t>(q), QArgs16::EMPTY));
        } else if (k == 2) {
            for (std::size_t i = 0; i < nqubits; ++i)
                for (std::size_t j = 0; j < nqubits; ++j)
                    if (i != j) out.emplace_back(g, QArgs16(static_cast<uint8_t>(i), static_cast<uint8_t>(j)));
        } else {
            throw Panic("Only 1 and 2 qubit instructions are supported");
        }
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const Instr32& a, const Instr32& b) { return a.largest_qubit() < b.largest_qubit(); });
    return out;
}

std::pair<RawECCs, SearchCounters> bfs_search(const Evaluator& evaluator, std::span<const Instr32> instrs,
                                              std::size_t max_size) {
    return run_search<false>(evaluator, instrs, max_size);
}

std::pair<RawECCs, SearchCounters> bfs_search_naive(const Evaluator& evaluator, std::span<const Instr32> instrs,
                                                    std::size_t max_size) {
    return run_search<true>(evaluator, instrs, max_size);
}

std::pair<RawECCs, SearchCounters> bfs_generate(const Evaluator& evaluator, std::vector<Gate16> gates,
                                                std::size_t max_size) {
    complete_with_adjoints(gates);
    std::vector<Instr32> instrs = expand_instructions(gates, evaluator.nqubits());
    return bfs_search(evaluator, instrs, max_size);
}

std::pair<RawECCs, SearchCounters> bfs_generate_naive(const Evaluator& evaluator, std::vector<Gate16> gates,
                                                      std::size_t max_size) {
    complete_with_adjoints(gates);
    std::vector<Instr32> instrs = expand_instructions(gates, evaluator.nqubits());
    return bfs_search_naive(evaluator, instrs, max_size);
}

}  // namespace tolvane
