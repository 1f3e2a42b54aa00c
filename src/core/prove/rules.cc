#include "core/prove/rules.h"

#include <limits>

#include "core/base/parallel.h"
#include "core/prove/subcircuits.h"

namespace tolvane {

namespace {

/// The rewrites of one cut (c1, c2): for every rule circuit c of c1's canonical key within the size
/// bound, in list order, calls on_rule(c, rule identity, c2 relabelled like c1).
template <class OnRule>
void for_each_rule(const CircMap& circ_map, const Circ& c1, const Circ& c2, uint64_t additional_size,
                   OnRule&& on_rule) {
    auto [c1_rep, perm] = c1.representative_with_perm();
    const Circ c1_reversed = c1_rep.inverse();
    const Circ c2_permuted = c2.permut(perm);
    const auto it = circ_map.find(c1_rep);
    if (it == circ_map.end()) return;
    // Saturating: a bound beyond 64 bits admits every rule.
    const uint64_t rep_len = c1_rep.len();
    const uint64_t max_len = additional_size > std::numeric_limits<uint64_t>::max() - rep_len
                                 ? std::numeric_limits<uint64_t>::max()
                                 : rep_len + additional_size;
    for (const Circ& c : it->second) {
        if (c.len() > max_len) continue;  // cheap test first: no canonicalisation for oversize rules
        on_rule(c, rotate_representative(c + c1_reversed), c2_permuted);
    }
}

/// Subsets per task: most are rejected by the cheap tests, so single-subset tasks would cost more in
/// scheduling than in work. Results are collected by subset index, so the order is sequential.
constexpr std::size_t kSubsetsPerTask = 8;

template <class T, class F>
std::vector<T> flat_map_subsets(std::size_t n, F&& fn) {
    std::vector<std::vector<T>> slots(n);
    parallel_for_chunks(n, kSubsetsPerTask, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) slots[i] = fn(i);
    });
    std::size_t total = 0;
    for (const auto& s : slots) total += s.size();
    std::vector<T> out;
    out.reserve(total);
    for (auto& s : slots)
        for (auto& x : s) out.push_back(std::move(x));
    return out;
}

}  // namespace

std::vector<IdentityCirc> par_apply_rules(const CircMap& circ_map, const IdentitySet& proved,
                                          const IdentityCirc& identity, uint64_t additional_size) {
    const auto& entry = combinations(identity.len());
    const IdentityWiring wiring(identity);
    return flat_map_subsets<IdentityCirc>(entry.size(), [&](std::size_t s) {
        std::vector<IdentityCirc> out;
        auto cut = split_subset(identity, wiring, entry[s]);
        if (!cut) return out;
        for_each_rule(circ_map, cut->first, cut->second, additional_size,
                      [&](const Circ& c, const IdentityCirc& rule, const Circ& c2_permuted) {
                          if (!proved.contains(rule)) return;
                          out.push_back(rotate_representative(c + c2_permuted));
                      });
        return out;
    });
}

std::vector<TransitionPair> par_transition_pairs(const CircMap& circ_map, const IdentityCirc& identity,
                                                 uint64_t additional_size) {
    const auto& entry = combinations(identity.len());
    const IdentityWiring wiring(identity);
    return flat_map_subsets<TransitionPair>(entry.size(), [&](std::size_t s) {
        std::vector<TransitionPair> out;
        auto cut = split_subset(identity, wiring, entry[s]);
        if (!cut) return out;
        for_each_rule(circ_map, cut->first, cut->second, additional_size,
                      [&](const Circ& c, const IdentityCirc& rule, const Circ& c2_permuted) {
                          out.emplace_back(rotate_representative(c + c2_permuted), rule);
                      });
        return out;
    });
}

}  // namespace tolvane
