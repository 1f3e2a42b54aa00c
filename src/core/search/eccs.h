#pragma once
/// Final value types of the search: `ECC`, one class of equivalent circuits as a list of `Circ`
/// (instructions, then a trailing permutation), and `ECCs`, every class found for one qubit count.
#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/circ/circuit.h"
#include "core/circ/instr.h"
#include "core/circ/permutation.h"

namespace tolvane {

/// One circuit of a class: instructions applied in order, then the qubit relabelling `perm`. It is a plain
/// `Circ` (unchecked: a set read from a file carries no invariant), ordered inside a class by the circuit
/// order of `Circ` (fewer instructions first, then instruction by instruction, then the permutation word).
using EccCircuit = Circ;

/// The order between classes: instructions lexicographically (a proper prefix first), then the word.
std::strong_ordering circuit_lex_cmp(const EccCircuit& a, const EccCircuit& b);

/// One equivalence class. Classes order lexicographically over their circuit lists (`circuit_lex_cmp`
/// per circuit, a proper prefix first).
class ECC {
  public:
    /// The circuits in class order.
    std::vector<EccCircuit> circs;

    ECC() = default;
    explicit ECC(std::vector<EccCircuit> c) : circs(std::move(c)) {}

    std::size_t size() const { return circs.size(); }
    /// The circuit at position i; panics with the standard bounds message.
    const EccCircuit& at(std::size_t i) const;

    /// Every permutation p becomes inverse(p0) * p, p0 being the first circuit's (consumes the class).
    ECC simplify_permute() &&;
    /// The circuits with trailing permutations replaced by SWAP instructions relative to the first
    /// circuit's permutation (the first circuit gets none). Panics on an empty class.
    std::vector<std::vector<Instr32>> circuits() const;

    /// "ECC {\n" then "\t{},\n" per circuit (instructions of `circuits()` joined by " "), then "}".
    std::string to_string() const;

    friend bool operator==(const ECC&, const ECC&) = default;
    friend std::strong_ordering operator<=>(const ECC& a, const ECC& b);
};

/// Every class found for a fixed qubit count.
class ECCs {
  public:
    std::vector<ECC> eccs;
    std::size_t nqubits = 0;

    ECCs() = default;
    ECCs(std::vector<ECC> e, std::size_t n) : eccs(std::move(e)), nqubits(n) {}

    std::size_t size() const { return eccs.size(); }

    /// The most qubits a circuit can act on (the length limit of `Permut32`).
    static constexpr std::size_t kMaxCircuitQubits = 8;

    /// Copies of the classes whose swap-materialised circuits do not all hash alike on one random
    /// state (drawn from a fresh OS-seeded generator), in set order. A set of more than
    /// `kMaxCircuitQubits` qubits throws ValueError before allocating anything.
    std::vector<ECC> check() const;
    /// A new set without the classes of fewer than two circuits.
    ECCs filter_single() const;

    /// The classes of two or more circuits, in their text form, joined by " & ".
    std::string to_string() const;

    friend bool operator==(const ECCs&, const ECCs&) = default;
};

}  // namespace tolvane
