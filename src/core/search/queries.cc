#include "core/search/queries.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <limits>
#include <mutex>
#include <string>

#include "core/base/error.h"
#include "core/base/interrupt.h"
#include "core/base/parallel.h"
#include "core/search/evaluator.h"

namespace tolvane {

namespace {

// Positions past 63 wrap onto the low bits, as a 64-bit shift by the position would.
constexpr uint64_t bit(std::size_t pos) { return uint64_t{1} << (pos % 64); }

constexpr uint64_t all_ones(std::size_t len) { return bit(len) - 1; }

std::string join_instrs(std::span<const Instr32> v) {
    std::string out;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (i) out += ", ";
        out += v[i].to_string();
    }
    return out;
}

/// The key of `instrs` and its first (front, back) pair, as `Evaluator::evaluate` gives them.
struct Keyed {
    uint64_t key;
    PermPair pair;
};

Keyed key_of(const Evaluator& ev, std::span<const Instr32> instrs) {
    PermPairs perms;
    uint64_t key = ev.key_multiple(instrs, perms);
    return Keyed{key, perms.front()};
}

/// A stored circuit oldest first, every qubit relabelled by `relabel`, written to `out`.
void relabelled_circuit(InstrList circ, Permut32 relabel, std::vector<Instr32>& out) {
    circ.to_vec(out);
    for (Instr32& ins : out) ins = ins.permut(relabel);
}

/// The query pair of `export_equivalence`: `circ` relabelled by inverse(front), and back * front.
EccCircuit query_pair(Permut32 front, std::span<const Instr32> circ, Permut32 back) {
    const Permut32 front_inv = front.inv();
    EccCircuit q{{}, back.mul(front)};
    q.instrs.reserve(circ.size());
    for (const Instr32& ins : circ) q.instrs.push_back(ins.permut(front_inv));
    return q;
}

[[noreturn]] [[gnu::cold]] void panic_no_equivalence(const CircuitECC& ecc, const EccCircuit& q) {
    std::string triples;
    for (std::size_t i = 0; i < ecc.circuits.size(); ++i) {
        if (i) triples += ", ";
        triples += ecc.circuits[i].to_string();
    }
    throw Panic(fmt::format("No equivalence found during export_equivalence: {} = {} {}", triples,
                            join_instrs(q.instrs), q.perm.to_string()));
}

[[noreturn]] [[gnu::cold]] void panic_non_deterministic(const CircuitECC& ecc, std::span<const Instr32> current,
                                                        const EccCircuit& a, const EccCircuit& b, const EccCircuit& ra,
                                                        const EccCircuit& rb) {
    throw Panic(fmt::format(
        "Non-deterministic equivalence detected during checked equivalence: \n {} vs {} \n {} {} vs {} {} \n {} {} vs "
        "{} {}",
        ecc.to_string(), join_instrs(current), join_instrs(a.instrs), a.perm.to_string(), join_instrs(b.instrs),
        b.perm.to_string(), join_instrs(ra.instrs), ra.perm.to_string(), join_instrs(rb.instrs), rb.perm.to_string()));
}

}  // namespace

// ---- surface gates and their cancellation ----

void SurfaceMap::insert(Instr32 g, std::size_t pos) {
    for (Entry& e : entries_)
        if (e.first == g) {
            e.second = pos;
            return;
        }
    entries_.emplace_back(g, pos);
}

std::optional<std::size_t> SurfaceMap::get(Instr32 g) const {
    for (const Entry& e : entries_)
        if (e.first == g) return e.second;
    return std::nullopt;
}

SurfaceMap circuit_get_surface_gates_hashmap(std::span<const Instr32> instrs, uint64_t filter) {
    SurfaceMap out;
    uint32_t seen = 0;
    for (std::size_t i = 0; i < instrs.size(); ++i) {
        if ((filter & bit(i)) == 0) continue;
        bool surface = true;
        for (uint8_t q : instrs[i].qargs.as_slice()) {
            uint32_t b = uint32_t{1} << (q % 32);
            if (seen & b) surface = false;
            seen |= b;
        }
        if (surface) out.insert(instrs[i], i);
    }
    return out;
}

std::pair<uint64_t, uint64_t> reduce_equivalence_front(std::span<const Instr32> l1, std::span<const Instr32> l2) {
    uint64_t mask1 = all_ones(l1.size());
    uint64_t mask2 = all_ones(l2.size());
    while (true) {
        SurfaceMap f1 = circuit_get_surface_gates_hashmap(l1, mask1);
        SurfaceMap f2 = circuit_get_surface_gates_hashmap(l2, mask2);
        bool matched = false;
        for (const auto& [g, i] : f1.entries()) {
            if (auto j = f2.get(g)) {
                mask1 &= ~bit(i);
                mask2 &= ~bit(*j);
                matched = true;
            }
        }
        if (!matched) return {mask1, mask2};
    }
}

std::size_t retain_by_masks(std::vector<Instr32>& instrs, uint64_t front, uint64_t back) {
    const std::size_t n = instrs.size();
    std::size_t kept = 0;
    for (std::size_t i = 0; i < n; ++i)
        if ((front & bit(i)) && (back & bit(n - 1 - i))) instrs[kept++] = instrs[i];
    instrs.resize(kept);
    return n - kept;
}

std::size_t reduce_equivalence(EccCircuit& a, EccCircuit& b) {
    auto [mask1f, mask2f] = reduce_equivalence_front(a.instrs, b.instrs);

    // The back ends, last instruction first, expressed in output labels.
    auto reversed_out = [](const EccCircuit& c) {
        std::vector<Instr32> r;
        r.reserve(c.instrs.size());
        for (auto it = c.instrs.rbegin(); it != c.instrs.rend(); ++it) r.push_back(it->permut(c.perm));
        return r;
    };
    std::vector<Instr32> r1 = reversed_out(a);
    std::vector<Instr32> r2 = reversed_out(b);
    auto [mask1b, mask2b] = reduce_equivalence_front(r1, r2);

    std::size_t removed1 = retain_by_masks(a.instrs, mask1f, mask1b);
    std::size_t removed2 = retain_by_masks(b.instrs, mask2f, mask2b);
    if (removed1 != removed2)
        throw Panic(
            fmt::format("mask1f: {:b}, mask1b: {:b}, mask2f: {:b}, mask2b: {:b}", mask1f, mask1b, mask2f, mask2b));
    return removed1;
}

std::optional<ExportedEquivalence> try_export_equivalence(const CircuitECC& ecc, Permut32 front,
                                                          std::span<const Instr32> circ, Permut32 back) {
    const EccCircuit q = query_pair(front, circ, back);
    for (const CircTriple& t : ecc.circuits) {
        EccCircuit stored = t.simplify();
        if (stored.instrs == q.instrs && stored.perm == q.perm) return ExportedEquivalence{};
        EccCircuit query = q;
        if (reduce_equivalence(stored, query) > 0) return ExportedEquivalence{std::move(stored), std::move(query)};
    }
    return std::nullopt;
}

ExportedEquivalence export_equivalence(const CircuitECC& ecc, Permut32 front, std::span<const Instr32> circ,
                                       Permut32 back) {
    if (std::optional<ExportedEquivalence> ex = try_export_equivalence(ecc, front, circ, back)) return std::move(*ex);
    panic_no_equivalence(ecc, query_pair(front, circ, back));
}

// ---- queries ----

std::optional<ECC> find_equivalents(const RawECCs& map, const Evaluator& evaluator, std::span<const Instr32> instrs) {
    Keyed k = key_of(evaluator, instrs);
    const CircuitECC* ecc = map.find(k.key);
    if (!ecc) return std::nullopt;
    const Permut32 front_inv = k.pair.front_perm.inv();
    const Permut32 back_inv = k.pair.back_perm.inv();
    std::vector<EccCircuit> pairs;
    pairs.reserve(ecc->circuits.size());
    for (const CircTriple& t : ecc->circuits)
        pairs.push_back(CircTriple{t.front_perm.mul(front_inv), t.circ, back_inv.mul(t.back_perm)}.simplify());
    return ECC(std::move(pairs));
}

std::optional<uint64_t> compute_next_key(const RawECCs& map, const Evaluator& evaluator, uint64_t current_key,
                                         Instr32 instr) {
    const CircuitECC* ecc = map.find(current_key);
    if (!ecc) return std::nullopt;
    std::vector<Instr32> instrs = ecc->circuits.front().circ.to_vec();
    instrs.push_back(instr);
    PermPairs perms;
    uint64_t key = evaluator.key_multiple(instrs, perms);
    if (!map.contains(key)) return std::nullopt;
    return key;
}

RawECCs switch_evaluator(const RawECCs& map, const Evaluator& evaluator) {
    RawECCs out(evaluator);
    // The new triples point into the source's cells: holding its arena keeps them alive even when
    // the source map is destroyed first.
    out.share_arena(map.arena());

    std::vector<Instr32> buf;
    PermPairs perms;
    for (const CircuitECC& ecc : map.classes()) {
        interrupt_point();  // the new map is local until returned
        const CircTriple& first = ecc.circuits.front();
        first.circ.to_vec(buf);
        const uint64_t new_key = evaluator.key_multiple(buf, perms);
        const std::size_t first_len = buf.size();

        CircuitECC moved;
        moved.size = first_len;
        for (const CircTriple& t : ecc.circuits) {
            t.circ.to_vec(buf);
            uint64_t key = evaluator.key_multiple(buf, perms);
            if (key != new_key) throw Panic("Inconsistent ECC detected during evaluator switch");
            moved.circuits.push_back(CircTriple{perms.front().front_perm, t.circ, perms.front().back_perm});
        }
        if (std::optional<CircuitECC> displaced = out.insert(new_key, std::move(moved))) {
            if (displaced->size != 0)
                throw Panic(fmt::format("Hash collision detected during evaluator switch: {} vs {}",
                                        displaced->debug_string(), ecc.debug_string()));
        }
    }
    return out;
}

EccCircuit checked_equivalent(const RawECCs& map, std::span<const Instr32> circ, Permut32 perm,
                              const Evaluator& evaluator, const CheckedStepObserver* observer) {
    // Invariant: the instructions of `circ` taken so far equal `current` followed by the relabelling
    // `acc`. It starts at the identity, since nothing stands in front of the first instruction;
    // `perm` comes after the whole circuit, so it is composed last, onto the final permutation.
    std::vector<Instr32> current;
    current.reserve(circ.size());
    Permut32 acc = Permut32::identity(perm.len());
    PermPairs perms;

    for (const Instr32& x : circ) {
        current.push_back(x.permut(acc.inv()));
        uint64_t key = evaluator.key_multiple(current, perms);
        const CircuitECC* ecc = map.find(key);
        if (!ecc) continue;

        // Every pair reaches the key, but a circuit with a relabelling symmetry may meet the stored
        // circuits only under some of them: take the first pair that relates it to one.
        std::optional<ExportedEquivalence> ex;
        const PermPair* used = nullptr;
        for (const PermPair& pp : perms) {
            ex = try_export_equivalence(*ecc, pp.front_perm, current, pp.back_perm);
            if (ex) {
                used = &pp;
                break;
            }
        }
        if (!ex) panic_no_equivalence(*ecc, query_pair(perms.front().front_perm, current, perms.front().back_perm));
        const Permut32 front = used->front_perm;
        const Permut32 back = used->back_perm;
        if (!ex->stored.instrs.empty() || !ex->query.instrs.empty()) {
            EccCircuit ra = checked_equivalent(map, ex->stored.instrs, ex->stored.perm, evaluator, observer);
            EccCircuit rb = checked_equivalent(map, ex->query.instrs, ex->query.perm, evaluator, observer);
            if (observer) (*observer)(ex->stored, ex->query, ra, rb);
            if (!(ra == rb)) panic_non_deterministic(*ecc, current, ex->stored, ex->query, ra, rb);
        }

        // Continue from the class's first stored circuit; the relabelling between the two joins `acc`.
        const CircTriple& t0 = ecc->circuits.front();
        const Permut32 fperm = t0.front_perm.mul(front.inv());
        relabelled_circuit(t0.circ, fperm.inv(), current);
        acc = acc.mul(back.inv()).mul(t0.back_perm).mul(fperm);
    }

    uint64_t key = evaluator.key_multiple(current, perms);
    const CircuitECC* ecc = map.find(key);
    if (!ecc) throw Panic("no entry found for key");

    const Permut32 tail = perm.mul(acc);
    std::optional<EccCircuit> best;
    EccCircuit cand;
    for (const PermPair& pp : perms) {
        for (const CircTriple& t : ecc->circuits) {
            const Permut32 fp = t.front_perm.mul(pp.front_perm.inv());
            relabelled_circuit(t.circ, fp.inv(), cand.instrs);
            cand.perm = tail.mul(pp.back_perm.inv()).mul(t.back_perm).mul(fp);
            if (!best || circuit_lex_cmp(cand, *best) < 0) best = cand;
        }
    }
    return std::move(*best);
}

void check_identity_subset(const RawECCs& map, const RawECCs& ecc1, const Evaluator& evaluator) {
    constexpr std::size_t kClassesPerTask = 16;
    std::span<const CircuitECC> classes = map.classes();

    auto check_class = [&](const CircuitECC& c) {
        interrupt_point();
        ECC simplified = c.simplify();
        PermPairs perms;
        for (const EccCircuit& pair : simplified.circs) {
            uint64_t key = evaluator.key_multiple(pair.instrs, perms);
            if (!ecc1.contains(key)) throw Panic("assertion failed: ecc1.contains_key(&bv.hash_value())");
            (void)checked_equivalent(ecc1, pair.instrs, pair.perm, evaluator);
        }
    };

    for (std::size_t base = 0; base < classes.size(); base += kSubsetCheckChunk) {
        const std::size_t n = std::min(kSubsetCheckChunk, classes.size() - base);
        // The failure that counts is the one of the first failing class in map order: classes after
        // a known failure are skipped, classes before it still run, so the panic does not depend on
        // which worker got there first.
        constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
        std::atomic<std::size_t> first_failed{kNone};
        std::exception_ptr failure;
        std::mutex failure_lock;

        // A class takes a few microseconds: hand them out in small runs to keep the scheduling cheap.
        parallel_for_chunks(n, kClassesPerTask, [&](std::size_t b, std::size_t e) {
            for (std::size_t i = b; i < e; ++i) {
                if (i > first_failed.load(std::memory_order_relaxed)) return;
                try {
                    check_class(classes[base + i]);
                } catch (const Interrupted&) {
                    throw;  // not a failure of this class: the whole check stops
                } catch (...) {
                    std::lock_guard<std::mutex> g(failure_lock);
                    if (i < first_failed.load(std::memory_order_relaxed)) {
                        failure = std::current_exception();
                        first_failed.store(i, std::memory_order_relaxed);
                    }
                    return;
                }
            }
        });
        if (failure) std::rethrow_exception(failure);
    }
}

}  // namespace tolvane
