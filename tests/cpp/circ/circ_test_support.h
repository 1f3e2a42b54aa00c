#pragma once
/// Helpers shared by the permutation, instruction, circuit and canonical-form tests (and a few others): short
/// checked builders for instructions, the entries of a permutation, the longest gate text and the gate table's
/// length, beside the test support.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "../test_support.h"
#include "core/circ/circuit.h"

namespace tolvane::circ_test {

using namespace test_support;

inline std::vector<uint8_t> entries(Permut32 p) { return std::vector<uint8_t>(p.begin(), p.end()); }

inline Instr32 I(Gate16 g, std::initializer_list<uint8_t> q) { return Instr32::create(g, q); }
inline Instr32 h(uint8_t q) { return Instr32::create(gates::H, {q}); }
inline Instr32 x(uint8_t q) { return Instr32::create(gates::X, {q}); }
inline Instr32 s(uint8_t q) { return Instr32::create(gates::S, {q}); }
inline Instr32 t(uint8_t q) { return Instr32::create(gates::T, {q}); }
inline Instr32 cx(uint8_t a, uint8_t b) { return Instr32::create(gates::CX, {a, b}); }
inline Instr32 swap(uint8_t a, uint8_t b) { return Instr32::create(gates::SWAP, {a, b}); }

/// The longest gate text the table can hold, 8192 bytes: the adjoint of a gate registered (once per process)
/// under the longest name allowed.
inline const std::string& longest_gate_text() {
    static const std::string text = [] {
        GateMatrix m(2, 2);
        m.at(0, 0) = {1.0, 0.0};
        m.at(1, 1) = {std::cos(0.8125), std::sin(0.8125)};
        return Gate16::create(std::string(8189, 'a'), {}, std::move(m)).adjoint().to_string();
    }();
    return text;
}

/// The gate table's length, found through the bounds check of every lookup: the lowest id that names
/// no gate (a binary search over the ids, since the valid ones are exactly those below the length).
inline std::size_t gate_table_len() {
    auto valid = [](std::size_t id) {
        return panic_text([&] { (void)Gate16{static_cast<uint16_t>(id)}.nqargs(); }) == "<no panic>";
    };
    std::size_t lo = 0, hi = std::size_t{1} << 16;  // ids below lo are valid, ids from hi on do not exist
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (valid(mid)) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return lo;
}

}  // namespace tolvane::circ_test
