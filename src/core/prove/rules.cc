#include "core/prove/rules.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <span>

#include "core/base/parallel.h"
#include "core/prove/subcircuits.h"

namespace tolvane {

namespace {

/// One cut (c1, c2) whose canonical subcircuit `c1_rep` has an entry in the rule table with at least
/// one rule within the size bound: what applying its rules needs.
struct PreparedCut {
    const std::vector<Circ>* rules;  ///< circ_map[c1_rep], in list order
    uint64_t max_len;                ///< len(c1_rep) + additional_size, saturated
    Circ c1_reversed;
    Circ c2_permuted;
};

/// The tests and the cut of one subset, then (c1_rep, perm), the inverse of c1_rep, c2 relabelled like
/// c1, and the lookup, in that order. None when the subset gives no cut, the key has no entry, or no
/// rule of the entry fits the bound (such a cut would yield nothing).
std::optional<PreparedCut> prepare_cut(const CircMap& circ_map, const IdentityCirc& identity,
                                       const IdentityWiring& wiring, std::span<const uint8_t> subset,
                                       uint64_t additional_size) {
    auto cut = split_subset(identity, wiring, subset);
    if (!cut) return std::nullopt;
    auto [c1_rep, perm] = cut->first.representative_with_perm();
    // The inverse of c1_rep is needed only when the key has rules. Its one side effect, registering
    // missing adjoint gates (last instruction first), still happens here for every cut, and the
    // lock-free adjoint cache keeps the workers off the gate table's lock word once they exist.
    for (auto ins = c1_rep.instrs.rbegin(); ins != c1_rep.instrs.rend(); ++ins)
        if (!ins->gate.cached_adjoint()) ins->gate.adjoint();
    Circ c2_permuted = cut->second.permut(perm);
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
    Circ c1_reversed = c1_rep.inverse();
    return PreparedCut{&it->second, max_len, std::move(c1_reversed), std::move(c2_permuted)};
}

/// Tasks per worker when cutting. Most subsets are rejected by the cheap tests, so single-subset tasks
/// would cost more in scheduling than in work; the tasks take the subsets with a stride (task t takes
/// subsets t, t + T, t + 2T, ...) because the cost is concentrated in the small subsets at the front
/// of the entry (nearly all of them are connected and get cut), which contiguous chunks would hand
/// to one or two workers.
constexpr std::size_t kCutTasksPerWorker = 8;

/// The parallel filter-then-flat-map of rule application. First every subset of the identity's
/// combinations entry is tested, cut and looked up (in strided groups of subsets); then the cuts that have
/// rules to try are processed one task each, each applying its rules in list order through
/// on_rule(out, c, rule identity, c2_permuted). Splitting the two steps lets the expensive second one
/// spread over the workers however the few productive subsets cluster in the entry. Both steps
/// collect by index, so the result has the sequential order: by subset, then by rule.
template <class T, class OnRule>
std::vector<T> apply_rules_in_order(const CircMap& circ_map, const IdentityCirc& identity, uint64_t additional_size,
                                    OnRule&& on_rule) {
    const auto& entry = combinations(identity.len());
    auto T0 = std::chrono::steady_clock::now();
    const IdentityWiring wiring(identity);

    std::vector<std::optional<PreparedCut>> slots(entry.size());
    const std::size_t tasks = std::min(entry.size(), kCutTasksPerWorker * worker_count());
    parallel_for_chunks(tasks, 1, [&](std::size_t begin, std::size_t end) {
        for (std::size_t t = begin; t < end; ++t)
            for (std::size_t s = t; s < entry.size(); s += tasks)
                slots[s] = prepare_cut(circ_map, identity, wiring, entry[s], additional_size);
    });
    std::vector<const PreparedCut*> cuts;
    for (const auto& slot : slots)
        if (slot) cuts.push_back(&*slot);

    auto T1 = std::chrono::steady_clock::now();
    std::vector<std::vector<T>> outs(cuts.size());
    parallel_for_chunks(cuts.size(), 1, [&](std::size_t begin, std::size_t end) {
        for (std::size_t k = begin; k < end; ++k) {
            const PreparedCut& cut = *cuts[k];
            for (const Circ& c : *cut.rules) {
                if (c.len() > cut.max_len) continue;  // cheap test first: no canonicalisation for oversize rules
                on_rule(outs[k], c, rotate_representative(c + cut.c1_reversed), cut.c2_permuted);
            }
        }
    });

    auto T2 = std::chrono::steady_clock::now();
    {
        static struct St { double p1 = 0, p2 = 0; long calls = 0, subsets = 0, cuts = 0; ~St() { if (getenv("RSTATS")) fprintf(stderr, "calls=%ld subsets=%ld cuts=%ld p1=%.3f p2=%.3f\n", calls, subsets, cuts, p1, p2); } } st;
        st.calls++; st.subsets += entry.size(); st.cuts += cuts.size();
        st.p1 += std::chrono::duration<double>(T1 - T0).count();
        st.p2 += std::chrono::duration<double>(T2 - T1).count();
    }
    std::size_t total = 0;
    for (const auto& o : outs) total += o.size();
    std::vector<T> result;
    result.reserve(total);
    for (auto& o : outs)
        for (auto& x : o) result.push_back(std::move(x));
    return result;
}

}  // namespace

std::vector<IdentityCirc> par_apply_rules(const CircMap& circ_map, const IdentitySet& proved,
                                          const IdentityCirc& identity, uint64_t additional_size) {
    return apply_rules_in_order<IdentityCirc>(
        circ_map, identity, additional_size,
        [&](std::vector<IdentityCirc>& out, const Circ& c, const IdentityCirc& rule, const Circ& c2_permuted) {
            if (!proved.contains(rule)) return;
            out.push_back(rotate_representative(c + c2_permuted));
        });
}

std::vector<TransitionPair> par_transition_pairs(const CircMap& circ_map, const IdentityCirc& identity,
                                                 uint64_t additional_size) {
    return apply_rules_in_order<TransitionPair>(
        circ_map, identity, additional_size,
        [&](std::vector<TransitionPair>& out, const Circ& c, const IdentityCirc& rule, const Circ& c2_permuted) {
            out.emplace_back(rotate_representative(c + c2_permuted), rule);
        });
}

}  // namespace tolvane
