#pragma once
// Shared by the golden and worker-count tests: a search from a fixed seed (so every run and every build sees
// the same classes), and the prover's content as text that does not depend on its tables' hashing keys.
#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/circ/gate.h"
#include "core/prove/prover.h"
#include "core/search/bfs.h"
#include "core/search/evaluator.h"
#include "core/search/raw_eccs.h"

namespace tolvane::testing {

/// The raw classes of `gates` up to `max_size` instructions under `evaluator`.
inline RawECCs seeded_search(const Evaluator& evaluator, std::vector<Gate16> gates, std::size_t max_size) {
    return bfs_generate(evaluator, std::move(gates), max_size).first;
}

/// A circuit as its instructions and permutation, "cx(0, 1) h(0) (0 1)".
inline std::string circ_text(const Circ& c) {
    std::string out;
    for (const Instr32& i : c.instrs) out += i.to_string() + " ";
    return out + c.perm.to_string();
}

/// The prover's content, one item a line: the assumptions in the order they were assumed, the proved
/// identities sorted, and the rule table sorted by key with each key's rules in their stored order.
inline std::string prover_content_text(const IdentityProver& prover) {
    std::string out = fmt::format("assume {}\n", prover.assume.size());
    for (const IdentityCirc& id : prover.assume) out += fmt::format("  {}\n", circ_text(id.circ()));

    std::vector<IdentityCirc> proved(prover.proved.begin(), prover.proved.end());
    std::sort(proved.begin(), proved.end());
    out += fmt::format("proved {}\n", proved.size());
    for (const IdentityCirc& id : proved) out += fmt::format("  {}\n", circ_text(id.circ()));

    std::vector<const std::pair<const Circ, std::vector<Circ>>*> entries;
    for (const auto& entry : prover.circ_map) entries.push_back(&entry);
    std::sort(entries.begin(), entries.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
    out += fmt::format("rules {}\n", entries.size());
    for (const auto* entry : entries) {
        out += fmt::format("  {}\n", circ_text(entry->first));
        for (const Circ& rule : entry->second) out += fmt::format("    = {}\n", circ_text(rule));
    }
    return out;
}

}  // namespace tolvane::testing
