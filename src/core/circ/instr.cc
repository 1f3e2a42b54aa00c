#include "core/circ/instr.h"

#include "core/base/fmt_join.h"

namespace tolvane {

Instr32 Instr32::create(Gate16 gate, std::span<const uint8_t> qubits) {
    if (qubits.size() != gate.nqargs()) throw Panic("Number of qubit arguments does not match gate arity");
    for (std::size_t i = 0; i < qubits.size(); ++i)
        for (std::size_t j = i + 1; j < qubits.size(); ++j)
            if (qubits[i] == qubits[j]) throw Panic("Qubit arguments must be unique");
    return Instr32(gate, QArgs16::from_iter(qubits));
}

std::string Instr32::to_string() const { return fmt::format("{}({})", gate.to_string(), fjoin(qubits(), ", ")); }

}  // namespace tolvane

namespace tolvane {

Instr32 Instr32::read_postcard(PostcardReader& r) {
    Gate16 g = Gate16::read_postcard(r);
    uint8_t s0 = r.read_u8();
    uint8_t s1 = r.read_u8();
    return Instr32(g, QArgs16(s0, s1));
}

}  // namespace tolvane
