#pragma once
/// Helpers shared by the permutation, instruction, circuit and canonical-form tests (and a few others): short
/// checked builders for instructions, the entries of a permutation, the longest gate text and the gate table's
/// length, beside the test support.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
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

/// A one-qubit gate registered (once per process) under the built-in h's text with a matrix of its own.
/// Lookups by that text find h, so no writer may name this gate.
inline Gate16 shadowed_h() {
    static const Gate16 g = [] {
        GateMatrix m(2, 2);
        m.at(0, 0) = {1.0, 0.0};
        m.at(1, 1) = {std::cos(0.6875), std::sin(0.6875)};
        return Gate16::create("h", {}, std::move(m));
    }();
    return g;
}

/// What every writer says when it refuses gate `g`, whose text names the earlier gate `by`.
inline std::string refusal(Gate16 g, Gate16 by) {
    return "Gate " + std::to_string(g.id) + " cannot be written as '" + g.to_string() + "': that text names gate " +
           std::to_string(by.id) + "; in a new process, register its matrix under a name of its own first";
}

/// Runs `dump(path)` for a value that holds a gate no file may name: over an existing file and over a
/// missing path, it must refuse with exactly `want`, leave the existing file byte for byte and create none.
template <class Dump>
void expect_refused_before_opening(Dump&& dump, const std::string& want) {
    const TempDir dir("refused");
    const std::string kept = dir / "kept.bin";
    const std::string fresh = dir / "fresh.bin";
    const std::vector<uint8_t> before = {0x00, 0x03, 0x7E, 0xFF};
    write_file(kept, before);
    EXPECT_EQ(error_text<ValueError>([&] { dump(kept); }), want);
    EXPECT_EQ(read_bytes(kept), before);
    EXPECT_EQ(error_text<ValueError>([&] { dump(fresh); }), want);
    EXPECT_FALSE(std::filesystem::exists(fresh));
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
