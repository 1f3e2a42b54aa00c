#pragma once
/// Rule application: the single rewriting step of the prover. An identity is cut in every admissible
/// way into a subcircuit and a rest; the subcircuit's canonical form is looked up in the rule table
/// and replaced by every circuit recorded as equal to it. Both operations only read their tables.
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/base/rng.h"
#include "core/base/siphash.h"
#include "core/circ/circuit.h"
#include "core/prove/identity.h"

namespace tolvane {

/// SipHash-1-3 with random keys of its own per hasher (`random_hash_keys`), so every table built with
/// it has its own keys (iteration order differs between runs) without a system call per table.
/// Circuits and identities, the keys of the prover's tables, are fed as whole words (count, two packed
/// instructions per word, permutation word), which covers exactly what their equality compares; other
/// values use their `hash` feed.
struct RandomKeyedHash {
    uint64_t k0, k1;
    RandomKeyedHash() {
        const HashKeys keys = random_hash_keys();
        k0 = keys.k0;
        k1 = keys.k1;
    }
    std::size_t operator()(const Circ& c) const { return hash_circ(c); }
    std::size_t operator()(const IdentityCirc& c) const { return hash_circ(c.circ()); }
    template <class T>
    std::size_t operator()(const T& v) const {
        SipHasher13 h(k0, k1);
        v.hash(h);
        return static_cast<std::size_t>(h.finish());
    }

  private:
    static uint64_t instr_word(const Instr32& i) { return uint64_t(i.gate.id) << 16 | i.qargs.key(); }
    std::size_t hash_circ(const Circ& c) const {
        namespace sd = siphash_detail;
        uint64_t v0 = k0 ^ sd::kInit0, v1 = k1 ^ sd::kInit1, v2 = k0 ^ sd::kInit2, v3 = k1 ^ sd::kInit3;
        const std::size_t n = c.instrs.size();
        sd::compress(v0, v1, v2, v3, n);
        for (std::size_t i = 0; i < n; i += 2) {
            const uint64_t hi = i + 1 < n ? instr_word(c.instrs[i + 1]) << 32 : 0;
            sd::compress(v0, v1, v2, v3, instr_word(c.instrs[i]) | hi);
        }
        sd::compress(v0, v1, v2, v3, c.perm.raw);
        const uint64_t words = 2 + (n + 1) / 2;
        return static_cast<std::size_t>(sd::finalize(v0, v1, v2, v3, 8 * words, 0));
    }
};

/// The rule table `circ_map`: canonical key circuit (a `representative_with_perm` result) -> the
/// circuits equal to it as operators, written in the key's qubit labelling. Lookup by exact equality.
using CircMap = std::unordered_map<Circ, std::vector<Circ>, RandomKeyedHash>;

/// The set of identities known to hold (`proved`).
using IdentitySet = std::unordered_set<IdentityCirc, RandomKeyedHash>;

/// One rewrite of `par_transition_pairs`: (rewritten identity, identity stating the rule used).
using TransitionPair = std::pair<IdentityCirc, IdentityCirc>;

/// Rewrites `identity` with every rule whose own identity is in `proved` and whose replacing circuit
/// is at most `additional_size` instructions longer than the canonical subcircuit it replaces.
/// Results are canonical rotations, in sequential order (subset order of the combinations entry,
/// then rule-list order), duplicates kept. Runs on the global worker pool; a stop in any worker ends
/// the call. Empty for identities of 20 or more instructions, which have no cuts to rewrite.
std::vector<IdentityCirc> par_apply_rules(const CircMap& circ_map, const IdentitySet& proved,
                                          const IdentityCirc& identity, uint64_t additional_size);

/// As `par_apply_rules`, but every rule within the size bound is applied whatever is proved; each
/// rewrite yields (rewritten identity, rule identity).
std::vector<TransitionPair> par_transition_pairs(const CircMap& circ_map, const IdentityCirc& identity,
                                                 uint64_t additional_size);

}  // namespace tolvane
