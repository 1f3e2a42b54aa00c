#include "core/search/raw_eccs.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/base/error.h"
#include "core/base/fmt_join.h"
#include "core/base/interrupt.h"
#include "core/search/evaluator.h"

namespace tolvane {

// ---- stored circuits and raw classes ----

namespace {

bool set_contains(const GateSet& s, const Instr32& x) { return std::find(s.begin(), s.end(), x) != s.end(); }

void set_insert(GateSet& s, const Instr32& x) {
    if (!set_contains(s, x)) s.push_back(x);
}

}  // namespace

EccCircuit CircTriple::simplify() const {
    Permut32 front_perm_inv = front_perm.inv();
    EccCircuit out;
    for (const Instr32& ins : circ) out.instrs.push_back(ins.permut(front_perm_inv));
    std::reverse(out.instrs.begin(), out.instrs.end());
    out.perm = back_perm.mul(front_perm);
    return out;
}

std::string CircTriple::debug_string() const {
    return fmt::format("{} {} {}", front_perm, fjoin(circ.to_vec(), " "), back_perm);
}

std::string CircTriple::to_string() const {
    EccCircuit c = simplify();
    return fmt::format("{} {}", fjoin(c.instrs, " "), c.perm);
}

CircuitECC CircuitECC::root(std::size_t nqubits) {
    CircuitECC c;
    Permut32 id = Permut32::identity(static_cast<uint8_t>(nqubits > 255 ? 255 : nqubits));
    c.circuits.push_back(CircTriple{id, InstrList(), id});
    return c;
}

ECC CircuitECC::simplify() const {
    std::vector<EccCircuit> pairs;
    pairs.reserve(circuits.size());
    for (const CircTriple& t : circuits) pairs.push_back(t.simplify());
    std::stable_sort(pairs.begin(), pairs.end());  // circuit order
    if (pairs.empty()) return ECC(std::move(pairs));

    // Relabel so that the first circuit's qubits become 0..k-1, keeping their relative order.
    uint32_t used = 0;
    for (const Instr32& ins : pairs[0].instrs)
        for (uint8_t q : ins.qargs.as_slice()) used |= uint32_t{1} << (q & 31);
    uint8_t qubits[32];
    std::size_t nq = 0;
    for (uint8_t q = 0; q < 32; ++q)
        if (used & (uint32_t{1} << q)) qubits[nq++] = q;
    Permut32 uniform_inv = Permut32::from_iter_with_ext(pairs[0].perm.len(), std::span<const uint8_t>(qubits, nq));
    Permut32 uniform = uniform_inv.inv();
    for (EccCircuit& c : pairs) {
        for (Instr32& ins : c.instrs) ins = ins.permut(uniform);
        c.perm = uniform.mul(c.perm).mul(uniform_inv);
    }
    return ECC(std::move(pairs));
}

std::string CircuitECC::to_string() const {
    std::string out = "CircuitECC {";
    for (std::size_t i = 0; i < circuits.size(); ++i) {
        if (i) out += ", ";
        out += circuits[i].to_string();
    }
    return out + "}";
}

std::string CircuitECC::debug_string() const {
    std::string list = "[";
    for (std::size_t i = 0; i < circuits.size(); ++i) {
        if (i) list += ", ";
        list += circuits[i].debug_string();
    }
    list += "]";
    return fmt::format("CircuitECC {{ size: {}, front_gates: {{{}}}, back_gates: {{{}}}, circuits: {} }}", size,
                       fjoin(front_gates, ", "), fjoin(back_gates, ", "), list);
}

// ---- the map ----

RawECCs::RawECCs(const Evaluator& evaluator) : nqubits_(evaluator.nqubits()), arena_(std::make_shared<CellArena>()) {
    insert(evaluator.initial_key(), CircuitECC::root(nqubits_));
}

std::size_t RawECCs::slot_of(uint64_t key) const {
    // Keys are SipHash outputs: their low bits are already uniform.
    std::size_t i = static_cast<std::size_t>(key) & mask_;
    while (true) {
        uint32_t v = table_[i];
        if (v == 0 || keys_[v - 1] == key) return i;
        i = (i + 1) & mask_;
    }
}

void RawECCs::grow() {
    std::size_t cap = table_.empty() ? 64 : table_.size() * 2;
    table_.assign(cap, 0);
    mask_ = cap - 1;
    for (std::size_t idx = 0; idx < keys_.size(); ++idx) table_[slot_of(keys_[idx])] = static_cast<uint32_t>(idx + 1);
}

const CircuitECC* RawECCs::find(uint64_t key) const {
    if (table_.empty()) return nullptr;
    uint32_t v = table_[slot_of(key)];
    return v ? &classes_[v - 1] : nullptr;
}

std::optional<CircuitECC> RawECCs::insert(uint64_t key, CircuitECC ecc) {
    if ((classes_.size() + 1) * 2 > table_.size()) grow();
    std::size_t s = slot_of(key);
    if (uint32_t v = table_[s]) {
        CircuitECC old = std::move(classes_[v - 1]);
        classes_[v - 1] = std::move(ecc);
        return old;
    }
    table_[s] = static_cast<uint32_t>(classes_.size() + 1);
    classes_.push_back(std::move(ecc));
    keys_.push_back(key);
    return std::nullopt;
}

std::optional<InstrList> RawECCs::add_entry(uint64_t hash_value, Permut32 front_perm, Permut32 back_perm,
                                            InstrList circ, std::span<const Instr32> instr_vec) {
    if (instr_vec.empty()) panic_unwrap_none();
    const Instr32 last = instr_vec.back();
    const Permut32 front_inv = front_perm.inv();

    if ((classes_.size() + 1) * 2 > table_.size()) grow();
    std::size_t s = slot_of(hash_value);
    if (table_[s] == 0) {
        InstrList cell = arena_->cons(circ, last);
        CircuitECC ecc;
        ecc.size = instr_vec.size();
        for_each_surface_gate(instr_vec, true,
                              [&](const Instr32& g) { set_insert(ecc.front_gates, g.permut(front_inv)); });
        for_each_surface_gate(instr_vec, false,
                              [&](const Instr32& g) { set_insert(ecc.back_gates, g.permut(back_perm)); });
        ecc.circuits.push_back(CircTriple{front_perm, cell, back_perm});
        table_[s] = static_cast<uint32_t>(classes_.size() + 1);
        classes_.push_back(std::move(ecc));
        keys_.push_back(hash_value);
        return cell;
    }

    CircuitECC& entry = classes_[table_[s] - 1];
    boost::container::small_vector<Instr32, 8> fronts, backs;
    for_each_surface_gate(instr_vec, true, [&](const Instr32& g) { fronts.push_back(g.permut(front_inv)); });
    for_each_surface_gate(instr_vec, false, [&](const Instr32& g) { backs.push_back(g.permut(back_perm)); });
    bool front_unique = std::none_of(fronts.begin(), fronts.end(),
                                     [&](const Instr32& g) { return set_contains(entry.front_gates, g); });
    bool back_unique =
        std::none_of(backs.begin(), backs.end(), [&](const Instr32& g) { return set_contains(entry.back_gates, g); });
    if (front_unique && back_unique) {
        for (const Instr32& g : fronts) set_insert(entry.front_gates, g);
        for (const Instr32& g : backs) set_insert(entry.back_gates, g);
        InstrList cell = arena_->cons(circ, last);
        entry.circuits.push_back(CircTriple{front_perm, cell, back_perm});
    }
    return std::nullopt;
}

ECCs RawECCs::simplify() const {
    std::vector<ECC> eccs;
    eccs.reserve(classes_.size());
    const InterruptPoints point;
    for (const CircuitECC& c : classes_) {
        point();
        eccs.push_back(c.simplify());
    }
    // A point per comparison too: sorting a million classes takes a while, and the list is only local.
    std::stable_sort(eccs.begin(), eccs.end(), [&point](const ECC& a, const ECC& b) {
        point();
        return a < b;
    });
    return ECCs(std::move(eccs), nqubits_);
}

}  // namespace tolvane
