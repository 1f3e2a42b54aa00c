#include "core/prove/rules.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <span>
#include <unordered_map>

#include "core/base/interrupt.h"
#include "core/base/parallel.h"
#include "core/prove/subcircuits.h"

namespace tolvane {

namespace {

/// Per-thread working circuits of rule application. Cutting, relabelling and joining happen for every
/// subset of every identity searched, so they write into buffers that keep their capacity instead of
/// making new circuits; only the results that are kept are allocated.
struct CutScratch {
    Circ c1, c2;       ///< the cut of the current subset
    Circ c2_permuted;  ///< c2 relabelled like the canonical c1
    Circ c1_reversed;  ///< the inverse of the canonical c1
    Circ joined;       ///< a rule joined with c1_reversed or c2_permuted
};

CutScratch& cut_scratch() {
    thread_local CutScratch scratch;
    return scratch;
}

/// One cut whose canonical subcircuit has an entry in the rule table with at least one rule within the
/// size bound: what applying its rules needs. The circuits live in this thread's `CutScratch`.
struct PreparedCut {
    const std::vector<Circ>* rules;  ///< circ_map[c1_rep], in list order
    uint64_t max_len;                ///< len(c1_rep) + additional_size, saturated
    const Circ* c1_reversed;
    const Circ* c2_permuted;
};

/// Cached results of pure functions of a circuit, one table per worker thread. Searches cut the same
/// small subcircuits and meet the same rules over and over; a table that grows past its limit is
/// simply emptied.
template <class V>
class WorkerCache {
  public:
    template <class Compute>
    const V& get(const Circ& key, Compute&& compute) {
        if (const auto it = map_.find(key); it != map_.end()) return it->second;
        V value = compute();
        if (map_.size() >= kLimit) map_.clear();
        return map_.emplace(key, std::move(value)).first->second;
    }

  private:
    static constexpr std::size_t kLimit = std::size_t{1} << 12;
    std::unordered_map<Circ, V, RandomKeyedHash> map_;
};

/// c1.representative_with_perm(), remembered per worker. The reference stays valid until the next call
/// on the same thread.
const std::pair<Circ, Permut32>& canonical_subcircuit(const Circ& c1) {
    thread_local WorkerCache<std::pair<Circ, Permut32>> cache;
    return cache.get(c1, [&] { return c1.representative_with_perm(); });
}

/// The rule identity of `c` for the cut: (c + c1_reversed).rotate_representative(). Its canonical
/// rotation is remembered per worker; the identity check still runs on every call.
IdentityCirc rule_identity(const Circ& c, const Circ& c1_reversed) {
    thread_local WorkerCache<Circ> cache;
    Circ& sum = cut_scratch().joined;
    c.add_into(c1_reversed, sum);
    return IdentityCirc::unchecked(cache.get(sum, [&] { return canonical_rotation(sum); }));
}

/// The identity a rule rewrites the cut into: (c + c2_permuted).rotate_representative(), joined in this
/// thread's scratch circuit.
IdentityCirc rewritten(const Circ& c, const Circ& c2_permuted) {
    Circ& joined = cut_scratch().joined;
    c.add_into(c2_permuted, joined);
    return rotate_representative(joined);
}

/// The tests and the cut of one subset, then (c1_rep, perm), c2 relabelled like c1, the lookup and the
/// inverse of c1_rep, in that order. None when the subset gives no cut, the key has no entry, or no rule
/// of the entry fits the bound (such a cut would yield nothing).
std::optional<PreparedCut> prepare_cut(const CircMap& circ_map, const IdentityCirc& identity,
                                       const IdentityWiring& wiring, std::span<const uint8_t> subset,
                                       uint64_t additional_size) {
    CutScratch& scratch = cut_scratch();
    if (!split_subset_into(identity, wiring, subset, scratch.c1, scratch.c2)) return std::nullopt;
    const auto& [c1_rep, perm] = canonical_subcircuit(scratch.c1);
    // The inverse of c1_rep is needed only when the key has rules. Its one side effect, registering
    // missing adjoint gates (last instruction first), still happens here for every cut; once they
    // exist, asking for them takes no lock.
    for (auto ins = c1_rep.instrs.rbegin(); ins != c1_rep.instrs.rend(); ++ins) ins->gate.adjoint();
    // Relabelling the rest is where an identity taken unchecked, with a qubit beyond its permutation,
    // stops; it stays ahead of the lookup so that such an identity stops whatever the table holds.
    // Into a reused buffer, it costs no allocation when the lookup then discards the cut.
    scratch.c2.permut_into(perm, scratch.c2_permuted);
    const auto it = circ_map.find(c1_rep);
    if (it == circ_map.end()) return std::nullopt;
    // Saturating: a bound beyond 64 bits admits every rule.
    const uint64_t rep_len = c1_rep.len();
    const uint64_t max_len = additional_size > std::numeric_limits<uint64_t>::max() - rep_len
                                 ? std::numeric_limits<uint64_t>::max()
                                 : rep_len + additional_size;
    const bool any_fits =
        std::any_of(it->second.begin(), it->second.end(), [&](const Circ& c) { return c.len() <= max_len; });
    if (!any_fits) return std::nullopt;
    c1_rep.inverse_into(scratch.c1_reversed);
    return PreparedCut{&it->second, max_len, &scratch.c1_reversed, &scratch.c2_permuted};
}

/// Tasks per worker. Most subsets are rejected by the cheap tests, so single-subset tasks would cost
/// more in scheduling than in work. A task takes the subsets with a stride (task t takes subsets t,
/// t + T, t + 2T, ...) because the cost is concentrated in the small subsets at the front of the entry
/// (nearly all of them are connected and get cut, and the rule table holds short circuits), which
/// contiguous chunks would hand to one or two workers.
constexpr std::size_t kTasksPerWorker = 8;

/// The parallel filter-then-flat-map of rule application, as one parallel step: every subset of the
/// identity's combinations entry is tested, cut and looked up, and a cut with rules to try has them
/// applied in list order through on_rule(out, c, rule identity, c2_permuted) right away, in the task
/// that cut it. One parallel step per call keeps the workers' start-up and the final wait to once per
/// identity, which matters because a call is short. Results are collected by subset index, so the
/// list has the sequential order: by subset, then by rule.
template <class T, class OnRule>
std::vector<T> apply_rules_in_order(const CircMap& circ_map, const IdentityCirc& identity, uint64_t additional_size,
                                    OnRule&& on_rule) {
    const auto& entry = cut_subsets(identity.len());
    if (entry.empty()) return {};  // too long to cut: no rewrite
    const IdentityWiring wiring(identity);

    // Per task, the rewrites of its productive subsets in ascending subset order.
    using Rewrites = std::vector<std::pair<std::size_t, std::vector<T>>>;
    const std::size_t tasks = std::min(entry.size(), kTasksPerWorker * worker_count());
    std::vector<Rewrites> per_task(tasks);
    parallel_for_chunks(tasks, 1, [&](std::size_t begin, std::size_t end) {
        const InterruptPoints point;
        for (std::size_t t = begin; t < end; ++t) {
            for (std::size_t s = t; s < entry.size(); s += tasks) {
                point();
                const auto cut = prepare_cut(circ_map, identity, wiring, entry[s], additional_size);
                if (!cut) continue;
                std::vector<T> out;
                for (const Circ& c : *cut->rules) {
                    if (c.len() > cut->max_len) continue;  // cheap test first: no canonicalisation for oversize rules
                    on_rule(out, c, rule_identity(c, *cut->c1_reversed), *cut->c2_permuted);
                }
                if (!out.empty()) per_task[t].emplace_back(s, std::move(out));
            }
        }
    });

    std::vector<std::pair<std::size_t, std::vector<T>>*> productive;
    for (auto& rewrites : per_task)
        for (auto& r : rewrites) productive.push_back(&r);
    std::sort(productive.begin(), productive.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
    std::size_t total = 0;
    for (const auto* r : productive) total += r->second.size();
    std::vector<T> result;
    result.reserve(total);
    for (auto* r : productive)
        for (auto& x : r->second) result.push_back(std::move(x));
    return result;
}

}  // namespace

std::vector<IdentityCirc> par_apply_rules(const CircMap& circ_map, const IdentitySet& proved,
                                          const IdentityCirc& identity, uint64_t additional_size) {
    return apply_rules_in_order<IdentityCirc>(
        circ_map, identity, additional_size,
        [&](std::vector<IdentityCirc>& out, const Circ& c, const IdentityCirc& rule, const Circ& c2_permuted) {
            if (proved.contains(rule)) out.push_back(rewritten(c, c2_permuted));
        });
}

std::vector<TransitionPair> par_transition_pairs(const CircMap& circ_map, const IdentityCirc& identity,
                                                 uint64_t additional_size) {
    return apply_rules_in_order<TransitionPair>(
        circ_map, identity, additional_size,
        [&](std::vector<TransitionPair>& out, const Circ& c, const IdentityCirc& rule, const Circ& c2_permuted) {
            out.emplace_back(rewritten(c, c2_permuted), rule);
        });
}

}  // namespace tolvane
