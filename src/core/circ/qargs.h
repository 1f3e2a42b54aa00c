#pragma once
/// The qubit operands of a compact instruction: two byte slots, filled slots first, 0xFF empty.
#include <compare>
#include <cstdint>
#include <initializer_list>
#include <span>

#include "core/base/error.h"
#include "core/base/siphash.h"

namespace tolvane {

/// Two slots, slot 0 then slot 1; shapes are [q0, q1], [q0, 0xFF] and [0xFF, 0xFF].
/// Equality, order and hash are those of the two bytes in slot order (an empty slot orders last).
struct QArgs16 {
    static constexpr uint8_t EMPTY = 0xFF;

    uint8_t slots[2] = {EMPTY, EMPTY};

    constexpr QArgs16() = default;
    constexpr QArgs16(uint8_t s0, uint8_t s1) : slots{s0, s1} {}

    /// Fills slot 0 then slot 1 from the bytes. A third byte panics with the standard
    /// out-of-bounds stop (len 2, index 2).
    static QArgs16 from_iter(std::span<const uint8_t> qubits) {
        QArgs16 q;
        std::size_t i = 0;
        for (uint8_t b : qubits) {
            if (i >= 2) panic_index(2, i);
            q.slots[i++] = b;
        }
        return q;
    }
    static QArgs16 from_iter(std::initializer_list<uint8_t> qubits) {
        return from_iter(std::span<const uint8_t>(qubits.begin(), qubits.size()));
    }

    /// Number of filled slots (0, 1 or 2).
    constexpr std::size_t len() const { return slots[0] == EMPTY ? 0 : (slots[1] == EMPTY ? 1 : 2); }
    /// The filled slots in slot order.
    constexpr std::span<const uint8_t> as_slice() const { return std::span<const uint8_t>(slots, len()); }
    constexpr std::span<const uint8_t> iter() const { return as_slice(); }
    constexpr const uint8_t* begin() const { return slots; }
    constexpr const uint8_t* end() const { return slots + len(); }

    /// Whether q is a filled slot (0xFF is never found).
    constexpr bool contains(uint8_t q) const {
        return q != EMPTY && (slots[0] == q || (slots[0] != EMPTY && slots[1] == q));
    }

    /// Filled slot i; panics "Index out of bounds" past the filled slots.
    uint8_t operator[](std::size_t i) const {
        if (i >= len()) throw Panic("Index out of bounds");
        return slots[i];
    }

    /// slot0 * 256 + slot1: the order key.
    constexpr uint16_t key() const { return uint16_t(uint16_t(slots[0]) << 8 | slots[1]); }

    /// Feeds the slot count 2 as 8 bytes, then both slot bytes.
    void hash(SipHasher13& h) const {
        h.write_u64(2);
        h.write_u8(slots[0]);
        h.write_u8(slots[1]);
    }

    friend constexpr bool operator==(const QArgs16& a, const QArgs16& b) {
        return a.slots[0] == b.slots[0] && a.slots[1] == b.slots[1];
    }
    friend constexpr std::strong_ordering operator<=>(const QArgs16& a, const QArgs16& b) {
        return a.key() <=> b.key();
    }
};
static_assert(sizeof(QArgs16) == 2);

}  // namespace tolvane
