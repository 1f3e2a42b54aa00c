#pragma once
// Shared by the search tests: short builders for instructions and permutations, and the test support (seeded
// generators and evaluators, error capture).
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "../circ/circ_test_support.h"
#include "core/circ/instr.h"
#include "core/circ/permutation.h"
#include "core/search/evaluator.h"

namespace tolvane::search_test {

using namespace test_support;

/// A one-qubit instruction (second slot empty).
inline Instr32 I1(Gate16 g, uint8_t q) { return Instr32(g, QArgs16(q, QArgs16::EMPTY)); }
/// A two-qubit instruction, qubits in slot order.
inline Instr32 I2(Gate16 g, uint8_t a, uint8_t b) { return Instr32(g, QArgs16(a, b)); }
inline Permut32 P(std::initializer_list<uint8_t> v) { return Permut32::from_iter(v); }

}  // namespace tolvane::search_test
