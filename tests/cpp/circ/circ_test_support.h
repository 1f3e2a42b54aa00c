#pragma once
/// Helpers shared by the permutation, instruction, circuit and canonical-form tests: panic capture,
/// readable failure output, short builders for permutations, instructions and circuits, and the longest gate.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "../test_support.h"
#include "core/base/error.h"
#include "core/circ/circuit.h"

namespace tolvane {
// Readable failure output.
inline void PrintTo(Permut32 p, std::ostream* os) { *os << p.to_string(); }
inline void PrintTo(const Instr32& i, std::ostream* os) { *os << i.to_string(); }
inline void PrintTo(const Circ& c, std::ostream* os) { *os << c.to_string(); }
}  // namespace tolvane

namespace tolvane::circ_test {

using test_support::panic_text;

inline Permut32 P(std::initializer_list<uint8_t> v) { return Permut32::from_iter(v); }
inline std::vector<uint8_t> entries(Permut32 p) { return std::vector<uint8_t>(p.begin(), p.end()); }

inline Instr32 I(Gate16 g, std::initializer_list<uint8_t> q) { return Instr32::create(g, q); }
inline Instr32 h(uint8_t q) { return Instr32::create(gates::H, {q}); }
inline Instr32 x(uint8_t q) { return Instr32::create(gates::X, {q}); }
inline Instr32 s(uint8_t q) { return Instr32::create(gates::S, {q}); }
inline Instr32 t(uint8_t q) { return Instr32::create(gates::T, {q}); }
inline Instr32 cx(uint8_t a, uint8_t b) { return Instr32::create(gates::CX, {a, b}); }
inline Instr32 swap(uint8_t a, uint8_t b) { return Instr32::create(gates::SWAP, {a, b}); }

/// A circuit through the checked constructor.
inline Circ C(std::vector<Instr32> is, Permut32 p) { return Circ::create(std::move(is), p); }

/// The longest gate text the table can hold, 8192 bytes: the adjoint of a gate registered (once per process)
/// under the longest name allowed.
inline const std::string& longest_gate_text() {
    static const std::string text = [] {
        GateMatrix m(2, 2);
        m(0, 0) = {1.0, 0.0};
        m(1, 1) = {std::cos(0.8125), std::sin(0.8125)};
        return Gate16::create(std::string(8189, 'a'), {}, std::move(m)).adjoint().to_string();
    }();
    return text;
}

}  // namespace tolvane::circ_test
