#pragma once
/// Canonical qubit orders of a state: qubits sorted by a key read from the amplitudes, with classes of
/// tied qubits, packed as a `Permut32` plus a tie mask, and the relabellings compatible with the ties.
#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

#include "core/base/small_vector.h"
#include "core/circ/permutation.h"
#include "core/state/state_vec.h"

namespace tolvane {

class OrderInfo;

/// The tie permutations of one tie mask (a row of the fixed table): every permutation of positions
/// 0..4 that maps each tie group onto itself, in the order of the table of all permutations of 5.
std::span<const Permut32> eqmask_perms(uint8_t mask);

/// The canonical orders compatible with the ties of an `OrderInfo`, walked without allocating.
class OrderPerms {
  public:
    class iterator {
      public:
        using value_type = Permut32;
        using difference_type = std::ptrdiff_t;
        Permut32 operator*() const;
        iterator& operator++() {
            ++cur_;
            return *this;
        }
        iterator operator++(int) {
            iterator t = *this;
            ++cur_;
            return t;
        }
        bool operator==(const iterator& o) const { return cur_ == o.cur_; }

      private:
        friend class OrderPerms;
        iterator(const Permut32* cur, Permut32 base, uint8_t size) : cur_(cur), base_(base), size_(size) {}
        const Permut32* cur_;
        Permut32 base_;
        uint8_t size_;
    };
    iterator begin() const { return iterator(row_.data(), base_, size_); }
    iterator end() const { return iterator(row_.data() + row_.size(), base_, size_); }
    std::size_t size() const { return row_.size(); }

  private:
    friend class OrderInfo;
    OrderPerms(std::span<const Permut32> row, Permut32 base, uint8_t size) : row_(row), base_(base), size_(size) {}
    std::span<const Permut32> row_;
    Permut32 base_;
    uint8_t size_;
};

/// The key of qubit q of a state: the grid words of (re[a], im[a], re[b], im[b]) with a = 1 << q and
/// b = (len - 1) with bit q cleared, compared lexicographically as unsigned words.
using QubitKey = std::array<uint64_t, 4>;
inline QubitKey qubit_key(const double* re, const double* im, std::size_t len, unsigned q) {
    const std::size_t a = std::size_t{1} << q;
    const std::size_t b = (len - 1) & ~a;
    return {grid_word(re[a]), grid_word(im[a]), grid_word(re[b]), grid_word(im[b])};
}

class OrderInfo {
  public:
    using Vec = boost::container::small_vector<std::size_t, 8>;

    /// Qubits 0..size-1 in order, one class holding all of them.
    explicit OrderInfo(std::size_t size);

    /// `permut[i]`: the qubit at canonical position i.
    const Vec& permut() const { return permut_; }
    /// Exclusive end position of each class, ascending; the last equals the qubit count.
    const Vec& eq_classes() const { return eq_classes_; }
    std::size_t size() const { return permut_.size(); }

    /// [start, end) of class idx; panics with the bounds message when idx is beyond the classes.
    std::pair<std::size_t, std::size_t> get_eqclass_range(std::size_t idx) const;

    /// Stable-sorts the qubits of class idx by key(qubit) and cuts the class wherever the key changes.
    template <class KeyFn>
    void sort_eqclass_by_key(std::size_t idx, KeyFn&& key);

    /// (permutation with entry i = permut[i], tie mask: bit i set when positions i, i+1 are tied).
    /// Panics "Permutation length must be less than or equal to 8" for orders of more than 8 qubits.
    std::pair<Permut32, uint8_t> as_bits() const;

    /// The canonical orders compatible with the ties, the identity-derived one first. A tie mask of 16
    /// or more (a tie at position 5 or later) panics with the bounds message (length 16).
    OrderPerms as_perms() const;

  private:
    Vec permut_;
    Vec eq_classes_;
};

/// The canonical order of the qubits of a state (one sort of class 0 by `qubit_key`).
OrderInfo get_orderinfo(const double* re, const double* im, std::size_t len);
inline OrderInfo get_orderinfo(const StateVec& s) { return get_orderinfo(s.re(), s.im(), s.len()); }
/// `as_bits` of the canonical order, the tie mask dropped.
inline Permut32 get_permutation(const StateVec& s) { return get_orderinfo(s).as_bits().first; }

template <class KeyFn>
void OrderInfo::sort_eqclass_by_key(std::size_t idx, KeyFn&& key) {
    auto [start, end] = get_eqclass_range(idx);
    // Insertion sort: stable, allocation-free, and the classes are a handful of qubits.
    for (std::size_t i = start + 1; i < end; ++i) {
        std::size_t q = permut_[i];
        auto kq = key(q);
        std::size_t j = i;
        while (j > start && kq < key(permut_[j - 1])) {
            permut_[j] = permut_[j - 1];
            --j;
        }
        permut_[j] = q;
    }
    std::size_t cls = idx;
    for (std::size_t j = start; j + 1 < end; ++j) {
        if (key(permut_[j]) != key(permut_[j + 1])) {
            eq_classes_.insert(eq_classes_.begin() + static_cast<std::ptrdiff_t>(cls), j + 1);
            ++cls;
        }
    }
}

}  // namespace tolvane

namespace tolvane {

inline Permut32 OrderPerms::iterator::operator*() const {
    // The table rows permute positions 0..4; the order's own positions beyond 4 stay fixed.
    const Permut32 t = *cur_;
    Permut32 cut;
    for (uint8_t i = 0; i < size_; ++i) cut.set(i, i < 5 ? t.at_unchecked(i) : i);
    cut.set_len(size_);
    return base_.mul_unchecked(cut);
}

}  // namespace tolvane
