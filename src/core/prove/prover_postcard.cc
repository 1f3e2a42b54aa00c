#include "core/prove/prover_postcard.h"

#include <fmt/format.h>

#include "core/base/error.h"
#include "core/circ/gate.h"

namespace tolvane {

void write_postcard_prover(PostcardWriter& w, const IdentityProver& prover) {
    w.write_len(prover.assume.size());
    for (const IdentityCirc& id : prover.assume) id.circ().write_postcard(w);
    w.write_len(prover.proved.size());
    for (const IdentityCirc& id : prover.proved) id.circ().write_postcard(w);
    w.write_len(prover.circ_map.size());
    for (const auto& [key, rules] : prover.circ_map) {
        key.write_postcard(w);
        w.write_len(rules.size());
        for (const Circ& c : rules) c.write_postcard(w);
    }
}

IdentityProver read_postcard_prover(PostcardReader& r) {
    IdentityProver prover;
    uint64_t a = r.read_len();
    for (uint64_t i = 0; i < a; ++i)
        prover.assume.push_back(IdentityCirc::from_circ_unverified(Circ::read_postcard(r)));
    uint64_t p = r.read_len();
    for (uint64_t i = 0; i < p; ++i) prover.proved.insert(IdentityCirc::from_circ_unverified(Circ::read_postcard(r)));
    uint64_t m = r.read_len();
    for (uint64_t i = 0; i < m; ++i) {
        Circ key = Circ::read_postcard(r);
        uint64_t nrules = r.read_len();
        std::vector<Circ> rules;
        for (uint64_t j = 0; j < nrules; ++j) rules.push_back(Circ::read_postcard(r));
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
    write_postcard_file(
        path, [&](PostcardWriter& w) { write_postcard_prover(w, prover); }, gate_table::any_shadowed());
}

IdentityProver load_prover_postcard(const std::string& path) {
    return read_postcard_file(path, [](PostcardReader& r) { return read_postcard_prover(r); });
}

}  // namespace tolvane
