#include "core/circ/canonical.h"

#include <array>
#include <utility>

namespace tolvane {

void reorder_instrs_in_place(Instr32* a, std::size_t n) {
    for (std::size_t i = 1; i < n; ++i) {
        std::size_t j = i;
        while (j >= 1) {
            if (a[j - 1].arg_mask() & a[j].arg_mask()) break;
            if (a[j].order_key() < a[j - 1].order_key()) {
                std::swap(a[j - 1], a[j]);
                --j;
            } else {
                break;
            }
        }
    }
}

Permut32 compact_perm(const Instr32* instrs, std::size_t n, Permut32 perm) {
    if (n == 0) return perm;
    int m = -1;
    for (std::size_t k = 0; k < n; ++k)
        for (uint8_t q : instrs[k].qargs) m = q > m ? q : m;
    const uint8_t len = perm.len();
    for (uint8_t i = 0; i < len; ++i)
        if (perm.at_unchecked(i) != i && int(i) > m) m = i;
    if (m < 0 || m + 1 >= int(len)) return perm;
    std::array<uint8_t, 8> entries{};
    for (int i = 0; i <= m; ++i) entries[std::size_t(i)] = perm.at_unchecked(uint8_t(i));
    return Permut32::from_iter(std::span<const uint8_t>(entries.data(), std::size_t(m + 1)));
}

std::vector<uint8_t> Circ::affected_qubits() const {
    std::vector<uint8_t> out;
    for (const Instr32& i : instrs)
        for (uint8_t q : i.qargs) out.push_back(q);
    for (uint8_t i = 0; i < perm.len(); ++i)
        if (perm.at_unchecked(i) != i) out.push_back(i);
    return out;
}

Circ Circ::compact_qubits() const { return Circ(instrs, compact_perm(instrs.data(), instrs.size(), perm)); }

Circ Circ::reorder_instrs() const {
    Circ c = *this;
    reorder_instrs_in_place(c.instrs);
    return c;
}

Circ Circ::remove_swaps() const {
    const uint8_t n = perm.len();
    std::array<uint8_t, 16> w{};
    for (uint8_t i = 0; i < n; ++i) w[i] = i;
    auto wire = [&](uint8_t q) -> uint8_t& {
        if (q >= n) panic_index(n, q);
        return w[q];
    };
    std::vector<Instr32> out;
    out.reserve(instrs.size());
    for (const Instr32& ins : instrs) {
        if (ins.gate == gates::SWAP) {
            uint8_t a = ins.qargs[0];
            uint8_t b = ins.qargs[1];
            std::swap(wire(a), wire(b));
            continue;
        }
        Instr32 r = ins;
        for (std::size_t s = 0; s < ins.qargs.len(); ++s) r.qargs.slots[s] = wire(ins.qargs.slots[s]);
        out.push_back(r);
    }
    Permut32 wp = Permut32::from_iter_unchecked(std::span<const uint8_t>(w.data(), n));
    return create(std::move(out), perm.mul(wp.inv()));
}

std::vector<Instr32> Circ::instrs_with_swaps() const {
    std::vector<Instr32> out = instrs;
    for (auto [i, j] : perm.generate_swaps()) out.push_back(Instr32(gates::SWAP, QArgs16(i, j)));
    return out;
}

namespace {

// reorder_instrs_in_place with the qubit masks computed once and moved along with the instructions.
void reorder_with_masks(Instr32* a, uint8_t* m, std::size_t n) {
    for (std::size_t i = 1; i < n; ++i) {
        std::size_t j = i;
        while (j >= 1 && !(m[j - 1] & m[j]) && a[j].order_key() < a[j - 1].order_key()) {
            std::swap(a[j - 1], a[j]);
            std::swap(m[j - 1], m[j]);
            --j;
        }
    }
}

// The least relabelling of a compacted, swap-free circuit with at least one instruction.
// Candidates are built in reused buffers; ties between equal circuits go to the smaller
// permutation word when `tie_by_perm` is set (otherwise the earliest in row order stays).
std::pair<Circ, Permut32> least_relabelling(const Circ& c, bool tie_by_perm) {
    const std::size_t len = c.instrs.size();
    const uint8_t n = c.perm.len();
    const auto row = Permut32::all(n);
    std::vector<Instr32> buf(len), best(len);
    std::vector<uint8_t> masks(len);
    Permut32 best_perm, best_p;
    bool have = false;
    std::array<uint8_t, 256> table;
    table.fill(QArgs16::EMPTY);
    for (Permut32 p : row) {
        for (uint8_t i = 0; i < 8; ++i) table[i] = p.at_unchecked(i);
        for (std::size_t k = 0; k < len; ++k) {
            Instr32 ins = c.instrs[k];
            // Qubits are below the permutation's length here (the circuit passed the checked constructor).
            ins.qargs.slots[0] = table[ins.qargs.slots[0]];
            ins.qargs.slots[1] = ins.qargs.slots[0] == QArgs16::EMPTY ? QArgs16::EMPTY : table[ins.qargs.slots[1]];
            buf[k] = ins;
            masks[k] = ins.arg_mask();
        }
        reorder_with_masks(buf.data(), masks.data(), len);
        // p * perm * inv(p) in one pass: entry p[i] of the result is p[perm[i]].
        Permut32 np;
        for (uint8_t i = 0; i < n; ++i) np.set(table[i], table[c.perm.at_unchecked(i)]);
        np.set_len(n);
        np = compact_perm(buf.data(), len, np);
        bool better;
        if (!have) {
            better = true;
        } else {
            auto ord = compare_circ(buf.data(), len, np, best.data(), len, best_perm);
            better = ord < 0 || (tie_by_perm && ord == 0 && p.raw < best_p.raw);
        }
        if (better) {
            std::swap(buf, best);
            best_perm = np;
            best_p = p;
            have = true;
        }
    }
    return {Circ(std::move(best), best_perm), best_p};
}

}  // namespace

Circ Circ::representative() const {
    Circ c = compact_qubits().remove_swaps();
    if (c.instrs.empty()) return c;
    return least_relabelling(c, false).first;
}

std::pair<Circ, Permut32> Circ::representative_with_perm() const {
    Circ c = compact_qubits().remove_swaps();
    if (c.instrs.empty()) return {std::move(c), Permut32()};
    return least_relabelling(c, true);
}

}  // namespace tolvane
