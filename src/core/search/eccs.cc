#include "core/search/eccs.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/base/error.h"
#include "core/base/interrupt.h"
#include "core/base/rng.h"
#include "core/circ/gate.h"
#include "core/state/apply.h"
#include "core/state/state_vec.h"

namespace tolvane {

std::strong_ordering circuit_lex_cmp(const EccCircuit& a, const EccCircuit& b) {
    std::size_t n = std::min(a.instrs.size(), b.instrs.size());
    for (std::size_t i = 0; i < n; ++i)
        if (auto c = a.instrs[i] <=> b.instrs[i]; c != 0) return c;
    if (auto c = a.instrs.size() <=> b.instrs.size(); c != 0) return c;
    return a.perm.raw <=> b.perm.raw;
}

std::strong_ordering operator<=>(const ECC& a, const ECC& b) {
    std::size_t n = std::min(a.circs.size(), b.circs.size());
    for (std::size_t i = 0; i < n; ++i)
        if (auto c = circuit_lex_cmp(a.circs[i], b.circs[i]); c != 0) return c;
    return a.circs.size() <=> b.circs.size();
}

const EccCircuit& ECC::at(std::size_t i) const {
    if (i >= circs.size()) panic_index(circs.size(), i);
    return circs[i];
}

ECC ECC::simplify_permute() && {
    Permut32 p0_inv = at(0).perm.inv();
    for (EccCircuit& c : circs) c.perm = p0_inv.mul(c.perm);
    return std::move(*this);
}

std::vector<std::vector<Instr32>> ECC::circuits() const {
    Permut32 q = at(0).perm.inv();
    std::vector<std::vector<Instr32>> out;
    out.reserve(circs.size());
    for (const EccCircuit& c : circs) {
        Permut32 r = q.mul(c.perm);
        std::vector<Instr32> v = c.instrs;
        for (auto [i, j] : r.generate_swaps()) v.push_back(Instr32(gates::SWAP, QArgs16(i, j)));
        out.push_back(std::move(v));
    }
    return out;
}

std::string ECC::to_string() const {
    std::string out = "ECC {\n";
    for (const std::vector<Instr32>& c : circuits()) {
        out += '\t';
        for (std::size_t i = 0; i < c.size(); ++i) {
            if (i) out += ' ';
            out += c[i].to_string();
        }
        out += ",\n";
    }
    return out + "}";
}

std::vector<ECC> ECCs::check() const {
    // A set read from a file may claim any qubit count, and the test state has 2^nqubits amplitudes: 40 qubits
    // would ask for terabytes. No circuit can act on more qubits than a permutation holds, so refuse such a set
    // as bad data before anything is allocated.
    if (nqubits > kMaxCircuitQubits)
        throw ValueError(fmt::format("Cannot check an ECC set of {} qubits: a circuit has at most {} qubits.", nqubits,
                                     kMaxCircuitQubits));
    ChaCha12Rng rng;
    const StateVec state = StateVec::from_random(rng, static_cast<uint32_t>(nqubits));
    std::vector<ECC> failing;
    for (const ECC& ecc : eccs) {
        interrupt_point();
        std::vector<std::vector<Instr32>> circuits = ecc.circuits();
        uint64_t first = 0;
        bool ok = true;
        for (std::size_t k = 0; k < circuits.size(); ++k) {
            StateVec s = state;
            for (const Instr32& ins : circuits[k]) apply(s, ins.qargs.as_slice(), ins.gate);
            s.normalize_arg();
            uint64_t h = s.hash_value();
            if (k == 0) {
                first = h;
            } else if (h != first) {
                ok = false;
                break;
            }
        }
        if (!ok) failing.push_back(ecc);
    }
    return failing;
}

ECCs ECCs::filter_single() const {
    std::vector<ECC> kept;
    for (const ECC& e : eccs)
        if (e.size() >= 2) kept.push_back(e);
    return ECCs(std::move(kept), nqubits);
}

std::string ECCs::to_string() const {
    std::string out;
    bool first = true;
    for (const ECC& e : eccs) {
        if (e.size() < 2) continue;
        if (!first) out += " & ";
        out += e.to_string();
        first = false;
    }
    return out;
}

}  // namespace tolvane
