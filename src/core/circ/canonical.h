#pragma once
/// Canonical forms of circuits: the member operations live on `Circ` (compact_qubits,
/// reorder_instrs, remove_swaps, instrs_with_swaps, representative, representative_with_perm).
/// This header adds in-place building blocks for callers that canonicalise many circuits.
#include <cstdint>
#include <vector>

#include "core/circ/circuit.h"

namespace tolvane {

/// The commutation-respecting insertion sort of `Circ::reorder_instrs`, in place.
void reorder_instrs_in_place(Instr32* instrs, std::size_t n);
inline void reorder_instrs_in_place(std::vector<Instr32>& instrs) {
    reorder_instrs_in_place(instrs.data(), instrs.size());
}

/// The permutation `Circ::compact_qubits` would give to a circuit with these parts.
Permut32 compact_perm(const Instr32* instrs, std::size_t n, Permut32 perm);

}  // namespace tolvane
