#include "core/prove/subcircuits.h"

#include <algorithm>
#include <deque>

#include "core/base/error.h"
#include "core/base/parallel.h"

namespace tolvane {

namespace {

std::vector<std::vector<std::vector<uint8_t>>> build_combinations() {
    std::vector<std::vector<std::vector<uint8_t>>> table(kCombinationsLen);
    for (std::size_t n = 0; n < kCombinationsLen; ++n) {
        auto& entry = table[n];
        for (std::size_t k = 0; k <= n / 2 + 1 && k <= n; ++k) {
            // Lexicographic k-subsets: the last position advances fastest.
            uint8_t idx[kCombinationsLen] = {};
            for (std::size_t i = 0; i < k; ++i) idx[i] = static_cast<uint8_t>(i);
            while (true) {
                entry.emplace_back(idx, idx + k);
                std::size_t i = k;
                while (i > 0 && idx[i - 1] == n - k + i - 1) --i;
                if (i == 0) break;
                ++idx[i - 1];
                for (std::size_t j = i; j < k && j < kCombinationsLen; ++j)
                    idx[j] = static_cast<uint8_t>(idx[j - 1] + 1);
            }
        }
    }
    return table;
}

}  // namespace

const std::vector<std::vector<uint8_t>>& combinations(std::size_t n) {
    static const std::vector<std::vector<std::vector<uint8_t>>> table = build_combinations();
    if (n >= table.size()) panic_index(table.size(), n);
    return table[n];
}

// ---- wiring ----

IdentityWiring::IdentityWiring(const IdentityCirc& identity) {
    const std::size_t count = identity.len();
    forward_.reserve(count);
    backward_.reserve(count);
    for (std::size_t g = 0; g < count; ++g) {
        try {
            forward_.emplace_back(identity.qargs_forward(g));
        } catch (const Panic& p) {
            forward_.emplace_back(std::string(p.what()));
        }
        try {
            backward_.emplace_back(identity.qargs_backward(g));
        } catch (const Panic& p) {
            backward_.emplace_back(std::string(p.what()));
        }
    }
}

const std::vector<std::size_t>& IdentityWiring::get(const Entry& e) {
    if (const auto* msg = std::get_if<std::string>(&e)) throw Panic(*msg);
    return std::get<std::vector<std::size_t>>(e);
}

// ---- subcircuit ----

IdentitySubcircuit::IdentitySubcircuit(const IdentityCirc& circuit, std::vector<bool> gates,
                                       const IdentityWiring* wiring)
    : circuit_(circuit), gates_(std::move(gates)), wiring_(wiring) {}

std::vector<std::size_t> IdentitySubcircuit::forward(std::size_t g) const {
    return wiring_ ? wiring_->forward(g) : circuit_.qargs_forward(g);
}

std::vector<std::size_t> IdentitySubcircuit::backward(std::size_t g) const {
    return wiring_ ? wiring_->backward(g) : circuit_.qargs_backward(g);
}

bool IdentitySubcircuit::is_connected() const {
    const std::size_t count = gates_.size();
    std::size_t start = count;
    for (std::size_t i = 0; i < count; ++i)
        if (gates_[i]) {
            start = i;
            break;
        }
    if (start == count) return true;
    std::vector<bool> visited(count, false);
    std::deque<std::size_t> queue;
    visited[start] = true;
    queue.push_back(start);
    auto visit = [&](const std::vector<std::size_t>& next) {
        for (std::size_t x : next)
            if (x < count && gates_[x] && !visited[x]) {
                visited[x] = true;
                queue.push_back(x);
            }
    };
    while (!queue.empty()) {
        const std::size_t g = queue.front();
        queue.pop_front();
        visit(forward(g));
        visit(backward(g));
    }
    for (std::size_t i = 0; i < count; ++i)
        if (gates_[i] && !visited[i]) return false;
    return true;
}

std::vector<Port> IdentitySubcircuit::ports(bool forward_side) const {
    std::vector<Port> out;
    const auto& instrs = circuit_.circ().instrs;
    for (std::size_t b = 0; b < gates_.size(); ++b) {
        if (!gates_[b]) continue;
        const std::vector<std::size_t> next = forward_side ? forward(b) : backward(b);
        const auto qs = instrs[b].qubits();
        for (std::size_t i = 0; i < next.size(); ++i) {
            const std::size_t p = next[i];
            if (p == b || p >= gates_.size() || !gates_[p]) out.push_back(Port{b, i, qs[i]});
        }
    }
    return out;
}

std::vector<Port> IdentitySubcircuit::inputs() const { return ports(false); }
std::vector<Port> IdentitySubcircuit::outputs() const { return ports(true); }

namespace {

bool qubits_distinct(const std::vector<Port>& ports) {
    for (std::size_t i = 0; i < ports.size(); ++i)
        for (std::size_t j = i + 1; j < ports.size(); ++j)
            if (ports[i].qubit == ports[j].qubit) return false;
    return true;
}

bool disjoint_from_all(const Instr32& ins, const std::deque<Instr32>& collected) {
    for (const Instr32& c : collected)
        if (!ins.disjoint(c)) return false;
    return true;
}

bool any_set(const std::vector<bool>& v) { return std::find(v.begin(), v.end(), true) != v.end(); }

}  // namespace

bool IdentitySubcircuit::is_convex() const {
    if (!qubits_distinct(inputs())) return false;
    return qubits_distinct(outputs());
}

std::optional<std::pair<Circ, Circ>> IdentitySubcircuit::split() const {
    auto first = std::find(gates_.begin(), gates_.end(), true);
    if (first == gates_.end()) return std::nullopt;
    std::size_t a = static_cast<std::size_t>(first - gates_.begin());

    Circ circuit = circuit_.circ().rotate(static_cast<int64_t>(a));
    std::vector<bool> gates = gates_;
    std::rotate(gates.begin(), gates.begin() + static_cast<std::ptrdiff_t>(a), gates.end());
    std::deque<Instr32> collected;

    // Front phase: pull selected instructions to position 0 and collect them in order.
    while (any_set(gates)) {
        a = static_cast<std::size_t>(std::find(gates.begin(), gates.end(), true) - gates.begin());
        auto& ins = circuit.instrs;
        if (a == 0) {
            collected.push_back(ins[0]);
            ins.erase(ins.begin());
            gates.erase(gates.begin());
        } else if (ins[a - 1].disjoint(ins[a])) {
            std::swap(ins[a - 1], ins[a]);
            std::vector<bool>::swap(gates[a - 1], gates[a]);
        } else {
            bool movable = true;
            for (std::size_t k = 0; k < a && movable; ++k) movable = disjoint_from_all(ins[k], collected);
            if (!movable) break;
            circuit = circuit.rotate(static_cast<int64_t>(a));
            std::rotate(gates.begin(), gates.begin() + static_cast<std::ptrdiff_t>(a), gates.end());
        }
    }

    // Back phase: push the remaining selected instructions to the end, across the permutation.
    while (any_set(gates)) {
        auto& ins = circuit.instrs;
        const std::size_t count = ins.size();
        const std::size_t j =
            count - 1 - static_cast<std::size_t>(std::find(gates.rbegin(), gates.rend(), true) - gates.rbegin());
        if (j == count - 1) {
            collected.push_front(ins[j].permut(circuit.perm));
            ins.pop_back();
            gates.pop_back();
        } else if (ins[j].disjoint(ins[j + 1])) {
            std::swap(ins[j], ins[j + 1]);
            std::vector<bool>::swap(gates[j], gates[j + 1]);
        } else {
            for (std::size_t k = j + 1; k < count; ++k)
                if (!disjoint_from_all(ins[k].permut(circuit.perm), collected)) return std::nullopt;
            const std::size_t m = count - 1 - j;
            circuit = circuit.rotate(-static_cast<int64_t>(m));
            std::rotate(gates.rbegin(), gates.rbegin() + static_cast<std::ptrdiff_t>(m), gates.rend());
        }
    }

    Circ sub =
        Circ::create(std::vector<Instr32>(collected.begin(), collected.end()), Permut32::identity(circuit_.nqubits()));
    Circ rest(std::move(circuit.instrs), circuit_.circ().perm);
    return std::make_pair(std::move(sub), std::move(rest));
}

namespace {

/// The connectivity and convexity tests of `IdentitySubcircuit` on a bit mask of the selection,
/// without allocating: many subsets per identity are rejected here. Neighbours are visited in the
/// same order, so a wire that cannot be followed stops at the same point.
bool connected_and_convex(const IdentityCirc& identity, const IdentityWiring& wiring, uint32_t selected) {
    if (selected == 0) return true;
    uint32_t visited = selected & (~selected + 1);  // the lowest selected index
    std::size_t queue[kCombinationsLen];
    std::size_t head = 0, tail = 0;
    queue[tail++] = static_cast<std::size_t>(__builtin_ctz(selected));
    auto visit = [&](const std::vector<std::size_t>& next) {
        for (std::size_t x : next)
            if (x < 32 && (selected >> x & 1u) && !(visited >> x & 1u)) {
                visited |= 1u << x;
                queue[tail++] = x;
            }
    };
    while (head < tail) {
        const std::size_t g = queue[head++];
        visit(wiring.forward(g));
        visit(wiring.backward(g));
    }
    if (visited != selected) return false;

    // Port qubits must be pairwise distinct: inputs first, then outputs.
    const auto& instrs = identity.circ().instrs;
    for (bool forward_side : {false, true}) {
        uint64_t seen[4] = {0, 0, 0, 0};
        for (uint32_t m = selected; m != 0; m &= m - 1) {
            const std::size_t b = static_cast<std::size_t>(__builtin_ctz(m));
            const auto& next = forward_side ? wiring.forward(b) : wiring.backward(b);
            const auto qs = instrs[b].qubits();
            for (std::size_t i = 0; i < next.size(); ++i) {
                const std::size_t p = next[i];
                if (p == b || p >= 32 || !(selected >> p & 1u)) {
                    const uint8_t q = qs[i];
                    if (seen[q >> 6] >> (q & 63) & 1u) return false;
                    seen[q >> 6] |= uint64_t{1} << (q & 63);
                }
            }
        }
    }
    return true;
}

}  // namespace

std::optional<std::pair<Circ, Circ>> split_subset(const IdentityCirc& identity, const IdentityWiring& wiring,
                                                  std::span<const uint8_t> subset) {
    uint32_t selected = 0;
    for (uint8_t i : subset) selected |= 1u << i;
    if (!connected_and_convex(identity, wiring, selected)) return std::nullopt;
    std::vector<bool> flags(identity.len(), false);
    for (uint8_t i : subset) flags[i] = true;
    return IdentitySubcircuit(identity, std::move(flags), &wiring).split();
}

std::vector<std::pair<Circ, Circ>> IdentitySubcircuit::par_subcircuit_splits(const IdentityCirc& identity) {
    const auto& entry = combinations(identity.len());
    const IdentityWiring wiring(identity);
    return parallel_filter_map(entry.size(), [&](std::size_t s) { return split_subset(identity, wiring, entry[s]); });
}

}  // namespace tolvane
