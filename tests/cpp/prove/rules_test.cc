#include "core/prove/rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ranges>
#include <string>
#include <vector>

#include "../test_support.h"
#include "core/base/error.h"
#include "core/circ/gate.h"
#include "subcircuit_model.h"

namespace tolvane {
namespace {

Circ C(std::vector<Instr32> is) { return Circ::new_no_perm(std::move(is)); }

using namespace test_support;

/// Rules of one class of equal circuits (identity permutations), keyed as the prover keys them:
/// each circuit's canonical form maps to every other circuit in that form's labelling.
void add_class(CircMap& map, const std::vector<Circ>& cls) {
    for (const Circ& c : cls) {
        auto [rep, perm] = Circ::new_no_perm(c.instrs).representative_with_perm();
        std::vector<Circ> rules;
        for (const Circ& c0 : cls)
            if (c0.instrs != c.instrs) rules.push_back(c0.permut(perm));
        map[rep] = std::move(rules);
    }
}

struct Fixture : ::testing::Test {
    CircMap map;
    const IdentityCirc hxhz =
        rotate_representative(C({I1(gates::H, 0), I1(gates::X, 0), I1(gates::H, 0), I1(gates::Z, 0)}));
    Fixture() {
        using namespace gates;
        add_class(map, {C({I1(Z, 0)}), C({I1(H, 0), I1(X, 0), I1(H, 0)})});
        add_class(map, {C({I1(X, 0)}), C({I1(H, 0), I1(Z, 0), I1(H, 0)})});
    }
};

TEST_F(Fixture, EmptyAndTooLongIdentities) {
    IdentitySet proved;
    EXPECT_TRUE(par_apply_rules(map, proved, IdentityCirc(), 3).empty());
    EXPECT_TRUE(par_transition_pairs(map, IdentityCirc(), 3).empty());
    // x -> h z h applies to every instruction of x^18 but to none of x^20 or longer: those have no cuts.
    proved.insert(hxhz);
    for (const IdentityCirc& r : par_transition_pairs(map, hxhz, 0) | std::views::values) proved.insert(r);
    const auto xs = [](std::size_t n) { return rotate_representative(C(std::vector<Instr32>(n, I1(gates::X, 0)))); };
    EXPECT_FALSE(par_apply_rules(map, proved, xs(18), 2).empty());
    EXPECT_FALSE(par_transition_pairs(map, xs(18), 2).empty());
    for (std::size_t n : {20u, 22u, 40u}) {
        EXPECT_TRUE(par_apply_rules(map, proved, xs(n), 2).empty()) << n;
        EXPECT_TRUE(par_transition_pairs(map, xs(n), 2).empty()) << n;
    }
}

TEST_F(Fixture, TransitionsAreIdentitiesWithinTheBound) {
    for (uint64_t extra : {0u, 1u, 2u, 4u}) {
        const auto pairs = par_transition_pairs(map, hxhz, extra);
        ASSERT_FALSE(pairs.empty()) << extra;
        for (const auto& [next, rule] : pairs) {
            EXPECT_LE(next.len(), hxhz.len() + extra);
            EXPECT_TRUE(next.check());
            EXPECT_TRUE(rule.check());
            EXPECT_EQ(rotate_representative(next.circ()), next);  // already canonical
        }
        // h x h -> z shrinks the identity to z z; only a bound of 2 lets z -> h x h grow it to 6.
        const bool grew = std::any_of(pairs.begin(), pairs.end(), [&](auto& p) { return p.first.len() > 4; });
        EXPECT_EQ(grew, extra >= 2) << extra;
        const auto zz = rotate_representative(C({I1(gates::Z, 0), I1(gates::Z, 0)}));
        EXPECT_TRUE(std::any_of(pairs.begin(), pairs.end(), [&](auto& p) { return p.first == zz; }));
    }
}

TEST_F(Fixture, ApplyRulesFiltersByProvedAndKeepsOrder) {
    const auto pairs = par_transition_pairs(map, hxhz, 2);
    IdentitySet proved;
    EXPECT_TRUE(par_apply_rules(map, proved, hxhz, 2).empty());

    // Prove every rule: the rewrites are exactly the transitions' first elements, in the same order.
    for (const auto& p : pairs) proved.insert(p.second);
    std::vector<IdentityCirc> firsts;
    for (const auto& p : pairs) firsts.push_back(p.first);
    EXPECT_EQ(par_apply_rules(map, proved, hxhz, 2), firsts);

    // Prove one rule only: the subsequence of the transitions that used it.
    const IdentityCirc one_rule = pairs.front().second;
    IdentitySet only{one_rule};
    std::vector<IdentityCirc> expected;
    for (const auto& p : pairs)
        if (p.second == one_rule) expected.push_back(p.first);
    EXPECT_EQ(par_apply_rules(map, only, hxhz, 2), expected);

    // Repeated calls give the same list whatever the scheduling.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(par_transition_pairs(map, hxhz, 2), pairs);
}

TEST_F(Fixture, DuplicatesAreKept) {
    // z z: both singletons cut out z and rewrite it to h x h, giving the same identity twice.
    const auto zz = rotate_representative(C({I1(gates::Z, 0), I1(gates::Z, 0)}));
    const auto pairs = par_transition_pairs(map, zz, 2);
    const auto target = rotate_representative(C({I1(gates::H, 0), I1(gates::X, 0), I1(gates::H, 0), I1(gates::Z, 0)}));
    EXPECT_GE(std::count_if(pairs.begin(), pairs.end(), [&](auto& p) { return p.first == target; }), 2);
    // With no extra length the growing rule is never tried.
    EXPECT_TRUE(par_transition_pairs(map, zz, 0).empty());
}

TEST(RuleApplication, MissingKeysAndEmptyLists) {
    using namespace gates;
    const auto hh = rotate_representative(C({I1(H, 0), I1(H, 0)}));
    CircMap empty;
    EXPECT_TRUE(par_transition_pairs(empty, hh, 5).empty());
    CircMap no_rules;
    no_rules[C({I1(H, 0)})] = {};
    EXPECT_TRUE(par_transition_pairs(no_rules, hh, 5).empty());
    // A two-qubit rule applied inside a larger identity: cx h(1) cx h(1) ... through cz = h cx h.
    CircMap map;
    add_class(map, {C({I2(CZ, 0, 1)}), C({I1(H, 1), I2(CX, 0, 1), I1(H, 1)})});
    const auto id = rotate_representative(C({I1(H, 1), I2(CX, 0, 1), I1(H, 1), I2(CZ, 0, 1)}));
    const auto pairs = par_transition_pairs(map, id, 2);
    ASSERT_FALSE(pairs.empty());
    for (const auto& p : pairs) EXPECT_TRUE(p.first.check());
}

// Rule application spelled out one subset after another, straight from the definition.
std::vector<TransitionPair> reference_transitions(const CircMap& map, const IdentityCirc& id, uint64_t extra) {
    std::vector<TransitionPair> out;
    for (const auto& [sub, rest_of_cut] : subcircuit_model::IdentitySubcircuit::subcircuit_splits(id)) {
        const auto [rep, perm] = sub.representative_with_perm();
        const Circ reversed = rep.inverse();
        const Circ rest = rest_of_cut.permut(perm);
        const auto it = map.find(rep);
        if (it == map.end()) continue;
        for (const Circ& c : it->second) {
            if (c.len() > rep.len() + extra) continue;
            const IdentityCirc rule = rotate_representative(c + reversed);
            out.emplace_back(rotate_representative(c + rest), rule);
        }
    }
    return out;
}

TEST(RuleApplication, MatchesTheSequentialDefinition) {
    using namespace gates;
    CircMap map;
    add_class(map, {C({I1(Z, 0)}), C({I1(H, 0), I1(X, 0), I1(H, 0)}), C({I1(S, 0), I1(S, 0)})});
    add_class(map, {C({I1(X, 0)}), C({I1(H, 0), I1(Z, 0), I1(H, 0)})});
    add_class(map, {C({I2(CZ, 0, 1)}), C({I1(H, 1), I2(CX, 0, 1), I1(H, 1)}), C({I2(CZ, 1, 0)})});
    add_class(map, {C({I2(CX, 0, 1), I1(X, 0)}), C({I1(X, 0), I2(CX, 0, 1), I1(X, 1)})});
    SeededRng rng(99);
    const Gate16 one[] = {H, X, Z, S};
    const Gate16 two[] = {CZ, CX};
    std::size_t rewrites = 0;
    for (int trial = 0; trial < 20; ++trial) {
        const Circ half = random_circuit(rng, 2, 2 + rng() % 5, one, two, 3);
        const IdentityCirc id = rotate_representative(half + half.inverse());
        for (uint64_t extra : {0u, 1u, 2u}) {
            const auto expected = reference_transitions(map, id, extra);
            rewrites += expected.size();
            ASSERT_EQ(par_transition_pairs(map, id, extra), expected) << id.to_string() << " +" << extra;
            // Every other rule counts as proved: the rewrites of exactly those rules, in order.
            IdentitySet proved;
            for (std::size_t k = 0; k < expected.size(); k += 2) proved.insert(expected[k].second);
            std::vector<IdentityCirc> kept;
            for (const auto& [next, rule] : expected)
                if (proved.contains(rule)) kept.push_back(next);
            ASSERT_EQ(par_apply_rules(map, proved, id, extra), kept) << id.to_string() << " +" << extra;
        }
    }
    EXPECT_GT(rewrites, 100u);
}

TEST(RuleApplication, CutsRegisterMissingAdjoints) {
    // The inverse of every cut's canonical subcircuit is formed, rules or not, so a gate whose adjoint
    // is not in the gate table yet gets it registered.
    GateMatrix m(2, 2);
    m.at(0, 0) = Qcplx{1.0, 0.0};
    m.at(1, 1) = Qcplx{std::cos(0.123), std::sin(0.123)};
    const Gate16 g = Gate16::create("rules_test_phase", {}, m);
    ASSERT_FALSE(g.cached_adjoint());
    const auto id = IdentityCirc::from_circ_unverified(C({I1(g, 0), I1(g, 0)}));
    EXPECT_TRUE(par_transition_pairs(CircMap(), id, 0).empty());
    const auto adj = g.cached_adjoint();
    ASSERT_TRUE(adj);
    EXPECT_EQ(adj->to_string(), "rules_test_phase\u2020");
}

TEST(RuleApplication, InconsistentRuleStopsTheCall) {
    using namespace gates;
    CircMap map;
    // z(0) recorded as equal to x(0): the rule identity fails its check on some worker.
    map[C({I1(Z, 0)})] = {C({I1(X, 0)})};
    const auto zz = rotate_representative(C({I1(Z, 0), I1(Z, 0)}));
    EXPECT_EQ(panic_text([&] { par_transition_pairs(map, zz, 0); }).rfind("IdentityCirc: circuit is not identity", 0),
              0u);
    IdentitySet proved;
    EXPECT_EQ(
        panic_text([&] { par_apply_rules(map, proved, zz, 0); }).rfind("IdentityCirc: circuit is not identity", 0), 0u);
}

}  // namespace
}  // namespace tolvane
