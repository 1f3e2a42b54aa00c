#pragma once
/// The raw class map of the search: class key -> raw class (`CircuitECC`), each keeping its stored
/// circuits as shared instruction lists with the front and back relabellings under which they
/// reached the key, plus the surface gates that decide whether a further circuit is worth storing.
///
/// Layout: an open-addressing table from key to class index (the key is already a hash, so it is
/// its own hash), the classes in one vector in insertion order, and the list cells in an arena that
/// the map owns through a shared pointer. Maps derived from this one (re-keyed under another
/// evaluator) share the arena, so their circuits never dangle.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/base/alias_list.h"
#include "core/base/small_vector.h"
#include "core/circ/instr.h"
#include "core/circ/permutation.h"
#include "core/search/eccs.h"

namespace tolvane {

class Evaluator;

/// A circuit as a persistent shared list of instructions, newest first; copying copies one pointer.
using InstrList = AliasList<Instr32>;
/// The owner of a map's list cells (16 bytes each), shared with the maps made from it and freed with the
/// last of them.
using CellArena = AliasArena<Instr32>;

/// One stored circuit with the relabelling pair under which it reached its class key.
struct CircTriple {
    Permut32 front_perm;
    InstrList circ;
    Permut32 back_perm;

    /// (instructions relabelled by inverse(front_perm), oldest first; back_perm * front_perm).
    EccCircuit simplify() const;
    /// "{front} {instructions oldest first joined by " "} {back}".
    std::string debug_string() const;
    /// "{instructions of simplify() joined by " "} {permutation}".
    std::string to_string() const;
};

/// Insertion-ordered set of instructions with linear membership (a handful of elements).
using GateSet = boost::container::small_vector<Instr32, 4>;

/// A raw class: every circuit stored under one key.
struct CircuitECC {
    /// Instruction count of the circuit that opened the class.
    std::size_t size = 0;
    GateSet front_gates;
    GateSet back_gates;
    /// Never empty; the first one opened the class.
    boost::container::small_vector<CircTriple, 1> circuits;

    CircuitECC() = default;
    CircuitECC(const CircuitECC&) = default;
    CircuitECC& operator=(const CircuitECC&) = default;
    // Boost's small vectors do not declare their moves noexcept, but moving elements that cannot throw
    // between inline buffers of equal capacity never allocates. Saying so lets the map's class vector
    // move its classes when it grows instead of copying every gate set and triple list.
    CircuitECC(CircuitECC&&) noexcept = default;
    CircuitECC& operator=(CircuitECC&&) noexcept = default;

    /// The class of the empty circuit: one empty triple with identity permutations of `nqubits`.
    static CircuitECC root(std::size_t nqubits);

    /// Stored circuits simplified, sorted by circuit order, relabelled so the first circuit uses
    /// qubits 0..k-1 in their relative order.
    ECC simplify() const;
    /// "CircuitECC {" display of every triple joined by ", " "}".
    std::string to_string() const;
    /// "CircuitECC { size: .., front_gates: {..}, back_gates: {..}, circuits: [..] }".
    std::string debug_string() const;
};
static_assert(std::is_nothrow_move_constructible_v<CircuitECC> && std::is_nothrow_move_assignable_v<CircuitECC>);

/// Surface gates of a circuit, scanning first to last (`front`) or last to first: an instruction
/// is one when it shares no qubit (mod 32) with any instruction scanned before it.
template <class F>
void for_each_surface_gate(std::span<const Instr32> instrs, bool front, F&& f);

class RawECCs {
  public:
    /// A map holding exactly the class of the empty circuit under the evaluator's initial key.
    explicit RawECCs(const Evaluator& evaluator);
    RawECCs(RawECCs&&) noexcept = default;
    RawECCs& operator=(RawECCs&&) noexcept = default;
    RawECCs(const RawECCs&) = delete;
    RawECCs& operator=(const RawECCs&) = delete;

    std::size_t nqubits() const { return nqubits_; }
    /// Number of classes.
    std::size_t len() const { return classes_.size(); }

    /// The class under `key`, or null.
    const CircuitECC* find(uint64_t key) const;
    bool contains(uint64_t key) const { return find(key) != nullptr; }
    /// The classes in the map's iteration order, and their keys at the same positions.
    std::span<const CircuitECC> classes() const { return classes_; }
    std::span<const uint64_t> keys() const { return keys_; }

    /// Stores one circuit: `circ` is the list of the circuit without its last instruction, and
    /// `instr_vec` the whole circuit oldest first. Returns the new list when the key was new (a class
    /// was opened), none otherwise (the circuit was stored only when all its surface gates were new
    /// to the class at their side).
    std::optional<InstrList> add_entry(uint64_t hash_value, Permut32 front_perm, Permut32 back_perm, InstrList circ,
                                       std::span<const Instr32> instr_vec);

    /// Puts `ecc` under `key`; returns the class it displaced, if any (it keeps its position).
    std::optional<CircuitECC> insert(uint64_t key, CircuitECC ecc);

    /// The cell arena (shared with maps derived from this one).
    const std::shared_ptr<CellArena>& arena() const { return arena_; }
    void share_arena(std::shared_ptr<CellArena> a) { arena_ = std::move(a); }

    /// Every class simplified, stably sorted by class order.
    ECCs simplify() const;

  private:
    std::size_t slot_of(uint64_t key) const;
    void grow();

    std::vector<CircuitECC> classes_;
    std::vector<uint64_t> keys_;
    std::vector<uint32_t> table_;  // class index + 1; 0 = empty
    std::size_t mask_ = 0;
    std::size_t nqubits_ = 0;
    std::shared_ptr<CellArena> arena_;
};

template <class F>
void for_each_surface_gate(std::span<const Instr32> instrs, bool front, F&& f) {
    uint32_t mask = 0;
    const std::size_t n = instrs.size();
    for (std::size_t k = 0; k < n; ++k) {
        const Instr32& ins = instrs[front ? k : n - 1 - k];
        uint32_t bits = 0;
        for (uint8_t q : ins.qargs.as_slice()) bits |= uint32_t{1} << (q % 32);
        if ((mask & bits) == 0) f(ins);
        mask |= bits;
    }
}

}  // namespace tolvane
