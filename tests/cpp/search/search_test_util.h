#pragma once
// Shared by the search tests: short builders for instructions and permutations, generators and evaluators
// from fixed seeds so that a failing run repeats, and panic capture.
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "../circ/circ_test_support.h"
#include "core/base/rng.h"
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

/// A generator whose seed is `s` followed by zero bytes.
inline ChaCha12Rng seeded(uint8_t s) {
    std::array<uint8_t, 32> seed{};
    seed[0] = s;
    return ChaCha12Rng(seed);
}

/// An evaluator of `n` qubits drawn from `seeded(s)`.
inline Evaluator make_evaluator(std::size_t n, uint8_t s) {
    ChaCha12Rng rng = seeded(s);
    return Evaluator::from_random(n, rng);
}

}  // namespace tolvane::search_test
