#pragma once
/// Identity circuits: circuits whose instructions followed by their trailing permutation act as the
/// identity up to a global phase, with the randomised check, the stable hash, the cyclic wire
/// neighbours and the canonical rotation that picks one representative of all rotations/relabellings.
#include <fmt/format.h>

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/base/siphash.h"
#include "core/circ/circuit.h"

namespace tolvane {

class IdentityCirc {
  public:
    /// The empty identity: no instructions, permutation of length 0. Built without a check.
    IdentityCirc() = default;

    /// The checking constructor: wraps the circuit and runs `check` (which stops on a mismatch).
    static IdentityCirc unchecked(Circ circuit);
    /// Wraps the circuit without any check (prover files, the Python-object form).
    static IdentityCirc from_circ_unverified(Circ circuit) { return IdentityCirc(std::move(circuit)); }

    /// Runs the first half forwards and undoes the second half on a copy relabelled by the inverse
    /// permutation, on a fresh OS-seeded random state; returns true or stops with
    /// "IdentityCirc: circuit is not identity {} {} {}" (both states, then this identity).
    bool check() const;

    /// Zero-keyed SipHash-1-3 of the circuit's hash feed; the same in every process.
    uint64_t hash_value() const;
    void hash(SipHasher13& h) const { circ_.hash(h); }

    /// The length of the permutation.
    uint8_t nqubits() const { return circ_.perm.len(); }
    std::size_t len() const { return circ_.instrs.size(); }
    bool is_empty() const { return circ_.instrs.empty(); }
    /// No instructions and the identity permutation: true by itself, whatever the rules say.
    bool is_trivially_true() const { return circ_.instrs.empty() && circ_.perm.is_identity(); }
    const Circ& circ() const { return circ_; }
    /// A copy of the circuit.
    Circ inner() const { return circ_; }

    /// Per qubit of instruction g, the index of the next instruction on that wire, wrapping past the
    /// end through the permutation. Stops with the index message for g >= len, and with
    /// "{} {}" (identity, partial list) when a wire cannot be followed.
    std::vector<std::size_t> qargs_forward(std::size_t g) const;
    /// The mirror image: the previous instruction on each wire. A wire that cannot be followed
    /// stops with "a {} {} {}" (identity, rotated circuit in debug form, g).
    std::vector<std::size_t> qargs_backward(std::size_t g) const;

    /// "Identity { h(0) h(0) (0) }".
    std::string to_string() const;

    friend bool operator==(const IdentityCirc& a, const IdentityCirc& b) { return a.circ_ == b.circ_; }
    friend std::strong_ordering operator<=>(const IdentityCirc& a, const IdentityCirc& b) {
        return a.circ_ <=> b.circ_;
    }

  private:
    explicit IdentityCirc(Circ circuit) : circ_(std::move(circuit)) {}
    Circ circ_{};
};

/// The canonical identity of a circuit: compact, fold swaps, then the smallest of
/// compact(reorder(rotation)) over every relabelling and every rotation start touching qubit 0,
/// verified by `IdentityCirc::unchecked`. Stops with the unwrap message when no instruction has a qubit.
IdentityCirc rotate_representative(const Circ& circuit);

/// The circuit `rotate_representative` verifies and wraps, without the verification: a pure function
/// of the circuit, so callers may reuse its result for an equal circuit (and still verify each time).
Circ canonical_rotation(const Circ& circuit);

}  // namespace tolvane

template <>
struct std::hash<tolvane::IdentityCirc> {
    std::size_t operator()(const tolvane::IdentityCirc& c) const noexcept {
        return static_cast<std::size_t>(c.hash_value());
    }
};

template <>
struct fmt::formatter<tolvane::IdentityCirc> : fmt::formatter<std::string_view> {
    auto format(const tolvane::IdentityCirc& c, fmt::format_context& ctx) const {
        std::string s = c.to_string();
        return fmt::formatter<std::string_view>::format(std::string_view(s), ctx);
    }
};
