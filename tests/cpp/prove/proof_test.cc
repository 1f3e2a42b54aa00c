#include "core/prove/proof.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <type_traits>

#include "../test_support.h"
#include "prover_fixture.h"

namespace tolvane {
namespace {

// Vectors of these grow and sort by moving their elements, never by copying them.
static_assert(std::is_nothrow_move_constructible_v<ProofEntry> && std::is_nothrow_move_assignable_v<ProofEntry>);
static_assert(std::is_nothrow_move_constructible_v<Proof> && std::is_nothrow_move_assignable_v<Proof>);

using namespace test_support;
using testing::small_eccs;
using testing::small_prover;

// Cheap distinct identities for tracker bookkeeping (never checked: the tracker only hashes them).
IdentityCirc token(uint32_t i) {
    return IdentityCirc::from_circ_unverified(
        Circ({Instr32(gates::H, QArgs16(0, QArgs16::EMPTY))}, Permut32::from_raw(i)));
}

uint64_t put(ProofTracker& t, uint32_t i, ProofFuture f) { return t.table().insert(token(i), std::move(f)).first; }

const ProofFuture& rec(const ProofTracker& t, uint64_t h) { return t.table().address(h)->second; }

// Runs `f` with file descriptor 1 redirected into a temporary file and returns what it wrote there (a file,
// not a pipe, so that long output cannot fill a buffer nobody reads yet).
std::string capture_stdout(const std::function<void()>& f) {
    std::fflush(stdout);
    const std::string path = temp_path("stdout");
    int fd = open(path.c_str(), O_RDWR);
    int saved = dup(1);
    dup2(fd, 1);
    f();
    dup2(saved, 1);
    close(saved);
    std::string out;
    lseek(fd, 0, SEEK_SET);
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    close(fd);
    unlink(path.c_str());
    return out;
}

TEST(ProofTracker, WaitRegistersWaitersUntilTheIdentityIsDerived) {
    ProofTracker t;
    uint64_t a = token(1).hash_value();
    EXPECT_TRUE(t.wait(token(1), 11, 12));  // created Waiting, not expanded
    EXPECT_TRUE(t.wait(token(1), 13, 14));
    auto& r = t.table().address(a)->second;
    ASSERT_FALSE(r.is_result);
    EXPECT_EQ(r.waiting.notify, (std::vector<std::pair<uint64_t, uint64_t>>{{11, 12}, {13, 14}}));
    r.waiting.expanded = true;
    EXPECT_FALSE(t.wait(token(1), 15, 16));  // registered, but no need to expand again
    EXPECT_EQ(r.waiting.notify.size(), 3u);
    uint64_t b = put(t, 2, ProofFuture::make_result(std::nullopt));
    EXPECT_FALSE(t.wait(token(2), 1, 2));
    EXPECT_TRUE(rec(t, b).is_result);
}

TEST(ProofTracker, NotifyNeedsTwoDerivedInputsAndAWaitingTarget) {
    ProofTracker t;
    uint64_t a = put(t, 1, ProofFuture::make_result(std::nullopt));
    uint64_t b = put(t, 2, ProofFuture::make_result(std::nullopt));
    uint64_t w = put(t, 3, ProofFuture::make_waiting());
    uint64_t c = put(t, 4, ProofFuture::make_waiting());
    EXPECT_FALSE(t.notify(a, w, c));    // w not derived
    EXPECT_FALSE(t.notify(a, 999, c));  // no record
    EXPECT_FALSE(t.notify(a, b, 999));  // no target
    EXPECT_FALSE(rec(t, c).is_result);
    EXPECT_TRUE(t.notify(b, a, c));
    ASSERT_TRUE(rec(t, c).is_result);
    EXPECT_EQ(rec(t, c).result.from, std::make_pair(b, a));  // in the order given
    EXPECT_FALSE(t.notify(a, b, c));                         // already derived: unchanged
    EXPECT_EQ(rec(t, c).result.from, std::make_pair(b, a));
}

TEST(ProofTracker, NotifyResolvesWaitersDepthFirst) {
    // c's waiters: (p1, w1) then (p2, w2); w1's waiter: (q, w2). Depth first derives w2 through w1
    // before c's second waiter is looked at.
    ProofTracker t;
    uint64_t a = put(t, 1, ProofFuture::make_result(std::nullopt));
    uint64_t p1 = put(t, 2, ProofFuture::make_result(std::nullopt));
    uint64_t p2 = put(t, 3, ProofFuture::make_result(std::nullopt));
    uint64_t q = put(t, 4, ProofFuture::make_result(std::nullopt));
    uint64_t w2 = put(t, 6, ProofFuture::make_waiting());
    ProofFuture f1 = ProofFuture::make_waiting();
    f1.waiting.notify = {{q, w2}};
    uint64_t w1 = put(t, 5, f1);
    ProofFuture fc = ProofFuture::make_waiting();
    fc.waiting.notify = {{p1, w1}, {p2, w2}};
    uint64_t c = put(t, 7, fc);
    EXPECT_TRUE(t.notify(a, a, c));
    EXPECT_EQ(rec(t, w1).result.from, std::make_pair(c, p1));
    EXPECT_EQ(rec(t, w2).result.from, std::make_pair(w1, q));
}

TEST(ProofTracker, LongChainsDoNotExhaustTheStack) {
    // A chain far deeper than any call stack allows if handled by recursion.
    constexpr uint32_t n = 150000;
    ProofTracker t;
    uint64_t p = put(t, 0, ProofFuture::make_result(std::nullopt));
    std::vector<uint64_t> h(n + 1);
    for (uint32_t k = 1; k <= n; ++k) h[k] = token(k).hash_value();
    for (uint32_t k = 1; k <= n; ++k) {
        ProofFuture f = ProofFuture::make_waiting();
        if (k < n) f.waiting.notify = {{p, h[k + 1]}};
        put(t, k, f);
    }
    std::unordered_set<uint64_t> visited{h[1]};
    EXPECT_TRUE(t.check_reach(h[1], h[n], visited));
    std::unordered_set<uint64_t> visited2{h[1]};
    EXPECT_FALSE(t.check_reach(h[1], 12345, visited2));
    EXPECT_EQ(visited2.size(), n);

    EXPECT_TRUE(t.notify(p, p, h[1]));
    for (uint32_t k = 2; k <= n; ++k) ASSERT_EQ(rec(t, h[k]).result.from, std::make_pair(h[k - 1], p)) << k;

    // Export walks the same chain: preorder numbers follow it, the shared partner comes last.
    Proof proof = t.export_proof(h[n]);
    ASSERT_EQ(proof.entries.size(), n + 1);
    EXPECT_EQ(proof.entries[0].identity, token(n));
    EXPECT_EQ(proof.entries[0].from, std::make_pair(uint64_t{1}, uint64_t{n}));
    EXPECT_EQ(proof.entries[n - 1].identity, token(1));
    EXPECT_EQ(proof.entries[n - 1].from, std::make_pair(uint64_t{n}, uint64_t{n}));
    EXPECT_EQ(proof.entries[n].identity, token(0));
    EXPECT_FALSE(proof.entries[n].from.has_value());
}

TEST(ProofTracker, ExportNumbersInPreorderAndListsSharedIdentitiesOnce) {
    ProofTracker t;
    uint64_t c = put(t, 3, ProofFuture::make_result(std::nullopt));
    uint64_t d = put(t, 4, ProofFuture::make_result(std::nullopt));
    uint64_t e = put(t, 5, ProofFuture::make_result(std::nullopt));
    uint64_t a = put(t, 1, ProofFuture::make_result(std::make_pair(c, d)));
    uint64_t b = put(t, 2, ProofFuture::make_result(std::make_pair(c, e)));
    uint64_t target = put(t, 0, ProofFuture::make_result(std::make_pair(a, b)));
    Proof p = t.export_proof(target);
    std::vector<uint32_t> ids = {0, 1, 3, 4, 2, 5};
    ASSERT_EQ(p.entries.size(), ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(p.entries[i].identity, token(ids[i])) << i;
    using P = std::pair<uint64_t, uint64_t>;
    EXPECT_EQ(p.entries[0].from, P(1, 4));
    EXPECT_EQ(p.entries[1].from, P(2, 3));
    EXPECT_EQ(p.entries[4].from, P(2, 5));
    EXPECT_FALSE(p.entries[2].from.has_value());
}

TEST(ProofTracker, RecordLimitAndProgressLines) {
    IdentityProver empty;
    IdentityCirc hh = IdentityCirc::unchecked(Circ::create(
        {Instr32(gates::H, QArgs16(0, 0xFF)), Instr32(gates::H, QArgs16(0, 0xFF))}, Permut32::identity(1)));
    bool ok = true;
    std::string out = capture_stdout([&] {
        ProofTracker t;
        ok = t.prove(hh, empty, 3, 0, {});
    });
    EXPECT_FALSE(ok);
    EXPECT_EQ(out, "Proof search exceeded limit of 0 states.\n");

    out = capture_stdout([&] {
        ProofTracker t;
        ok = t.prove(hh, empty, 3, 100, {});
    });
    EXPECT_FALSE(ok);  // no rules: nothing to derive it from
    EXPECT_EQ(out, fmt::format("Exploring {:x} 2 {} (0 queued)\n", hh.hash_value(), hh.to_string()));

    // An assumption is derived at once and exports as a single entry.
    empty.assume.push_back(hh);
    ProofTracker t;
    EXPECT_TRUE(t.prove(hh, empty, 3, 0, {}));
    Proof p = t.export_proof(hh.hash_value());
    ASSERT_EQ(p.entries.size(), 1u);
    EXPECT_EQ(p.entries[0].identity, hh);
    EXPECT_FALSE(p.entries[0].from.has_value());
}

// With nothing assumed nothing is ever derived, so the search explores every identity it reaches
// until its queue runs dry. Each explored identity was popped once per time it was queued, and a
// progress line is written for explored identity 1, 51, 101, ...: the count of lines is pinned
// between the distinct expanded records and the total queued. Identities with no instructions are
// leaves even without assumptions, but no transition has two of them, so they derive nothing here.
TEST(ProofTracker, ProgressLineForEveryFiftiethExploredIdentity) {
    const IdentityProver& full = small_prover();
    IdentityProver no_assumptions;
    no_assumptions.circ_map = full.circ_map;
    no_assumptions.proved = full.proved;
    std::size_t best_lines = 0;
    // Shortest first, in a fixed order; stop once a search has written more than one line.
    std::set<IdentityCirc> targets(full.proved.begin(), full.proved.end());
    for (const IdentityCirc& target : targets) {
        if (best_lines >= 2) break;
        ProofTracker t;
        bool ok = true;
        std::string out = capture_stdout([&] { ok = t.prove(target, no_assumptions, 3, 1000000, {}); });
        EXPECT_FALSE(ok);
        std::size_t lines = 0, expanded = 0, waits = 0, leaves = 0;
        for (std::size_t at = out.find("Exploring "); at != std::string::npos; at = out.find("Exploring ", at + 1))
            ++lines;
        for (const auto& [h, pair] : t.table()) {
            if (pair.second.is_result) {
                ASSERT_TRUE(pair.first.is_trivially_true()) << pair.first.to_string();
                ++leaves;
                continue;
            }
            if (pair.second.waiting.expanded) ++expanded;
            waits += pair.second.waiting.notify.size();
        }
        // Everything else reached was queued and, with no derivation, explored.
        EXPECT_EQ(expanded + leaves, t.table().size());
        // Explored count n lies in [expanded, 1 + waits]; lines = ceil(n / 50).
        EXPECT_GE(lines, (expanded + 49) / 50) << target.to_string();
        EXPECT_LE(lines, (waits + 1 + 49) / 50) << target.to_string();
        EXPECT_TRUE(out.starts_with(
            fmt::format("Exploring {:x} {} {} (0 queued)\n", target.hash_value(), target.len(), target.to_string())));
        best_lines = std::max(best_lines, lines);
    }
    EXPECT_GE(best_lines, 2u) << "no search explored more than 50 identities";
}

TEST(ProofDisplay, LinesAndOrder) {
    IdentityCirc a = token(1), b = token(2);
    Proof p{{{a, std::make_pair(uint64_t{5}, uint64_t{7})}, {b, std::nullopt}}};
    EXPECT_EQ(p.to_string(), fmt::format("0: {} <- 5, 7\n1: {} <- ASSUME\n", a.to_string(), b.to_string()));
    EXPECT_EQ(Proof{}.to_string(), "");
    Proof none_first{{{a, std::nullopt}}};
    Proof pair_first{{{a, std::make_pair(uint64_t{0}, uint64_t{0})}}};
    EXPECT_LT(none_first, pair_first);
    EXPECT_LT(Proof{}, none_first);
    EXPECT_LT(none_first, (Proof{{{a, std::nullopt}, {a, std::nullopt}}}));
    EXPECT_LT((Proof{{{a, std::make_pair(uint64_t{9}, uint64_t{9})}}}), (Proof{{{b, std::nullopt}}}));
}

// Independent check of an exported proof against the prover it came from.
void check_proof(const Proof& proof, const IdentityCirc& target, const IdentityProver& prover, uint64_t additional) {
    ASSERT_FALSE(proof.entries.empty());
    EXPECT_EQ(proof.entries[0].identity, target);
    std::set<IdentityCirc> seen;
    const uint64_t max_size = target.len() + additional;
    std::unordered_set<IdentityCirc> assumed(prover.assume.begin(), prover.assume.end());
    for (std::size_t i = 0; i < proof.entries.size(); ++i) {
        const ProofEntry& e = proof.entries[i];
        EXPECT_TRUE(seen.insert(e.identity).second) << "listed twice: " << e.identity.to_string();
        EXPECT_NO_THROW(IdentityCirc::unchecked(e.identity.inner())) << e.identity.to_string();
        if (!e.from) {
            EXPECT_TRUE(assumed.contains(e.identity) || e.identity.is_trivially_true()) << e.identity.to_string();
            continue;
        }
        auto [l, r] = *e.from;
        ASSERT_LT(l, proof.entries.size());
        ASSERT_LT(r, proof.entries.size());
        auto pairs = prover.par_transition_pairs(e.identity, max_size - e.identity.len());
        const IdentityCirc& li = proof.entries[l].identity;
        const IdentityCirc& ri = proof.entries[r].identity;
        bool found = false;
        for (const auto& [id1, id2] : pairs)
            if ((id1 == li && id2 == ri) || (id1 == ri && id2 == li)) found = true;
        EXPECT_TRUE(found) << "entry " << i << " is no rewrite of " << li.to_string() << " and " << ri.to_string();
    }
    // Acyclic: repeatedly peel entries whose inputs are all peeled.
    std::vector<bool> done(proof.entries.size(), false);
    for (bool progress = true; progress;) {
        progress = false;
        for (std::size_t i = 0; i < proof.entries.size(); ++i) {
            const auto& f = proof.entries[i].from;
            if (!done[i] && (!f || (done[f->first] && done[f->second]))) done[i] = progress = true;
        }
    }
    EXPECT_EQ(std::count(done.begin(), done.end(), true), static_cast<long>(proof.entries.size())) << "cycle";
}

TEST(ExportProof, ProofsOfDerivedIdentitiesCheckOut) {
    const IdentityProver& prover = small_prover();
    std::size_t exported = 0, nested = 0;
    std::set<IdentityCirc> targets;
    for (const auto& t : to_identity_circuits(small_eccs()))
        if (!t.identity.is_empty()) targets.insert(t.identity);
    for (const IdentityCirc& id : targets) {
        std::optional<Proof> proof;
        capture_stdout([&] { proof = export_proof(prover, id, 3, 100000); });
        if (!proof) {
            EXPECT_TRUE(prover.prove_identity(id, 3, 100000).has_value());
            continue;
        }
        ++exported;
        if (proof->entries.size() > 1) ++nested;
        check_proof(*proof, id, prover, 3);
    }
    EXPECT_GT(exported, 0u);
    EXPECT_GT(nested, 0u);
    // Assumptions export as one entry, through the tracker and through the export itself, whatever the
    // read-only search says of them.
    for (const IdentityCirc& a : prover.assume) {
        ProofTracker t;
        capture_stdout([&] { EXPECT_TRUE(t.prove(a, prover, 3, 10, {})); });
        EXPECT_EQ(t.export_proof(a.hash_value()).entries.size(), 1u);
        EXPECT_EQ(export_proof(prover, a, 3, 0), (Proof{{{a, std::nullopt}}})) << a.to_string();
    }
}

// An identity with no instructions is trivially true: its export is one entry, and a search that
// reaches it has derived its start.
TEST(ExportProof, TheEmptyIdentityIsALeaf) {
    const IdentityCirc none;
    const IdentityCirc none2 = rotate_representative(Circ::create({}, Permut32::identity(2)));
    for (const IdentityCirc& e : {none, none2}) {
        std::optional<Proof> proof;
        std::string out = capture_stdout([&] { proof = export_proof(IdentityProver(), e, 0, 0); });
        EXPECT_EQ(proof, (Proof{{{e, std::nullopt}}}));
        EXPECT_EQ(out, "");
    }
    // One rule, h h -> nothing, with h h assumed. The read-only search of h^4 reaches h h, then the empty
    // identity, and so derives h^4; its proof uses the rule twice.
    const Instr32 h(gates::H, QArgs16(0, QArgs16::EMPTY));
    const IdentityCirc hh = IdentityCirc::unchecked(Circ::create({h, h}, Permut32::identity(1)));
    const IdentityCirc h4 = IdentityCirc::unchecked(Circ::create({h, h, h, h}, Permut32::identity(1)));
    IdentityProver p;
    auto [key, perm] = Circ::new_no_perm({h, h}).representative_with_perm();
    p.circ_map[key] = {Circ::create({}, Permut32::identity(key.perm.len()))};
    p.assume.push_back(hh);
    p.proved.insert(hh);
    EXPECT_FALSE(p.prove_identity(hh, 3, 100).has_value());
    EXPECT_FALSE(p.prove_identity(h4, 3, 100).has_value());
    std::optional<Proof> proof;
    capture_stdout([&] { proof = export_proof(p, h4, 3, 100); });
    ASSERT_TRUE(proof.has_value());
    check_proof(*proof, h4, p, 3);
    EXPECT_EQ(proof, (Proof{{{h4, std::make_pair(uint64_t{1}, uint64_t{1})}, {hh, std::nullopt}}}));
    // An identity with no instructions but a permutation that is not the identity is no leaf.
    const IdentityCirc crossed = IdentityCirc::from_circ_unverified(Circ::create({}, Permut32::from_raw(0x2000001u)));
    ASSERT_EQ(crossed.nqubits(), 2);
    ASSERT_FALSE(crossed.circ().perm.is_identity());
    capture_stdout([&] { EXPECT_FALSE(export_proof(p, crossed, 3, 100).has_value()); });
}

TEST(ExportProof, TooSmallARecordLimitStops) {
    // The read-only search can succeed with a limit that the tracker, which also counts rule
    // identities, exceeds. Try the smallest limits first.
    const IdentityProver& prover = small_prover();
    std::unordered_set<IdentityCirc> assumed(prover.assume.begin(), prover.assume.end());
    for (uint64_t limit = 0; limit < 4; ++limit) {
        for (const auto& t : to_identity_circuits(small_eccs())) {
            const IdentityCirc& id = t.identity;
            if (id.is_empty() || assumed.contains(id) || prover.prove_identity(id, 3, limit)) continue;
            std::string msg;
            std::string out = capture_stdout([&] { msg = panic_text([&] { export_proof(prover, id, 3, limit); }); });
            if (msg == "<no panic>") continue;  // the tracker fitted
            EXPECT_EQ(msg, "Failed to export proof for proved identity");
            EXPECT_TRUE(out.ends_with(fmt::format("Proof search exceeded limit of {} states.\n", limit))) << out;
            return;
        }
    }
    ADD_FAILURE() << "no derivable identity outgrows its tracker at small limits";
}

TEST(ExportProof, UnderivableIdentityGivesNone) {
    IdentityProver empty;
    IdentityCirc hh = IdentityCirc::unchecked(Circ::create(
        {Instr32(gates::H, QArgs16(0, 0xFF)), Instr32(gates::H, QArgs16(0, 0xFF))}, Permut32::identity(1)));
    std::string out = capture_stdout([&] { EXPECT_FALSE(export_proof(empty, hh, 3, 100).has_value()); });
    EXPECT_EQ(out, "");
}

}  // namespace
}  // namespace tolvane
