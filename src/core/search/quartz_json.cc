#include "core/search/quartz_json.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "core/base/error.h"
#include "core/base/os_error.h"
#include "core/circ/gate.h"

namespace tolvane {

namespace {

/// A JSON string with the standard escapes; every other character, "†" included, stays raw UTF-8.
void append_json_string(std::string& out, std::string_view s) {
    static const char* hex = "0123456789abcdef";
    out += '"';
    for (char ch : s) {
        unsigned char c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += hex[c >> 4];
                    out += hex[c & 15];
                } else {
                    out += ch;
                }
        }
    }
    out += '"';
}

void append_qubit_list(std::string& out, const Instr32& ins) {
    out += '[';
    bool first = true;
    for (uint8_t q : ins.qargs.as_slice()) {
        if (!first) out += ',';
        first = false;
        out += "\"Q";
        out += std::to_string(q);
        out += '"';
    }
    out += ']';
}

}  // namespace

std::vector<std::vector<std::vector<Instr32>>> generate_ecc_with_swap(const ECC& ecc) {
    const std::size_t n = ecc.circs.size();
    std::vector<bool> covered(n, false);
    std::vector<std::vector<std::vector<Instr32>>> variants;
    for (std::size_t i = 0; i < n; ++i) {
        if (covered[i]) continue;
        Permut32 base_inv = ecc.circs[i].perm.inv();
        std::vector<std::vector<Instr32>> variant;
        variant.reserve(n);
        for (std::size_t j = 0; j < n; ++j) {
            Permut32 r = base_inv.mul(ecc.circs[j].perm);
            if (r.is_identity()) covered[j] = true;
            std::vector<Instr32> c = ecc.circs[j].instrs;
            for (auto [a, b] : r.generate_swaps()) c.push_back(Instr32(gates::SWAP, QArgs16(a, b)));
            variant.push_back(std::move(c));
        }
        variants.push_back(std::move(variant));
    }
    return variants;
}

std::string ecc_to_json(const std::vector<std::vector<Instr32>>& circuits) {
    // One qubit count for the whole member, not one per circuit: Quartz turns each member into one rewrite
    // rule, and its rule builder needs every circuit of the rule to have the same width (mixed widths make
    // its loader fail when it builds the rules). An instruction without qubits counts as qubit 0.
    std::size_t largest = 0;
    for (const std::vector<Instr32>& c : circuits)
        for (const Instr32& ins : c) largest = std::max<std::size_t>(largest, ins.largest_qubit());
    std::string out = "[";
    for (std::size_t k = 0; k < circuits.size(); ++k) {
        if (k) out += ',';
        const std::vector<Instr32>& c = circuits[k];
        std::string entries = "[";
        for (std::size_t i = 0; i < c.size(); ++i) {
            if (i) entries += ',';
            entries += '[';
            append_json_string(entries, c[i].gate.file_text());
            entries += ',';
            append_qubit_list(entries, c[i]);
            entries += ',';
            append_qubit_list(entries, c[i]);
            entries += ']';
        }
        entries += ']';
        out += fmt::format("[[{},{}],", largest + 1, c.size());
        out += entries;
        out += ']';
    }
    return out + "]";
}

std::string as_quartz(const ECCs& eccs) {
    std::vector<std::pair<std::string, std::string>> members;
    for (std::size_t k = 0; k < eccs.eccs.size(); ++k) {
        const ECC& ecc = eccs.eccs[k];
        if (ecc.size() < 2) continue;
        auto variants = generate_ecc_with_swap(ecc);
        for (std::size_t v = 0; v < variants.size(); ++v)
            members.emplace_back(fmt::format("{:x}_{}", k, v), ecc_to_json(variants[v]));
    }
    // Members are written in bytewise key order (10_0 before 1_0), as an ordered map keyed by text does.
    std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string out = "[[[0],[0]],{";
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (i) out += ',';
        append_json_string(out, members[i].first);
        out += ':';
        out += members[i].second;
    }
    return out + "}]";
}

void dump_quartz(const ECCs& eccs, const std::string& path) {
    std::string doc = as_quartz(eccs);
    const int fd = open_path(path, O_WRONLY | O_CREAT | O_TRUNC, "Failed to create file");
    const int err = write_all(fd, doc);
    ::close(fd);
    if (err > 0) throw ValueError("Failed to write JSON: " + os_error_text(err));
    if (err < 0) throw ValueError("Failed to write JSON: failed to write whole buffer");
}

}  // namespace tolvane
