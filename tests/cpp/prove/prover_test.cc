#include "core/prove/prover.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <type_traits>

#include "core/base/error.h"
#include "core/circ/gate.h"
#include "core/search/evaluator.h"
#include "core/search/raw_eccs.h"
#include "prover_fixture.h"

namespace tolvane {
namespace {

// Vectors of these grow and sort by moving their elements, never by copying them.
static_assert(std::is_nothrow_move_constructible_v<IdentityProver> &&
              std::is_nothrow_move_assignable_v<IdentityProver>);

Instr32 ins(Gate16 g, uint8_t q0) { return Instr32(g, QArgs16(q0, QArgs16::EMPTY)); }

EccCircuit ecirc(std::vector<Instr32> instrs, uint8_t n = 1) {
    return EccCircuit{std::move(instrs), Permut32::identity(n)};
}

IdentityCirc idc(std::vector<Instr32> instrs, uint8_t n = 1) {
    return IdentityCirc::unchecked(Circ::create(std::move(instrs), Permut32::identity(n)));
}

using namespace test_support;
using testing::small_eccs;
using testing::small_prover;

TEST(ProverBuild, EveryIdentityOfTheSetEndsUpProvedAndAssumptionsAreAmongThem) {
    const IdentityProver& prover = small_prover();
    auto triples = to_identity_circuits(small_eccs());
    ASSERT_FALSE(triples.empty());
    std::set<IdentityCirc> distinct;
    for (const auto& t : triples) {
        const IdentityCirc& id = t.identity;
        if (id.is_empty()) continue;
        distinct.insert(id);
        EXPECT_TRUE(prover.proved.contains(id)) << id.to_string();
    }
    for (const IdentityCirc& a : prover.assume) EXPECT_TRUE(prover.proved.contains(a)) << a.to_string();
    // Something must have been derived rather than assumed, or the search never did any work.
    EXPECT_LT(prover.assume.size(), distinct.size());
    EXPECT_FALSE(prover.assume.empty());

    IdentityProver copy = prover;
    for (const IdentityCirc& id : distinct) EXPECT_FALSE(copy.add_identity(id, 3, 50000000));
    EXPECT_EQ(copy.assume, prover.assume);
    EXPECT_EQ(copy.proved.size(), prover.proved.size());
}

// The searches are deterministic, so the build's assumptions are exactly those of adding the set's
// distinct identities shortest first to a prover holding only the rules; the reverse order gives
// other assumptions here.
TEST(ProverBuild, AddsTheDistinctIdentitiesShortestFirst) {
    const IdentityProver& built = small_prover();
    std::set<IdentityCirc> ids;
    for (const auto& t : to_identity_circuits(small_eccs())) ids.insert(t.identity);
    auto replay = [&](auto first, auto last) {
        IdentityProver p;
        p.circ_map = built.circ_map;
        for (auto it = first; it != last; ++it) p.add_identity(*it, 3, 50000000);
        return p;
    };
    IdentityProver ascending = replay(ids.begin(), ids.end());
    EXPECT_EQ(ascending.assume, built.assume);
    EXPECT_EQ(ascending.proved.size(), built.proved.size());
    for (const IdentityCirc& id : built.proved) EXPECT_TRUE(ascending.proved.contains(id)) << id.to_string();
    EXPECT_NE(replay(ids.rbegin(), ids.rend()).assume, built.assume);
}

TEST(ProverBuild, RuleTableMapsEveryCircuitsKeyToTheOtherCircuitsOfItsClass) {
    const IdentityProver& prover = small_prover();
    for (const ECC& cls : small_eccs().eccs) {
        ECC ecc = ECC(cls).simplify_permute();
        for (const EccCircuit& c : ecc.circs) {
            auto key = Circ::new_no_perm(c.instrs).representative_with_perm().first;
            ASSERT_TRUE(prover.circ_map.contains(key));
        }
    }
    // Each rule circuit equals its key as an operator: key^-1 + rule is an identity.
    for (const auto& [key, rules] : prover.circ_map) {
        for (const Circ& r : rules) {
            Circ both = key.inverse() + r;
            EXPECT_NO_THROW(IdentityCirc::unchecked(both)) << key.to_string() << " vs " << r.to_string();
        }
    }
}

TEST(ProverBuild, SingleCircuitClassesGiveKeysWithEmptyRulesAndNoIdentities) {
    ECCs eccs({ECC({ecirc({ins(gates::H, 0)})}), ECC({ecirc({ins(gates::X, 0)})})}, 1);
    IdentityProver p = IdentityProver::build(eccs);
    EXPECT_TRUE(p.proved.empty());
    EXPECT_TRUE(p.assume.empty());
    ASSERT_EQ(p.circ_map.size(), 2u);
    for (const auto& [key, rules] : p.circ_map) EXPECT_TRUE(rules.empty());
}

TEST(ProverBuild, ClassOfUnequalCircuitsStopsInTheIdentityCheck) {
    // z h z is not h: the identity of the class fails its simulation check.
    ECCs eccs({ECC({ecirc({ins(gates::H, 0)}), ecirc({ins(gates::Z, 0), ins(gates::H, 0), ins(gates::Z, 0)})})}, 1);
    EXPECT_TRUE(panic_text([&] { IdentityProver::build(eccs); }).starts_with("IdentityCirc: circuit is not identity"));
}

TEST(ProverBuild, LaterClassReplacesTheRulesOfAnEqualKey) {
    // Both classes hold the circuit h; the second class's rule list for it wins.
    ECCs good({ECC({ecirc({ins(gates::H, 0)}), ecirc({ins(gates::H, 0), ins(gates::X, 0), ins(gates::X, 0)})}),
               ECC({ecirc({ins(gates::H, 0)}), ecirc({ins(gates::H, 0), ins(gates::Z, 0), ins(gates::Z, 0)})})},
              1);
    IdentityProver q = IdentityProver::build(good);
    auto key = Circ::new_no_perm({ins(gates::H, 0)}).representative_with_perm().first;
    ASSERT_TRUE(q.circ_map.contains(key));
    ASSERT_EQ(q.circ_map.at(key).size(), 1u);
    EXPECT_EQ(q.circ_map.at(key)[0].instrs,
              (std::vector<Instr32>{ins(gates::H, 0), ins(gates::Z, 0), ins(gates::Z, 0)}));
}

TEST(ProverBuild, EmptyClassStopsWithTheIndexMessage) {
    ECCs eccs({ECC(std::vector<EccCircuit>{})}, 1);
    EXPECT_EQ(panic_text([&] { IdentityProver::build(eccs); }), "index out of bounds: the len is 0 but the index is 0");
    EXPECT_EQ(panic_text([&] { to_identity_circuits(eccs); }), "index out of bounds: the len is 0 but the index is 0");
}

TEST(ProverAdd, EmptyAndAlreadyProvedIdentitiesReturnFalseWithoutChange) {
    IdentityProver p;
    EXPECT_FALSE(p.add_identity(IdentityCirc(), 3, 100));
    EXPECT_TRUE(p.proved.empty());
    EXPECT_TRUE(p.assume.empty());

    IdentityCirc hh = idc({ins(gates::H, 0), ins(gates::H, 0)});
    EXPECT_TRUE(p.add_identity(hh, 3, 100));  // no rules at all: assumed
    EXPECT_EQ(p.assume, std::vector<IdentityCirc>{hh});
    EXPECT_TRUE(p.proved.contains(hh));
    EXPECT_FALSE(p.add_identity(hh, 3, 100));
    EXPECT_EQ(p.assume.size(), 1u);

    // Already proved: returns before any search.
    IdentityCirc h4 = idc(std::vector<Instr32>(4, ins(gates::H, 0)));
    p.proved.insert(h4);
    EXPECT_FALSE(p.add_identity(h4, 3, 100));
    EXPECT_EQ(p.assume.size(), 1u);
}

// An identity of 20 or more instructions has no cuts, so no rule rewrites it: adding it assumes it, and
// the read-only search gives up on it, even when a rule would apply to its instructions.
TEST(ProverAdd, IdentitiesOfTwentyOrMoreInstructionsAreDeadEnds) {
    // One class [h, h x x]: the rule h -> h x x lengthens by two.
    IdentityProver p = IdentityProver::build(
        ECCs({ECC({ecirc({ins(gates::H, 0)}), ecirc({ins(gates::H, 0), ins(gates::X, 0), ins(gates::X, 0)})})}, 1));
    for (std::size_t n : {20u, 22u, 30u}) {
        IdentityCirc long_id = idc(std::vector<Instr32>(n, ins(gates::H, 0)));
        EXPECT_TRUE(p.par_apply_rules(long_id, 3).empty()) << n;
        EXPECT_TRUE(p.par_transition_pairs(long_id, 3).empty()) << n;
        EXPECT_EQ(p.prove_identity(long_id, 3, 1000), long_id) << n;
        const std::size_t assumed = p.assume.size();
        EXPECT_TRUE(p.add_identity(long_id, 3, 1000)) << n;
        ASSERT_EQ(p.assume.size(), assumed + 1);
        EXPECT_EQ(p.assume.back(), long_id);
        EXPECT_TRUE(p.proved.contains(long_id));
        // Once in `proved`, the start is still searched afresh by the read-only search: unproved.
        EXPECT_EQ(p.prove_identity(long_id, 3, 1000), long_id) << n;
    }
}

// With the build's 3 extra instructions an identity of 18 can be rewritten to 20 instructions; the
// search queues those and finds nothing beyond them. One of 16 never grows past 19 and is derived.
TEST(ProverAdd, RewritesReachingTwentyInstructionsAreNotExpanded) {
    // One class [h, h x x]: the rule h -> h x x lengthens by two.
    IdentityProver p = IdentityProver::build(
        ECCs({ECC({ecirc({ins(gates::H, 0)}), ecirc({ins(gates::H, 0), ins(gates::X, 0), ins(gates::X, 0)})})}, 1));
    IdentityCirc h18 = idc(std::vector<Instr32>(18, ins(gates::H, 0)));
    const auto rewrites = p.par_apply_rules(h18, 3);
    ASSERT_FALSE(rewrites.empty());
    for (const IdentityCirc& r : rewrites) EXPECT_EQ(r.len(), 20u);
    auto [left, visited] = p.prove_identity_with_visited(h18, 3, 1000);
    EXPECT_EQ(left, h18);
    // The start and its distinct rewrites, nothing further.
    IdentitySet expected(rewrites.begin(), rewrites.end());
    expected.insert(h18);
    EXPECT_EQ(visited.size(), expected.size());
    for (const IdentityCirc& v : expected) EXPECT_TRUE(visited.contains(v)) << v.to_string();
    EXPECT_TRUE(p.add_identity(h18, 3, 1000));
    EXPECT_EQ(p.assume.back(), h18);
    for (const IdentityCirc& r : rewrites) EXPECT_TRUE(p.proved.contains(r)) << r.to_string();

    IdentityCirc h16 = idc(std::vector<Instr32>(16, ins(gates::H, 0)));
    EXPECT_EQ(panic_text([&] { p.add_identity(h16, 3, 1000); }), "<no panic>");
    EXPECT_TRUE(p.proved.contains(h16));
}

TEST(ProverAdd, SearchOfTheEmptyIdentityAssumesIt) {
    IdentityProver p;
    auto [visited, assumed] = p.add_identity_search(IdentityCirc(), 3, 10);
    EXPECT_TRUE(assumed);
    EXPECT_EQ(visited.size(), 1u);
    EXPECT_TRUE(visited.contains(IdentityCirc()));
    EXPECT_EQ(p.assume, std::vector<IdentityCirc>{IdentityCirc()});
    EXPECT_TRUE(p.proved.empty());
    // Repeated searches append again.
    p.add_identity_search(IdentityCirc(), 3, 10);
    EXPECT_EQ(p.assume.size(), 2u);
}

/// A prover holding the small set's rules with only its assumptions proved, and an identity of the set
/// whose first new rewrite there is neither shorter nor proved (none when the set has no such identity).
struct SameLengthRewrite {
    IdentityProver base;
    IdentityCirc id;
    IdentityCirc first_new;
};

std::optional<SameLengthRewrite> find_same_length_rewrite() {
    const IdentityProver& full = small_prover();
    IdentityProver base;
    base.circ_map = full.circ_map;
    for (const IdentityCirc& a : full.assume) base.proved.insert(a);
    for (const IdentityCirc& id : full.proved) {
        if (base.proved.contains(id) || id.is_empty()) continue;
        auto rewrites = base.par_apply_rules(id, 3);
        auto first_new =
            std::find_if(rewrites.begin(), rewrites.end(), [&](const IdentityCirc& r) { return !(r == id); });
        if (first_new == rewrites.end() || first_new->len() < id.len() || base.proved.contains(*first_new)) continue;
        return SameLengthRewrite{std::move(base), id, *first_new};
    }
    return std::nullopt;
}

TEST(ProverAdd, CountLimitZeroAssumesAfterTheFirstQueuedIdentity) {
    auto found = find_same_length_rewrite();
    if (!found) GTEST_SKIP() << "no identity with a same-length rewrite in this set";
    const auto& [base, id, first_new] = *found;
    IdentityProver p = base;
    EXPECT_TRUE(p.add_identity(id, 3, 0));
    EXPECT_EQ(p.assume.back(), id);
    EXPECT_TRUE(p.proved.contains(id));
    EXPECT_TRUE(p.proved.contains(first_new));
    EXPECT_EQ(p.proved.size(), base.proved.size() + 2);
}

TEST(ProverProve, ReadOnlySearchAgreesWithTheBuildAndChangesNothing) {
    const IdentityProver& prover = small_prover();
    auto triples = to_identity_circuits(small_eccs());
    std::size_t derived = 0;
    for (const auto& t : triples) {
        const IdentityCirc& id = t.identity;
        if (id.is_empty()) continue;
        auto [left, visited] = prover.prove_identity_with_visited(id, 3, 100000);
        EXPECT_TRUE(visited.contains(id));
        if (!left) ++derived;
        // Every assumption that is not derivable from others reports a left-over identity.
        EXPECT_EQ(prover.prove_identity(id, 3, 100000).has_value(), left.has_value());
    }
    EXPECT_GT(derived, 0u);
    // An identity with no instructions is trivially true: proved without a rule, alone in `visited`. One
    // with no instructions but a permutation that is not the identity is no identity, and is not proved.
    for (const IdentityCirc& e : {IdentityCirc(), rotate_representative(Circ::create({}, Permut32::identity(3)))}) {
        auto [left, visited] = IdentityProver().prove_identity_with_visited(e, 3, 10);
        EXPECT_FALSE(left.has_value()) << e.to_string();
        EXPECT_EQ(visited.size(), 1u);
        EXPECT_TRUE(visited.contains(e));
    }
    const IdentityCirc crossed = IdentityCirc::from_circ_unverified(Circ::create({}, Permut32::from_raw(0x2000001u)));
    EXPECT_EQ(prover.prove_identity(crossed, 3, 10), crossed);
}

// An assumption whose only rewrite is to the empty identity: the build cannot use its own rule while
// adding it, so it is assumed; afterwards the read-only search rewrites it (and anything that reaches
// it) to the empty identity, which counts as proved. The start is still not looked up in `proved`.
TEST(ProverProve, ReachingTheEmptyIdentityProvesTheStart) {
    const Instr32 h = ins(gates::H, 0);
    IdentityProver p = IdentityProver::build(ECCs({ECC({ecirc({h, h}), ecirc({})})}, 1));
    const IdentityCirc hh = idc({h, h});
    ASSERT_EQ(p.assume, std::vector<IdentityCirc>{hh});
    EXPECT_FALSE(p.prove_identity(hh, 3, 100).has_value());
    auto [left, visited] = p.prove_identity_with_visited(idc({h, h, h, h}), 3, 100);
    EXPECT_FALSE(left.has_value());
    EXPECT_TRUE(visited.contains(hh));
    EXPECT_TRUE(std::any_of(visited.begin(), visited.end(), [](const IdentityCirc& v) { return v.is_empty(); }));
    // Adding is unchanged: h^4 is derived through h h, nothing new is assumed.
    EXPECT_FALSE(p.add_identity(idc({h, h, h, h}), 3, 100));
    EXPECT_EQ(p.assume.size(), 1u);
    // With no rule at all, h h is in `proved` but the search from it meets nothing: not proved.
    IdentityProver bare;
    EXPECT_TRUE(bare.add_identity(hh, 3, 100));
    EXPECT_EQ(bare.prove_identity(hh, 3, 100), hh);
}

TEST(ProverProve, CountLimitStopsOneIdentityEarlierThanTheAddingSearch) {
    auto found = find_same_length_rewrite();
    if (!found) GTEST_SKIP() << "no identity with a same-length rewrite in this set";
    const auto& [base, id, first_new] = *found;
    // With limit 1 the read-only search gives up once one identity is queued.
    auto [left, visited] = base.prove_identity_with_visited(id, 3, 1);
    ASSERT_TRUE(left.has_value());
    EXPECT_EQ(*left, id);
    EXPECT_EQ(visited.size(), 2u);
}

TEST(ToIdentityCircuits, TriplesJoinTheInverseOfTheFirstCircuitWithEachOther) {
    // One class [x, h z h, z h z h x ... ] on one qubit: three circuits give two triples.
    ECCs eccs({ECC({ecirc({ins(gates::X, 0)}), ecirc({ins(gates::H, 0), ins(gates::Z, 0), ins(gates::H, 0)}),
                    ecirc({ins(gates::Z, 0), ins(gates::X, 0), ins(gates::Z, 0)})}),
               ECC({ecirc({ins(gates::H, 0)})})},
              1);
    auto triples = to_identity_circuits(eccs);
    ASSERT_EQ(triples.size(), 2u);
    Circ first_inverse = Circ::create({ins(gates::X, 0)}, Permut32::identity(1)).inverse();
    for (const auto& [id, inv, other] : triples) {
        EXPECT_EQ(inv, first_inverse);
        EXPECT_EQ(id, rotate_representative(inv + other));
    }
    EXPECT_TRUE(std::is_sorted(triples.begin(), triples.end()));
    // The real set: sorted, and each identity is the canonical rotation of its two circuits.
    auto all = to_identity_circuits(small_eccs());
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
    for (const auto& [id, inv, other] : all) EXPECT_EQ(id, rotate_representative(inv + other));
}

}  // namespace
}  // namespace tolvane
