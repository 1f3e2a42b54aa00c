#include "core/base/qreal.h"

#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

namespace tolvane {

namespace {

// NaN and the infinities have fixed words; NaN never takes a sign, not even a forced "+".
bool special(double x, bool plus, std::string& out) {
    if (std::isnan(x)) {
        out = "NaN";
        return true;
    }
    if (std::isinf(x)) {
        out = x < 0 ? "-inf" : (plus ? "+inf" : "inf");
        return true;
    }
    return false;
}

// Shortest round-trip digits, written out without exponent: the digits padded with zeros, never the
// exact binary expansion (1e300 is "1" and 300 zeros). A leading '-' for every negative, -0.0 included.
std::string shortest_fixed(double x, bool plus) {
    char sci[64];
    std::to_chars_result r = std::to_chars(sci, sci + sizeof sci, x, std::chars_format::scientific);
    std::string_view s(sci, static_cast<std::size_t>(r.ptr - sci));
    std::string out;
    if (s.front() == '-') {
        out.push_back('-');
        s.remove_prefix(1);
    } else if (plus) {
        out.push_back('+');
    }
    const std::size_t epos = s.find('e');
    std::string digits;
    for (char c : s.substr(0, epos))
        if (c != '.') digits.push_back(c);
    int exp = 0;
    std::from_chars(s.data() + epos + (s[epos + 1] == '+' ? 2 : 1), s.data() + s.size(), exp);
    const int n = static_cast<int>(digits.size());
    if (exp >= n - 1) {
        out += digits;
        out.append(static_cast<std::size_t>(exp - (n - 1)), '0');
    } else if (exp >= 0) {
        out.append(digits, 0, static_cast<std::size_t>(exp + 1));
        out.push_back('.');
        out.append(digits, static_cast<std::size_t>(exp + 1));
    } else {
        out += "0.";
        out.append(static_cast<std::size_t>(-exp - 1), '0');
        out += digits;
    }
    return out;
}

// With a precision the digits are the exact value of the float, rounded half to even.
std::string exact_fixed(double x, bool plus, int precision) {
    // Fixed notation of a double needs at most 309 integer digits plus the requested fraction.
    std::string buf(400 + static_cast<std::size_t>(precision), '\0');
    std::to_chars_result r = std::to_chars(buf.data(), buf.data() + buf.size(), x, std::chars_format::fixed, precision);
    buf.resize(static_cast<std::size_t>(r.ptr - buf.data()));
    if (plus && !std::signbit(x)) buf.insert(buf.begin(), '+');
    return buf;
}

}  // namespace

std::string format_qreal(double x) { return format_qreal(x, -1, false); }

std::string format_qreal(double x, int precision) { return format_qreal(x, precision, false); }

std::string format_qreal(double x, int precision, bool plus) {
    std::string s;
    if (special(x, plus, s)) return s;
    return precision < 0 ? shortest_fixed(x, plus) : exact_fixed(x, plus, precision);
}

std::string format_qreal_plus(double x) { return format_qreal(x, -1, true); }

}  // namespace tolvane
