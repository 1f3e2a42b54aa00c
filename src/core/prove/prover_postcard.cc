#include "core/prove/prover_postcard.h"

#include <fmt/format.h>

#include "core/base/error.h"
#include "core/circ/gate.h"

namespace tolvane {

void write_postcard_circ(PostcardWriter& w, const Circ& circ) {
    w.write_len(circ.instrs.size());
    for (const Instr32& instr : circ.instrs) {
        w.write_str(instr.gate.to_string());
        w.write_u8(instr.qargs.slots[0]);
        w.write_u8(instr.qargs.slots[1]);
    }
    w.write_u32(circ.perm.raw);
}

Circ read_postcard_circ(PostcardReader& r) {
    uint64_t n = r.read_len();
    std::vector<Instr32> instrs;
    // Grow one instruction at a time: the count comes from the file and may be anything.
    for (uint64_t i = 0; i < n; ++i) {
        Gate16 gate = Gate16::decode_text(r.read_str());
        uint8_t q0 = r.read_u8();
        uint8_t q1 = r.read_u8();
        instrs.emplace_back(gate, QArgs16(q0, q1));
    }
    Permut32 perm = Permut32::from_raw(r.read_u32());
    return Circ(std::move(instrs), perm);
}

void write_postcard_prover(PostcardWriter& w, const IdentityProver& prover) {
    w.write_len(prover.assume.size());
    for (const IdentityCirc& id : prover.assume) write_postcard_circ(w, id.circ());
    w.write_len(prover.proved.size());
    for (const IdentityCirc& id : prover.proved) write_postcard_circ(w, id.circ());
    w.write_len(prover.circ_map.size());
    for (const auto& [key, rules] : prover.circ_map) {
        write_postcard_circ(w, key);
        w.write_len(rules.size());
        for (const Circ& c : rules) write_postcard_circ(w, c);
    }
}

IdentityProver read_postcard_prover(PostcardReader& r) {
    IdentityProver prover;
    uint64_t a = r.read_len();
    for (uint64_t i = 0; i < a; ++i) prover.assume.push_back(IdentityCirc::from_circ_unverified(read_postcard_circ(r)));
    uint64_t p = r.read_len();
    for (uint64_t i = 0; i < p; ++i) prover.proved.insert(IdentityCirc::from_circ_unverified(read_postcard_circ(r)));
    uint64_t m = r.read_len();
    for (uint64_t i = 0; i < m; ++i) {
        Circ key = read_postcard_circ(r);
        uint64_t nrules = r.read_len();
        std::vector<Circ> rules;
        for (uint64_t j = 0; j < nrules; ++j) rules.push_back(read_postcard_circ(r));
        prover.circ_map.insert_or_assign(std::move(key), std::move(rules));
    }
    return prover;
}

std::vector<uint8_t> prover_to_postcard(const IdentityProver& prover) {
    PostcardWriter w;
    write_postcard_prover(w, prover);
    return w.bytes();
}

IdentityProver prover_from_postcard(std::span<const uint8_t> bytes) {
    return read_postcard_bytes(bytes, [](PostcardReader& r) { return read_postcard_prover(r); });
}

void dump_prover_postcard(const IdentityProver& prover, const std::string& path) {
    write_postcard_file(path, [&](PostcardWriter& w) { write_postcard_prover(w, prover); });
}

IdentityProver load_prover_postcard(const std::string& path) {
    return read_postcard_file(path, [](PostcardReader& r) { return read_postcard_prover(r); });
}

}  // namespace tolvane
