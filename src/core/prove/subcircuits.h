#pragma once
/// Subcircuits of identities, as the prover cuts them: which index subsets are candidate cuts (the
/// combinations table), the wiring of an identity packed for the connectivity and convexity tests of
/// many subsets, and the cut that moves a selection to one end of the cycle and separates it from the
/// rest. Tests and cut run for every candidate subset in the prover's hot loop: the wiring is computed
/// once per identity, the tests work on bit masks, and the cut reuses its caller's buffers.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core/circ/circuit.h"
#include "core/prove/identity.h"

namespace tolvane {

/// Number of entries of the combinations table (identities of 0 to 19 instructions).
inline constexpr std::size_t kCombinationsLen = 20;

/// Entry n of the process-wide combinations table: for k = 0 .. n/2 + 1, every k-subset of
/// {0 .. n-1} in lexicographic order. Built once on first use (every thread waits for it).
/// n >= 20 stops with "index out of bounds: the len is 20 but the index is {n}".
const std::vector<std::vector<uint8_t>>& combinations(std::size_t n);

/// The candidate cuts of an identity of n instructions: entry n of the combinations table, and no
/// subset at all for n >= 20. The table cannot grow to cover longer identities (entry n holds about
/// 2^(n-1) subsets), so an identity of 20 or more instructions is never cut, hence never rewritten:
/// searches treat it as a dead end instead of stopping.
const std::vector<std::vector<uint8_t>>& cut_subsets(std::size_t n);

/// The forward and backward wire neighbours of every instruction of one identity, computed once so
/// that the many subsets of one identity share them. A wire that cannot be followed keeps its stop
/// and raises it only when that neighbour list is asked for, as a direct call would.
class IdentityWiring {
  public:
    explicit IdentityWiring(const IdentityCirc& identity);
    const std::vector<std::size_t>& forward(std::size_t g) const { return get(forward_[g]); }
    const std::vector<std::size_t>& backward(std::size_t g) const { return get(backward_[g]); }

    /// The same wiring packed for the subset tests of identities of at most 32 instructions: per
    /// instruction its neighbours both ways as a bit mask and, per wire, the previous and next
    /// instruction and the qubit. Meaningful only for instructions outside `unfollowable()`.
    struct Packed {
        uint32_t neighbours = 0;
        uint8_t wires = 0;
        uint8_t prev[2] = {0, 0}, next[2] = {0, 0}, qubit[2] = {0, 0};
    };
    /// Whether `packed` and `unfollowable` are available (the identity has at most 32 instructions).
    bool packed_available() const { return !packed_.empty() || forward_.empty(); }
    const Packed& packed(std::size_t g) const { return packed_[g]; }
    /// The instructions with a wire that cannot be followed (either way), as a bit mask.
    uint32_t unfollowable() const { return unfollowable_; }

  private:
    using Entry = std::variant<std::vector<std::size_t>, std::string>;
    static const std::vector<std::size_t>& get(const Entry& e);
    std::vector<Entry> forward_, backward_;
    std::vector<Packed> packed_;
    uint32_t unfollowable_ = 0;
};

/// The cut of one subset (ascending indices): the connectivity and convexity tests, then the cut, written
/// into `subcircuit` (the selected instructions, with the identity permutation of the identity's qubit
/// count) and `rest` (the others, with the identity's permutation), reusing their buffers (hot loops keep
/// one pair per thread). False, leaving both untouched, when a test fails or the selection cannot be cut
/// out (or is empty). A wire of a selected instruction that cannot be followed stops with its stop.
bool split_subset_into(const IdentityCirc& identity, const IdentityWiring& wiring, std::span<const uint8_t> subset,
                       Circ& subcircuit, Circ& rest);

}  // namespace tolvane
