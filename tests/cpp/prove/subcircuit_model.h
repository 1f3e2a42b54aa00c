#pragma once
/// The model of subcircuits of identities, written straight from their definition, that the prover's
/// packed tests and cut (`split_subset_into`) are checked against: a selection of instructions of one
/// identity with its connectivity and convexity tests over the cyclic wiring (`qargs_forward` /
/// `qargs_backward`), and the cut spelled out with whole-circuit rotations and a double-ended queue of
/// collected instructions. Slow and allocating, on purpose: nothing here is shared with the core's code.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

#include "core/circ/circuit.h"
#include "core/prove/identity.h"
#include "core/prove/subcircuits.h"

namespace tolvane::subcircuit_model {

/// One boundary wire of a subcircuit.
struct Port {
    std::size_t instr_id;   ///< index of the selected instruction
    std::size_t qargs_idx;  ///< position (0 or 1) among its qubits
    uint8_t qubit;          ///< that qubit as the identity's instruction names it
    friend bool operator==(const Port&, const Port&) = default;
};

/// A selection of instructions (one flag per instruction) within one identity.
class IdentitySubcircuit {
  public:
    IdentitySubcircuit(const IdentityCirc& circuit, std::vector<bool> gates)
        : circuit_(circuit), gates_(std::move(gates)) {}

    /// Selected instructions form one group when wires are followed both ways, cyclically (true for an
    /// empty selection): a breadth-first walk from the lowest selected index, forward neighbours first.
    bool is_connected() const {
        const std::size_t count = gates_.size();
        const std::size_t start = first_selected();
        if (start == count) return true;
        std::vector<bool> visited(count, false);
        std::deque<std::size_t> queue{start};
        visited[start] = true;
        while (!queue.empty()) {
            const std::size_t g = queue.front();
            queue.pop_front();
            for (const auto& next : {circuit_.qargs_forward(g), circuit_.qargs_backward(g)})
                for (std::size_t x : next)
                    if (x < count && gates_[x] && !visited[x]) {
                        visited[x] = true;
                        queue.push_back(x);
                    }
        }
        for (std::size_t i = 0; i < count; ++i)
            if (gates_[i] && !visited[i]) return false;
        return true;
    }

    /// Wires of selected instructions whose previous instruction is unselected or itself.
    std::vector<Port> inputs() const { return ports(false); }
    /// Wires of selected instructions whose next instruction is unselected or itself.
    std::vector<Port> outputs() const { return ports(true); }

    /// Input qubits pairwise distinct, then output qubits pairwise distinct.
    bool is_convex() const { return qubits_distinct(inputs()) && qubits_distinct(outputs()); }

    /// (subcircuit with the identity permutation of the identity's qubit count, rest with the identity's
    /// permutation), or none when the selection cannot be cut out (or is empty).
    std::optional<std::pair<Circ, Circ>> split() const {
        std::vector<bool> gates = gates_;
        auto first = [&] { return std::size_t(std::find(gates.begin(), gates.end(), true) - gates.begin()); };
        auto any = [&] { return std::find(gates.begin(), gates.end(), true) != gates.end(); };
        auto disjoint_from_all = [](const Instr32& x, const std::deque<Instr32>& col) {
            return std::all_of(col.begin(), col.end(), [&](const Instr32& c) { return x.disjoint(c); });
        };
        if (!any()) return std::nullopt;
        const Circ& id = circuit_.circ();
        std::size_t a = first();
        Circ circuit = id.rotate(static_cast<int64_t>(a));
        std::rotate(gates.begin(), gates.begin() + std::ptrdiff_t(a), gates.end());
        std::deque<Instr32> col;
        // Front phase: pull selected instructions to position 0.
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
        // Back phase: push the rest to the end, across the permutation; only this phase refuses.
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
        return std::make_pair(
            Circ::create(std::vector<Instr32>(col.begin(), col.end()), Permut32::identity(circuit_.nqubits())),
            Circ(circuit.instrs, id.perm));
    }

    /// Every cut of `identity` in the order of its combinations entry: one per subset that is connected,
    /// convex and can be cut. An identity of 20 or more instructions stops with the table's index stop.
    static std::vector<std::pair<Circ, Circ>> subcircuit_splits(const IdentityCirc& identity) {
        std::vector<std::pair<Circ, Circ>> out;
        for (const auto& subset : combinations(identity.len())) {
            std::vector<bool> flags(identity.len(), false);
            for (uint8_t i : subset) flags[i] = true;
            const IdentitySubcircuit sub(identity, std::move(flags));
            if (!sub.is_connected() || !sub.is_convex()) continue;
            if (auto cut = sub.split()) out.push_back(std::move(*cut));
        }
        return out;
    }

  private:
    std::size_t first_selected() const {
        return std::size_t(std::find(gates_.begin(), gates_.end(), true) - gates_.begin());
    }

    std::vector<Port> ports(bool forward_side) const {
        std::vector<Port> out;
        const auto& instrs = circuit_.circ().instrs;
        for (std::size_t b = 0; b < gates_.size(); ++b) {
            if (!gates_[b]) continue;
            const std::vector<std::size_t> next = forward_side ? circuit_.qargs_forward(b) : circuit_.qargs_backward(b);
            const auto qs = instrs[b].qubits();
            for (std::size_t i = 0; i < next.size(); ++i) {
                const std::size_t p = next[i];
                if (p == b || p >= gates_.size() || !gates_[p]) out.push_back(Port{b, i, qs[i]});
            }
        }
        return out;
    }

    static bool qubits_distinct(const std::vector<Port>& ports) {
        for (std::size_t i = 0; i < ports.size(); ++i)
            for (std::size_t j = i + 1; j < ports.size(); ++j)
                if (ports[i].qubit == ports[j].qubit) return false;
        return true;
    }

    const IdentityCirc& circuit_;
    std::vector<bool> gates_;
};

}  // namespace tolvane::subcircuit_model
