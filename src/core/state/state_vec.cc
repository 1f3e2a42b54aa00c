#include "core/state/state_vec.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "core/base/rng.h"

namespace tolvane {

namespace {

constexpr double kNegligible = 5.9604644775390625e-08;  // 2^-24

inline bool negligible(double x) { return std::fabs(x) < kNegligible; }

}  // namespace

double squared_norm(const double* re, const double* im, std::size_t len) {
    double s = 0.0;
    for (std::size_t i = 0; i < len; ++i) {
        double term = re[i] * re[i] + im[i] * im[i];
        s += term;
    }
    return s;
}

void normalize(AmpSpan s) {
    double norm = std::sqrt(squared_norm(s.re, s.im, s.len));
    for (std::size_t i = 0; i < s.len; ++i) s.re[i] /= norm;
    for (std::size_t i = 0; i < s.len; ++i) s.im[i] /= norm;
    normalize_arg(s);
}

void normalize_arg(AmpSpan s) {
    double zr, zi;
    const std::size_t last = s.len - 1;
    if (!(negligible(s.re[0]) && negligible(s.im[0]))) {
        zr = s.re[0];
        zi = s.im[0];
    } else if (!(negligible(s.re[last]) && negligible(s.im[last]))) {
        zr = s.re[last];
        zi = s.im[last];
    } else {
        double a = 0.0, b = 0.0;
        for (std::size_t i = 0; i < s.len; ++i) a += s.re[i];
        for (std::size_t i = 0; i < s.len; ++i) b += s.im[i];
        double m = std::sqrt(a * a + b * b);
        zr = a / m;
        zi = b / m;
    }
    const double f = zr * zr + zi * zi;
    const double r = std::sqrt(f);
    const double wr = (zr / f) * r;
    const double wi = (-zi / f) * r;
    for (std::size_t i = 0; i < s.len; ++i) {
        const double x = s.re[i], y = s.im[i];
        s.re[i] = wr * x - wi * y;
        s.im[i] = wi * x + wr * y;
    }
    s.im[0] = 0.0;
}

bool check_norm(const double* re, const double* im, std::size_t len) {
    return std::fabs(squared_norm(re, im, len) - 1.0) < kNegligible;
}

namespace {

template <class Hasher>
void feed_amps(Hasher& h, const double* re, const double* im, std::size_t len) {
    h.write_usize(len);
    for (std::size_t i = 0; i < len; ++i) h.write_u64(grid_word(re[i]));
    h.write_usize(len);
    for (std::size_t i = 0; i < len; ++i) h.write_u64(grid_word(im[i]));
}

}  // namespace

void hash_amps(SipHasher13& h, const double* re, const double* im, std::size_t len) { feed_amps(h, re, im, len); }

uint64_t hash_value(const double* re, const double* im, std::size_t len) {
    // Whole words only, so the word hasher gives the same hash without byte buffering: this keys every
    // circuit of the search.
    SipWordHasher13 h;
    feed_amps(h, re, im, len);
    return h.finish();
}

// ---- storage ----

void StateVec::resize_uninit(std::size_t len) {
    if (len == len_) return;
    if (len <= kInlineLen) {
        heap_re_.reset();
        heap_im_.reset();
        re_ = inline_re_;
        im_ = inline_im_;
    } else {
        // Both allocated before anything changes, so a failure (std::bad_alloc) leaves this state as
        // it was. len <= 2^59 (checked_len), so the byte count cannot overflow.
        std::unique_ptr<double[], FreeArray> re(static_cast<double*>(::operator new(len * sizeof(double))));
        std::unique_ptr<double[], FreeArray> im(static_cast<double*>(::operator new(len * sizeof(double))));
        heap_re_ = std::move(re);
        heap_im_ = std::move(im);
        re_ = heap_re_.get();
        im_ = heap_im_.get();
    }
    len_ = len;
}

void StateVec::take(StateVec& o) noexcept {
    len_ = o.len_;
    if (o.heap_re_) {
        heap_re_ = std::move(o.heap_re_);
        heap_im_ = std::move(o.heap_im_);
        re_ = o.re_;
        im_ = o.im_;
        o.len_ = 1;
        o.re_ = o.inline_re_;
        o.im_ = o.inline_im_;
        o.re_[0] = 0.0;
        o.im_[0] = 0.0;
    } else {
        heap_re_.reset();
        heap_im_.reset();
        re_ = inline_re_;
        im_ = inline_im_;
        std::memcpy(re_, o.re_, len_ * sizeof(double));
        std::memcpy(im_, o.im_, len_ * sizeof(double));
    }
}

StateVec::StateVec(std::size_t len, Uninit) { resize_uninit(len); }

StateVec::StateVec(std::span<const double> re, std::span<const double> im) {
    if (re.size() != im.size())
        panic_assert_eq("Real and imaginary parts must have the same length", std::to_string(re.size()),
                        std::to_string(im.size()));
    if (re.size() == 0 || (re.size() & (re.size() - 1)) != 0) throw Panic("Length must be a power of 2");
    resize_uninit(re.size());
    std::copy(re.begin(), re.end(), re_);
    std::copy(im.begin(), im.end(), im_);
}

StateVec::StateVec(const StateVec& o) {
    if (o.heap_re_) resize_uninit(o.len_);
    len_ = o.len_;
    std::memcpy(re_, o.re_, len_ * sizeof(double));
    std::memcpy(im_, o.im_, len_ * sizeof(double));
}

StateVec::StateVec(StateVec&& o) noexcept { take(o); }

StateVec& StateVec::operator=(const StateVec& o) {
    if (this == &o) return *this;
    resize_uninit(o.len_);
    std::memcpy(re_, o.re_, len_ * sizeof(double));
    std::memcpy(im_, o.im_, len_ * sizeof(double));
    return *this;
}

StateVec& StateVec::operator=(StateVec&& o) noexcept {
    if (this != &o) take(o);
    return *this;
}

void StateVec::swap_amplitudes(StateVec& other) noexcept {
    if (heap_re_ && other.heap_re_) {
        std::swap(heap_re_, other.heap_re_);
        std::swap(heap_im_, other.heap_im_);
        std::swap(re_, other.re_);
        std::swap(im_, other.im_);
        std::swap(len_, other.len_);
        return;
    }
    if (len_ == other.len_) {  // both inline
        std::swap_ranges(re_, re_ + len_, other.re_);
        std::swap_ranges(im_, im_ + len_, other.im_);
        return;
    }
    StateVec tmp(std::move(*this));
    *this = std::move(other);
    other = std::move(tmp);
}

std::size_t StateVec::checked_len(uint32_t nqubits) {
    if (nqubits >= 64) throw Panic("Number of qubits too large, resulting in overflow for state vector size.");
    // The byte size of one array must fit a signed 64-bit size.
    if (nqubits >= 60) throw Panic("capacity overflow");
    return std::size_t{1} << nqubits;
}

StateVec StateVec::zeros(uint32_t nqubits) {
    StateVec s(checked_len(nqubits), Uninit{});
    std::fill_n(s.re_, s.len_, 0.0);
    std::fill_n(s.im_, s.len_, 0.0);
    return s;
}

StateVec StateVec::from_os_random(uint32_t nqubits) {
    ChaCha12Rng rng;
    return from_random(rng, nqubits);
}

StateVec StateVec::from_os_random_symmetric(uint32_t nqubits) {
    ChaCha12Rng rng;
    return from_random_symmetric(rng, nqubits);
}

// ---- element access ----

Qcplx StateVec::at(std::size_t index) const {
    if (index >= len_) panic_index(len_, index);
    return Qcplx{Qreal(re_[index]), Qreal(im_[index])};
}

void StateVec::set(std::size_t index, Qcplx value) {
    if (index >= len_) panic_index(len_, index);
    re_[index] = value.re.v;
    im_[index] = value.im.v;
}

// ---- comparisons ----

bool StateVec::loose_eq(const StateVec& other) const {
    const std::size_t n = std::min(len_, other.len_);
    for (std::size_t i = 0; i < n; ++i)
        if (!Qreal(re_[i]).loose_eq(Qreal(other.re_[i]))) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (!Qreal(im_[i]).loose_eq(Qreal(other.im_[i]))) return false;
    return true;
}

bool operator==(const StateVec& a, const StateVec& b) {
    if (a.len_ != b.len_) return false;
    for (std::size_t i = 0; i < a.len_; ++i)
        if (grid_word(a.re_[i]) != grid_word(b.re_[i])) return false;
    for (std::size_t i = 0; i < a.len_; ++i)
        if (grid_word(a.im_[i]) != grid_word(b.im_[i])) return false;
    return true;
}

namespace {
std::strong_ordering compare_parts(const double* a, std::size_t na, const double* b, std::size_t nb) {
    const std::size_t n = std::min(na, nb);
    for (std::size_t i = 0; i < n; ++i) {
        auto c = grid_word(a[i]) <=> grid_word(b[i]);
        if (c != 0) return c;
    }
    return na <=> nb;
}
}  // namespace

std::strong_ordering operator<=>(const StateVec& a, const StateVec& b) {
    auto c = compare_parts(a.re_, a.len_, b.re_, b.len_);
    if (c != 0) return c;
    return compare_parts(a.im_, a.len_, b.im_, b.len_);
}

// ---- display ----

std::string StateVec::to_string() const {
    std::string out = "[";
    for (std::size_t i = 0; i < len_; ++i) {
        if (i) out += ", ";
        if (negligible(im_[i])) {
            out += format_qreal(re_[i], 4);
        } else if (negligible(re_[i])) {
            out += format_qreal(im_[i], 4);
            out += 'j';
        } else {
            out += format_qreal(re_[i], 4);
            out += format_qreal(im_[i], 4, true);
            out += 'j';
        }
    }
    out += ']';
    return out;
}

}  // namespace tolvane
