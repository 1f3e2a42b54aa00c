#pragma once
/// Proof rebuilding and export. A best-first search over rewrite transitions records, per identity,
/// whether it still waits for a derivation or is derived (and from which two identities); once the
/// target is derived, the records reachable from it are numbered into a `Proof` DAG.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/base/hash_table64.h"
#include "core/prove/identity.h"
#include "core/prove/prover.h"

namespace tolvane {

/// One entry of a proof: an identity and the indices (lhs, rhs) of the two entries it follows from,
/// or none for an assumption.
struct ProofEntry {
    IdentityCirc identity;
    std::optional<std::pair<uint64_t, uint64_t>> from;

    friend bool operator==(const ProofEntry&, const ProofEntry&) = default;
    /// Identity first, then the pair (none before any pair).
    friend std::strong_ordering operator<=>(const ProofEntry& a, const ProofEntry& b);
};

/// An exported proof DAG. A proof made by export has the target at index 0, indices within the list
/// and every identity once; one built from raw entries is kept as given.
struct Proof {
    std::vector<ProofEntry> entries;

    /// One line per entry: "{i}: {identity} <- {lhs}, {rhs}" or "{i}: {identity} <- ASSUME".
    std::string to_string() const;

    friend bool operator==(const Proof&, const Proof&) = default;
    /// Entry by entry; a proper prefix orders first.
    friend std::strong_ordering operator<=>(const Proof& a, const Proof& b);
};

/// The record of one identity during proof search.
struct ProofFuture {
    /// Still waiting: (partner hash, waiter hash) pairs to resolve once derived, and whether the
    /// identity's transitions were generated.
    struct Waiting {
        std::vector<std::pair<uint64_t, uint64_t>> notify;
        bool expanded = false;
    };
    /// Derived from the two hashes, in order; none for an assumption.
    struct Result {
        std::optional<std::pair<uint64_t, uint64_t>> from;
    };

    bool is_result = false;
    Waiting waiting;
    Result result;

    static ProofFuture make_waiting() { return ProofFuture{}; }
    static ProofFuture make_result(std::optional<std::pair<uint64_t, uint64_t>> from) {
        ProofFuture f;
        f.is_result = true;
        f.result.from = from;
        return f;
    }
};

class ProofTracker {
  public:
    using Table = HashTable64<IdentityCirc, ProofFuture>;

    /// Best-first search for a derivation of `identity` from the prover's assumptions and identities
    /// with no instructions (both leaves), following only transitions whose identities are in the
    /// prover's `proved` set or in `filter_set`, or have no instructions. Returns
    /// whether the identity was derived. Writes a progress line to standard output for every 50th
    /// explored identity, and the limit line when more than `count_limit` records are held.
    bool prove(const IdentityCirc& identity, const IdentityProver& prover, uint64_t additional_size,
               uint64_t count_limit, const IdentitySet& filter_set);

    /// Registers that `waiter` follows from `identity` and `partner`. False when `identity` is already
    /// derived; else true exactly when it still needs expanding.
    bool wait(const IdentityCirc& identity, uint64_t partner, uint64_t waiter);

    /// Derives c from a and b (both derived, c waiting) and resolves c's waiters in depth-first order.
    /// False, changing nothing, when the preconditions fail.
    bool notify(uint64_t a, uint64_t b, uint64_t c);

    /// Whether `to` still waits, directly or through others, on `from`. `visited` collects waiter
    /// hashes already followed.
    bool check_reach(uint64_t from, uint64_t to, std::unordered_set<uint64_t>& visited) const;

    /// The records reachable from `target`, numbered in preorder (target 0), as a proof.
    Proof export_proof(uint64_t target) const;

    /// Preorder numbering from `hash` into `numbering` (hash -> number); `order` lists hashes by number.
    void export_inner(uint64_t hash, std::unordered_map<uint64_t, uint64_t>& numbering,
                      std::vector<uint64_t>& order) const;

    const Table& table() const { return table_; }
    Table& table() { return table_; }

  private:
    Table table_;
};

/// `IdentityProver.export_proof`: none when the prover's read-only search does not derive the identity
/// within the limits; otherwise the rebuilt proof. An assumption, or an identity with no instructions,
/// is the one-entry proof of itself without a search. Stops with "Failed to export proof for proved
/// identity" when the tracker cannot rebuild it within `count_limit` records.
std::optional<Proof> export_proof(const IdentityProver& prover, IdentityCirc identity, uint64_t additional_size,
                                  uint64_t count_limit);

}  // namespace tolvane
