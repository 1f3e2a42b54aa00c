#include "core/search/raw_eccs.h"

#include <gtest/gtest.h>

#include <array>
#include <type_traits>
#include <vector>

#include "../test_support.h"
#include "core/base/error.h"
#include "core/circ/gate.h"
#include "core/search/evaluator.h"

namespace tolvane {
namespace {

// Vectors of these grow and sort by moving their elements, never by copying them.
static_assert(std::is_nothrow_move_constructible_v<CircTriple> && std::is_nothrow_move_assignable_v<CircTriple>);
static_assert(std::is_nothrow_move_constructible_v<CircuitECC> && std::is_nothrow_move_assignable_v<CircuitECC>);
static_assert(std::is_nothrow_move_constructible_v<RawECCs> && std::is_nothrow_move_assignable_v<RawECCs>);

using namespace test_support;

std::vector<Instr32> gates_of(const GateSet& s) { return std::vector<Instr32>(s.begin(), s.end()); }

TEST(RawECCs, StartsWithTheEmptyClass) {
    Evaluator ev = seeded_evaluator(2, 9);
    RawECCs map(ev);
    ASSERT_EQ(map.len(), 1u);
    EXPECT_EQ(map.nqubits(), 2u);
    const CircuitECC* root = map.find(ev.initial_key());
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->size, 0u);
    EXPECT_TRUE(root->front_gates.empty());
    EXPECT_TRUE(root->back_gates.empty());
    ASSERT_EQ(root->circuits.size(), 1u);
    EXPECT_EQ(root->circuits[0].circ, InstrList());
    EXPECT_EQ(root->circuits[0].front_perm, Permut32::identity(2));
    EXPECT_EQ(root->circuits[0].back_perm, Permut32::identity(2));
    EXPECT_EQ(root->debug_string(),
              "CircuitECC { size: 0, front_gates: {}, back_gates: {}, circuits: [(0 1)  (0 1)] }");
    EXPECT_EQ(stored_cells(map), 0u);

    ECCs s = map.simplify();
    ASSERT_EQ(s.eccs.size(), 1u);
    ASSERT_EQ(s.eccs[0].circs.size(), 1u);
    EXPECT_TRUE(s.eccs[0].circs[0].instrs.empty());
    EXPECT_EQ(s.eccs[0].circs[0].perm, Permut32::identity(2));
}

TEST(RawECCs, AddEntrySurfaceGatesDecideStorage) {
    Evaluator ev = seeded_evaluator(2, 9);
    RawECCs map(ev);
    const Permut32 id = Permut32::identity(2);
    const uint64_t key = 12345;
    std::vector<Instr32> c1{I1(gates::H, 0), I2(gates::CX, 0, 1)};

    InstrList h0 = map.arena()->cons(InstrList(), c1[0]);
    auto opened = map.add_entry(key, id, id, h0, c1);
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(opened->to_vec(), c1);
    const CircuitECC* cls = map.find(key);
    ASSERT_NE(cls, nullptr);
    EXPECT_EQ(cls->size, 2u);
    EXPECT_EQ(gates_of(cls->front_gates), std::vector<Instr32>{I1(gates::H, 0)});
    EXPECT_EQ(gates_of(cls->back_gates), std::vector<Instr32>{I2(gates::CX, 0, 1)});

    // Same circuit again: its surface gates are known, nothing stored.
    EXPECT_FALSE(map.add_entry(key, id, id, h0, c1).has_value());
    EXPECT_EQ(map.find(key)->circuits.size(), 1u);
    // h(1) cx(1, 0) under front (1 0): h(1) relabels to h(0), already present.
    std::vector<Instr32> c2{I1(gates::H, 1), I2(gates::CX, 1, 0)};
    Permut32 swap = Permut32::from_iter({1, 0});
    EXPECT_FALSE(map.add_entry(key, swap, id, InstrList(), c2).has_value());
    EXPECT_EQ(map.find(key)->circuits.size(), 1u);

    // A circuit whose surface gates are all new joins the class (and is not returned).
    std::vector<Instr32> c3{I1(gates::X, 1), I1(gates::Z, 0)};
    EXPECT_FALSE(map.add_entry(key, id, id, InstrList(), c3).has_value());
    cls = map.find(key);
    ASSERT_EQ(cls->circuits.size(), 2u);
    EXPECT_EQ(gates_of(cls->front_gates), (std::vector<Instr32>{I1(gates::H, 0), I1(gates::X, 1), I1(gates::Z, 0)}));
    EXPECT_EQ(gates_of(cls->back_gates), (std::vector<Instr32>{I2(gates::CX, 0, 1), I1(gates::Z, 0), I1(gates::X, 1)}));
    EXPECT_EQ(cls->size, 2u);
    EXPECT_EQ(map.len(), 2u);

    EXPECT_EQ(panic_text([&] { map.add_entry(key, id, id, InstrList(), {}); }),
              "called `Option::unwrap()` on a `None` value");
}

TEST(RawECCs, SurfaceGatesBothDirections) {
    auto collect = [](std::vector<Instr32> v, bool front) {
        std::vector<Instr32> out;
        for_each_surface_gate(v, front, [&](const Instr32& g) { out.push_back(g); });
        return out;
    };
    std::vector<Instr32> hh{I1(gates::H, 0), I1(gates::H, 1)};
    EXPECT_EQ(collect(hh, true), hh);
    EXPECT_EQ(collect(hh, false), (std::vector<Instr32>{I1(gates::H, 1), I1(gates::H, 0)}));
    std::vector<Instr32> cc{I2(gates::CX, 0, 1), I2(gates::CX, 1, 0)};
    EXPECT_EQ(collect(cc, true), std::vector<Instr32>{cc[0]});
    EXPECT_EQ(collect(cc, false), std::vector<Instr32>{cc[1]});
}

TEST(RawECCs, TextForms) {
    Evaluator ev = seeded_evaluator(2, 9);
    RawECCs map(ev);
    Permut32 id = Permut32::identity(2);
    Permut32 sw = Permut32::from_iter({1, 0});
    std::vector<Instr32> h0{I1(gates::H, 0)};
    auto opened = map.add_entry(7, id, id, InstrList(), h0);
    ASSERT_TRUE(opened);
    EXPECT_EQ(map.find(7)->debug_string(),
              "CircuitECC { size: 1, front_gates: {h(0)}, back_gates: {h(0)}, circuits: [(0 1) h(0) (0 1)] }");
    // The display shows each triple in its simplified form.
    CircuitECC two;
    two.circuits.push_back(CircTriple{id, *opened, id});
    two.circuits.push_back(CircTriple{sw, *opened, id});
    EXPECT_EQ(two.to_string(), "CircuitECC {h(0) (0 1), h(1) (1 0)}");

    CircTriple t{sw, *opened, id};
    EXPECT_EQ(t.debug_string(), "(1 0) h(0) (0 1)");
    EXPECT_EQ(t.to_string(), "h(1) (1 0)");
}

TEST(RawECCs, SimplifyCompactsAndSorts) {
    CircuitECC c;
    CellArena arena;
    Permut32 id = Permut32::identity(3);
    // Stored: [x(2) h(1)] then [h(2)]; the shortest comes first and its qubit 2 becomes qubit 0.
    InstrList l1 = arena.cons(arena.cons(InstrList(), I1(gates::X, 2)), I1(gates::H, 1));
    InstrList l2 = arena.cons(InstrList(), I1(gates::H, 2));
    c.circuits.push_back(CircTriple{id, l1, id});
    c.circuits.push_back(CircTriple{id, l2, id});
    ECC e = c.simplify();
    ASSERT_EQ(e.circs.size(), 2u);
    EXPECT_EQ(e.circs[0].instrs, std::vector<Instr32>{I1(gates::H, 0)});
    // The relabelling extends [2] to (2 1 0): qubit 2 becomes 0, qubit 0 becomes 2, qubit 1 stays.
    EXPECT_EQ(e.circs[1].instrs, (std::vector<Instr32>{I1(gates::X, 0), I1(gates::H, 1)}));
    EXPECT_EQ(e.circs[0].perm, id);
    EXPECT_EQ(e.circs[1].perm, id);
}

TEST(RawECCs, OpenAddressingSurvivesGrowth) {
    Evaluator ev = seeded_evaluator(1, 9);
    RawECCs map(ev);
    Permut32 id = Permut32::identity(1);
    std::vector<Instr32> v{I1(gates::H, 0)};
    // Keys that collide in their low bits exercise probing.
    for (uint64_t k = 1; k <= 5000; ++k) ASSERT_TRUE(map.add_entry(k << 20, id, id, InstrList(), v).has_value());
    EXPECT_EQ(map.len(), 5001u);
    for (uint64_t k = 1; k <= 5000; ++k) ASSERT_NE(map.find(k << 20), nullptr);
    EXPECT_EQ(map.find(3), nullptr);
    EXPECT_EQ(stored_cells(map), 5000u);  // one new cell per opened class
}

}  // namespace
}  // namespace tolvane
