// Long operations stop at their progress points when the interrupt hook fires, and leave nothing
// half-changed behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/base/interrupt.h"
#include "core/prove/proof.h"
#include "core/prove/prover.h"
#include "core/search/bfs.h"
#include "core/search/evaluator.h"
#include "core/search/queries.h"
#include "core/search/raw_eccs.h"
#include "prover_fixture.h"

namespace tolvane {
namespace {

using testing::small_eccs;
using testing::small_prover;

struct FireAt {
    uint64_t at;
    uint64_t calls = 0;
    static bool call(void* self) noexcept {
        auto* h = static_cast<FireAt*>(self);
        return ++h->calls >= h->at;
    }
};

/// Runs `op` with a hook that fires at its `at`-th call; true when the operation was interrupted.
bool interrupted(uint64_t at, const std::function<void()>& op) {
    FireAt hook{at};
    InterruptScope scope(&FireAt::call, &hook);
    try {
        op();
    } catch (const Interrupted&) {
        return true;
    }
    return false;
}

// Each table hashes with its own random keys, so compare by membership.
bool same_set(const IdentitySet& a, const IdentitySet& b) {
    if (a.size() != b.size()) return false;
    for (const IdentityCirc& x : a)
        if (!b.contains(x)) return false;
    return true;
}

TEST(InterruptedOperations, EachLongOperationStopsAtItsFirstProgressPoints) {
    const Evaluator ev = Evaluator::from_os_random(2);
    const auto [raw, counters] = bfs_generate(ev, {gates::H, gates::X, gates::CX}, 4);
    const IdentityProver& prover = small_prover();
    IdentityCirc derived;
    for (const auto& t : to_identity_circuits(small_eccs())) {
        const IdentityCirc& id = t.identity;
        if (!id.is_empty() && std::find(prover.assume.begin(), prover.assume.end(), id) == prover.assume.end())
            derived = id;
    }
    ASSERT_FALSE(derived.is_empty());

    const std::vector<std::pair<std::string, std::function<void()>>> ops = {
        {"generate",
         [&] {
             bfs_generate(ev, {gates::H, gates::X, gates::CX}, 4);
         }},
        {"generate_naive",
         [&] {
             bfs_generate_naive(ev, {gates::H, gates::X, gates::CX}, 4);
         }},
        {"simplify", [&] { raw.simplify(); }},
        {"switch_evaluator", [&] { switch_evaluator(raw, ev); }},
        {"check", [&] { small_eccs().check(); }},
        {"build", [&] { IdentityProver::build(small_eccs()); }},
        {"to_identity_circuits", [&] { to_identity_circuits(small_eccs()); }},
        {"prove_identity", [&] { prover.prove_identity(derived, 3, 50000000); }},
        {"export_proof", [&] { export_proof(prover, derived, 3, 50000000); }},
    };
    for (const auto& [name, op] : ops) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(interrupted(1, op));
        EXPECT_FALSE(interrupted(UINT64_MAX, op));  // a hook that never fires changes nothing
    }
    // An interrupted search leaves no state behind: the next one gives the same result.
    const auto again = bfs_generate(ev, {gates::H, gates::X, gates::CX}, 4);
    EXPECT_EQ(again.second, counters);
    EXPECT_EQ(again.first.simplify(), raw.simplify());
}

// Replays the build's additions and interrupts every one of them at each of its hook calls in turn:
// every interrupted call must leave the prover exactly as it was, and the additions finished afterwards
// must still give the build's own result.
TEST(InterruptedOperations, AddIdentityInterruptedAnywhereLeavesTheProverAsItWas) {
    const IdentityProver& built = small_prover();
    std::set<IdentityCirc> ids;
    for (const auto& t : to_identity_circuits(small_eccs())) ids.insert(t.identity);
    IdentityProver p;
    p.circ_map = built.circ_map;
    std::size_t stops = 0;
    for (const IdentityCirc& id : ids) {
        for (uint64_t at = 1;; ++at) {
            const IdentityProver before = p;
            if (!interrupted(at, [&] { p.add_identity(id, kBuildAdditionalSize, kBuildCountLimit); })) break;
            ++stops;
            ASSERT_EQ(p.assume, before.assume) << id.to_string() << " at " << at;
            ASSERT_TRUE(same_set(p.proved, before.proved)) << id.to_string() << " at " << at;
        }
    }
    EXPECT_GT(stops, ids.size());
    EXPECT_EQ(p.assume, built.assume);
    EXPECT_TRUE(same_set(p.proved, built.proved));
}

}  // namespace
}  // namespace tolvane
