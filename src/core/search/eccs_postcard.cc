#include "core/search/eccs_postcard.h"

#include "core/base/postcard.h"
#include "core/circ/gate.h"

namespace tolvane {

namespace {

void write_eccs(PostcardWriter& w, const ECCs& eccs) {
    w.write_len(eccs.eccs.size());
    for (const ECC& ecc : eccs.eccs) {
        w.write_len(ecc.circs.size());
        for (const EccCircuit& c : ecc.circs) c.write_postcard(w);
    }
    w.write_usize(eccs.nqubits);
}

// Counts come from the input: elements are pushed one at a time, never reserved from a count, so a
// forged count can only run into the end of the data.
ECCs read_eccs(PostcardReader& r) {
    ECCs out;
    uint64_t nclasses = r.read_len();
    for (uint64_t k = 0; k < nclasses; ++k) {
        ECC ecc;
        uint64_t ncircs = r.read_len();
        for (uint64_t m = 0; m < ncircs; ++m) ecc.circs.push_back(EccCircuit::read_postcard(r));
        out.eccs.push_back(std::move(ecc));
    }
    out.nqubits = static_cast<std::size_t>(r.read_usize());
    return out;
}

}  // namespace

std::vector<uint8_t> eccs_to_postcard(const ECCs& eccs) {
    PostcardWriter w;
    write_eccs(w, eccs);
    return w.bytes();
}

ECCs eccs_from_postcard(std::span<const uint8_t> bytes) {
    return read_postcard_bytes(bytes, [](PostcardReader& r) { return read_eccs(r); });
}

void dump_eccs_postcard(const ECCs& eccs, const std::string& path) {
    write_postcard_file(
        path, [&](PostcardWriter& w) { write_eccs(w, eccs); }, gate_table::any_shadowed());
}

ECCs load_eccs_postcard(const std::string& path) {
    return read_postcard_file(path, [](PostcardReader& r) { return read_eccs(r); });
}

}  // namespace tolvane
