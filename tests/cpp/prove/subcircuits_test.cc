#include "core/prove/subcircuits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "../test_support.h"
#include "core/base/error.h"
#include "core/circ/gate.h"
#include "subcircuit_model.h"

namespace tolvane {
namespace {

using namespace test_support;

using Subset = std::vector<uint8_t>;
using subcircuit_model::IdentitySubcircuit;
using subcircuit_model::Port;
using Cut = std::pair<Circ, Circ>;

std::vector<bool> flags(std::size_t n, std::initializer_list<std::size_t> on) {
    std::vector<bool> f(n, false);
    for (auto i : on) f[i] = true;
    return f;
}

/// The prover's cut of one subset, through its reusable buffers.
std::optional<Cut> packed_cut(const IdentityCirc& id, const IdentityWiring& wiring, const Subset& subset) {
    Cut cut;
    if (!split_subset_into(id, wiring, subset, cut.first, cut.second)) return std::nullopt;
    return cut;
}

/// The prover's cut of one subset of a small identity, checked against the model's.
std::optional<Cut> cut_of(const IdentityCirc& id, const Subset& subset) {
    std::vector<bool> f(id.len(), false);
    for (auto i : subset) f[i] = true;
    const IdentitySubcircuit model(id, f);
    const auto want = model.is_connected() && model.is_convex() ? model.split() : std::nullopt;
    const auto got = packed_cut(id, IdentityWiring(id), subset);
    EXPECT_EQ(got, want) << id.to_string();
    return got;
}

/// The prover's cuts of every candidate subset of an identity, in subset order.
std::vector<Cut> packed_splits(const IdentityCirc& id) {
    const auto& entry = cut_subsets(id.len());
    if (entry.empty()) return {};
    const IdentityWiring wiring(id);
    std::vector<Cut> out;
    for (const auto& subset : entry)
        if (auto cut = packed_cut(id, wiring, subset)) out.push_back(std::move(*cut));
    return out;
}

TEST(Combinations, EntriesAndSizes) {
    EXPECT_EQ(combinations(0), (std::vector<Subset>{{}}));
    EXPECT_EQ(combinations(1), (std::vector<Subset>{{}, {0}}));
    EXPECT_EQ(combinations(2), (std::vector<Subset>{{}, {0}, {1}, {0, 1}}));
    EXPECT_EQ(combinations(3), (std::vector<Subset>{{}, {0}, {1}, {2}, {0, 1}, {0, 2}, {1, 2}}));
    const std::size_t sizes[] = {1, 2, 4, 7, 15, 26, 57, 99, 219, 382};
    for (std::size_t n = 0; n < 10; ++n) EXPECT_EQ(combinations(n).size(), sizes[n]) << n;
    // Entry 19: every subset of at most 10 indices, each ascending, sizes non-decreasing, no repeats.
    const auto& e = combinations(19);
    std::set<std::string> seen;
    for (const auto& sub : e) seen.insert(std::string(sub.begin(), sub.end()));
    EXPECT_EQ(seen.size(), e.size());
    for (std::size_t i = 0; i < e.size(); ++i) {
        EXPECT_LE(e[i].size(), 10u);
        EXPECT_TRUE(std::is_sorted(e[i].begin(), e[i].end()));
        if (i > 0) {
            // Sizes ascend; within one size the last differing position decides lexicographically.
            const auto& a = e[i - 1];
            const auto& b = e[i];
            bool ordered = a.size() < b.size();
            if (a.size() == b.size()) {
                std::size_t k = 0;
                while (k < a.size() && a[k] == b[k]) ++k;
                ordered = k < a.size() && a[k] < b[k];
            }
            EXPECT_TRUE(ordered) << i;
        }
    }
    EXPECT_EQ(panic_text([&] { combinations(20); }), "index out of bounds: the len is 20 but the index is 20");
}

TEST(Subcircuits, SmallCuts) {
    using namespace gates;
    // One selected instruction: itself as the subcircuit, the rest starting after it, the instructions
    // before it moved to the end through the inverse permutation.
    const auto id = IdentityCirc::unchecked(C({I2(SWAP, 0, 1), I1(H, 0), I1(H, 0)}, {1, 0}));
    IdentitySubcircuit one(id, flags(3, {1}));
    EXPECT_TRUE(one.is_connected());
    EXPECT_TRUE(one.is_convex());
    auto cut = cut_of(id, {1});
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->first, C({I1(H, 0)}, {0, 1}));
    EXPECT_EQ(cut->second, C({I1(H, 0), I2(SWAP, 1, 0)}, {1, 0}));

    // Both instructions of h h: the whole identity and an empty rest keeping the permutation.
    const auto hh = IdentityCirc::unchecked(C({I1(H, 0), I1(H, 0)}, {0}));
    auto all = cut_of(hh, {0, 1});
    ASSERT_TRUE(all);
    EXPECT_EQ(all->first, hh.circ());
    EXPECT_EQ(all->second, C({}, {0}));
    const auto x = IdentityCirc::from_circ_unverified(C({I1(X, 0)}, {0}));
    auto whole = cut_of(x, {0});
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->first, x.circ());
    EXPECT_EQ(whole->second, C({}, {0}));

    // Nothing selected: connected, but nothing to cut.
    EXPECT_TRUE(IdentitySubcircuit(hh, flags(2, {})).is_connected());
    EXPECT_FALSE(cut_of(hh, {}));

    // Disjoint instructions with no selected path between them are not connected, so not cut.
    const auto two = IdentityCirc::unchecked(C({I1(H, 0), I1(X, 1), I1(X, 1), I1(H, 0)}, {0, 1}));
    EXPECT_FALSE(IdentitySubcircuit(two, flags(4, {0, 1})).is_connected());
    EXPECT_FALSE(cut_of(two, {0, 1}));
    EXPECT_TRUE(IdentitySubcircuit(two, flags(4, {0, 3})).is_connected());
    EXPECT_TRUE(cut_of(two, {0, 3}));

    // Ports: h(0) of h(0) cx(0,1) h(0) ... has one input and one output wire.
    const auto hc =
        IdentityCirc::unchecked(C({I1(H, 0), I2(CX, 0, 1), I1(H, 0), I1(H, 0), I2(CX, 0, 1), I1(H, 0)}, {0, 1}));
    IdentitySubcircuit pair(hc, flags(6, {1, 2}));
    EXPECT_EQ(pair.inputs(), (std::vector<Port>{{1, 0, 0}, {1, 1, 1}}));
    EXPECT_EQ(pair.outputs(), (std::vector<Port>{{1, 1, 1}, {2, 0, 0}}));
    EXPECT_TRUE(pair.is_convex());
    EXPECT_TRUE(cut_of(hc, {1, 2}));
    // cx ... cx with the h h between unselected: qubit 0 leaves and re-enters, so it is not convex.
    IdentitySubcircuit gap(hc, flags(6, {1, 4}));
    EXPECT_TRUE(gap.is_connected());
    EXPECT_FALSE(gap.is_convex());
    EXPECT_FALSE(cut_of(hc, {1, 4}));
}

// ---- brute force against the definitions ----

// Next / previous instruction on each wire, straight from the wiring definition: later instructions
// first, then wrapping through the permutation (qubit q continues as perm[q] from the start).
std::vector<std::size_t> next_on_wires(const Circ& c, std::size_t g, bool fwd) {
    const std::size_t n = c.len();
    std::vector<std::size_t> out;
    for (uint8_t q : c.instrs[g].qubits()) {
        std::size_t found = SIZE_MAX;
        if (fwd) {
            for (std::size_t k = g + 1; k < n && found == SIZE_MAX; ++k)
                if (c.instrs[k].qargs.contains(q)) found = k;
            const uint8_t w = c.perm.at(q);
            for (std::size_t k = 0; k <= g && found == SIZE_MAX; ++k)
                if (c.instrs[k].qargs.contains(w)) found = k;
        } else {
            for (std::size_t k = g; k-- > 0 && found == SIZE_MAX;)
                if (c.instrs[k].qargs.contains(q)) found = k;
            const uint8_t w = c.perm.inv().at(q);
            for (std::size_t k = n; k-- > g && found == SIZE_MAX;)
                if (c.instrs[k].qargs.contains(w)) found = k;
        }
        out.push_back(found);
    }
    return out;
}

bool brute_connected(const Circ& c, const Subset& s) {
    if (s.empty()) return true;
    std::vector<std::size_t> comp(c.len());
    std::iota(comp.begin(), comp.end(), 0);
    auto find = [&](std::size_t x) {
        while (comp[x] != x) x = comp[x];
        return x;
    };
    std::set<std::size_t> sel(s.begin(), s.end());
    for (std::size_t g : sel)
        for (bool fwd : {true, false})
            for (std::size_t k : next_on_wires(c, g, fwd))
                if (sel.count(k)) comp[find(g)] = find(k);
    for (std::size_t g : sel)
        if (find(g) != find(s[0])) return false;
    return true;
}

bool brute_convex(const Circ& c, const Subset& s) {
    std::set<std::size_t> sel(s.begin(), s.end());
    for (bool fwd : {false, true}) {
        std::vector<uint8_t> qs;
        for (std::size_t b : sel) {
            auto nb = next_on_wires(c, b, fwd);
            for (std::size_t i = 0; i < nb.size(); ++i)
                if (nb[i] == b || !sel.count(nb[i])) qs.push_back(c.instrs[b].qubits()[i]);
        }
        std::set<uint8_t> uniq(qs.begin(), qs.end());
        if (uniq.size() != qs.size()) return false;
    }
    return true;
}

Circ random_identity(SeededRng& rng, uint8_t n, std::size_t half_len) {
    using namespace gates;
    const Gate16 one[] = {H, X, S, T};
    const Gate16 two[] = {SWAP, CX, CX, CX};  // a swap one time in four
    const Circ half = random_circuit(rng, n, half_len, one, two, 2);
    // The first half's swaps folded into the permutation: the identity carries a non-trivial one.
    const Circ id = half.remove_swaps() + half.inverse();
    return id.rotate(static_cast<int64_t>(rng() % (id.len() + 1)));
}

// The model's tests against the wire definitions, then the prover's tests and cut against the model,
// on every subset of every size (not just the table's entry).
TEST(Subcircuits, AgreeWithTheModel) {
    SeededRng rng(2024);
    int cuts = 0, refused = 0;
    for (int trial = 0; trial < 120; ++trial) {
        const uint8_t n = static_cast<uint8_t>(1 + trial % 4);
        const auto id = IdentityCirc::unchecked(random_identity(rng, n, 1 + rng() % 5));
        const Circ& c = id.circ();
        const IdentityWiring wiring(id);
        // One pair of buffers for every subset, as the prover keeps one per thread: a refusal leaves it
        // holding the last cut.
        Cut scratch;
        std::optional<Cut> last;
        for (uint32_t mask = 0; mask < (1u << c.len()); ++mask) {
            Subset s;
            for (uint8_t i = 0; i < c.len(); ++i)
                if (mask >> i & 1) s.push_back(i);
            std::vector<bool> f(c.len(), false);
            for (auto i : s) f[i] = true;
            const IdentitySubcircuit sub(id, f);
            const bool conn = brute_connected(c, s);
            ASSERT_EQ(sub.is_connected(), conn) << id.to_string() << " mask " << mask;
            const bool convex = conn && brute_convex(c, s);
            if (conn) {
                ASSERT_EQ(sub.is_convex(), convex) << id.to_string() << " mask " << mask;
            }
            const std::optional<Cut> want = convex ? sub.split() : std::nullopt;
            const bool got = split_subset_into(id, wiring, s, scratch.first, scratch.second);
            ASSERT_EQ(got ? std::optional<Cut>(scratch) : std::nullopt, want) << id.to_string() << " mask " << mask;
            if (!got) {
                if (last) {
                    ASSERT_EQ(scratch, *last) << "a refused cut changed the buffers";
                }
                if (convex) ++refused;
                continue;
            }
            last = scratch;
            ++cuts;
            // The subcircuit holds exactly the selection, the rest the others, and together they are
            // again an identity (a rotation of the original with commuting moves).
            EXPECT_EQ(scratch.first.len(), s.size());
            EXPECT_EQ(scratch.second.len(), c.len() - s.size());
            EXPECT_EQ(scratch.first.perm, Permut32::identity(id.nqubits()));
            EXPECT_EQ(scratch.second.perm, c.perm);
            EXPECT_TRUE(IdentityCirc::unchecked(scratch.first + scratch.second).check()) << id.to_string();
        }
        // The cuts of the table's subsets, in table order.
        EXPECT_EQ(packed_splits(id), IdentitySubcircuit::subcircuit_splits(id));
    }
    EXPECT_GT(cuts, 100);
    RecordProperty("refused", refused);
}

TEST(Subcircuits, UnfollowableWireStopsTheSplits) {
    using namespace gates;
    // x(0) x(1) with (1 0), read unverified: the wire of x(0) never comes back to qubit 0.
    const auto xx = IdentityCirc::from_circ_unverified(C({I1(X, 0), I1(X, 1)}, {1, 0}));
    std::set<std::string> stops;
    for (std::size_t g = 0; g < xx.len(); ++g) {
        for (bool fwd : {true, false}) {
            const std::string stop = panic_text([&] { fwd ? xx.qargs_forward(g) : xx.qargs_backward(g); });
            if (stop != "<no panic>") stops.insert(stop);
        }
    }
    ASSERT_FALSE(stops.empty());
    // The prover stops with one of them, the one the definition's walk meets first.
    const std::string got = panic_text([&] { packed_splits(xx); });
    EXPECT_TRUE(stops.count(got)) << got;
    EXPECT_EQ(got, panic_text([&] { IdentitySubcircuit::subcircuit_splits(xx); }));
}

// The table ends at 19 instructions; longer identities have no candidate cuts at all, so they split
// into nothing (even a wire that cannot be followed is never asked for), while 19 still splits.
TEST(Subcircuits, TooLongIdentityHasNoCuts) {
    EXPECT_EQ(&cut_subsets(19), &combinations(19));
    EXPECT_TRUE(cut_subsets(20).empty());
    EXPECT_TRUE(cut_subsets(255).empty());
    for (std::size_t n : {20u, 21u, 64u}) {
        const auto id = IdentityCirc::from_circ_unverified(C(std::vector<Instr32>(n, I1(gates::X, 0)), {0}));
        EXPECT_TRUE(packed_splits(id).empty()) << n;
    }
    const auto crossed = IdentityCirc::from_circ_unverified(C(std::vector<Instr32>(20, I1(gates::X, 0)), {1, 0}));
    EXPECT_TRUE(packed_splits(crossed).empty());
    const auto id19 = IdentityCirc::from_circ_unverified(C(std::vector<Instr32>(19, I1(gates::X, 0)), {0}));
    EXPECT_FALSE(packed_splits(id19).empty());
}

}  // namespace
}  // namespace tolvane
