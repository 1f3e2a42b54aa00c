#include "core/state/order_info.h"

#include <vector>

namespace tolvane {

namespace {

constexpr std::size_t kMaskRows = 16;

struct EqmaskTable {
    std::vector<Permut32> rows[kMaskRows];
    EqmaskTable() {
        const auto all5 = Permut32::all(5);
        for (unsigned m = 0; m < kMaskRows; ++m) {
            // group[k]: the tie group of position k.
            unsigned group[5];
            group[0] = 0;
            for (unsigned k = 1; k < 5; ++k) group[k] = (m >> (k - 1)) & 1 ? group[k - 1] : group[k - 1] + 1;
            for (Permut32 p : all5) {
                bool keep = true;
                for (uint8_t e = 0; e < 5 && keep; ++e) keep = group[p.at_unchecked(e)] == group[e];
                if (keep) rows[m].push_back(p);
            }
        }
    }
};

const EqmaskTable& eqmask_table() {
    static const EqmaskTable table;  // thread-safe one-time initialisation
    return table;
}

}  // namespace

std::span<const Permut32> eqmask_perms(uint8_t mask) {
    if (mask >= kMaskRows) panic_index(kMaskRows, mask);
    return eqmask_table().rows[mask];
}

OrderInfo::OrderInfo(std::size_t size) {
    permut_.resize(size);
    for (std::size_t i = 0; i < size; ++i) permut_[i] = i;
    eq_classes_.push_back(size);
}

std::pair<std::size_t, std::size_t> OrderInfo::get_eqclass_range(std::size_t idx) const {
    if (idx >= eq_classes_.size()) panic_index(eq_classes_.size(), idx);
    return {idx == 0 ? 0 : eq_classes_[idx - 1], eq_classes_[idx]};
}

std::pair<Permut32, uint8_t> OrderInfo::as_bits() const {
    const std::size_t n = permut_.size();
    if (n > 8) throw Panic("Permutation length must be less than or equal to 8");
    uint8_t vals[8];
    for (std::size_t i = 0; i < n; ++i) vals[i] = static_cast<uint8_t>(permut_[i]);
    const Permut32 p = Permut32::from_iter_unchecked(std::span<const uint8_t>(vals, n));
    if (n <= 1) return {p, 0};
    unsigned bits = ((1u << n) - 1) & ~1u;  // bits 1 .. n-1
    for (std::size_t e : eq_classes_)
        if (e < 8) bits &= ~(1u << e);
    return {p, static_cast<uint8_t>((bits & 0xFF) >> 1)};
}

OrderPerms OrderInfo::as_perms() const {
    const auto [c, mask] = as_bits();
    return OrderPerms(eqmask_perms(mask), c, c.len());
}

OrderInfo get_orderinfo(const double* re, const double* im, std::size_t len) {
    const std::size_t n = static_cast<std::size_t>(__builtin_ctzll(len));
    OrderInfo info(n);
    if (n <= 8) {
        // Keys read once per qubit: the same keys the sort would read at every comparison.
        QubitKey keys[8];
        for (std::size_t q = 0; q < n; ++q) keys[q] = qubit_key(re, im, len, static_cast<unsigned>(q));
        info.sort_eqclass_by_key(0, [&](std::size_t q) -> const QubitKey& { return keys[q]; });
    } else {
        info.sort_eqclass_by_key(0, [&](std::size_t q) { return qubit_key(re, im, len, static_cast<unsigned>(q)); });
    }
    return info;
}

}  // namespace tolvane
