#pragma once
/// Descriptors of the Python classes Argument, Instruction and Instr, and the permutation spelling
/// used by every method that takes or returns a qubit permutation.
///   kit::from_py<kit::Obj<InstrClass>>(o) -> Instr32 (copy),  kit::wrap<InstrClass>(instr) -> new Instr
///   kit::from_py<PermArg>(o) -> Permut32 (any sequence but str of ints 0..255, then Permut32::from_iter)
///   kit::to_py_as<PermArg>(perm) -> tuple of ints
#include <vector>

#include "core/circ/instr.h"
#include "core/circ/instruction.h"
#include "core/circ/permutation.h"
#include "python/classes.h"
#include "python/kit/cell.h"
#include "python/kit/convert.h"

namespace tolvane::py {

struct ArgumentClass {
    using Layout = kit::Cell<Argument>;
    static constexpr const char* name = "Argument";
    static PyTypeObject* type() { return argument_type(); }
};

struct InstructionClass {
    using Layout = kit::Cell<Instruction>;
    static constexpr const char* name = "Instruction";
    static PyTypeObject* type() { return instruction_type(); }
};

struct InstrClass {
    using Layout = kit::Cell<Instr32>;
    static constexpr const char* name = "Instr";
    static PyTypeObject* type() { return instr_type(); }
};

/// Spelling of a qubit permutation parameter or result.
struct PermArg {};

/// A permutation as a new tuple of ints (its entries in order; empty tuple for length 0).
kit::Ref perm_to_py(Permut32 p);

}  // namespace tolvane::py

namespace tolvane::kit {
template <>
struct Convert<py::PermArg> {
    static Permut32 from(PyObject* obj) { return Permut32::from_iter(Convert<std::vector<uint8_t>>::from(obj)); }
    static Ref to(Permut32 p) { return py::perm_to_py(p); }
};
}  // namespace tolvane::kit
