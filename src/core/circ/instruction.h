#pragma once
/// Register-style instructions: a gate with operands named by register and index (q[0]), and the call of
/// a gate, which makes either kind of instruction. Only the Python interface uses them.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/base/siphash.h"
#include "core/circ/gate.h"
#include "core/circ/instr.h"

namespace tolvane {

/// One register operand: register name and position within it.
struct Argument {
    std::string regid;
    uint64_t index = 0;

    /// "q[0]".
    std::string to_string() const;
    /// `Argument { regid: "q", index: 0 }` (the name quoted and escaped).
    std::string debug_string() const;
    /// Feeds the name's bytes, one 0xFF byte, then the index (8 bytes).
    void hash(SipHasher13& h) const {
        h.write_str(regid);
        h.write_u64(index);
    }
    uint64_t hash_value() const {
        SipHasher13 h;
        hash(h);
        return h.finish();
    }
    friend bool operator==(const Argument&, const Argument&) = default;
};

/// A gate with quantum and classical operands; nothing ties their number to the gate.
struct Instruction {
    Gate16 gate{};
    std::vector<Argument> qargs;
    std::vector<Argument> cargs;

    /// "cx q[0], q[1];" ("h ;" without arguments).
    std::string to_string() const;
    /// `Instruction { gate: Gate(9 -> cx), qargs: [...], cargs: [...] }`.
    std::string debug_string() const;
    /// Feeds the gate id, then each list as its count (8 bytes) and its items.
    void hash(SipHasher13& h) const;
    uint64_t hash_value() const {
        SipHasher13 h;
        hash(h);
        return h.finish();
    }
    friend bool operator==(const Instruction&, const Instruction&) = default;
};

/// Calling a gate on qubit numbers: one per qubit of the gate, else panics "Number of arguments not match
/// for gate {gate}". Qubits are placed as given, without the checks of Instr32::create (three or more stop
/// at the third slot with the out-of-bounds panic).
Instr32 call_gate(Gate16 gate, std::span<const uint8_t> qubits);
/// Calling a gate on register operands: the first nqargs are its quantum operands, the rest classical ones;
/// fewer than nqargs panic "range end index {nqargs} out of range for slice of length {count}".
Instruction call_gate(Gate16 gate, const std::vector<Argument>& operands);

}  // namespace tolvane
