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

}  // namespace tolvane::py
