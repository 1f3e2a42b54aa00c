#pragma once
/// Descriptor of the Python class Gate: kit::from_py<kit::Obj<GateClass>>(obj) gives the Gate16 id,
/// kit::wrap<GateClass>(gate16) a new Gate object.
#include "core/circ/gate.h"
#include "python/classes.h"
#include "python/kit/cell.h"

namespace tolvane::py {

struct GateClass {
    using Layout = kit::Frozen<Gate16>;
    static constexpr const char* name = "Gate";
    static PyTypeObject* type() { return gate_type(); }
};

/// The call of a Gate object (`Gate.__call__(*args)`, a tp_call slot), defined with the instruction classes
/// (instr.cc), which own what the call returns. Declared weak so the Gate class builds before that file
/// provides it; the slot is installed only when the definition is linked in.
PyObject* gate_call(PyObject* self, PyObject* args, PyObject* kwargs) __attribute__((weak));

}  // namespace tolvane::py
