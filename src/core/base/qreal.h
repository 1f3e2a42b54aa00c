#pragma once
/// The tolerant real type: a plain double whose equality, order and hash use its value on a grid of 2^-24.
#include <algorithm>
#include <cmath>
#include <compare>
#include <cstdint>
#include <string>

#include <fmt/format.h>

#include "core/base/siphash.h"

namespace tolvane {

/// Saturating float-to-int64 conversion (NaN gives 0); a plain cast is undefined out of range.
inline int64_t saturating_i64(double r) {
    if (std::isnan(r)) return 0;
    if (r >= 9223372036854775808.0) return INT64_MAX;
    if (r < -9223372036854775808.0) return INT64_MIN;
    return static_cast<int64_t>(r);
}

/// The grid word of x: round(x * 2^24) half away from zero, saturated to int64 (NaN 0), read as unsigned.
/// Inside +-2^62 it rounds by truncation and the exact fraction, without the library call of std::round:
/// every comparison and hash of the search goes through here.
inline uint64_t grid_word(double x) {
    const double y = x * 16777216.0;
    if (!(y > -4611686018427387904.0 && y < 4611686018427387904.0))
        return static_cast<uint64_t>(saturating_i64(std::round(y)));  // |y| >= 2^62, NaN
    int64_t t = static_cast<int64_t>(y);                              // truncation
    const double frac = y - static_cast<double>(t);                   // exact (Sterbenz)
    t += (frac >= 0.5) - (frac <= -0.5);
    return static_cast<uint64_t>(t);
}

struct Qreal {
    double v = 0.0;

    constexpr Qreal() = default;
    constexpr Qreal(double x) : v(x) {}  // NOLINT: implicit by design, Qreal is a float with a grid

    /// The grid value: round(x * 2^24) half away from zero, saturated to int64, read as an unsigned word.
    uint64_t percision_repr() const { return grid_word(v); }
    /// |x| < 2^-24 on the float itself.
    bool near_zero() const { return std::fabs(v) < 5.9604644775390625e-08; }
    /// Truncations of x*256 agree (coarse comparison of the identity check).
    bool loose_eq(Qreal o) const {
        return saturating_i64(std::trunc(v * 256.0)) == saturating_i64(std::trunc(o.v * 256.0));
    }
    Qreal sqrt() const { return Qreal(std::sqrt(v)); }

    friend bool operator==(Qreal a, Qreal b) { return a.percision_repr() == b.percision_repr(); }
    friend std::strong_ordering operator<=>(Qreal a, Qreal b) { return a.percision_repr() <=> b.percision_repr(); }

    Qreal operator-() const { return Qreal(-v); }
    friend Qreal operator+(Qreal a, Qreal b) { return Qreal(a.v + b.v); }
    friend Qreal operator-(Qreal a, Qreal b) { return Qreal(a.v - b.v); }
    friend Qreal operator*(Qreal a, Qreal b) { return Qreal(a.v * b.v); }
    friend Qreal operator/(Qreal a, Qreal b) { return Qreal(a.v / b.v); }
    Qreal& operator+=(Qreal o) {
        v += o.v;
        return *this;
    }
    Qreal& operator-=(Qreal o) {
        v -= o.v;
        return *this;
    }
    Qreal& operator*=(Qreal o) {
        v *= o.v;
        return *this;
    }
    Qreal& operator/=(Qreal o) {
        v /= o.v;
        return *this;
    }

    void hash(SipHasher13& h) const { h.write_u64(percision_repr()); }
};
static_assert(sizeof(Qreal) == 8);

/// Shortest round-trip decimal without exponent ("1", "-0", "NaN", "inf", "0.0000001").
std::string format_qreal(double x);
/// Exactly `precision` digits after the point, rounded on the exact value with ties to even (a negative
/// precision gives the shortest form).
std::string format_qreal(double x, int precision);
/// As above, with "+" before non-negative values when `plus` is set.
std::string format_qreal(double x, int precision, bool plus);
std::string format_qreal_plus(double x);

struct Qcplx {
    Qreal re, im;
    friend bool operator==(const Qcplx& a, const Qcplx& b) = default;
    void hash(SipHasher13& h) const {
        re.hash(h);
        im.hash(h);
    }
};
static_assert(sizeof(Qcplx) == 16);

}  // namespace tolvane

/// `fmt::format("{}", q)`, "{:.4}", "{:+.4}", "{:+}": the display of format_qreal.
template <>
struct fmt::formatter<tolvane::Qreal> {
    bool plus = false;
    int precision = -1;
    constexpr auto parse(format_parse_context& ctx) {
        auto it = ctx.begin();
        const auto end = ctx.end();
        if (it != end && *it == '+') {
            plus = true;
            ++it;
        }
        if (it != end && *it == '.') {
            ++it;
            precision = 0;
            while (it != end && *it >= '0' && *it <= '9') precision = precision * 10 + (*it++ - '0');
        }
        if (it != end && *it != '}') throw format_error("invalid format for a real");
        return it;
    }
    template <class Ctx>
    auto format(tolvane::Qreal q, Ctx& ctx) const {
        const std::string s = precision < 0 ? (plus ? tolvane::format_qreal_plus(q.v) : tolvane::format_qreal(q.v))
                                            : tolvane::format_qreal(q.v, precision, plus);
        return std::copy(s.begin(), s.end(), ctx.out());
    }
};
