// The 23 built-in gates, in id order. Their ids are fixed for every process.
#include <vector>

#include "core/circ/gate.h"

namespace tolvane {

namespace {

constexpr double kR = 0.7071067811865476;
constexpr double kA = 0.7071067811865475;
constexpr double kU = 0.9238795325112867;
constexpr double kV = 0.3826834323650898;

const Qcplx k0{0.0, 0.0};
const Qcplx k1{1.0, 0.0};

GateMatrix rows2(Qcplx a, Qcplx b, Qcplx c, Qcplx d) { return GateMatrix::from_rows(2, 2, {a, b, c, d}); }

GateMatrix diag(const std::vector<Qcplx>& d) {
    GateMatrix m(d.size(), d.size());
    for (std::size_t i = 0; i < d.size(); ++i) m.at(i, i) = d[i];
    return m;
}

/// diag(1, 1, 1, p): the controlled phase.
GateMatrix controlled_phase(Qcplx p) { return diag({k1, k1, k1, p}); }

GateMatrix perm4(std::size_t p0, std::size_t p1, std::size_t p2, std::size_t p3) {
    // Row r has its 1 in column p_r.
    GateMatrix m(4, 4);
    const std::size_t cols[4] = {p0, p1, p2, p3};
    for (std::size_t r = 0; r < 4; ++r) m.at(r, cols[r]) = k1;
    return m;
}

GateData entry(const char* name, std::vector<std::string> params, GateMatrix m) {
    return GateData(name, std::move(params), std::move(m));
}

}  // namespace

std::vector<GateData> builtin_gate_entries() {
    std::vector<GateData> g;
    g.reserve(gates::kBuiltinCount);
    g.push_back(entry("i", {}, diag({k1, k1})));
    g.push_back(entry("h", {}, rows2({kR, 0.0}, {kR, 0.0}, {kR, 0.0}, {-kR, 0.0})));
    g.push_back(entry("x", {}, rows2(k0, k1, k1, k0)));
    g.push_back(entry("z", {}, diag({k1, {-1.0, 0.0}})));
    g.push_back(entry("y", {}, rows2(k0, {0.0, -1.0}, {0.0, 1.0}, k0)));
    g.push_back(entry("s", {}, diag({k1, {0.0, 1.0}})));
    g.push_back(entry("sdg", {}, diag({k1, {0.0, -1.0}})));
    g.push_back(entry("t", {}, diag({k1, {kR, kA}})));
    g.push_back(entry("tdg", {}, diag({k1, {kR, -kA}})));
    g.push_back(entry("cx", {}, perm4(0, 1, 3, 2)));
    g.push_back(entry("cz", {}, controlled_phase({-1.0, 0.0})));
    {
        GateMatrix cy(4, 4);
        cy.at(0, 0) = k1;
        cy.at(1, 1) = k1;
        cy.at(2, 3) = {0.0, -1.0};
        cy.at(3, 2) = {0.0, 1.0};
        g.push_back(entry("cy", {}, std::move(cy)));
    }
    g.push_back(entry("cs", {}, controlled_phase({0.0, 1.0})));
    g.push_back(entry("csdg", {}, controlled_phase({0.0, -1.0})));
    g.push_back(entry("swap", {}, perm4(0, 2, 1, 3)));
    g.push_back(entry("t1/2", {}, diag({k1, {kU, kV}})));
    g.push_back(entry("tdg1/2", {}, diag({k1, {kU, -kV}})));
    g.push_back(entry("rz", {"pi/3"}, diag({k1, {0.5000000000000001, 0.8660254037844386}})));
    g.push_back(entry("rz", {"-pi/3"}, diag({k1, {0.5000000000000001, -0.8660254037844386}})));
    g.push_back(entry("rz", {"pi/5"}, diag({k1, {0.8090169943749475, 0.5877852522924731}})));
    g.push_back(entry("rz", {"-pi/5"}, diag({k1, {0.8090169943749475, -0.5877852522924731}})));
    g.push_back(entry("rz", {"pi/16"}, diag({k1, {0.9807852804032304, 0.19509032201612825}})));
    g.push_back(entry("rz", {"-pi/16"}, diag({k1, {0.9807852804032304, -0.19509032201612825}})));
    return g;
}

}  // namespace tolvane
