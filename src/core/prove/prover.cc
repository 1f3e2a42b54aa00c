#include "core/prove/prover.h"

#include <fmt/format.h>

#include <algorithm>
#include <deque>
#include <string>

#include "core/base/error.h"
#include "core/base/interrupt.h"
#include "core/base/progress.h"

namespace tolvane {

namespace {

/// FIFO queues by level (identity length minus the start's length); pops come from the lowest
/// non-empty level. Levels are created as identities reach them, never sized from the caller's bound.
class LevelQueues {
  public:
    void push(std::size_t level, IdentityCirc id) {
        if (level >= levels_.size()) levels_.resize(level + 1);
        levels_[level].push_back(std::move(id));
    }
    std::optional<IdentityCirc> pop_lowest() {
        for (auto& q : levels_) {
            if (!q.empty()) {
                IdentityCirc id = std::move(q.front());
                q.pop_front();
                return id;
            }
        }
        return std::nullopt;
    }

  private:
    std::vector<std::deque<IdentityCirc>> levels_;
};

uint64_t saturating_add(uint64_t a, uint64_t b) { return a + b < a ? UINT64_MAX : a + b; }

[[noreturn]] void panic_over_max_size() { throw Panic("assertion failed: new_id.len() <= max_size"); }

enum class SearchEnd { Smaller, Proved, OverLimit, Exhausted };

// The bounded search shared by adding and proving: rewrites level by level (a level is the growth over the
// start's length), recording every new identity in `visited`. Ends at the first shorter identity (moved into
// `smaller`), at the first proved one, when `over_limit()` (asked after each identity queued) says so, or when
// nothing is left to rewrite.
template <class OverLimit>
SearchEnd level_search(const IdentityProver& prover, const IdentityCirc& identity, uint64_t additional_size,
                       IdentitySet& visited, std::optional<IdentityCirc>& smaller, OverLimit&& over_limit) {
    const std::size_t min_size = identity.len();
    // A bound past 64 bits is outside the supported range; saturating keeps the size check sound.
    const uint64_t max_size = saturating_add(min_size, additional_size);
    LevelQueues queues;
    queues.push(0, identity);
    visited.insert(identity);

    while (auto id0 = queues.pop_lowest()) {
        // Searches only read the prover; add_identity changes it after its last search has ended, so an
        // interrupt here never leaves it half-changed.
        interrupt_point();
        std::vector<IdentityCirc> new_ids = prover.par_apply_rules(*id0, max_size - id0->len());
        for (IdentityCirc& new_id : new_ids) {
            if (new_id.len() > max_size) panic_over_max_size();
            if (visited.contains(new_id)) continue;
            visited.insert(new_id);
            if (new_id.len() < min_size) {
                smaller = std::move(new_id);
                return SearchEnd::Smaller;
            }
            if (prover.proved.contains(new_id)) return SearchEnd::Proved;
            std::size_t level = new_id.len() - min_size;
            queues.push(level, std::move(new_id));
            if (over_limit()) return SearchEnd::OverLimit;
        }
    }
    return SearchEnd::Exhausted;
}

}  // namespace

IdentityProver IdentityProver::build(ECCs eccs) {
    IdentityProver prover;
    write_stderr(fmt::format("Building identity prover from {} ECCs\n", eccs.eccs.size()));

    std::vector<IdentityCirc> identities;
    {
        ProgressBar bar(eccs.eccs.size());
        for (ECC& cls : eccs.eccs) {
            interrupt_point();  // the prover is local until returned
            bar.inc(1);
            ECC ecc = std::move(cls).simplify_permute();
            for (const EccCircuit& cp : ecc.circs) {
                auto [rep, perm] = Circ::new_no_perm(cp.instrs).representative_with_perm();
                std::vector<Circ> rules;
                for (const EccCircuit& other : ecc.circs) {
                    if (other.instrs == cp.instrs) continue;
                    Permut32 q = cp.perm.inv().mul(other.perm);
                    rules.push_back(Circ::create(other.instrs, q).permut(perm));
                }
                prover.circ_map.insert_or_assign(std::move(rep), std::move(rules));
            }
            const EccCircuit& first = ecc.at(0);
            Circ first_inverse = Circ::create(first.instrs, first.perm).inverse();
            for (std::size_t j = 1; j < ecc.circs.size(); ++j) {
                const EccCircuit& cj = ecc.circs[j];
                identities.push_back(rotate_representative(first_inverse + Circ::create(cj.instrs, cj.perm)));
            }
        }
        bar.finish();
    }

    std::stable_sort(identities.begin(), identities.end());
    identities.erase(std::unique(identities.begin(), identities.end()), identities.end());

    write_stderr("Proving Identities\n");
    ProgressBar bar(identities.size());
    for (IdentityCirc& id : identities) {
        interrupt_point();
        bar.inc(1);
        prover.add_identity(std::move(id), kBuildAdditionalSize, kBuildCountLimit);
    }
    bar.finish();
    return prover;
}

bool IdentityProver::add_identity(IdentityCirc identity, uint64_t additional_size, uint64_t count_limit) {
    if (identity.is_empty() || proved.contains(identity)) return false;
    auto [visited, assumed] = add_identity_search(std::move(identity), additional_size, count_limit);
    for (auto& id : visited) proved.insert(id);
    return assumed;
}

std::pair<IdentitySet, bool> IdentityProver::add_identity_search(IdentityCirc identity, uint64_t additional_size,
                                                                 uint64_t count_limit) {
    IdentitySet visited;
    std::optional<IdentityCirc> smaller;
    uint64_t counter = 0;
    const SearchEnd end =
        level_search(*this, identity, additional_size, visited, smaller, [&] { return ++counter > count_limit; });
    if (end == SearchEnd::Smaller) {
        bool assumed = add_identity(std::move(*smaller), additional_size, count_limit);
        return {std::move(visited), assumed};
    }
    if (end == SearchEnd::Proved) return {std::move(visited), false};
    assume.push_back(std::move(identity));
    return {std::move(visited), true};
}

std::pair<std::optional<IdentityCirc>, IdentitySet> IdentityProver::prove_identity_with_visited(
    IdentityCirc identity, uint64_t additional_size, uint64_t count_limit) const {
    IdentitySet visited;
    // A search that reaches the identity with no instructions (here as a start or, through the nested
    // search, as a shorter rewrite) has reached a trivially true identity: proved, with nothing to expand.
    if (identity.is_trivially_true()) {
        visited.insert(std::move(identity));
        return {std::nullopt, std::move(visited)};
    }
    std::optional<IdentityCirc> smaller;
    const SearchEnd end =
        level_search(*this, identity, additional_size, visited, smaller, [&] { return visited.size() > count_limit; });
    if (end == SearchEnd::Smaller) {
        auto [result, visited2] = prove_identity_with_visited(std::move(*smaller), additional_size, count_limit);
        for (auto& v : visited2) visited.insert(v);
        return {std::move(result), std::move(visited)};
    }
    if (end == SearchEnd::Proved) return {std::nullopt, std::move(visited)};
    return {std::move(identity), std::move(visited)};
}

std::optional<IdentityCirc> IdentityProver::prove_identity(IdentityCirc identity, uint64_t additional_size,
                                                           uint64_t count_limit) const {
    return prove_identity_with_visited(std::move(identity), additional_size, count_limit).first;
}

std::vector<IdentityTriple> to_identity_circuits(const ECCs& eccs) {
    std::vector<IdentityTriple> out;
    for (const ECC& ecc : eccs.eccs) {
        interrupt_point();
        const EccCircuit& first = ecc.at(0);
        Circ first_inverse = Circ::create(first.instrs, first.perm).inverse();
        for (std::size_t j = 1; j < ecc.circs.size(); ++j) {
            Circ other = Circ::create(ecc.circs[j].instrs, ecc.circs[j].perm);
            IdentityCirc identity = rotate_representative(first_inverse + other);
            out.push_back(IdentityTriple{std::move(identity), first_inverse, std::move(other)});
        }
    }
    std::stable_sort(out.begin(), out.end(), [](const IdentityTriple& a, const IdentityTriple& b) { return a < b; });
    return out;
}

}  // namespace tolvane
