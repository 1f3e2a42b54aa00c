#include "core/circ/circuit.h"

#include <fmt/format.h>

#include "core/base/fmt_join.h"

namespace tolvane {

namespace {

[[noreturn]] void panic_max_qubit() { throw Panic("Permutation length must be greater than the max qubit index."); }

// Every filled qubit q becomes p.at(q) (which panics for q >= 8).
inline Instr32 map_qubits(Instr32 i, Permut32 p) { return i.permut(p); }

}  // namespace

std::optional<uint8_t> Circ::max_qubit(const std::vector<Instr32>& instrs) {
    int m = -1;
    for (const Instr32& i : instrs)
        for (uint8_t q : i.qargs) m = q > m ? q : m;
    if (m < 0) return std::nullopt;
    return uint8_t(m);
}

Circ Circ::create(std::vector<Instr32> instrs, Permut32 perm) {
    Circ c(std::move(instrs), perm);
    c.check_qubits();
    return c;
}

void Circ::check_qubits() const {
    auto m = max_qubit(instrs);
    if (m && *m >= perm.len()) panic_max_qubit();
}

Circ Circ::new_no_perm(std::vector<Instr32> instrs) {
    auto m = max_qubit(instrs);
    Permut32 p;
    if (m) {
        unsigned n = unsigned(*m) + 1;
        p = Permut32::identity(uint8_t(n > 255 ? 255 : n));
    }
    return Circ(std::move(instrs), p);
}

Circ Circ::permut(Permut32 p) const {
    Circ out;
    out.instrs.reserve(instrs.size());
    permut_into(p, out);
    return out;
}

void Circ::permut_into(Permut32 p, Circ& out) const {
    auto [perm2, p2] = Permut32::coordinate_permute(perm, p);
    out.instrs.clear();
    for (const Instr32& i : instrs) out.instrs.push_back(map_qubits(i, p2));
    out.perm = p2.mul(perm2).mul(p2.inv());
    out.check_qubits();
}

Instr32 Circ::at_wrapped(int64_t idx) const {
    if (instrs.empty()) throw Panic("attempt to calculate the remainder with a divisor of zero");
    const int64_t n = static_cast<int64_t>(instrs.size());
    int64_t r = idx % n;
    if (r < 0) r += n;
    return instrs[static_cast<std::size_t>(r)];
}

Circ Circ::rotate(int64_t n) const {
    const std::size_t c = instrs.size();
    const uint64_t mag = n < 0 ? uint64_t(0) - uint64_t(n) : uint64_t(n);
    if (mag > c) throw Panic(fmt::format("range start index {} out of range for slice of length {}", mag, c));
    if (n == 0) return *this;
    std::vector<Instr32> out;
    out.reserve(c);
    if (n > 0) {
        std::size_t k = std::size_t(mag);
        Permut32 inv = perm.inv();
        out.insert(out.end(), instrs.begin() + std::ptrdiff_t(k), instrs.end());
        for (std::size_t i = 0; i < k; ++i) out.push_back(map_qubits(instrs[i], inv));
    } else {
        std::size_t k = std::size_t(mag);
        for (std::size_t i = c - k; i < c; ++i) out.push_back(map_qubits(instrs[i], perm));
        out.insert(out.end(), instrs.begin(), instrs.begin() + std::ptrdiff_t(c - k));
    }
    return create(std::move(out), perm);
}

Circ Circ::inverse() const {
    Circ out;
    out.instrs.reserve(instrs.size());
    inverse_into(out);
    return out;
}

void Circ::inverse_into(Circ& out) const {
    out.instrs.clear();
    for (auto it = instrs.rbegin(); it != instrs.rend(); ++it)
        out.instrs.push_back(Instr32(it->gate.adjoint(), it->permut(perm).qargs));
    out.perm = perm.inv();
    out.check_qubits();
}

Circ Circ::add(const Circ& other) const {
    Circ out;
    out.instrs.reserve(instrs.size() + other.instrs.size());
    add_into(other, out);
    return out;
}

void Circ::add_into(const Circ& other, Circ& out) const {
    auto [pa, pb] = Permut32::coordinate_permute(perm, other.perm);
    out.instrs.assign(instrs.begin(), instrs.end());
    Permut32 inv = pa.inv();
    for (const Instr32& i : other.instrs) out.instrs.push_back(map_qubits(i, inv));
    out.perm = pb.mul(pa);
    out.check_qubits();
}

std::strong_ordering compare_circ(const Instr32* a, std::size_t na, Permut32 pa, const Instr32* b, std::size_t nb,
                                  Permut32 pb) {
    if (na != nb) return na <=> nb;
    for (std::size_t i = 0; i < na; ++i) {
        uint32_t ka = a[i].order_key(), kb = b[i].order_key();
        if (ka != kb) return ka <=> kb;
    }
    return pa.raw <=> pb.raw;
}

std::strong_ordering operator<=>(const Circ& a, const Circ& b) {
    return compare_circ(a.instrs.data(), a.instrs.size(), a.perm, b.instrs.data(), b.instrs.size(), b.perm);
}

void Circ::hash(SipHasher13& h) const {
    h.write_usize(instrs.size());
    for (const Instr32& i : instrs) i.hash(h);
    perm.hash(h);
}

uint64_t Circ::hash_value() const {
    SipHasher13 h;
    hash(h);
    return h.finish();
}

std::string Circ::to_string() const {
    std::string s = "Circuit { ";
    for (const Instr32& i : instrs) {
        s += i.to_string();
        s += ' ';
    }
    s += perm.to_string();
    s += " }";
    return s;
}

std::string Circ::debug_string() const {
    return fmt::format("Circ {{ instrs: [{}], perm: {} }}", fjoin(instrs, ", "), perm);
}

}  // namespace tolvane

namespace tolvane {

void Circ::write_postcard(PostcardWriter& w) const {
    w.write_len(instrs.size());
    for (const Instr32& i : instrs) i.write_postcard(w);
    perm.write_postcard(w);
}

Circ Circ::read_postcard(PostcardReader& r) {
    uint64_t n = r.read_len();
    std::vector<Instr32> is;
    for (uint64_t k = 0; k < n; ++k) is.push_back(Instr32::read_postcard(r));
    Permut32 p = Permut32::read_postcard(r);
    return Circ(std::move(is), p);
}

}  // namespace tolvane
