#include "core/circ/instruction.h"

#include <fmt/format.h>

#include "core/base/debug_quote.h"
#include "core/base/error.h"

namespace tolvane {

std::string Argument::to_string() const { return fmt::format("{}[{}]", regid, index); }

std::string Argument::debug_string() const {
    return fmt::format("Argument {{ regid: {}, index: {} }}", debug_quote(regid), index);
}

namespace {
std::string debug_list(const std::vector<Argument>& v) {
    std::string s = "[";
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (i) s += ", ";
        s += v[i].debug_string();
    }
    s += ']';
    return s;
}
}  // namespace

std::string Instruction::to_string() const {
    std::string s = gate.to_string();
    s += ' ';
    bool first = true;
    for (const auto* list : {&qargs, &cargs}) {
        for (const Argument& a : *list) {
            if (!first) s += ", ";
            first = false;
            s += a.to_string();
        }
    }
    s += ';';
    return s;
}

std::string Instruction::debug_string() const {
    return fmt::format("Instruction {{ gate: {}, qargs: {}, cargs: {} }}", gate.debug_string(), debug_list(qargs),
                       debug_list(cargs));
}

void Instruction::hash(SipHasher13& h) const {
    gate.hash(h);
    h.write_usize(qargs.size());
    for (const Argument& a : qargs) a.hash(h);
    h.write_usize(cargs.size());
    for (const Argument& a : cargs) a.hash(h);
}

Instr32 call_gate(Gate16 gate, std::span<const uint8_t> qubits) {
    if (qubits.size() != gate.nqargs()) throw Panic("Number of arguments not match for gate " + gate.to_string());
    return Instr32(gate, QArgs16::from_iter(qubits));
}

Instruction call_gate(Gate16 gate, const std::vector<Argument>& operands) {
    const std::size_t k = gate.nqargs();
    if (operands.size() < k)
        throw Panic(fmt::format("range end index {} out of range for slice of length {}", k, operands.size()));
    const auto split = operands.begin() + static_cast<std::ptrdiff_t>(k);
    return Instruction{gate, std::vector<Argument>(operands.begin(), split),
                       std::vector<Argument>(split, operands.end())};
}

}  // namespace tolvane
