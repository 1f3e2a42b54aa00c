#pragma once
/// Complex state vectors: the value every circuit is simulated on, its canonical phase, its stable hash,
/// equality, order and text form. Gate application lives in apply.h, qubit relabelling in scratch.h,
/// canonical qubit orders in order_info.h.
#include <compare>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <type_traits>

#include "core/base/error.h"
#include "core/base/qreal.h"
#include "core/base/siphash.h"

namespace tolvane {

/// A non-owning view of the amplitudes of a state: `len` real parts and `len` imaginary parts in two
/// separate arrays, `len` a power of two. Every hot operation (kernels, permutation, phase
/// canonicalisation, hashing, qubit order) works on a view, so callers with their own fixed buffers
/// (the evaluator's stack states) use the same arithmetic without owning a `StateVec`.
struct AmpSpan {
    double* re = nullptr;
    double* im = nullptr;
    std::size_t len = 0;

    /// Number of qubits: the trailing zero bits of `len`.
    uint32_t nqubits() const { return static_cast<uint32_t>(__builtin_ctzll(len)); }
};

/// S = sum of re[i]^2 + im[i]^2, term by term in index order (each term's two squares added first).
double squared_norm(const double* re, const double* im, std::size_t len);
/// Divides every part by sqrt(S) (a division per part), then canonicalises the phase.
void normalize(AmpSpan s);
/// Multiplies by the phase that puts the reference amplitude (amplitude 0, else the last one, else the
/// normalised sum) on the non-negative real axis, then sets im[0] to exactly +0.0.
void normalize_arg(AmpSpan s);
/// |S - 1| < 2^-24.
bool check_norm(const double* re, const double* im, std::size_t len);
/// Feeds len, the grid words of re, len, the grid words of im.
void hash_amps(SipHasher13& h, const double* re, const double* im, std::size_t len);
/// SipHash-1-3 (zero keys) of `hash_amps`: the class key of the search. No normalisation inside.
uint64_t hash_value(const double* re, const double* im, std::size_t len);

/// The complex state vector. Amplitude i is re[i] + im[i]·i; bit q of i is the value of qubit q.
/// States of up to `kInlineLen` amplitudes (5 qubits) keep their arrays inside the value, so building,
/// copying, applying gates to and permuting them never touches the heap; larger states own two heap
/// arrays of exactly their length. `re_`/`im_` always point at the arrays in use (inline or heap), so
/// the hot loops read them without a branch; copy and move re-point them at the destination's own
/// inline arrays or take over the heap arrays.
class StateVec {
  public:
    static constexpr std::size_t kInlineLen = 32;

    /// The one-amplitude zero state (as `zeros(0)`).
    StateVec() : StateVec(std::size_t{1}, Uninit{}) {
        re_[0] = 0.0;
        im_[0] = 0.0;
    }
    /// Holds the two lists unchanged. Panics (equality assertion) when the lengths differ and
    /// "Length must be a power of 2" when the length is not a power of two (including 0).
    StateVec(std::span<const double> re, std::span<const double> im);

    /// 2^nqubits amplitudes, all +0.0. Panics for nqubits >= 64 ("Number of qubits too large, ...")
    /// and with "capacity overflow" for 60..63.
    static StateVec zeros(uint32_t nqubits);
    /// Uniform [0,1) parts from `rng.next_u64()` (53 bits each), all real parts then all imaginary
    /// parts, then normalised and phase-canonicalised.
    template <class Rng>
    static StateVec from_random(Rng& rng, uint32_t nqubits);
    /// As `from_random`, but amplitude i takes draw number popcount(i): invariant under qubit relabelling.
    template <class Rng>
    static StateVec from_random_symmetric(Rng& rng, uint32_t nqubits);
    /// `from_random` with a fresh ChaCha12 generator seeded from the operating system: every call draws
    /// a new state, and no seed can be given.
    static StateVec from_os_random(uint32_t nqubits);
    /// `from_random_symmetric` with a fresh generator seeded from the operating system.
    static StateVec from_os_random_symmetric(uint32_t nqubits);

    StateVec(const StateVec& o);
    StateVec(StateVec&& o) noexcept;
    StateVec& operator=(const StateVec& o);
    StateVec& operator=(StateVec&& o) noexcept;
    ~StateVec() = default;

    StateVec clone() const { return *this; }

    std::size_t len() const { return len_; }
    uint32_t nqubits() const { return static_cast<uint32_t>(__builtin_ctzll(len_)); }

    double* re() { return re_; }
    double* im() { return im_; }
    const double* re() const { return re_; }
    const double* im() const { return im_; }
    AmpSpan span() { return AmpSpan{re_, im_, len_}; }

    /// (re[index], im[index]); panics with the bounds message beyond the length.
    Qcplx at(std::size_t index) const;
    /// Stores value.re into re[index] and value.im into im[index]; bounds-checked as `at`.
    void set(std::size_t index, Qcplx value);

    void normalize() { tolvane::normalize(span()); }
    void normalize_arg() { tolvane::normalize_arg(span()); }
    bool check() const { return check_norm(re_, im_, len_); }
    uint64_t hash_value() const { return tolvane::hash_value(re_, im_, len_); }
    void hash(SipHasher13& h) const { hash_amps(h, re_, im_, len_); }

    /// Every part of both states (over the common indices) agrees after truncating x*256.
    bool loose_eq(const StateVec& other) const;

    /// Grid equality of every part.
    friend bool operator==(const StateVec& a, const StateVec& b);
    /// re compared first (element-wise by grid word, a prefix orders first), then im.
    friend std::strong_ordering operator<=>(const StateVec& a, const StateVec& b);

    /// "[a, b, ...]" with 4 decimals per part: real only, "{}j" imaginary only, or "{}{:+}j".
    std::string to_string() const;

    /// Exchanges the amplitude arrays with a state of the same length (no copy for heap states).
    void swap_amplitudes(StateVec& other) noexcept;

  private:
    struct Uninit {};
    /// Arrays of `len` entries, left for the caller to fill.
    StateVec(std::size_t len, Uninit);
    /// Makes the arrays `len` entries long (contents unspecified), reusing the current ones when the
    /// length already matches.
    void resize_uninit(std::size_t len);
    /// Takes `o`'s amplitudes: its heap arrays by pointer, inline ones by copy. `o` is left the
    /// one-amplitude zero state when its arrays were taken.
    void take(StateVec& o) noexcept;
    static std::size_t checked_len(uint32_t nqubits);
    /// Divides by sqrt(S), then canonicalises the phase (the final step of both random constructors).
    void finish_random() { normalize(); }

    std::size_t len_ = 1;
    double* re_ = inline_re_;
    double* im_ = inline_im_;
    /// Releases an array from `::operator new` (plain bytes: doubles need no construction).
    struct FreeArray {
        void operator()(double* p) const noexcept { ::operator delete(p); }
    };
    /// The arrays of a state longer than kInlineLen; empty otherwise. Two arrays rather than one block
    /// holding both: copying 10-qubit states between such blocks measured about twice as slow.
    std::unique_ptr<double[], FreeArray> heap_re_;
    std::unique_ptr<double[], FreeArray> heap_im_;
    double inline_re_[kInlineLen];
    double inline_im_[kInlineLen];
};

static_assert(std::is_nothrow_move_constructible_v<StateVec> && std::is_nothrow_move_assignable_v<StateVec>);

template <class Rng>
StateVec StateVec::from_random(Rng& rng, uint32_t nqubits) {
    StateVec s(checked_len(nqubits), Uninit{});
    for (std::size_t i = 0; i < s.len_; ++i) s.re_[i] = rng.gen_f64();
    for (std::size_t i = 0; i < s.len_; ++i) s.im_[i] = rng.gen_f64();
    s.finish_random();
    return s;
}

template <class Rng>
StateVec StateVec::from_random_symmetric(Rng& rng, uint32_t nqubits) {
    std::size_t len = checked_len(nqubits);
    double re_w[64], im_w[64];
    for (uint32_t k = 0; k <= nqubits; ++k) re_w[k] = rng.gen_f64();
    for (uint32_t k = 0; k <= nqubits; ++k) im_w[k] = rng.gen_f64();
    StateVec s(len, Uninit{});
    for (std::size_t i = 0; i < len; ++i) {
        int w = __builtin_popcountll(i);
        s.re_[i] = re_w[w];
        s.im_[i] = im_w[w];
    }
    s.finish_random();
    return s;
}

}  // namespace tolvane
