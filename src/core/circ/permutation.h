#pragma once
/// Packed qubit permutations: a relabelling of at most 8 qubits in one 32-bit word, plus the
/// table of all permutations of each length (Heap's-algorithm order) and SWAP decompositions.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "core/base/error.h"
#include "core/base/postcard.h"
#include "core/base/siphash.h"

namespace tolvane {

class Permut32Iter;
class SwapGenerator;

/// A permutation of length n (0..8): entry i (the image of qubit i) in bits 3i..3i+2, the length in
/// bits 24..27. Words built here keep entries beyond the length zero, so equal permutations have
/// equal words. Equality, order and hash are those of `raw`.
struct Permut32 {
    uint32_t raw = 0;

    static constexpr uint32_t LEN_SHIFT = 24;
    static constexpr uint32_t LEN_MASK = 0xFu << LEN_SHIFT;

    constexpr Permut32() = default;
    constexpr explicit Permut32(uint32_t raw_word) : raw(raw_word) {}

    /// The word as it is, unchecked (files and Python-object forms).
    static constexpr Permut32 from_raw(uint32_t raw_word) { return Permut32(raw_word); }

    /// Entry i = i for i < n. Panics "Permutation length must be less than or equal to 8" for n > 8.
    static Permut32 identity(uint8_t n);

    /// Entries are the values in order. Panics "Permutation values must be less than 8" or
    /// "Permutation values must be unique" (checked per value, in that order).
    static Permut32 from_iter(std::span<const uint8_t> values);
    static Permut32 from_iter(std::initializer_list<uint8_t> values) {
        return from_iter(std::span<const uint8_t>(values.begin(), values.size()));
    }

    /// As `from_iter` without checks: callers pass at most 8 distinct values below 8.
    static Permut32 from_iter_unchecked(std::span<const uint8_t> values) {
        Permut32 p;
        uint32_t i = 0;
        for (uint8_t v : values) p.set(uint8_t(i++), v);
        p.set_len(uint8_t(i));
        return p;
    }

    /// A permutation of length `len` taking the values first, then extending with unused values
    /// (position i takes i when free, else the smallest free value). Values left after position
    /// len-1 are ignored. Panics "Permutation values must be unique".
    static Permut32 from_iter_with_ext(uint8_t len, std::span<const uint8_t> values);
    static Permut32 from_iter_with_ext(uint8_t len, std::initializer_list<uint8_t> values) {
        return from_iter_with_ext(len, std::span<const uint8_t>(values.begin(), values.size()));
    }

    /// Length 0..8.
    constexpr uint8_t len() const { return uint8_t((raw >> LEN_SHIFT) & 0xF); }

    /// Entry idx (not compared with the length). Panics "assertion failed: idx < 8" for idx >= 8.
    uint8_t at(uint8_t idx) const {
        if (idx >= 8) [[unlikely]]
            panic_idx();
        return at_unchecked(idx);
    }
    /// Entry idx for idx < 8, no check.
    /// (A 64-bit shift keeps words with a stray length above 8 well defined.)
    constexpr uint8_t at_unchecked(uint8_t idx) const { return uint8_t((uint64_t(raw) >> (3 * idx)) & 7); }

    /// Replaces entry idx (idx < 8) by value (value < 8).
    constexpr void set(uint8_t idx, uint8_t value) {
        uint64_t r = (uint64_t(raw) & ~(uint64_t(7) << (3 * idx))) | (uint64_t(value & 7) << (3 * idx));
        raw = uint32_t(r);
    }
    constexpr void set_len(uint8_t n) { raw = (raw & ~LEN_MASK) | (uint32_t(n & 0xF) << LEN_SHIFT); }

    /// Walks entries 0..len-1.
    Permut32Iter iter() const;
    Permut32Iter begin() const;
    Permut32Iter end() const;

    /// A copy with entries i and j exchanged.
    constexpr Permut32 swap_inputs(uint8_t i, uint8_t j) const {
        Permut32 p = *this;
        uint8_t a = at_unchecked(i), b = at_unchecked(j);
        p.set(i, b);
        p.set(j, a);
        return p;
    }

    /// Entry i = i for every i below the length (true for length 0).
    constexpr bool is_identity() const {
        uint8_t n = len();
        for (uint8_t i = 0; i < n; ++i)
            if (at_unchecked(i) != i) return false;
        return true;
    }

    /// Maps a qubit set given as bits: bit k of bv (k < len) sets bit entry(k) of the result.
    constexpr uint8_t permut_bv(uint8_t bv) const {
        uint8_t out = 0;
        uint8_t n = len();
        for (uint8_t k = 0; k < n; ++k)
            if (bv & (1u << k)) out |= uint8_t(1u << at_unchecked(k));
        return out;
    }

    /// Inverse: result entry (entry i) = i, same length.
    constexpr Permut32 inv() const {
        Permut32 p;
        uint8_t n = len();
        for (uint8_t i = 0; i < n; ++i) p.set(at_unchecked(i), uint8_t(p.at_unchecked(at_unchecked(i)) | (i & 7)));
        p.set_len(n);
        return p;
    }
    constexpr Permut32 inverse() const { return inv(); }

    /// Row n of ALL_PERMUTATIONS (n! permutations of length n in Heap's-algorithm order).
    /// Panics "Permutation length must be less than or equal to 8" for n > 8.
    static std::span<const Permut32> all(uint8_t n);

    /// Product: entry i = self[other[i]] (other applied first). Panics
    /// "assertion failed: self.len() == other.len()" when the lengths differ.
    Permut32 mul(Permut32 other) const {
        if (len() != other.len()) [[unlikely]]
            panic_len();
        return mul_unchecked(other);
    }
    constexpr Permut32 mul_unchecked(Permut32 other) const {
        uint8_t n = len();
        Permut32 p;
        for (uint8_t i = 0; i < n; ++i) p.set(i, at_unchecked(other.at_unchecked(i)));
        p.set_len(n);
        return p;
    }
    Permut32 operator*(Permut32 other) const { return mul(other); }

    /// Extends the shorter of a and b with fixed points to the longer length.
    static constexpr std::pair<Permut32, Permut32> coordinate_permute(Permut32 a, Permut32 b) {
        return {a.extended(b.len()), b.extended(a.len())};
    }
    /// This permutation with fixed points appended up to length n (unchanged when n <= len).
    constexpr Permut32 extended(uint8_t n) const {
        uint8_t m = len();
        if (n <= m) return *this;
        Permut32 p = *this;
        for (uint8_t i = m; i < n; ++i) p.set(i, i);
        p.set_len(n);
        return p;
    }

    /// Lazily yields (i, j), i < j: SWAP positions that realise this permutation as a trailing
    /// relabelling, from a fixed sorting network of its length.
    SwapGenerator generate_swaps() const;

    /// "(0 2 1)"; the empty permutation is "()". Display and debug forms are the same.
    std::string to_string() const;

    void hash(SipHasher13& h) const { h.write_u32(raw); }

    /// Postcard form: `raw` as an unsigned varint (1 to 5 bytes).
    void write_postcard(PostcardWriter& w) const { w.write_u32(raw); }
    /// Reads the word as it is (no validation); PostcardError on a bad varint or early end.
    static Permut32 read_postcard(PostcardReader& r) { return Permut32(r.read_u32()); }

    friend constexpr bool operator==(Permut32 a, Permut32 b) { return a.raw == b.raw; }
    friend constexpr auto operator<=>(Permut32 a, Permut32 b) { return a.raw <=> b.raw; }

  private:
    [[noreturn]] static void panic_idx();
    [[noreturn]] static void panic_len();
};

/// Entries of a permutation, position 0 up to its length.
class Permut32Iter {
  public:
    using value_type = uint8_t;
    using difference_type = std::ptrdiff_t;

    constexpr Permut32Iter() = default;
    constexpr Permut32Iter(Permut32 perm, uint8_t idx) : perm_(perm), idx_(idx) {}

    /// The next entry, or none after the last.
    std::optional<uint8_t> next() {
        if (idx_ >= perm_.len()) return std::nullopt;
        return perm_.at_unchecked(idx_++);
    }

    constexpr uint8_t operator*() const { return perm_.at_unchecked(idx_); }
    constexpr Permut32Iter& operator++() {
        ++idx_;
        return *this;
    }
    constexpr Permut32Iter operator++(int) {
        Permut32Iter t = *this;
        ++idx_;
        return t;
    }
    friend constexpr bool operator==(const Permut32Iter& a, const Permut32Iter& b) { return a.idx_ == b.idx_; }

    Permut32 perm() const { return perm_; }
    uint8_t idx() const { return idx_; }

  private:
    Permut32 perm_{};
    uint8_t idx_ = 0;
};

inline Permut32Iter Permut32::iter() const { return Permut32Iter(*this, 0); }
inline Permut32Iter Permut32::begin() const { return Permut32Iter(*this, 0); }
inline Permut32Iter Permut32::end() const { return Permut32Iter(*this, len()); }

/// One comparator of a sorting network.
struct Comparator {
    uint8_t i, j;
};

/// The comparator list that sorts every input of length n (n <= 8).
std::span<const Comparator> sorting_network(uint8_t n);

/// The lazy sequence of `Permut32::generate_swaps`. Use `next()` or a range-for over it.
class SwapGenerator {
  public:
    using Swap = std::pair<uint8_t, uint8_t>;

    explicit SwapGenerator(Permut32 perm) : step_(perm), net_(sorting_network(perm.len() > 8 ? 8 : perm.len())) {}

    /// The next swap, or none when the network is done (the working copy is then sorted).
    std::optional<Swap> next() {
        while (pos_ < net_.size()) {
            Comparator c = net_[pos_++];
            if (step_.at_unchecked(c.j) < step_.at_unchecked(c.i)) {
                step_ = step_.swap_inputs(c.i, c.j);
                return Swap{c.i, c.j};
            }
        }
        return std::nullopt;
    }

    /// The working copy (sorted once the sequence has ended).
    Permut32 step() const { return step_; }

    class iterator {
      public:
        using value_type = Swap;
        using difference_type = std::ptrdiff_t;
        iterator() = default;
        explicit iterator(SwapGenerator* g) : g_(g) { advance(); }
        Swap operator*() const { return cur_; }
        iterator& operator++() {
            advance();
            return *this;
        }
        void operator++(int) { advance(); }
        friend bool operator==(const iterator& a, std::default_sentinel_t) { return a.g_ == nullptr; }

      private:
        void advance() {
            auto n = g_->next();
            if (n)
                cur_ = *n;
            else
                g_ = nullptr;
        }
        SwapGenerator* g_ = nullptr;
        Swap cur_{};
    };
    iterator begin() { return iterator(this); }
    std::default_sentinel_t end() { return {}; }

  private:
    Permut32 step_;
    std::span<const Comparator> net_;
    std::size_t pos_ = 0;
};

inline SwapGenerator Permut32::generate_swaps() const { return SwapGenerator(*this); }

}  // namespace tolvane

template <>
struct std::hash<tolvane::Permut32> {
    std::size_t operator()(tolvane::Permut32 p) const noexcept { return std::hash<uint32_t>()(p.raw); }
};

template <>
struct fmt::formatter<tolvane::Permut32> : fmt::formatter<std::string_view> {
    auto format(tolvane::Permut32 p, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(p.to_string(), ctx);
    }
};
