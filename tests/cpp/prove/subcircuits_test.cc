#include "core/prove/subcircuits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <numeric>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/circ/gate.h"

namespace tolvane {
namespace {

using Subset = std::vector<uint8_t>;

Instr32 I1(Gate16 g, uint8_t q) { return Instr32(g, QArgs16(q, QArgs16::EMPTY)); }
Instr32 I2(Gate16 g, uint8_t a, uint8_t b) { return Instr32(g, QArgs16(a, b)); }
Circ C(std::vector<Instr32> is, std::initializer_list<uint8_t> perm) {
    return Circ::create(std::move(is), Permut32::from_iter(perm));
}
std::vector<bool> flags(std::size_t n, std::initializer_list<std::size_t> on) {
    std::vector<bool> f(n, false);
    for (auto i : on) f[i] = true;
    return f;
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
    try {
        combinations(20);
        ADD_FAILURE() << "no panic";
    } catch (const Panic& p) {
        EXPECT_STREQ(p.what(), "index out of bounds: the len is 20 but the index is 20");
    }
}

TEST(IdentitySubcircuit, SmallCuts) {
    using namespace gates;
    // One selected instruction: itself as the subcircuit, the rest starting after it, the instructions
    // before it moved to the end through the inverse permutation.
    const auto id = IdentityCirc::unchecked(C({I2(SWAP, 0, 1), I1(H, 0), I1(H, 0)}, {1, 0}));
    IdentitySubcircuit one(id, flags(3, {1}));
    EXPECT_TRUE(one.is_connected());
    EXPECT_TRUE(one.is_convex());
    auto cut = one.split();
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->first, C({I1(H, 0)}, {0, 1}));
    EXPECT_EQ(cut->second, C({I1(H, 0), I2(SWAP, 1, 0)}, {1, 0}));

    // Both instructions of h h: the whole identity and an empty rest keeping the permutation.
    const auto hh = IdentityCirc::unchecked(C({I1(H, 0), I1(H, 0)}, {0}));
    auto all = IdentitySubcircuit(hh, flags(2, {0, 1})).split();
    ASSERT_TRUE(all);
    EXPECT_EQ(all->first, hh.circ());
    EXPECT_EQ(all->second, C({}, {0}));
    const auto x = IdentityCirc::from_circ_unverified(C({I1(X, 0)}, {0}));
    auto whole = IdentitySubcircuit(x, flags(1, {0})).split();
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->first, x.circ());
    EXPECT_EQ(whole->second, C({}, {0}));

    // Nothing selected: connected, but nothing to cut.
    EXPECT_TRUE(IdentitySubcircuit(hh, flags(2, {})).is_connected());
    EXPECT_FALSE(IdentitySubcircuit(hh, flags(2, {})).split());

    // Disjoint instructions with no selected path between them are not connected.
    const auto two = IdentityCirc::unchecked(C({I1(H, 0), I1(X, 1), I1(X, 1), I1(H, 0)}, {0, 1}));
    EXPECT_FALSE(IdentitySubcircuit(two, flags(4, {0, 1})).is_connected());
    EXPECT_TRUE(IdentitySubcircuit(two, flags(4, {0, 3})).is_connected());

    // Ports: h(0) of h(0) cx(0,1) h(0) ... has one input and one output wire.
    const auto hc =
        IdentityCirc::unchecked(C({I1(H, 0), I2(CX, 0, 1), I1(H, 0), I1(H, 0), I2(CX, 0, 1), I1(H, 0)}, {0, 1}));
    IdentitySubcircuit pair(hc, flags(6, {1, 2}));
    EXPECT_EQ(pair.inputs(), (std::vector<Port>{{1, 0, 0}, {1, 1, 1}}));
    EXPECT_EQ(pair.outputs(), (std::vector<Port>{{1, 1, 1}, {2, 0, 0}}));
    EXPECT_TRUE(pair.is_convex());
    // cx ... cx with the h h between unselected: qubit 0 leaves and re-enters, so it is not convex.
    IdentitySubcircuit gap(hc, flags(6, {1, 4}));
    EXPECT_TRUE(gap.is_connected());
    EXPECT_FALSE(gap.is_convex());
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

// The cut spelled out with whole-circuit rotations and a double-ended queue of collected instructions.
std::optional<std::pair<Circ, Circ>> reference_split(const Circ& id, std::vector<bool> gates) {
    auto first = [&] { return std::size_t(std::find(gates.begin(), gates.end(), true) - gates.begin()); };
    auto any = [&] { return std::find(gates.begin(), gates.end(), true) != gates.end(); };
    auto disjoint_from_all = [](const Instr32& x, const std::deque<Instr32>& col) {
        return std::all_of(col.begin(), col.end(), [&](const Instr32& c) { return x.disjoint(c); });
    };
    if (!any()) return std::nullopt;
    std::size_t a = first();
    Circ circuit = id.rotate(static_cast<int64_t>(a));
    std::rotate(gates.begin(), gates.begin() + std::ptrdiff_t(a), gates.end());
    std::deque<Instr32> col;
    while (any()) {
        a = first();
        if (a == 0) {
            col.push_back(circuit.instrs[0]);
            circuit.instrs.erase(circuit.instrs.begin());
            gates.erase(gates.begin());
        } else if (circuit.instrs[a - 1].disjoint(circuit.instrs[a])) {
            std::swap(circuit.instrs[a - 1], circuit.instrs[a]);
            std::vector<bool>::swap(gates[a - 1], gates[a]);
        } else {
            bool ok = true;
            for (std::size_t k = 0; k < a; ++k) ok = ok && disjoint_from_all(circuit.instrs[k], col);
            if (!ok) break;
            circuit = circuit.rotate(static_cast<int64_t>(a));
            std::rotate(gates.begin(), gates.begin() + std::ptrdiff_t(a), gates.end());
        }
    }
    while (any()) {
        const std::size_t l = circuit.len();
        std::size_t j = l;
        while (!gates[j - 1]) --j;
        --j;
        if (j == l - 1) {
            col.push_front(circuit.instrs[j].permut(circuit.perm));
            circuit.instrs.pop_back();
            gates.pop_back();
        } else if (circuit.instrs[j].disjoint(circuit.instrs[j + 1])) {
            std::swap(circuit.instrs[j], circuit.instrs[j + 1]);
            std::vector<bool>::swap(gates[j], gates[j + 1]);
        } else {
            for (std::size_t k = j + 1; k < l; ++k)
                if (!disjoint_from_all(circuit.instrs[k].permut(circuit.perm), col)) return std::nullopt;
            circuit = circuit.rotate(-static_cast<int64_t>(l - 1 - j));
            std::rotate(gates.rbegin(), gates.rbegin() + std::ptrdiff_t(l - 1 - j), gates.rend());
        }
    }
    return std::make_pair(Circ::create(std::vector<Instr32>(col.begin(), col.end()), Permut32::identity(id.nqubits())),
                          Circ(circuit.instrs, id.perm));
}

Circ random_identity(std::mt19937& rng, uint8_t n, std::size_t half_len) {
    using namespace gates;
    const Gate16 one[] = {H, X, S, T};
    std::vector<Instr32> is;
    for (std::size_t i = 0; i < half_len; ++i) {
        const uint8_t a = static_cast<uint8_t>(rng() % n);
        if (n > 1 && rng() % 2 == 0) {
            uint8_t b = static_cast<uint8_t>(rng() % (n - 1));
            if (b >= a) ++b;
            is.push_back(I2(rng() % 4 == 0 ? SWAP : CX, a, b));
        } else {
            is.push_back(I1(one[rng() % 4], a));
        }
    }
    const Circ half = Circ::create(std::move(is), Permut32::identity(n));
    // The first half's swaps folded into the permutation: the identity carries a non-trivial one.
    const Circ id = half.remove_swaps() + half.inverse();
    return id.rotate(static_cast<int64_t>(rng() % (id.len() + 1)));
}

TEST(IdentitySubcircuit, AgreesWithBruteForce) {
    std::mt19937 rng(2024);
    int cuts = 0, refused = 0;
    for (int trial = 0; trial < 120; ++trial) {
        const uint8_t n = static_cast<uint8_t>(1 + trial % 4);
        const auto id = IdentityCirc::unchecked(random_identity(rng, n, 1 + rng() % 5));
        const Circ& c = id.circ();
        std::vector<std::pair<Circ, Circ>> expected;
        // Every subset of every size, not just the table's entry.
        for (uint32_t mask = 0; mask < (1u << c.len()); ++mask) {
            Subset s;
            for (uint8_t i = 0; i < c.len(); ++i)
                if (mask >> i & 1) s.push_back(i);
            std::vector<bool> f(c.len(), false);
            for (auto i : s) f[i] = true;
            IdentitySubcircuit sub(id, f);
            const bool conn = brute_connected(c, s);
            ASSERT_EQ(sub.is_connected(), conn) << id.to_string() << " mask " << mask;
            if (!conn) continue;
            const bool convex = brute_convex(c, s);
            ASSERT_EQ(sub.is_convex(), convex) << id.to_string() << " mask " << mask;
            if (!convex) continue;
            auto cut = sub.split();
            ASSERT_EQ(cut, reference_split(c, f)) << id.to_string() << " mask " << mask;
            if (!cut) {
                ++refused;
                continue;
            }
            ++cuts;
            // The subcircuit holds exactly the selection, the rest the others, and together they are
            // again an identity (a rotation of the original with commuting moves).
            EXPECT_EQ(cut->first.len(), s.size());
            EXPECT_EQ(cut->second.len(), c.len() - s.size());
            EXPECT_EQ(cut->first.perm, Permut32::identity(id.nqubits()));
            EXPECT_EQ(cut->second.perm, c.perm);
            EXPECT_TRUE(IdentityCirc::unchecked(cut->first + cut->second).check()) << id.to_string();
        }
        // The parallel enumeration gives the cuts of the table's subsets in table order.
        for (const auto& s : combinations(c.len())) {
            std::vector<bool> f(c.len(), false);
            for (auto i : s) f[i] = true;
            IdentitySubcircuit sub(id, f);
            if (sub.is_connected() && sub.is_convex())
                if (auto cut = sub.split()) expected.push_back(*cut);
        }
        EXPECT_EQ(IdentitySubcircuit::par_subcircuit_splits(id), expected);
    }
    EXPECT_GT(cuts, 100);
    RecordProperty("refused", refused);
}

TEST(IdentitySubcircuit, UnfollowableWireStopsTheSplits) {
    using namespace gates;
    // x(0) x(1) with (1 0), read unverified: the wire of x(0) never comes back to qubit 0.
    const auto xx = IdentityCirc::from_circ_unverified(C({I1(X, 0), I1(X, 1)}, {1, 0}));
    std::set<std::string> stops;
    for (std::size_t g = 0; g < xx.len(); ++g) {
        for (bool fwd : {true, false}) {
            try {
                fwd ? xx.qargs_forward(g) : xx.qargs_backward(g);
            } catch (const Panic& p) {
                stops.insert(p.what());
            }
        }
    }
    ASSERT_FALSE(stops.empty());
    try {
        IdentitySubcircuit::par_subcircuit_splits(xx);
        ADD_FAILURE() << "no panic";
    } catch (const Panic& p) {
        EXPECT_TRUE(stops.count(p.what())) << p.what();
    }
}

// The table ends at 19 instructions; longer identities have no candidate cuts at all, so they split
// into nothing (even a wire that cannot be followed is never asked for), while 19 still splits.
TEST(IdentitySubcircuit, TooLongIdentityHasNoCuts) {
    EXPECT_EQ(&cut_subsets(19), &combinations(19));
    EXPECT_TRUE(cut_subsets(20).empty());
    EXPECT_TRUE(cut_subsets(255).empty());
    for (std::size_t n : {20u, 21u, 64u}) {
        const auto id = IdentityCirc::from_circ_unverified(C(std::vector<Instr32>(n, I1(gates::X, 0)), {0}));
        EXPECT_TRUE(IdentitySubcircuit::par_subcircuit_splits(id).empty()) << n;
    }
    const auto crossed = IdentityCirc::from_circ_unverified(C(std::vector<Instr32>(20, I1(gates::X, 0)), {1, 0}));
    EXPECT_TRUE(IdentitySubcircuit::par_subcircuit_splits(crossed).empty());
    const auto id19 = IdentityCirc::from_circ_unverified(C(std::vector<Instr32>(19, I1(gates::X, 0)), {0}));
    EXPECT_FALSE(IdentitySubcircuit::par_subcircuit_splits(id19).empty());
}

}  // namespace
}  // namespace tolvane
