#include "core/prove/proof.h"

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <queue>

#include "core/base/error.h"
#include "core/base/interrupt.h"
#include "core/base/progress.h"

namespace tolvane {

std::strong_ordering operator<=>(const ProofEntry& a, const ProofEntry& b) {
    if (auto c = a.identity <=> b.identity; c != 0) return c;
    return a.from <=> b.from;
}

std::strong_ordering operator<=>(const Proof& a, const Proof& b) {
    return std::lexicographical_compare_three_way(a.entries.begin(), a.entries.end(), b.entries.begin(),
                                                  b.entries.end());
}

std::string Proof::to_string() const {
    std::string out;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const ProofEntry& e = entries[i];
        if (e.from)
            out += fmt::format("{}: {} <- {}, {}\n", i, e.identity, e.from->first, e.from->second);
        else
            out += fmt::format("{}: {} <- ASSUME\n", i, e.identity);
    }
    return out;
}

bool ProofTracker::wait(const IdentityCirc& identity, uint64_t partner, uint64_t waiter) {
    auto& rec = table_.address_or(identity.hash_value(), {identity, ProofFuture::make_waiting()}).second;
    if (rec.is_result) return false;
    rec.waiting.notify.emplace_back(partner, waiter);
    return !rec.waiting.expanded;
}

namespace {

/// The preconditions and the state change of one derivation step: c becomes derived from (a, b) and
/// its former waiters are handed back. False, changing nothing, unless a and b are derived and c waits.
bool resolve_one(ProofTracker::Table& table, uint64_t a, uint64_t b, uint64_t c,
                 std::vector<std::pair<uint64_t, uint64_t>>& waiters) {
    auto* ra = table.address(a);
    if (ra == nullptr || !ra->second.is_result) return false;
    auto* rb = table.address(b);
    if (rb == nullptr || !rb->second.is_result) return false;
    auto* rc = table.address(c);
    if (rc == nullptr || rc->second.is_result) return false;
    waiters = std::move(rc->second.waiting.notify);
    rc->second = ProofFuture::make_result(std::make_pair(a, b));
    return true;
}

}  // namespace

bool ProofTracker::notify(uint64_t a, uint64_t b, uint64_t c) {
    // Derivations can chain through as many records as the table holds, so the depth-first walk over
    // waiters keeps its own stack instead of recursing.
    struct Frame {
        uint64_t derived;
        std::vector<std::pair<uint64_t, uint64_t>> waiters;
        std::size_t next = 0;
    };
    std::vector<std::pair<uint64_t, uint64_t>> waiters;
    if (!resolve_one(table_, a, b, c, waiters)) return false;
    std::vector<Frame> stack;
    stack.push_back(Frame{c, std::move(waiters)});
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next == top.waiters.size()) {
            stack.pop_back();
            continue;
        }
        auto [partner, waiter] = top.waiters[top.next++];
        uint64_t derived = top.derived;
        std::vector<std::pair<uint64_t, uint64_t>> next_waiters;
        if (resolve_one(table_, derived, partner, waiter, next_waiters))
            stack.push_back(Frame{waiter, std::move(next_waiters)});
    }
    return true;
}

bool ProofTracker::check_reach(uint64_t from, uint64_t to, std::unordered_set<uint64_t>& visited) const {
    if (from == to) return true;
    const auto* rec = table_.address(from);
    if (rec == nullptr || rec->second.is_result) return false;
    // Depth-first over waiter chains with an explicit stack (chains can be as long as the table).
    std::vector<std::pair<const std::vector<std::pair<uint64_t, uint64_t>>*, std::size_t>> stack;
    stack.emplace_back(&rec->second.waiting.notify, 0);
    while (!stack.empty()) {
        auto& [list, next] = stack.back();
        if (next == list->size()) {
            stack.pop_back();
            continue;
        }
        uint64_t y = (*list)[next++].second;
        if (!visited.insert(y).second) continue;
        if (y == to) return true;
        const auto* ry = table_.address(y);
        if (ry == nullptr || ry->second.is_result) continue;
        stack.emplace_back(&ry->second.waiting.notify, 0);
    }
    return false;
}

void ProofTracker::export_inner(uint64_t hash, std::unordered_map<uint64_t, uint64_t>& numbering,
                                std::vector<uint64_t>& order) const {
    auto number = [&](uint64_t h) {
        numbering.emplace(h, order.size());
        order.push_back(h);
    };
    // Preorder depth-first numbering (left subtree before the right one) with an explicit stack.
    struct Frame {
        uint64_t hash;
        int stage;
    };
    number(hash);
    std::vector<Frame> stack{{hash, 0}};
    while (!stack.empty()) {
        Frame& top = stack.back();
        const auto* rec = table_.address(top.hash);
        if (rec == nullptr || !rec->second.is_result || !rec->second.result.from || top.stage == 2) {
            stack.pop_back();
            continue;
        }
        uint64_t child = top.stage == 0 ? rec->second.result.from->first : rec->second.result.from->second;
        top.stage += 1;
        if (!numbering.contains(child)) {
            number(child);
            stack.push_back({child, 0});
        }
    }
}

Proof ProofTracker::export_proof(uint64_t target) const {
    std::unordered_map<uint64_t, uint64_t> numbering;
    std::vector<uint64_t> order;
    export_inner(target, numbering, order);
    Proof proof;
    proof.entries.resize(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        const auto* rec = table_.address(order[i]);
        if (rec == nullptr) panic_unwrap_none();
        ProofEntry& e = proof.entries[i];
        e.identity = rec->first;
        if (rec->second.is_result && rec->second.result.from)
            e.from = std::make_pair(numbering.at(rec->second.result.from->first),
                                    numbering.at(rec->second.result.from->second));
    }
    return proof;
}

bool ProofTracker::prove(const IdentityCirc& identity, const IdentityProver& prover, uint64_t additional_size,
                         uint64_t count_limit, const IdentitySet& filter_set) {
    // Membership in the assumption list is by equality; a hash set of it answers the same faster.
    std::unordered_set<IdentityCirc> assumed(prover.assume.begin(), prover.assume.end());
    // An identity with no instructions is trivially true: like an assumption it is a leaf of every proof.
    auto leaf = [&](const IdentityCirc& id) { return id.is_trivially_true() || assumed.contains(id); };
    if (leaf(identity)) {
        table_.insert(identity, ProofFuture::make_result(std::nullopt));
        return true;
    }

    using Item = std::pair<std::size_t, uint64_t>;  // (length, hash): shortest first, then smaller hash
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> queue;
    // Unsigned 64-bit arithmetic, wrapping like every size here.
    const uint64_t max_size = static_cast<uint64_t>(identity.len()) + additional_size;
    const uint64_t initial = identity.hash_value();
    queue.emplace(identity.len(), initial);
    table_.insert(identity, ProofFuture::make_waiting());
    uint32_t counter = 0;

    auto available = [&](const IdentityCirc& id) {
        return id.is_trivially_true() || prover.proved.contains(id) || filter_set.contains(id);
    };

    while (true) {
        interrupt_point();  // the tracker belongs to this export only
        if (queue.empty()) return false;
        auto [len, key] = queue.top();
        queue.pop();
        if (table_.size() > count_limit) {
            write_stdout(fmt::format("Proof search exceeded limit of {} states.\n", count_limit));
            return false;
        }
        std::unordered_set<uint64_t> visited{key};
        if (check_reach(key, initial, visited)) {
            auto* rec = table_.address(key);
            if (rec == nullptr) panic_unwrap_none();
            if (counter % 50 == 0)
                write_stdout(fmt::format("Exploring {:x} {} {} ({} queued)\n", key, len, rec->first, queue.size()));
            if (!rec->second.is_result && !rec->second.waiting.expanded) {
                rec->second.waiting.expanded = true;
                IdentityCirc current = rec->first;
                // The allowance is taken in unsigned 64-bit arithmetic and wraps for a rule identity
                // longer than max_size; the result stays deterministic.
                uint64_t allowance = max_size - static_cast<uint64_t>(current.len());
                std::vector<TransitionPair> pairs = prover.par_transition_pairs(current, allowance);
                for (const auto& [id1, id2] : pairs) {
                    if (!available(id1) || !available(id2)) continue;
                    uint64_t h1 = id1.hash_value();
                    uint64_t h2 = id2.hash_value();
                    if (leaf(id1))
                        table_.insert(id1, ProofFuture::make_result(std::nullopt));
                    else if (wait(id1, h2, key))
                        queue.emplace(id1.len(), h1);
                    if (leaf(id2))
                        table_.insert(id2, ProofFuture::make_result(std::nullopt));
                    else if (wait(id2, h1, key))
                        queue.emplace(id2.len(), h2);
                    if (notify(h1, h2, key)) break;
                }
            }
            counter += 1;
        }
        const auto* target = table_.address(initial);
        if (target != nullptr && target->second.is_result) return true;
    }
}

std::optional<Proof> export_proof(const IdentityProver& prover, IdentityCirc identity, uint64_t additional_size,
                                  uint64_t count_limit) {
    // An assumption or a trivially true identity is its own one-entry proof, whether or not the search
    // below would derive it again (an identity too long to rewrite never would).
    const bool leaf = identity.is_trivially_true() ||
                      std::find(prover.assume.begin(), prover.assume.end(), identity) != prover.assume.end();
    IdentitySet visited;
    if (!leaf) {
        auto [left_over, searched] = prover.prove_identity_with_visited(identity, additional_size, count_limit);
        if (left_over) return std::nullopt;
        visited = std::move(searched);
    }
    ProofTracker tracker;
    if (!tracker.prove(identity, prover, additional_size, count_limit, visited))
        throw Panic("Failed to export proof for proved identity");
    return tracker.export_proof(identity.hash_value());
}

}  // namespace tolvane
