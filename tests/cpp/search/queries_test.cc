#include "core/search/queries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "../test_support.h"
#include "core/base/error.h"
#include "core/circ/gate.h"
#include "core/search/bfs.h"
#include "core/search/evaluator.h"
#include "core/search/raw_eccs.h"

namespace tolvane {
namespace {

Instr32 I0(Gate16 g) { return Instr32(g, QArgs16(QArgs16::EMPTY, QArgs16::EMPTY)); }

uint64_t key_of(const Evaluator& ev, std::span<const Instr32> instrs) {
    return ev.evaluate(instrs).true_back_state.hash_value();
}

using namespace test_support;

/// A list in `arena` holding `instrs` (oldest first).
InstrList make_list(CellArena& arena, std::initializer_list<Instr32> instrs) {
    InstrList l;
    for (const Instr32& x : instrs) l = arena.cons(l, x);
    return l;
}

/// A class holding the given triples, `size` taken from the first.
CircuitECC make_class(std::vector<CircTriple> triples) {
    CircuitECC c;
    c.size = triples.empty() ? 0 : triples[0].circ.length();
    for (CircTriple& t : triples) c.circuits.push_back(t);
    return c;
}

/// Dense unitaries, independent of the state code: row-major 2^n x 2^n, bit q of a basis index is
/// qubit q, and the first listed qubit of an instruction is the most significant bit of its gate's
/// row index.
using Unitary = std::vector<std::complex<double>>;

Unitary mat_mul(const Unitary& a, const Unitary& b, std::size_t dim) {
    Unitary c(dim * dim);
    for (std::size_t i = 0; i < dim; ++i)
        for (std::size_t k = 0; k < dim; ++k)
            for (std::size_t j = 0; j < dim; ++j) c[i * dim + j] += a[i * dim + k] * b[k * dim + j];
    return c;
}

Unitary instr_unitary(const Instr32& x, std::size_t n) {
    const std::size_t dim = std::size_t{1} << n;
    const GateMatrix& m = *x.gate.matrix_ptr();
    std::span<const uint8_t> qs = x.qubits();
    const std::size_t k = qs.size();
    std::size_t mask = 0;
    for (uint8_t q : qs) mask |= std::size_t{1} << q;
    Unitary u(dim * dim);
    for (std::size_t j = 0; j < dim; ++j) {
        std::size_t col = 0;
        for (std::size_t pos = 0; pos < k; ++pos) col |= ((j >> qs[pos]) & 1) << (k - 1 - pos);
        for (std::size_t row = 0; row < (std::size_t{1} << k); ++row) {
            std::size_t i = j & ~mask;
            for (std::size_t pos = 0; pos < k; ++pos)
                if ((row >> (k - 1 - pos)) & 1) i |= std::size_t{1} << qs[pos];
            const Qcplx e = m.at(row, col);
            u[i * dim + j] += std::complex<double>(e.re.v, e.im.v);
        }
    }
    return u;
}

/// The circuit followed by its relabelling, which sends qubit k to qubit perm[k].
Unitary pair_unitary(const EccCircuit& c, std::size_t n) {
    const std::size_t dim = std::size_t{1} << n;
    Unitary u(dim * dim);
    for (std::size_t i = 0; i < dim; ++i) u[i * dim + i] = 1.0;
    for (const Instr32& x : c.instrs) u = mat_mul(instr_unitary(x, n), u, dim);
    Unitary p(dim * dim);
    for (std::size_t i = 0; i < dim; ++i) {
        std::size_t j = 0;
        for (std::size_t q = 0; q < n; ++q)
            if ((i >> q) & 1) j |= std::size_t{1} << c.perm.at(uint8_t(q));
        p[j * dim + i] = 1.0;
    }
    return mat_mul(p, u, dim);
}

bool equal_up_to_phase(const Unitary& a, const Unitary& b) {
    std::size_t big = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::abs(a[i]) > std::abs(a[big])) big = i;
    if (std::abs(b[big]) < 1e-6) return false;
    const std::complex<double> phase = b[big] / a[big];
    if (std::abs(std::abs(phase) - 1.0) > 1e-6) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::abs(a[i] * phase - b[i]) > 1e-6) return false;
    return true;
}

std::string pair_text(const EccCircuit& c) {
    std::string s;
    for (const Instr32& x : c.instrs) s += x.to_string() + " ";
    return s + c.perm.to_string();
}

const std::vector<Instr32> kTwoQubitInstrs = {I1(gates::H, 0),     I1(gates::H, 1),    I1(gates::T, 0),
                                              I1(gates::T, 1),     I1(gates::TDG, 0),  I1(gates::TDG, 1),
                                              I2(gates::CX, 0, 1), I2(gates::CX, 1, 0)};

// ---- surface gates and their cancellation ----

TEST(Queries, SurfaceMapScansOnlyFilteredPositions) {
    std::vector<Instr32> l = {I1(gates::H, 0), I2(gates::CX, 0, 1), I1(gates::H, 1), I1(gates::T, 1)};
    auto entries = [](const SurfaceMap& m) {
        return std::vector<SurfaceMap::Entry>(m.entries().begin(), m.entries().end());
    };
    using E = SurfaceMap::Entry;
    EXPECT_EQ(entries(circuit_get_surface_gates_hashmap(l, 0b1111)), (std::vector<E>{{I1(gates::H, 0), 0}}));
    // A skipped position marks no qubit: h(1) becomes a surface gate once cx(0, 1) is filtered out.
    EXPECT_EQ(entries(circuit_get_surface_gates_hashmap(l, 0b1101)),
              (std::vector<E>{{I1(gates::H, 0), 0}, {I1(gates::H, 1), 2}}));
    EXPECT_EQ(entries(circuit_get_surface_gates_hashmap(l, 0b1010)), (std::vector<E>{{I2(gates::CX, 0, 1), 1}}));
    EXPECT_TRUE(circuit_get_surface_gates_hashmap(l, 0).entries().empty());
    // Instructions without qubits are always surface gates; a repeated key keeps its slot, takes the later position.
    std::vector<Instr32> bare = {I0(gates::X), I1(gates::H, 0), I0(gates::X), I0(gates::Z)};
    EXPECT_EQ(entries(circuit_get_surface_gates_hashmap(bare, 0b1111)),
              (std::vector<E>{{I0(gates::X), 2}, {I1(gates::H, 0), 1}, {I0(gates::Z), 3}}));
}

TEST(Queries, ReduceEquivalenceFrontCancelsPassAfterPass) {
    struct Case {
        std::vector<Instr32> a, b;
        uint64_t mask1, mask2;
    };
    const std::vector<Case> cases = {
        // One common front gate; the second pass finds cx(0, 1) against t(1): nothing more.
        {{I1(gates::H, 0), I2(gates::CX, 0, 1), I1(gates::T, 1)},
         {I1(gates::H, 0), I1(gates::T, 1), I2(gates::CX, 0, 1)},
         0b110,
         0b110},
        // Two matches in the first pass uncover cx(0, 1) on both sides for the second.
        {{I1(gates::H, 0), I1(gates::H, 1), I2(gates::CX, 0, 1)},
         {I1(gates::H, 1), I1(gates::H, 0), I2(gates::CX, 0, 1)},
         0,
         0},
        // Equal gates on different qubits do not match.
        {{I1(gates::H, 0)}, {I1(gates::H, 1)}, 0b1, 0b1},
        {{}, {I1(gates::H, 0)}, 0, 0b1},
    };
    for (const Case& c : cases) {
        auto [m1, m2] = reduce_equivalence_front(c.a, c.b);
        EXPECT_EQ(m1, c.mask1);
        EXPECT_EQ(m2, c.mask2);
    }
}

TEST(Queries, RetainByMasksReadsBackMaskFromTheEnd) {
    std::vector<Instr32> l = {I1(gates::H, 0), I1(gates::T, 0), I1(gates::S, 0), I1(gates::X, 0)};
    // Front bit 0 drops position 0; back bit 0 drops the last position.
    EXPECT_EQ(retain_by_masks(l, 0b1110, 0b1110), 2u);
    EXPECT_EQ(l, (std::vector<Instr32>{I1(gates::T, 0), I1(gates::S, 0)}));
    std::vector<Instr32> k = {I1(gates::H, 0), I1(gates::T, 0)};
    EXPECT_EQ(retain_by_masks(k, 0b11, 0b11), 0u);
    EXPECT_EQ(retain_by_masks(k, 0b11, 0b01), 1u);  // back bit 1 is position 0
    EXPECT_EQ(k, (std::vector<Instr32>{I1(gates::T, 0)}));
}

TEST(Queries, ReduceEquivalenceCancelsBothEnds) {
    const Permut32 id = Permut32::identity(2);
    const Permut32 sw = Permut32::from_iter({1, 0});
    // Equal first instructions both go.
    EccCircuit a{{I1(gates::H, 0), I2(gates::CX, 0, 1)}, id};
    EccCircuit b{{I1(gates::H, 0), I2(gates::CX, 1, 0)}, id};
    EXPECT_EQ(reduce_equivalence(a, b), 1u);
    EXPECT_EQ(a.instrs, (std::vector<Instr32>{I2(gates::CX, 0, 1)}));
    EXPECT_EQ(b.instrs, (std::vector<Instr32>{I2(gates::CX, 1, 0)}));

    // The back ends are compared in output labels: under (1 0), h(0) cx(0, 1) ends as cx(1, 0) h(1).
    EccCircuit c{{I2(gates::CX, 0, 1), I1(gates::H, 0)}, sw};
    EccCircuit d{{I2(gates::CX, 1, 0), I1(gates::H, 1)}, id};
    EXPECT_EQ(reduce_equivalence(c, d), 2u);
    EXPECT_TRUE(c.instrs.empty());
    EXPECT_TRUE(d.instrs.empty());
    EXPECT_EQ(c.perm, sw);  // permutations are left alone

    EccCircuit e{{I1(gates::H, 0)}, id};
    EccCircuit f{{I1(gates::T, 1)}, id};
    EXPECT_EQ(reduce_equivalence(e, f), 0u);
}

TEST(Queries, ReduceEquivalencePanicsWithBinaryMasksOnUnequalRemovals) {
    const Permut32 id = Permut32::identity(1);
    EccCircuit a{{I1(gates::H, 0), I1(gates::H, 0)}, id};
    EccCircuit b{{I1(gates::H, 0)}, id};
    EXPECT_EQ(panic_text([&] { reduce_equivalence(a, b); }), "mask1f: 10, mask1b: 10, mask2f: 0, mask2b: 0");

    EccCircuit c{{I1(gates::H, 0), I1(gates::T, 1), I1(gates::S, 0)}, Permut32::identity(2)};
    EccCircuit d{{I1(gates::H, 0), I1(gates::X, 1)}, Permut32::identity(2)};
    // c loses h(0) only; d loses h(0) at the front and nothing at the back.
    EXPECT_EQ(reduce_equivalence(c, d), 1u);
    // A second front pass uncovers s(0) behind h(0) on both sides; the back passes agree.
    EccCircuit g{{I1(gates::H, 0), I1(gates::T, 1), I1(gates::S, 0)}, Permut32::identity(2)};
    EccCircuit h{{I1(gates::H, 0), I1(gates::S, 0)}, Permut32::identity(2)};
    EXPECT_EQ(reduce_equivalence(g, h), 2u);
    EXPECT_EQ(g.instrs, (std::vector<Instr32>{I1(gates::T, 1)}));
    EXPECT_TRUE(h.instrs.empty());
}

// ---- export_equivalence ----

TEST(Queries, ExportEquivalenceExactMatchReducedPairOrPanic) {
    CellArena arena;
    const Permut32 id = Permut32::identity(2);
    const Permut32 sw = Permut32::from_iter({1, 0});
    CircuitECC c = make_class({CircTriple{id, make_list(arena, {I1(gates::H, 0), I2(gates::CX, 0, 1)}), id}});

    // Exact, also through a relabelling: h(1) cx(1, 0) under front (1 0) reads h(0) cx(0, 1), permutation (1 0)(1 0).
    std::vector<Instr32> q1 = {I1(gates::H, 1), I2(gates::CX, 1, 0)};
    ExportedEquivalence ex = export_equivalence(c, sw, q1, sw);
    EXPECT_TRUE(ex.stored.instrs.empty());
    EXPECT_TRUE(ex.query.instrs.empty());

    // Same instructions, other permutation: not exact; every gate cancels.
    ex = export_equivalence(c, sw, q1, id);
    EXPECT_TRUE(ex.stored.instrs.empty());
    EXPECT_TRUE(ex.query.instrs.empty());
    EXPECT_EQ(ex.stored.perm, id);
    EXPECT_EQ(ex.query.perm, sw);

    std::vector<Instr32> q2 = {I1(gates::H, 0), I2(gates::CX, 1, 0)};
    ex = export_equivalence(c, id, q2, id);
    EXPECT_EQ(ex.stored.instrs, (std::vector<Instr32>{I2(gates::CX, 0, 1)}));
    EXPECT_EQ(ex.query.instrs, (std::vector<Instr32>{I2(gates::CX, 1, 0)}));

    // The first qualifying triple wins, in stored order.
    c.circuits.push_back(CircTriple{id, make_list(arena, {I1(gates::T, 1)}), id});
    std::vector<Instr32> q3 = {I1(gates::T, 1), I1(gates::X, 0)};
    ex = export_equivalence(c, id, q3, id);
    EXPECT_TRUE(ex.stored.instrs.empty());
    EXPECT_EQ(ex.query.instrs, (std::vector<Instr32>{I1(gates::X, 0)}));

    std::vector<Instr32> q4 = {I1(gates::S, 0), I1(gates::S, 1)};
    EXPECT_EQ(panic_text([&] { export_equivalence(c, id, q4, sw); }),
              "No equivalence found during export_equivalence: h(0) cx(0, 1) (0 1), t(1) (0 1) = s(0), s(1) (1 0)");
    CircuitECC empty;
    EXPECT_EQ(panic_text([&] { export_equivalence(empty, id, q4, id); }),
              "No equivalence found during export_equivalence:  = s(0), s(1) (0 1)");
}

// ---- checked_equivalent and the subset check ----

TEST(Queries, CheckedEquivalentOnCraftedMaps) {
    Evaluator ev = seeded_evaluator(1, 21);
    const Permut32 id = Permut32::identity(1);
    const Instr32 h = I1(gates::H, 0), t = I1(gates::T, 0), s = I1(gates::S, 0);

    // Only the empty circuit is known: the whole circuit's key is missing.
    RawECCs root(ev);
    EXPECT_EQ(panic_text([&] { checked_equivalent(root, std::vector<Instr32>{h}, id, ev); }), "no entry found for key");
    EccCircuit empty = checked_equivalent(root, std::vector<Instr32>{}, id, ev);
    EXPECT_TRUE(empty.instrs.empty());
    EXPECT_EQ(empty.perm, id);

    // A map claiming h s is stored under the key of h t: both sides lose h, then s and t canonicalise apart.
    RawECCs bad(ev);
    CellArena& arena = *bad.arena();
    std::vector<Instr32> ht = {h, t};
    for (std::initializer_list<Instr32> one : {std::initializer_list<Instr32>{h}, {t}, {s}})
        bad.insert(key_of(ev, std::vector<Instr32>(one)), make_class({CircTriple{id, make_list(arena, one), id}}));
    bad.insert(key_of(ev, ht), make_class({CircTriple{id, make_list(arena, {h, s}), id}}));
    EXPECT_EQ(
        panic_text([&] { checked_equivalent(bad, ht, id, ev); }),
        "Non-deterministic equivalence detected during checked equivalence: \n CircuitECC {h(0) s(0) (0)} vs h(0), "
        "t(0) \n s(0) (0) vs t(0) (0) \n s(0) (0) vs t(0) (0)");

    // With the truth stored instead, the circuit canonicalises to the stored one.
    RawECCs good(ev);
    CellArena& garena = *good.arena();
    good.insert(key_of(ev, std::vector<Instr32>{h}), make_class({CircTriple{id, make_list(garena, {h}), id}}));
    good.insert(key_of(ev, ht), make_class({CircTriple{id, make_list(garena, {h, t}), id}}));
    EccCircuit r = checked_equivalent(good, ht, id, ev);
    EXPECT_EQ(r.instrs, ht);
    EXPECT_EQ(r.perm, id);
}

TEST(Queries, SubsetCheckOnRealSearches) {
    Evaluator ev1 = seeded_evaluator(1, 21);
    auto [map1, c1] = bfs_generate(ev1, {gates::H, gates::T}, 4);
    EXPECT_NO_THROW(check_identity_subset(map1, map1, ev1));

    // Against a shorter search: classes up to two gates are found there exactly, t t t has no class.
    std::vector<Instr32> only_t = {I1(gates::T, 0)};
    auto [big, cb] = bfs_search(ev1, only_t, 3);
    auto [small, cs] = bfs_search(ev1, only_t, 2);
    EXPECT_NO_THROW(check_identity_subset(small, big, ev1));
    const std::string missing = "assertion failed: ecc1.contains_key(&bv.hash_value())";
    EXPECT_EQ(panic_text([&] { check_identity_subset(big, small, ev1); }), missing);

    // A two-qubit map passes against itself; against a shorter search the first failing class (in map
    // order) decides the message, so repeated runs on the pool agree.
    Evaluator ev2 = seeded_evaluator(2, 21);
    auto [m3, k3] = bfs_search(ev2, kTwoQubitInstrs, 3);
    auto [m2, k2] = bfs_search(ev2, kTwoQubitInstrs, 2);
    EXPECT_NO_THROW(check_identity_subset(m3, m3, ev2));
    const std::string first = panic_text([&] { check_identity_subset(m3, m2, ev2); });
    EXPECT_NE(first, "<no panic>");
    for (int i = 0; i < 5; ++i) EXPECT_EQ(panic_text([&] { check_identity_subset(m3, m2, ev2); }), first);

    // The check does not care which evaluator made the receiver, only the one that keyed ecc1.
    Evaluator other = seeded_evaluator(2, 77);
    RawECCs rekeyed = switch_evaluator(m3, other);
    EXPECT_NO_THROW(check_identity_subset(rekeyed, m3, ev2));
}

TEST(Queries, CheckedEquivalentStepsKeepTheUnitary) {
    // Every step of the canonicalisation, checked on its own against matrices computed here: the two
    // reduced pairs of a step are the same operator up to phase, and so are each circuit and its
    // canonical form (the circuits asked about and the reduced pairs alike). The circuits are the
    // simplified classes, as the subset check asks them, and every word over the instructions up to
    // the search's depth, with and without a trailing relabelling: most of those are not stored, so
    // they take the cancelling steps. Widths 1 to 4, gate sets with relabelling symmetries (cx alone),
    // and each map also re-keyed by a second evaluator.
    struct Case {
        std::size_t n;
        std::vector<Gate16> gates;
        std::size_t depth;
    };
    const std::vector<Case> cases = {
        {1, {gates::H, gates::T, gates::TDG}, 5},
        {2, {gates::H, gates::T, gates::TDG, gates::CX}, 3},
        {2, {gates::H, gates::S, gates::SDG, gates::CX}, 3},
        {3, {gates::CX}, 3},
        {3, {gates::H, gates::CX}, 3},
        {4, {gates::CX}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.n << " qubits, depth " << c.depth);
        Evaluator ev = seeded_evaluator(c.n, uint8_t(40 + c.n));
        auto [searched, counters] = bfs_generate(ev, c.gates, c.depth);
        Evaluator ev2 = seeded_evaluator(c.n, uint8_t(50 + c.n));
        RawECCs switched = switch_evaluator(searched, ev2);

        // The instructions the search placed: every gate on every qubit or ordered pair of qubits.
        std::vector<Instr32> instrs;
        for (Gate16 g : c.gates)
            for (uint8_t a = 0; a < c.n; ++a) {
                if (g.nqargs() == 1) instrs.push_back(I1(g, a));
                for (uint8_t b = 0; b < c.n && g.nqargs() == 2; ++b)
                    if (a != b) instrs.push_back(I2(g, a, b));
            }
        std::vector<std::vector<Instr32>> words = {{}};
        for (std::size_t len = 1, begin = 0; len <= c.depth; ++len) {
            const std::size_t end = words.size();
            for (std::size_t w = begin; w < end; ++w)
                for (const Instr32& x : instrs) {
                    words.push_back(words[w]);
                    words.back().push_back(x);
                }
            begin = end;
        }
        std::vector<uint8_t> rotated(c.n);
        for (std::size_t q = 0; q < c.n; ++q) rotated[q] = uint8_t((q + 1) % c.n);
        const std::vector<Permut32> perms = {Permut32::identity(uint8_t(c.n)), Permut32::from_iter(rotated)};

        for (auto [map, evp] : {std::pair{&searched, &ev}, std::pair{&switched, &ev2}}) {
            std::size_t steps = 0, failures = 0;
            auto report = [&](const std::string& what) {
                if (failures++ < 5) ADD_FAILURE() << what;
            };
            CheckedStepObserver check_step = [&](const EccCircuit& a, const EccCircuit& b, const EccCircuit& ra,
                                                 const EccCircuit& rb) {
                ++steps;
                const Unitary ua = pair_unitary(a, c.n), ub = pair_unitary(b, c.n);
                if (!equal_up_to_phase(ua, ub) || !equal_up_to_phase(ua, pair_unitary(ra, c.n)) ||
                    !equal_up_to_phase(ub, pair_unitary(rb, c.n)))
                    report("step " + pair_text(a) + " / " + pair_text(b) + " -> " + pair_text(ra) + " / " +
                           pair_text(rb));
            };
            auto check_circuit = [&](const EccCircuit& pair) {
                EccCircuit canonical;
                const std::string text = panic_text(
                    [&] { canonical = checked_equivalent(*map, pair.instrs, pair.perm, *evp, &check_step); });
                if (text != "<no panic>")
                    report(pair_text(pair) + ": " + text);
                else if (!equal_up_to_phase(pair_unitary(pair, c.n), pair_unitary(canonical, c.n)))
                    report(pair_text(pair) + " -> " + pair_text(canonical));
            };
            for (const CircuitECC& cls : map->classes())
                for (const EccCircuit& pair : cls.simplify().circs) check_circuit(pair);
            for (const std::vector<Instr32>& w : words)
                for (Permut32 p : perms) check_circuit(EccCircuit{w, p});
            EXPECT_GT(steps, words.size() / 4);  // the cancelling steps were exercised
            EXPECT_EQ(failures, 0u);
        }
    }
}

TEST(Queries, SubsetCheckReportsTheFirstFailingClassInMapOrder) {
    // A map of several chunks, checked against a copy that lacks the identities of some classes: those
    // keep only the circuit that opened them. The parallel check must report what a plain walk over
    // the classes in map order meets first, although later chunks fail too.
    Evaluator ev = seeded_evaluator(2, 3);
    auto [map, counters] = bfs_generate(ev, {gates::H, gates::S, gates::T, gates::CX}, 6);
    ASSERT_GT(map.len(), 2 * kSubsetCheckChunk);
    RawECCs lacking(ev);
    lacking.share_arena(map.arena());
    std::size_t trimmed = 0;
    for (std::size_t i = 0; i < map.len(); ++i) {
        CircuitECC c = map.classes()[i];
        if (i >= kSubsetCheckChunk && c.circuits.size() > 1 && i % 7 == 0) {
            c.circuits.resize(1);
            ++trimmed;
        }
        lacking.insert(map.keys()[i], std::move(c));
    }

    std::vector<std::pair<std::size_t, std::string>> failing;
    for (std::size_t i = 0; i < map.len(); ++i) {
        std::string text = panic_text([&] {
            for (const EccCircuit& pair : map.classes()[i].simplify().circs) {
                ASSERT_TRUE(lacking.contains(key_of(ev, pair.instrs)));
                checked_equivalent(lacking, pair.instrs, pair.perm, ev);
            }
        });
        if (text != "<no panic>") failing.emplace_back(i, text);
    }
    // Chunk 0 passes, the first failure lies in a later chunk, and classes in further chunks fail
    // with other messages: only the first in map order may decide.
    ASSERT_GT(trimmed, 0u);
    ASSERT_GE(failing.size(), 2u);
    EXPECT_GE(failing.front().first, kSubsetCheckChunk);
    EXPECT_GE(failing.back().first, 2 * kSubsetCheckChunk);
    EXPECT_NE(failing.front().second, failing.back().second);
    EXPECT_TRUE(failing.front().second.starts_with("No equivalence found during export_equivalence: "));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(panic_text([&] { check_identity_subset(map, lacking, ev); }), failing.front().second);
    // The complete map holds every identity it needs.
    EXPECT_NO_THROW(check_identity_subset(map, map, ev));
}

// ---- find_equivalents, compute_next_key, switch_evaluator against what the search stored ----

TEST(Queries, FindEquivalentsMatchesStoredClasses) {
    Evaluator ev = seeded_evaluator(2, 21);
    auto [map, counters] = bfs_search(ev, kTwoQubitInstrs, 3);
    std::vector<Instr32> buf;
    std::size_t exact = 0;
    for (const CircuitECC& c : map.classes()) {
        for (std::size_t k = 0; k < c.circuits.size(); ++k) {
            const CircTriple& t = c.circuits[k];
            t.circ.to_vec(buf);
            std::optional<ECC> found = find_equivalents(map, ev, buf);
            ASSERT_TRUE(found.has_value());
            ASSERT_EQ(found->size(), c.circuits.size());
            // Pair j is stored circuit j, relabelled into the query's frame.
            for (std::size_t j = 0; j < c.circuits.size(); ++j)
                EXPECT_EQ(found->circs[j].instrs.size(), c.circuits[j].circ.length());
            // A triple stored under the query's own first pair comes back as itself, unrelabelled.
            EvalResult r = ev.evaluate(buf);
            if (r.front_perm == t.front_perm && r.back_perm == t.back_perm) {
                ++exact;
                EXPECT_EQ(found->circs[k].instrs, buf);
                EXPECT_EQ(found->circs[k].perm, Permut32::identity(2));
            }
        }
    }
    EXPECT_GT(exact, map.len() / 2);
    // A circuit beyond the search's depth has no class.
    std::vector<Instr32> deep = {I1(gates::T, 0), I1(gates::H, 0), I1(gates::T, 0), I1(gates::H, 0)};
    EXPECT_FALSE(find_equivalents(map, ev, deep).has_value());
}

TEST(Queries, ComputeNextKeyFollowsTheSearch) {
    Evaluator ev = seeded_evaluator(2, 21);
    const std::size_t depth = 3;
    auto [map, counters] = bfs_search(ev, kTwoQubitInstrs, depth);
    std::vector<Instr32> buf;
    for (std::size_t i = 0; i < map.len(); ++i) {
        const CircuitECC& c = map.classes()[i];
        for (const Instr32& x : kTwoQubitInstrs) {
            std::optional<uint64_t> next = compute_next_key(map, ev, map.keys()[i], x);
            c.circuits.front().circ.to_vec(buf);
            buf.push_back(x);
            // The search extended every class opened below its depth by every instruction.
            if (c.size < depth) {
                ASSERT_TRUE(next.has_value());
            }
            if (next) {
                EXPECT_EQ(*next, key_of(ev, buf));
            } else {
                EXPECT_FALSE(map.contains(key_of(ev, buf)));
            }
        }
    }
    for (const Instr32& x : kTwoQubitInstrs) {
        EXPECT_EQ(compute_next_key(map, ev, ev.initial_key(), x), key_of(ev, std::vector<Instr32>{x}));
        EXPECT_FALSE(compute_next_key(map, ev, ev.initial_key() ^ 1, x).has_value());
    }
}

TEST(Queries, SwitchEvaluatorKeepsClassesAndCells) {
    Evaluator ev = seeded_evaluator(2, 21);
    auto [map, counters] = bfs_search(ev, kTwoQubitInstrs, 3);

    // Same evaluator: same keys, same cells in the same order.
    RawECCs same = switch_evaluator(map, ev);
    EXPECT_EQ(same.len(), map.len());
    EXPECT_EQ(same.arena(), map.arena());
    for (std::size_t i = 0; i < map.len(); ++i) {
        const CircuitECC* c = same.find(map.keys()[i]);
        ASSERT_NE(c, nullptr);
        const CircuitECC& src = map.classes()[i];
        ASSERT_EQ(c->circuits.size(), src.circuits.size());
        for (std::size_t j = 0; j < c->circuits.size(); ++j) EXPECT_EQ(c->circuits[j].circ, src.circuits[j].circ);
        EXPECT_EQ(c->size, src.size);
        EXPECT_TRUE(c->front_gates.empty());
        EXPECT_TRUE(c->back_gates.empty());
    }
    // The source's class of the empty circuit replaced the new map's own (it holds the identities found).
    EXPECT_GT(same.find(ev.initial_key())->circuits.size(), 1u);

    // Another evaluator: every class lands, whole, under the new key of its first circuit.
    Evaluator ev2 = seeded_evaluator(2, 99);
    RawECCs other = switch_evaluator(map, ev2);
    EXPECT_EQ(other.len(), map.len());
    std::set<uint64_t> old_keys(map.keys().begin(), map.keys().end());
    std::vector<Instr32> buf;
    for (const CircuitECC& src : map.classes()) {
        src.circuits.front().circ.to_vec(buf);
        const uint64_t k2 = key_of(ev2, buf);
        EXPECT_FALSE(old_keys.count(k2));
        const CircuitECC* c = other.find(k2);
        ASSERT_NE(c, nullptr);
        ASSERT_EQ(c->circuits.size(), src.circuits.size());
        for (std::size_t j = 0; j < c->circuits.size(); ++j) {
            EXPECT_EQ(c->circuits[j].circ, src.circuits[j].circ);
            c->circuits[j].circ.to_vec(buf);
            EvalResult r = ev2.evaluate(buf);
            EXPECT_EQ(c->circuits[j].front_perm, r.front_perm);
            EXPECT_EQ(c->circuits[j].back_perm, r.back_perm);
        }
        // Queries under the new evaluator see the same class.
        src.circuits.front().circ.to_vec(buf);
        std::optional<ECC> found = find_equivalents(other, ev2, buf);
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(found->size(), src.circuits.size());
    }
}

TEST(Queries, SwitchedMapOutlivesItsSource) {
    Evaluator ev = seeded_evaluator(2, 21);
    Evaluator ev2 = seeded_evaluator(2, 5);
    auto src = std::make_unique<RawECCs>(bfs_search(ev, kTwoQubitInstrs, 3).first);
    const ECCs before = src->simplify();
    RawECCs switched = switch_evaluator(*src, ev2);
    src.reset();  // the source and its own hold on the cells are gone
    // Every cell is read again (under the sanitizer a freed cell would be reported here).
    std::size_t cells = 0;
    for (const CircuitECC& c : switched.classes()) {
        for (const CircTriple& t : c.circuits) cells += t.circ.length();
        EXPECT_FALSE(c.to_string().empty());
    }
    EXPECT_GT(cells, 0u);
    EXPECT_EQ(switched.simplify().size(), before.size());
    EXPECT_NO_THROW(check_identity_subset(switched, switched, ev2));
}

TEST(Queries, SwitchEvaluatorStops) {
    Evaluator ev = seeded_evaluator(1, 21);
    const Permut32 id = Permut32::identity(1);
    const Instr32 h = I1(gates::H, 0), t = I1(gates::T, 0);

    RawECCs mixed(ev);
    mixed.insert(1, make_class({CircTriple{id, make_list(*mixed.arena(), {h}), id},
                                CircTriple{id, make_list(*mixed.arena(), {t}), id}}));
    EXPECT_EQ(panic_text([&] { switch_evaluator(mixed, ev); }), "Inconsistent ECC detected during evaluator switch");

    RawECCs twice(ev);
    CircuitECC a = make_class({CircTriple{id, make_list(*twice.arena(), {h}), id}});
    CircuitECC b = make_class({CircTriple{id, make_list(*twice.arena(), {h}), id}});
    b.front_gates.push_back(h);
    twice.insert(1, a);
    twice.insert(2, b);
    EXPECT_EQ(panic_text([&] { switch_evaluator(twice, ev); }),
              "Hash collision detected during evaluator switch: CircuitECC { size: 1, front_gates: {}, back_gates: {}, "
              "circuits: [(0) h(0) (0)] } vs CircuitECC { size: 1, front_gates: {h(0)}, back_gates: {}, circuits: "
              "[(0) h(0) (0)] }");
}

}  // namespace
}  // namespace tolvane
