#pragma once
/// Breadth-first searches over circuits, filling a raw class map, and the gate-set expansion that the
/// generating searches run before them.
#include <cstddef>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/circ/gate.h"
#include "core/circ/instr.h"
#include "core/search/raw_eccs.h"

namespace tolvane {

class Evaluator;

/// What a search counts.
struct SearchCounters {
    std::size_t pops = 0;         ///< circuits taken from the queue
    std::size_t evaluations = 0;  ///< circuits evaluated (one per queued circuit and instruction)
    std::size_t entries = 0;      ///< entries offered to the map (one per relabelling pair of an evaluation)

    friend bool operator==(const SearchCounters&, const SearchCounters&) = default;
};

/// Breadth-first search with the relabelling reduction: every instruction of `instrs` appended to every
/// queued circuit, each circuit offered under every relabelling pair that gives its key; circuits of
/// fewer than `max_size` instructions that open a class are queued again. Every 400th circuit taken writes
/// its progress_line to standard output.
std::pair<RawECCs, SearchCounters> bfs_search(const Evaluator& evaluator, std::span<const Instr32> instrs,
                                              std::size_t max_size);
/// The baseline: plain forward keys on the backtrack state, identity pairs.
std::pair<RawECCs, SearchCounters> bfs_search_naive(const Evaluator& evaluator, std::span<const Instr32> instrs,
                                                    std::size_t max_size);
/// Completes the gates with missing adjoints, places them on every qubit (pair) and runs bfs_search.
std::pair<RawECCs, SearchCounters> bfs_generate(const Evaluator& evaluator, std::vector<Gate16> gates,
                                                std::size_t max_size);
/// The same, running bfs_search_naive.
std::pair<RawECCs, SearchCounters> bfs_generate_naive(const Evaluator& evaluator, std::vector<Gate16> gates,
                                                      std::size_t max_size);

/// Appends each missing adjoint (registering new ones), then stably sorts by (qubit count, id).
/// Gates given twice stay twice.
void complete_with_adjoints(std::vector<Gate16>& gates);

/// Every gate on every qubit (one-qubit gates) or ordered qubit pair (two-qubit gates) of
/// `nqubits`, stably sorted by largest qubit. Panics "Only 1 and 2 qubit instructions are supported".
std::vector<Instr32> expand_instructions(const std::vector<Gate16>& gates, std::size_t nqubits);

/// The progress line "#{} Exploring {} ({} queued, {} ECCs, {} circs, {} circs perm)\n".
std::string progress_line(std::size_t pops, const std::vector<Instr32>& circ, std::size_t queued, std::size_t classes,
                          std::size_t evaluations, std::size_t entries);

}  // namespace tolvane
