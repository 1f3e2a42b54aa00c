// The 23 built-in gates, in id order. Their ids are fixed for every process.
#include "core/circ/gates.h"

#include <array>
#include <iterator>
#include <string>
#include <vector>

#include "core/circ/gate.h"

namespace tolvane {

namespace {

// The exact doubles decide the matrices' hashes, hence the class keys and the files: never recompute them.
// 1/sqrt(2) rounded to the nearest double (also what cos(pi/4) gives) and the double one ulp below it (what
// sin(pi/4) gives): h uses the first, t both, so t's two components differ in the last digit.
constexpr double kInvSqrt2 = 0.7071067811865476;
constexpr double kInvSqrt2Low = 0.7071067811865475;
constexpr double kCosPi8 = 0.9238795325112867;
constexpr double kSinPi8 = 0.3826834323650898;

constexpr Qcplx k0{0.0, 0.0};
constexpr Qcplx k1{1.0, 0.0};
constexpr Qcplx km1{-1.0, 0.0};
constexpr Qcplx ki{0.0, 1.0};
constexpr Qcplx kmi{0.0, -1.0};
constexpr Qcplx kr{kInvSqrt2, 0.0};
constexpr Qcplx kmr{-kInvSqrt2, 0.0};

/// One built-in gate: its text form, which must follow the id order, and its matrix row by row.
struct BuiltinRow {
    std::string_view text;
    std::size_t dim;
    std::array<Qcplx, 16> rows;  // the first dim * dim entries
};

// clang-format off
constexpr BuiltinRow kRows[] = {
    {"i",      2, {k1, k0, k0, k1}},
    {"h",      2, {kr, kr, kr, kmr}},
    {"x",      2, {k0, k1, k1, k0}},
    {"z",      2, {k1, k0, k0, km1}},
    {"y",      2, {k0, kmi, ki, k0}},
    {"s",      2, {k1, k0, k0, ki}},
    {"sdg",    2, {k1, k0, k0, kmi}},
    {"t",      2, {k1, k0, k0, {kInvSqrt2, kInvSqrt2Low}}},
    {"tdg",    2, {k1, k0, k0, {kInvSqrt2, -kInvSqrt2Low}}},
    {"cx",     4, {k1, k0, k0, k0,   k0, k1, k0, k0,   k0, k0, k0, k1,   k0, k0, k1, k0}},
    {"cz",     4, {k1, k0, k0, k0,   k0, k1, k0, k0,   k0, k0, k1, k0,   k0, k0, k0, km1}},
    {"cy",     4, {k1, k0, k0, k0,   k0, k1, k0, k0,   k0, k0, k0, kmi,  k0, k0, ki, k0}},
    {"cs",     4, {k1, k0, k0, k0,   k0, k1, k0, k0,   k0, k0, k1, k0,   k0, k0, k0, ki}},
    {"csdg",   4, {k1, k0, k0, k0,   k0, k1, k0, k0,   k0, k0, k1, k0,   k0, k0, k0, kmi}},
    {"swap",   4, {k1, k0, k0, k0,   k0, k0, k1, k0,   k0, k1, k0, k0,   k0, k0, k0, k1}},
    {"t1/2",   2, {k1, k0, k0, {kCosPi8, kSinPi8}}},
    {"tdg1/2", 2, {k1, k0, k0, {kCosPi8, -kSinPi8}}},
    // diag(1, e^{i theta}) with the doubles of cos and sin of the parameter.
    {"rz(pi/3)",   2, {k1, k0, k0, {0.5000000000000001, 0.8660254037844386}}},
    {"rz(-pi/3)",  2, {k1, k0, k0, {0.5000000000000001, -0.8660254037844386}}},
    {"rz(pi/5)",   2, {k1, k0, k0, {0.8090169943749475, 0.5877852522924731}}},
    {"rz(-pi/5)",  2, {k1, k0, k0, {0.8090169943749475, -0.5877852522924731}}},
    {"rz(pi/16)",  2, {k1, k0, k0, {0.9807852804032304, 0.19509032201612825}}},
    {"rz(-pi/16)", 2, {k1, k0, k0, {0.9807852804032304, -0.19509032201612825}}},
};
// clang-format on

constexpr bool rows_follow_the_ids() {
    if (std::size(kRows) != gates::kBuiltinCount) return false;
    for (std::size_t i = 0; i < gates::kBuiltinCount; ++i)
        if (kRows[i].text != gates::kBuiltinTexts[i]) return false;
    return true;
}
static_assert(rows_follow_the_ids(), "one matrix per built-in gate, in id order");

/// The entry of a row: the name is the text form up to "(", the parameters what stands between the
/// parentheses, separated by ", ".
GateData entry(const BuiltinRow& row) {
    const std::string_view text = row.text;
    const std::size_t open = text.find('(');
    std::vector<std::string> params;
    if (open != std::string_view::npos) {
        std::string_view rest = text.substr(open + 1, text.size() - open - 2);
        for (std::size_t comma; (comma = rest.find(", ")) != std::string_view::npos; rest.remove_prefix(comma + 2))
            params.emplace_back(rest.substr(0, comma));
        params.emplace_back(rest);
    }
    const std::vector<Qcplx> entries(row.rows.begin(), row.rows.begin() + std::ptrdiff_t(row.dim * row.dim));
    return GateData(std::string(text.substr(0, open)), std::move(params),
                    GateMatrix::from_rows(row.dim, row.dim, entries));
}

}  // namespace

std::vector<GateData> builtin_gate_entries() {
    std::vector<GateData> g;
    g.reserve(gates::kBuiltinCount);
    for (const BuiltinRow& row : kRows) g.push_back(entry(row));
    return g;
}

}  // namespace tolvane
