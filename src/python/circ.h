#pragma once
/// Descriptor of the Python class Circ: kit::from_py<kit::Obj<CircClass>>(o) gives a copy of the
/// circuit, kit::wrap<CircClass>(circ) a new Circ object.
#include <cstdint>
#include <vector>

#include "core/circ/circuit.h"
#include "python/classes.h"
#include "python/instr.h"
#include "python/kit/cell.h"

namespace tolvane::py {

struct CircClass {
    using Layout = kit::Cell<Circ>;
    static constexpr const char* name = "Circ";
    static PyTypeObject* type() { return circ_type(); }
};

// Indexing and iteration of an instruction list, shared by Circ and IdentityCirc.
/// `key` as the index argument `idx` (a conversion TypeError reads "argument 'idx': ...").
int64_t instr_index_from_key(PyObject* key);
/// An iterator over new Instr objects, one per instruction, each visited once.
kit::Ref instrs_iter(const std::vector<Instr32>& instrs);

}  // namespace tolvane::py
