#pragma once
/// The rule-based identity prover. Every class of an ECC set becomes rewrite rules (kept in the rule
/// table) and identities; identities are added shortest first, each by a bounded search that rewrites
/// it with rules already proved until it meets a proved or a shorter identity, or is assumed.
#include <compare>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/circ/circuit.h"
#include "core/prove/identity.h"
#include "core/prove/rules.h"
#include "core/search/eccs.h"

namespace tolvane {

/// Limits every identity is added with while a prover is built.
inline constexpr uint64_t kBuildAdditionalSize = 3;
inline constexpr uint64_t kBuildCountLimit = 50000000;

class IdentityProver {
  public:
    /// Identities taken as assumptions, in the order they were assumed.
    std::vector<IdentityCirc> assume;
    /// Identities known to hold, assumptions included (random hashing keys per table).
    IdentitySet proved;
    /// The rule table: canonical key circuit -> the other circuits of its class, equal to the key.
    CircMap circ_map;

    IdentityProver() = default;
    IdentityProver(std::vector<IdentityCirc> a, IdentitySet p, CircMap m)
        : assume(std::move(a)), proved(std::move(p)), circ_map(std::move(m)) {}

    /// Builds the rule table and the identities of every class, then adds the identities shortest
    /// first with the build limits. Writes two status lines and two progress bars to standard error.
    static IdentityProver build(ECCs eccs);

    /// Adds one identity: false at once for the empty identity or one already proved; otherwise runs
    /// the bounded search, marks everything it visited proved and returns whether it was assumed.
    bool add_identity(IdentityCirc identity, uint64_t additional_size, uint64_t count_limit);

    /// The bounded search behind `add_identity` (the start is not looked up in `proved`). Returns the
    /// identities visited and whether the start was appended to `assume`.
    std::pair<IdentitySet, bool> add_identity_search(IdentityCirc identity, uint64_t additional_size,
                                                     uint64_t count_limit);

    /// The same search without changing anything: none when derived, else the identity at which the
    /// search gave up (possibly a shorter one of a nested search), plus every identity visited. The
    /// start is not looked up in `proved`, but an identity with no instructions counts as derived.
    std::pair<std::optional<IdentityCirc>, IdentitySet> prove_identity_with_visited(IdentityCirc identity,
                                                                                    uint64_t additional_size,
                                                                                    uint64_t count_limit) const;

    /// The first element of `prove_identity_with_visited`.
    std::optional<IdentityCirc> prove_identity(IdentityCirc identity, uint64_t additional_size,
                                               uint64_t count_limit) const;

    /// A copy of `assume`.
    std::vector<IdentityCirc> get_assumed() const { return assume; }

    /// One round of rewriting with proved rules (see rules.h).
    std::vector<IdentityCirc> par_apply_rules(const IdentityCirc& identity, uint64_t additional_size) const {
        return tolvane::par_apply_rules(circ_map, proved, identity, additional_size);
    }
    /// Every rewrite with its rule identity, proved or not (see rules.h).
    std::vector<TransitionPair> par_transition_pairs(const IdentityCirc& identity, uint64_t additional_size) const {
        return tolvane::par_transition_pairs(circ_map, identity, additional_size);
    }
};

/// One identity of an ECC class with the two circuits it joins. Ordered member by member, in this order.
struct IdentityTriple {
    IdentityCirc identity;  ///< the canonical rotation of first_inverse + other
    Circ first_inverse;     ///< the inverse of the class's first circuit
    Circ other;             ///< one later circuit of the class

    friend bool operator==(const IdentityTriple&, const IdentityTriple&) = default;
    friend std::strong_ordering operator<=>(const IdentityTriple&, const IdentityTriple&) = default;
};

/// For every class in set order (not normalised) and every circuit after its first, the triple
/// above; the whole list stably sorted ascending, triples compared element by element.
/// Stops with the index message for a class without circuits.
std::vector<IdentityTriple> to_identity_circuits(const ECCs& eccs);

}  // namespace tolvane
