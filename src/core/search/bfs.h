#pragma once
/// Breadth-first searches over circuits (`RawECCs::search`, `RawECCs::search_naive`, declared in
/// raw_eccs.h) and the gate-set expansion that `RawECCs::generate` runs before them.
#include <cstddef>
#include <string>
#include <vector>

#include "core/circ/gate.h"
#include "core/circ/instr.h"

namespace tolvane {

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
