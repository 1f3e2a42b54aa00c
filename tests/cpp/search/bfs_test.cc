#include "core/search/bfs.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "../test_support.h"
#include "core/base/error.h"
#include "core/circ/gate.h"
#include "core/search/evaluator.h"
#include "core/search/raw_eccs.h"

// Every allocation of this test binary is counted, so a test can show that the search allocates per class
// and per stored circuit, never per candidate it keys.
namespace {
std::atomic<long> g_allocations{0};
void* counted_alloc(std::size_t n) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
}  // namespace
// Every unaligned form is replaced, so no block crosses between this allocator and the default one.
void* operator new(std::size_t n) { return counted_alloc(n); }
void* operator new[](std::size_t n) { return counted_alloc(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace tolvane {
namespace {

using namespace test_support;

TEST(Bfs, ExpandInstructionsOrdersByLargestQubit) {
    std::vector<Gate16> g{gates::H, gates::CX};
    EXPECT_EQ(expand_instructions(g, 2),
              (std::vector<Instr32>{I1(gates::H, 0), I1(gates::H, 1), I2(gates::CX, 0, 1), I2(gates::CX, 1, 0)}));
    EXPECT_EQ(expand_instructions(g, 3),
              (std::vector<Instr32>{I1(gates::H, 0), I1(gates::H, 1), I2(gates::CX, 0, 1), I2(gates::CX, 1, 0),
                                    I1(gates::H, 2), I2(gates::CX, 0, 2), I2(gates::CX, 1, 2), I2(gates::CX, 2, 0),
                                    I2(gates::CX, 2, 1)}));
    EXPECT_TRUE(expand_instructions(g, 0).empty());
}

TEST(Bfs, AdjointCompletion) {
    std::vector<Gate16> s{gates::S};
    complete_with_adjoints(s);
    EXPECT_EQ(s, (std::vector<Gate16>{gates::S, gates::SDG}));
    // Duplicates stay; order by (qubit count, id).
    std::vector<Gate16> d{gates::CX, gates::TDG, gates::H, gates::H};
    complete_with_adjoints(d);
    EXPECT_EQ(d, (std::vector<Gate16>{gates::H, gates::H, gates::T, gates::TDG, gates::CX}));
    std::vector<Gate16> none;
    complete_with_adjoints(none);
    EXPECT_TRUE(none.empty());
}

TEST(Bfs, ArityPanicComesAfterAdjointsEvenWithoutQubits) {
    // A three-qubit gate (8x8 identity with a phase) cannot be placed.
    GateMatrix m(8, 8);
    for (std::size_t i = 0; i < 8; ++i) m.at(i, i) = Qcplx{1.0, 0.0};
    m.at(7, 7) = Qcplx{0.0, 1.0};
    Gate16 ccs = Gate16::create("ccs_test", {}, m);
    Evaluator ev0 = seeded_evaluator(0, 11);
    EXPECT_EQ(panic_text([&] { bfs_generate(ev0, {ccs}, 2); }), "Only 1 and 2 qubit instructions are supported");
    // The adjoint was registered before the stop.
    EXPECT_TRUE(ccs.cached_adjoint().has_value());
    EXPECT_EQ(ccs.adjoint().to_string(), "ccs_test\xE2\x80\xA0");
}

TEST(Bfs, EmptyInstructionListPopsOnce) {
    Evaluator ev = seeded_evaluator(2, 11);
    auto [map, counters] = bfs_search(ev, {}, 3);
    EXPECT_EQ(counters, (SearchCounters{.pops = 1, .evaluations = 0, .entries = 0}));
    EXPECT_EQ(map.len(), 1u);
    EXPECT_EQ(progress_line(0, {}, 0, 1, 0, 0), "#0 Exploring  (0 queued, 1 ECCs, 0 circs, 0 circs perm)\n");
    EXPECT_EQ(progress_line(400, {I1(gates::H, 0), I2(gates::CX, 0, 1)}, 7, 9, 10, 11),
              "#400 Exploring h(0) cx(0, 1) (7 queued, 9 ECCs, 10 circs, 11 circs perm)\n");
}

TEST(Bfs, HadamardOnOneQubit) {
    Evaluator ev = seeded_evaluator(1, 11);
    auto [map, counters] = bfs_generate(ev, {gates::H}, 2);
    EXPECT_EQ(counters, (SearchCounters{.pops = 2, .evaluations = 2, .entries = 2}));
    EXPECT_EQ(map.len(), 2u);
    const CircuitECC* root = map.find(ev.initial_key());
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->circuits.size(), 2u);
    EXPECT_EQ(root->circuits[1].circ.to_vec(), (std::vector<Instr32>{I1(gates::H, 0), I1(gates::H, 0)}));
    EXPECT_EQ(std::vector<Instr32>(root->front_gates.begin(), root->front_gates.end()),
              std::vector<Instr32>{I1(gates::H, 0)});
    EXPECT_EQ(stored_cells(map), 2u);  // h h stored on top of the class h's own cell
}

TEST(Bfs, MaxSizeZeroAndOneAgree) {
    Evaluator ev = seeded_evaluator(2, 11);
    std::vector<Gate16> g{gates::H, gates::T, gates::CX};
    auto [m0, c0] = bfs_generate(ev, g, 0);
    auto [m1, c1] = bfs_generate(ev, g, 1);
    EXPECT_EQ(c0, c1);
    EXPECT_EQ(c0.pops, 1u);
    EXPECT_EQ(c0.evaluations, 8u);  // h, t, tdg on 2 qubits plus cx both ways
    EXPECT_EQ(m0.simplify(), m1.simplify());
}

TEST(Bfs, CountersAndNaiveTwin) {
    Evaluator ev = seeded_evaluator(2, 11);
    std::vector<Gate16> g{gates::H, gates::CX};
    auto [map, c] = bfs_generate(ev, g, 3);
    std::size_t ninstr = 4;
    EXPECT_EQ(c.evaluations, c.pops * ninstr);
    EXPECT_GE(c.entries, c.evaluations);
    auto [nmap, nc] = bfs_generate_naive(ev, g, 3);
    EXPECT_EQ(nc.evaluations, nc.pops * ninstr);
    EXPECT_EQ(nc.evaluations, nc.entries);
    // Relabelled circuits fall into distinct naive classes, so the naive map has at least as many.
    EXPECT_GE(nmap.len(), map.len());
    // Every class opened by a circuit of length k < max_size was extended: pops = classes opened short enough.
    std::size_t short_classes = 0;
    for (const CircuitECC& cls : map.classes()) short_classes += cls.size < 3;
    EXPECT_EQ(c.pops, short_classes);
}

TEST(Bfs, QubitOutOfRangeStopsTheSearch) {
    Evaluator ev = seeded_evaluator(2, 11);
    std::vector<Instr32> bad{I1(gates::H, 0), I1(gates::H, 2)};
    EXPECT_NE(panic_text([&] { bfs_search(ev, bad, 2); }), "<no panic>");
    EXPECT_NE(panic_text([&] { bfs_search_naive(ev, bad, 2); }), "<no panic>");
}

TEST(Bfs, KeyingCandidatesAllocatesNothing) {
    Evaluator ev = seeded_evaluator(3, 11);
    std::vector<Gate16> g{gates::H, gates::X, gates::T, gates::TDG, gates::CX};
    bfs_generate(ev, g, 1);  // registers the adjoints and fills the per-thread gate cache
    const long before = g_allocations.load();
    auto [map, counters] = bfs_generate(ev, g, 4);
    const long allocations = g_allocations.load() - before;
    // Thousands of candidates; the allocations come from new classes (the table, the class vector), extra
    // stored circuits, list-cell blocks and the queue: a small fraction of the candidates.
    ASSERT_GT(counters.evaluations, 5000u);
    EXPECT_LT(allocations * 4, static_cast<long>(counters.evaluations)) << allocations << " allocations";
}

}  // namespace
}  // namespace tolvane
