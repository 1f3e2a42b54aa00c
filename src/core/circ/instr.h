#pragma once
/// Compact instructions: a gate id and at most two qubits packed into 32 bits.
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include <fmt/format.h>

#include "core/base/postcard.h"
#include "core/base/siphash.h"
#include "core/circ/gate.h"
#include "core/circ/permutation.h"
#include "core/circ/qargs.h"

namespace tolvane {

/// One instruction: `gate` then `qargs`. Ordered by qubit bytes first (slot 0, slot 1, unsigned, so
/// an empty slot orders last), then by gate id; equality and hash cover gate and both slots.
struct Instr32 {
    Gate16 gate{};
    QArgs16 qargs{};

    constexpr Instr32() = default;
    constexpr Instr32(Gate16 g, QArgs16 q) : gate(g), qargs(q) {}

    /// Validating constructor. In order: panics "Number of qubit arguments does not match gate arity"
    /// when the count differs from the gate's qubit count, "Qubit arguments must be unique" for a
    /// repeated qubit, then the out-of-bounds stop (len 2, index 2) for three or more qubits.
    /// Qubit values are not range-checked.
    static Instr32 create(Gate16 gate, std::span<const uint8_t> qubits);
    static Instr32 create(Gate16 gate, std::initializer_list<uint8_t> qubits) {
        return create(gate, std::span<const uint8_t>(qubits.begin(), qubits.size()));
    }

    /// The filled qubits in slot order.
    std::span<const uint8_t> qubits() const { return qargs.as_slice(); }

    /// Each filled qubit q becomes perm.at(q), collected into fresh slots (so a stray byte behind an empty
    /// slot 0, possible only in forms read unchecked, is dropped); panics "assertion failed: idx < 8" for
    /// q >= 8.
    Instr32 permut(Permut32 perm) const {
        Instr32 r(gate, QArgs16());
        if (qargs.slots[0] != QArgs16::EMPTY) {
            r.qargs.slots[0] = perm.at(qargs.slots[0]);
            if (qargs.slots[1] != QArgs16::EMPTY) r.qargs.slots[1] = perm.at(qargs.slots[1]);
        }
        return r;
    }

    /// OR of 1 << (q mod 8) over the filled qubits.
    constexpr uint8_t arg_mask() const {
        uint8_t m = 0;
        if (qargs.slots[0] != QArgs16::EMPTY) {
            m |= uint8_t(1u << (qargs.slots[0] & 7));
            if (qargs.slots[1] != QArgs16::EMPTY) m |= uint8_t(1u << (qargs.slots[1] & 7));
        }
        return m;
    }
    constexpr bool disjoint(const Instr32& other) const { return (arg_mask() & other.arg_mask()) == 0; }

    /// Frontier check: every qubit not yet in the mask must be the mask's lowest clear bit index;
    /// returns the extended mask, or none when a qubit is brought in out of order.
    constexpr std::optional<uint8_t> pass_mask(uint8_t mask) const {
        for (uint8_t q : qargs) {
            uint8_t bit = uint8_t(1u << (q & 7));
            if (mask & bit) continue;
            unsigned trailing = 0;
            while (trailing < 8 && (static_cast<unsigned>(mask) >> trailing) & 1u) ++trailing;
            if (q != trailing) return std::nullopt;
            mask |= bit;
        }
        return mask;
    }

    /// The largest filled qubit; 0 without qubits.
    constexpr uint8_t largest_qubit() const {
        uint8_t m = 0;
        for (uint8_t q : qargs) m = q > m ? q : m;
        return m;
    }

    /// Same slots, adjoint gate (may register the adjoint in the gate table).
    Instr32 adjoint() const { return Instr32(gate.adjoint(), qargs); }

    /// 0 or 1 when that filled slot holds q; none otherwise (0xFF is never found).
    constexpr std::optional<uint8_t> position_of_qubit(uint8_t q) const {
        if (q == QArgs16::EMPTY) return std::nullopt;
        if (qargs.slots[0] == q) return 0;
        if (qargs.slots[0] != QArgs16::EMPTY && qargs.slots[1] == q) return 1;
        return std::nullopt;
    }

    /// The order key: slot0, slot1, gate id.
    constexpr uint32_t order_key() const { return uint32_t(qargs.key()) << 16 | gate.id; }

    /// Feeds gate id (2 bytes), the number 2 (8 bytes), slot 0, slot 1.
    void hash(SipHasher13& h) const {
        gate.hash(h);
        qargs.hash(h);
    }
    /// SipHash-1-3 (keys zero) of the feed above: the Python hash before the -1 fix-up.
    uint64_t hash_value() const {
        SipHasher13 h;
        hash(h);
        return h.finish();
    }

    /// Postcard form: the gate's text form as a postcard string, then slot 0 and slot 1 as raw bytes.
    /// Inline: it runs once per instruction of every file written.
    void write_postcard(PostcardWriter& w) const {
        gate.write_postcard(w);
        w.write_u8(qargs.slots[0]);
        w.write_u8(qargs.slots[1]);
    }
    /// Reads the form back: a gate text not in the table panics "Failed to deserialize Gate16 from {}";
    /// the slot bytes are taken as they are. PostcardError on early end or bad UTF-8.
    static Instr32 read_postcard(PostcardReader& r);

    /// "cx(0, 1)", "rz(pi/3)(0)", "h()". Display and debug forms are the same.
    std::string to_string() const;

    friend constexpr bool operator==(const Instr32& a, const Instr32& b) {
        return a.gate == b.gate && a.qargs == b.qargs;
    }
    friend constexpr std::strong_ordering operator<=>(const Instr32& a, const Instr32& b) {
        return a.order_key() <=> b.order_key();
    }
};
static_assert(sizeof(Instr32) == 4);

}  // namespace tolvane

template <>
struct std::hash<tolvane::Instr32> {
    std::size_t operator()(const tolvane::Instr32& i) const noexcept {
        return std::hash<uint32_t>()(uint32_t(i.gate.id) << 16 | i.qargs.key());
    }
};

template <>
struct fmt::formatter<tolvane::Instr32> : fmt::formatter<std::string_view> {
    auto format(const tolvane::Instr32& i, fmt::format_context& ctx) const {
        std::string s = i.to_string();
        return fmt::formatter<std::string_view>::format(std::string_view(s), ctx);
    }
};
